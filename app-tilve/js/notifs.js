// The notification pass: while the page is open, reads every linked space,
// applies the person's rules and shows what is urgent at once, the rest in the
// morning and evening summaries. Its memory between passes is kept encrypted
// like a kept read, never in the page.

import { cleOuverte, cacheLire, cacheEcrire, sousVerrou, tous } from './securite.js';
import { api, lireRecente, DELAI_FOND } from './api.js';
import { envoyerFile } from './file.js';
import { notifier } from './natif.js';
import { date, estObjet, objet, enParallele, nomEspace } from './outils.js';
import { reglesEspace, evenements, decider, resumeDu, pourResume, texteResume, jourDe } from './regles-notifs.js';

const CLE_ETAT = 'notifs:etat';
const VUS_MAX = 400;
const ATTENTE_MAX = 200;
const PREMIER_TOUR = 3000;
const INTERVALLE = 300000;
// Shared by every page of the origin, so that two pages never overwrite each other's memory.
const VERROU_NOTIFS = 'tilver-notifs';
const RIEN = Object.freeze({ montrees: 0, attente: 0 });
// Spaces read at the same time, three reads each: a pass stays short without a burst of requests.
const LECTURES_A_LA_FOIS = 8;
// A long box is gone through a batch at a time, the page drawing its frames in between.
const EVENEMENTS_PAR_LOT = 200;
function laisserLaPage() {
  if (typeof globalThis.scheduler?.yield === 'function') return globalThis.scheduler.yield();
  return new Promise((fin) => {
    const canal = new MessageChannel();
    canal.port1.onmessage = () => fin();
    canal.port2.postMessage(0);
  });
}

// The stored state over the empty one ({ vus: {}, attente: [], derniers: {}, base: {} }):
// a member missing or of the wrong shape reads as empty, and so does an unreadable state.
async function lireEtat() {
  const garde = await cacheLire(CLE_ETAT).catch(() => null);
  const d = estObjet(garde?.donnees) ? garde.donnees : {};
  return {
    vus: estObjet(d.vus) ? { ...d.vus } : {},
    attente: Array.isArray(d.attente) ? d.attente.filter(estObjet) : [],
    derniers: estObjet(d.derniers) ? { ...d.derniers } : {},
    base: estObjet(d.base) ? { ...d.base } : {},
  };
}

// The keys seen by this pass, all of them (an item still listed is never forgotten),
// then the most recent others by the time of the pass that saw them; equal times
// keep the order in which they were recorded.
function recents(vus, duTour) {
  const entrees = Object.entries(vus).map(([cle, le], rang) => ({ cle, le: Number(le) || 0, rang, tour: duTour.has(cle) }));
  entrees.sort((a, b) => b.tour - a.tour || b.le - a.le || a.rang - b.rang);
  const gardees = entrees.slice(0, Math.max(VUS_MAX, duTour.size)).sort((a, b) => a.rang - b.rang);
  return Object.fromEntries(gardees.map((x) => [x.cle, x.le]));
}

async function ecrireEtat(etat, duTour = new Set()) {
  await cacheEcrire(CLE_ETAT, { ...etat, vus: recents(etat.vus, duTour) });
}

// A read of the pass: the answer, or null when it failed or the site refused. The
// first pass of the page, seconds after start-up, takes an answer the screens have
// just read as it is (never kept by the pass); later passes read the site anew.
async function lire(e, action, params, partage) {
  try {
    const r = partage ? await lireRecente(e, action, params, DELAI_FOND) : await api(e, action, { params, delai: DELAI_FOND });
    return estObjet(r) && r.ok !== false ? r : null;
  } catch {
    return null;
  }
}

// The three sources of a space, each with its own first-pass baseline.
const SOURCES = [
  { cle: 'notifications', reponse: 'notifs', lire: (e, p) => lire(e, 'notifications', undefined, p) },
  { cle: 'messages', reponse: 'msgs', lire: (e, p) => lire(e, 'messages', { filtre: 'a_traiter' }, p) },
  { cle: 'agenda', reponse: 'agenda', lire: (e, p) => lire(e, 'agenda', { jours: 2 }, p) },
];

// A space marked `true` by an older pass has all its sources behind it.
const connue = (etat, e, source) => etat.base[e.id] === true || Boolean(etat.base[e.id]?.[source]);

function marquer(etat, e, sources) {
  const avant = etat.base[e.id] === true ? Object.fromEntries(SOURCES.map((s) => [s.cle, true])) : objet(etat.base[e.id]) || {};
  etat.base[e.id] = { ...avant, ...Object.fromEntries(sources.map((s) => [s, true])) };
}

function corpsDe(e, ev) {
  return e.nom && ev.texte !== e.nom ? `${e.nom} · ${ev.texte}` : ev.texte;
}

// Whether the notification was shown; one that could not be is never retried.
async function montrer(titre, corps, options) {
  try {
    return Boolean(await notifier(titre, corps, options));
  } catch {
    return false;
  }
}

// The three answers of a space (null for each that failed), or null for a space the pass skips.
function lireEspace(e, n, partage) {
  if (reglesEspace(n, e.id).muet || e.demo) return Promise.resolve(null);
  return Promise.all(SOURCES.map((s) => s.lire(e, partage)));
}

// One space's part of the pass, from its answers; answers the number of notifications shown.
async function passerEspace(A, e, lues, n, etat, maintenant, duTour) {
  if (!lues) return 0;
  const r = reglesEspace(n, e.id);
  const atteintes = SOURCES.filter((s, i) => lues[i]);
  let montrees = 0;
  for (const [i, s] of SOURCES.entries()) {
    if (lues[i]) montrees += await passerSource(A, e, { [s.reponse]: lues[i] }, !connue(etat, e, s.cle), { n, r, etat, maintenant, duTour });
  }
  if (atteintes.length) marquer(etat, e, atteintes.map((s) => s.cle));
  return montrees;
}

async function passerSource(A, e, reponses, premier, { n, r, etat, maintenant, duTour }) {
  let montrees = 0;
  await laisserLaPage();
  for (const [i, ev] of evenements(e, reponses, n, maintenant).entries()) {
    if (i && i % EVENEMENTS_PAR_LOT === 0) await laisserLaPage();
    duTour.add(ev.cle);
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
  return montrees;
}

// The summary due at this moment, if any; answers the number shown (0 or 1).
async function passerResume(A, n, etat, maintenant) {
  const moment = resumeDu(n, maintenant, etat.derniers);
  if (!moment) return 0;
  const pris = pourResume(etat.attente, n, moment);
  let montrees = 0;
  if (pris.length) {
    const noms = Object.fromEntries(A.espaces.map((e) => [e.id, nomEspace(e)]));
    const { titre, corps } = texteResume(moment, pris, noms);
    if (await montrer(titre, corps)) montrees = 1;
    const cles = new Set(pris.map((x) => x.cle));
    etat.attente = etat.attente.filter((x) => !cles.has(x.cle));
  }
  etat.derniers[moment] = jourDe(maintenant);
  return montrees;
}

// One send's outcome redraws once, however many waited for it (a pass and the network's return).
let bilanSuivi = null;

async function envoyerAttente(A) {
  if (A.horsLigne()) return;
  try {
    const bilan = await envoyerFile(A);
    if (bilan?.envoyes > 0 && bilan !== bilanSuivi) A.majFile();
    bilanSuivi = bilan;
  } catch {
    // the queue is sent again at the next pass
  }
}

let premierTour = true;

async function passer(A, maintenant) {
  const espaces = Array.isArray(A.espaces) ? A.espaces : [];
  if (A.demo || !espaces.length || !cleOuverte()) return RIEN;
  await envoyerAttente(A);
  const partage = premierTour;
  premierTour = false;
  return sousVerrou(VERROU_NOTIFS, () => passerEtat(A, espaces, maintenant, partage));
}

async function passerEtat(A, espaces, maintenant, partage) {
  const n = A.prefs.notifs || {};
  const etat = await lireEtat();
  const duTour = new Set();
  let montrees = 0;
  // The spaces are read a few at a time, and their answers handled in the order of the spaces.
  const lectures = enParallele(espaces, LECTURES_A_LA_FOIS, (e) => lireEspace(e, n, partage));
  for (const [i, e] of espaces.entries()) montrees += await passerEspace(A, e, await lectures[i], n, etat, maintenant, duTour);
  // A removed space has nothing left to summarise.
  etat.attente = etat.attente.filter((x) => espaces.some((e) => e.id === x.espace));
  await oublierRetires(etat);
  montrees += await passerResume(A, n, etat, maintenant);
  etat.attente = etat.attente.slice(-ATTENTE_MAX);
  await ecrireEtat(etat, duTour);
  return { montrees, attente: etat.attente.length };
}

// What the pass knew of a removed space goes with it. The stored records say which are
// linked: a space linked in another page since this one started keeps what it learned.
async function oublierRetires(etat) {
  const ids = (await tous('espaces').catch(() => null))?.map((f) => f.id);
  if (!ids) return;
  const sien = (k) => ids.some((id) => k.startsWith(id + ':'));
  etat.base = Object.fromEntries(Object.entries(etat.base).filter(([id]) => ids.includes(id)));
  etat.vus = Object.fromEntries(Object.entries(etat.vus).filter(([k]) => sien(k)));
}

let enCours = null;

// Exported for its tests.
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
  // the network back: the queue leaves at once, even beside a pass begun without network
  addEventListener('online', () => {
    if (enCours) envoyerAttente(A);
    tour();
  });
}
