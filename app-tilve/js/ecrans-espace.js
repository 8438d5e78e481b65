// Screens of one space: loading blocks shared with the management screens,
// the home, the messages and the other space screens.

// ── Chargement, compteurs et lignes communes ──
import { el, ic } from './outils.js';
import { lireAvecCache, lireCache, ErreurEspace } from './api.js';
import { elementsDuJour } from './jour.js';

export const HORS_LIGNE = 'Hors ligne : vous voyez les dernières données gardées sur cet appareil.';

// The home reads; the same parameter objects everywhere, so that every screen
// meets the same kept answers (the cache key holds the parameters).
export const LECTURES_ACCUEIL = Object.freeze({
  auj: ['aujourdhui'],
  agenda: ['agenda', { jours: 14 }],
  msgs: ['messages', { filtre: 'a_traiter' }],
});

// The task checkbox and the menu plan live in modules loaded on first need.
let caseTache = null;
let pretPlus = null;
const chargerPlus = () => (pretPlus ||= import('./ecrans-plus.js').then((m) => { caseTache = m.caseTache || null; }, () => {}));
let pretGestion = null;
const chargerGestion = () => (pretGestion ||= import('./ecrans-gestion.js').catch(() => ({})));

// A refusal (`ok` false) is a failure of the read, never data to draw.
const refus = (d) => d?.ok === false;

const erreurDeRefus = (d) => new ErreurEspace(d.erreur || d.message || 'Le site a refusé.', 'site', Number(d.statut) || 200, d);

async function lireGarde(e, action, params) {
  try {
    const d = await lireCache(e, action, params);
    return d == null || refus(d) ? null : d;
  } catch {
    return null;
  }
}

async function lireFrais(e, action, params) {
  const d = await lireAvecCache(e, action, params);
  if (refus(d)) throw erreurDeRefus(d);
  return d;
}

// Counters from one load of a space; the reads are found by their action.
export function majCompteurs(A, e, quoi, reponses, erreurs) {
  const cle = (action) => Object.keys(quoi).find((k) => quoi[k][0] === action);
  const [kAuj, kAgenda, kMsgs] = [cle('aujourdhui'), cle('agenda'), cle('messages')];
  A.nb ||= {};
  A.nbMsg ||= {};
  const msgs = kMsgs ? reponses[kMsgs] : null;
  const compte = msgs?.compteurs ? Number(msgs.compteurs.a_traiter) || 0 : null;
  if (compte !== null) A.nbMsg[e.id] = compte;
  else if (kMsgs && erreurs[kMsgs]?.genre === 'absente') delete A.nbMsg[e.id];
  if (kAuj && reponses[kAuj]) {
    const { tous, aujIso } = elementsDuJour({ auj: reponses[kAuj], agenda: kAgenda ? reponses[kAgenda] : undefined, msgs: msgs || undefined });
    A.nb[e.id] = (A.nbMsg[e.id] || 0) + tous.filter((x) => x.type !== 'message' && x.jour <= aujIso).length;
  } else if (compte !== null && A.nb[e.id] == null) {
    A.nb[e.id] = compte;
  }
}

// Kept answers drawn at once, fresh ones read together and drawn after.
export async function charger(A, e, quoi, vivant, dessiner, { silencieux = false } = {}) {
  const plus = chargerPlus();
  const cles = Object.keys(quoi);
  const gardes = {};
  for (const k of cles) {
    const d = await lireGarde(e, quoi[k][0], quoi[k][1]);
    if (d != null) gardes[k] = d;
  }
  await plus;
  if (Object.keys(gardes).length && vivant()) await dessiner(structuredClone(gardes), { erreurs: {}, depuisCache: true });
  const issues = await Promise.allSettled(cles.map((k) => lireFrais(e, quoi[k][0], quoi[k][1])));
  if (!vivant()) return;
  const reponses = {};
  const erreurs = {};
  let horsLigne = false;
  issues.forEach((issue, i) => {
    const k = cles[i];
    if (issue.status === 'fulfilled') { reponses[k] = issue.value; return; }
    erreurs[k] = issue.reason;
    if (issue.reason?.genre === 'reseau' && k in gardes) {
      reponses[k] = gardes[k];
      horsLigne = true;
    }
  });
  if (!silencieux) A.bandeau?.(horsLigne ? HORS_LIGNE : '');
  majCompteurs(A, e, quoi, reponses, erreurs);
  A.majBadges?.();
  await dessiner(reponses, { erreurs });
}

// Counts of every linked space, in the background, leaving the banner alone.
export async function compterTous(A) {
  await Promise.allSettled((A.espaces || []).map((e) => charger(A, e, LECTURES_ACCUEIL, () => true, () => {}, { silencieux: true })));
}
export { compterTous as compterEspaces };

const enCours = new Map();

async function lireMenu(A, e) {
  const { planDe } = await chargerGestion();
  const garder = (d) => {
    A.menus[e.id] = Array.isArray(d?.parties) ? d.parties : [];
    A.plans[e.id] = typeof planDe === 'function' ? planDe(d) : (Array.isArray(d?.entrees) ? d.entrees : []);
  };
  const garde = await lireGarde(e, 'menu');
  if (garde) garder(garde);
  try {
    garder(await lireFrais(e, 'menu'));
  } catch {
    if (!A.menus[e.id]) garder(null);
  }
  return A.menus[e.id];
}

// Memoised, an empty list after a failure included, until a screen clears A.menus.
export async function chargerMenu(A, e) {
  A.menus ||= {};
  A.plans ||= {};
  if (A.menus[e.id]) return A.menus[e.id];
  if (!enCours.has(e.id)) enCours.set(e.id, lireMenu(A, e).finally(() => enCours.delete(e.id)));
  return enCours.get(e.id);
}

export function ligne(o = {}) {
  const { icone, iconeClasse, heure, titre, sous, fin, chevron, onclick, label } = o;
  return el(onclick ? 'button' : 'div', { classe: 'ligne', type: onclick ? 'button' : null, onclick, 'aria-label': label },
    heure !== undefined ? el('span', { classe: 'heure forte', texte: heure ?? '' }) : null,
    icone ? el('span', { classe: iconeClasse ? `rond-ic ${iconeClasse}` : 'rond-ic' }, ic(icone, 'ic-s')) : null,
    el('span', { classe: 'ligne-corps' },
      el('span', { classe: 'ligne-titre', texte: titre ?? '' }),
      sous ? el('span', { classe: 'ligne-sous', texte: sous }) : null),
    fin,
    chevron ? ic('chevron', 'ic-s chevron') : null);
}

// A task with a site id gets its checkbox in place of the icon; the checkbox
// restyles the whole row once ticked.
export function ligneTache(A, e, x, o = {}) {
  const id = Number(x?.tache);
  let rangee = null;
  const boite = caseTache && id > 0 ? caseTache(A, e, x, () => rangee) : null;
  if (!boite) return ligne(o);
  const { heure } = o;
  const cible = ligne({ ...o, heure: undefined, icone: undefined });
  cible.classList.add('ligne-cible');
  rangee = el('div', { classe: 'ligne ligne-tache' },
    heure !== undefined ? el('span', { classe: 'heure forte', texte: heure ?? '' }) : null,
    el('div', { classe: 'case-zone' }, boite),
    cible);
  return rangee;
}

export function squelette(n = 4, rond = true) {
  return el('div', { classe: 'squelette', 'aria-hidden': 'true' },
    Array.from({ length: n }, () => el('div', { classe: 'ligne' },
      rond ? el('i', { classe: 'rond' }) : null,
      el('div', { classe: 'ligne-corps' }, el('i', { classe: 'l1' }), el('i', { classe: 'l2' })))));
}

export function vide(icone, titre, texte, bouton) {
  return el('div', { classe: 'vide-etat' },
    el('span', { classe: 'rond-ic' }, ic(icone)),
    el('strong', { texte: titre }),
    texte ? el('p', { texte }) : null,
    bouton || null);
}

async function relierDeNouveau(A, e) {
  try {
    await A.commencerAjout(e?.admin || e?.site);
  } catch (err) {
    A.toast?.(err?.message || String(err));
  }
}

// What a failed read says about the space: offline, unlinked, or not answering.
export function blocErreur(A, e, err, reessayer) {
  const genre = err?.genre;
  const horsLigne = A.ecrans?.horsligne?.construire;
  if (genre === 'reseau' && A.horsLigne?.() && typeof horsLigne === 'function') return horsLigne(A);
  if (genre === 'relier') {
    return el('div', { classe: 'encadre' },
      el('strong', { texte: `Cet appareil n'est plus relié à ${e?.nom || 'cet espace'}.` }),
      el('p', { texte: "L'accès a été retiré ou a expiré. Reliez-le de nouveau en vous connectant sur le site." }),
      el('button', { type: 'button', classe: 'btn-ligne', onclick: () => relierDeNouveau(A, e) }, ic('lien', 'ic-s'), 'Relier de nouveau'));
  }
  const texte = genre === 'reseau' ? 'Vérifiez la connexion, puis réessayez.' : err?.message || 'Réessayez dans un moment.';
  return el('div', { classe: 'encadre' },
    el('strong', { texte: `${e?.nom || "L'espace"} ne répond pas pour l'instant.` }),
    el('p', { texte }),
    reessayer ? el('button', { type: 'button', classe: 'btn-ligne', onclick: () => reessayer() }, ic('actualiser', 'ic-s'), 'Réessayer') : null);
}

// ── Accueil ──

// ── Messages ──

// ── Table des écrans ──
