// The notification pass: while the page is open, reads every linked space,
// applies the person's rules and shows what is urgent at once, the rest in the
// morning and evening summaries. Its memory between passes is kept encrypted
// like a kept read, never in the page.

import { cleOuverte, cacheLire, cacheEcrire } from './securite.js';
import { api } from './api.js';
import { envoyerFile } from './file.js';
import { notifier } from './natif.js';
import { date } from './outils.js';
import { reglesEspace, evenements, decider, resumeDu, pourResume, texteResume, jourDe } from './regles-notifs.js';

const CLE_ETAT = 'notifs:etat';
const VUS_MAX = 400;
const ATTENTE_MAX = 200;
const PREMIER_TOUR = 3000;
const INTERVALLE = 300000;

const estObjet = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const RIEN = Object.freeze({ montrees: 0, attente: 0 });

// The stored state over the empty one ({ vus: {}, attente: [], derniers: {}, base: {} }):
// a member missing or of the wrong shape reads as empty, and so does an unreadable state.
export async function lireEtat() {
  const garde = await cacheLire(CLE_ETAT).catch(() => null);
  const d = estObjet(garde?.donnees) ? garde.donnees : {};
  return {
    vus: estObjet(d.vus) ? { ...d.vus } : {},
    attente: Array.isArray(d.attente) ? d.attente.filter(estObjet) : [],
    derniers: estObjet(d.derniers) ? { ...d.derniers } : {},
    base: estObjet(d.base) ? { ...d.base } : {},
  };
}

// The most recent keys by the time of the pass that saw them; equal times keep
// the order in which they were recorded.
function recents(vus) {
  const entrees = Object.entries(vus).map(([cle, le], rang) => ({ cle, le: Number(le) || 0, rang }));
  entrees.sort((a, b) => b.le - a.le || a.rang - b.rang);
  const gardees = entrees.slice(0, VUS_MAX).sort((a, b) => a.rang - b.rang);
  return Object.fromEntries(gardees.map((x) => [x.cle, x.le]));
}

export async function ecrireEtat(etat) {
  await cacheEcrire(CLE_ETAT, { ...etat, vus: recents(etat.vus) });
}

// A read of the pass: the answer, or null when it failed or the site refused.
async function lire(e, action, params) {
  try {
    const r = await api(e, action, params ? { params } : undefined);
    return estObjet(r) && r.ok !== false ? r : null;
  } catch {
    return null;
  }
}

async function lireEspace(e) {
  const [notifs, msgs, agenda] = await Promise.all([
    lire(e, 'notifications'),
    lire(e, 'messages', { filtre: 'a_traiter' }),
    lire(e, 'agenda', { jours: 2 }),
  ]);
  return notifs || msgs || agenda ? { notifs, msgs, agenda } : null;
}

function corpsDe(e, ev) {
  return e.nom ? `${e.nom} · ${ev.texte}` : ev.texte;
}

// Whether the notification was shown; one that could not be is never retried.
async function montrer(titre, corps, options) {
  try {
    return Boolean(await notifier(titre, corps, options));
  } catch {
    return false;
  }
}

// One space's part of the pass; answers the number of notifications shown.
async function passerEspace(A, e, n, etat, maintenant) {
  const r = reglesEspace(n, e.id);
  if (r.muet || e.demo) return 0;
  const reponses = await lireEspace(e);
  if (!reponses) return 0;
  const premier = !etat.base[e.id];
  let montrees = 0;
  for (const ev of evenements(e, reponses, n, maintenant)) {
    if (Object.hasOwn(etat.vus, ev.cle)) continue;
    etat.vus[ev.cle] = maintenant.getTime();
    // A first pass only learns what is there, except today's reminders and votes.
    if (premier && !(ev.sujet === 'agenda' && ev.urgent)) continue;
    const verdict = decider(ev, n, r, maintenant);
    if (verdict === 'maintenant') {
      const montree = await montrer(ev.titre, corpsDe(e, ev), { surClic: () => A.ouvrirDepuisNotif(e, ev) });
      if (montree) montrees += 1;
    } else if (verdict === 'resume') {
      etat.attente.push({ cle: ev.cle, espace: ev.espace, titre: ev.titre, sujet: ev.sujet });
    }
  }
  etat.base[e.id] = true;
  return montrees;
}

// The summary due at this moment, if any; answers the number shown (0 or 1).
async function passerResume(A, n, etat, maintenant) {
  const moment = resumeDu(n, maintenant, etat.derniers);
  if (!moment) return 0;
  const pris = pourResume(etat.attente, n, moment);
  let montrees = 0;
  if (pris.length) {
    const noms = Object.fromEntries(A.espaces.map((e) => [e.id, e.nom || e.site]));
    const { titre, corps } = texteResume(moment, pris, noms);
    if (await montrer(titre, corps)) montrees = 1;
    const cles = new Set(pris.map((x) => x.cle));
    etat.attente = etat.attente.filter((x) => !cles.has(x.cle));
  }
  etat.derniers[moment] = jourDe(maintenant);
  return montrees;
}

async function envoyerAttente(A) {
  if (A.horsLigne?.()) return;
  try {
    const bilan = await envoyerFile(A);
    if (bilan?.envoyes > 0) A.majFile?.();
  } catch {
    // the queue is sent again at the next pass
  }
}

async function passer(A, maintenant) {
  const espaces = Array.isArray(A.espaces) ? A.espaces : [];
  if (A.demo || !espaces.length || !cleOuverte()) return RIEN;
  await envoyerAttente(A);
  const n = A.prefs?.notifs || {};
  const etat = await lireEtat();
  let montrees = 0;
  for (const e of espaces) montrees += await passerEspace(A, e, n, etat, maintenant);
  montrees += await passerResume(A, n, etat, maintenant);
  etat.attente = etat.attente.slice(-ATTENTE_MAX);
  await ecrireEtat(etat);
  return { montrees, attente: etat.attente.length };
}

let enCours = null;

export function tourNotifs(A, maintenant = new Date()) {
  if (!enCours) {
    const moment = date(maintenant) || new Date();
    enCours = passer(A, moment).catch(() => RIEN).finally(() => { enCours = null; });
  }
  return enCours;
}

let demarre = false;

export function demarrerNotifs(A) {
  A.notifsTour = (quand) => tourNotifs(A, quand);
  if (demarre) return;
  demarre = true;
  const tour = () => { tourNotifs(A); };
  setTimeout(tour, PREMIER_TOUR);
  setInterval(tour, INTERVALLE);
  addEventListener('online', tour);
}
