// What every screen of a space shares, below all of them: the loader with its kept
// answers and counters, the memoised menu, and the rows and blocks they draw with.
import { el, ic, formeReponse, formeEnLots, formeLot, borne, estObjet, phraseSite, nomEspace, compteursLusA, lectureAJour, jourLuA, relireComptesAvec, lectureLancee, sansPerdreFocus } from './outils.js';
import { lireFraiche, lireCacheTexte, departLecture, oublierLectures, MEME, ErreurEspace } from './api.js';
import { autresDuJour, LECTURES_ACCUEIL } from './jour.js';
import { caseTache } from './file-vue.js';
import { planDe } from './plan.js';

export const HORS_LIGNE = 'Hors ligne : vous voyez les dernières données gardées sur cet appareil.';
const GARDEES = ' : vous voyez les dernières données gardées sur cet appareil.';

// A read that failed for want of an answer, or because the site asked to wait, leaves the kept answer shown.
const repli = (err) => err?.genre === 'reseau' || err?.attendre !== undefined;

// The banner over kept answers (`gardes`: the space and the error of each load that fell
// back on them): offline only when the device says so; else the site is named.
// `garde`: the screen drawn again keeps it until its fresh reads are drawn.
export function montrerGarde(A, gardes) {
  if (!gardes.length) return A.bandeau('');
  if (A.horsLigne()) return A.bandeau(HORS_LIGNE, { garde: true });
  if (gardes.length > 1) return A.bandeau(...reessayer(A, `Des espaces ne répondent pas pour l'instant${GARDEES}`));
  const [{ e, err }] = gardes;
  if (err?.attendre !== undefined) return A.bandeau(`${err.message} Vous voyez les dernières données gardées sur cet appareil.`, { icone: 'horloge', garde: true });
  return A.bandeau(...reessayer(A, `${nomEspace(e) || "L'espace"} ne répond pas pour l'instant${GARDEES}`));
}

// Over the kept copy the banner says it is trying again, until the fresh reads are drawn.
function reessayer(A, texte) {
  return [texte, { icone: 'attention', label: 'Réessayer', garde: true, faire: () => {
    A.redessiner();
    A.bandeau(`${texte} ${ESSAI}`, { icone: 'actualiser', garde: true });
  } }];
}
const ESSAI = 'Nouvel essai en cours…';

// A refusal (`ok` false) is a failure of the read, never data to draw.
export const refus = (d) => d?.ok === false;

export const erreurDeRefus = (d) => new ErreurEspace(phraseSite(d), 'site', Number(d.statut) || 200, d);

// A drawing that still breaks on an answer: the screen shows its error block instead.
const ILLISIBLE = 'Le site a envoyé des données que l\'app ne sait pas lire.';

// A kept text as the screens read it, or null: the long list of `enLots` left for the drawing.
function decoderGarde(action, texte, enLots) {
  if (typeof texte !== 'string') return null;
  try {
    const d = JSON.parse(texte);
    if (!estObjet(d) || refus(d)) return null;
    return enLots ? formeEnLots(action, d) : formeReponse(action, borne(d));
  } catch {
    return null;
  }
}

// The start-up counts may take what a screen has just received; a screen reads afresh.
// MEME when the site sent the text kept (`garde`), else the answer and how to keep it.
async function lireFrais(e, action, params, { arrivees, garde, enLots, gardee }) {
  const r = await lireFraiche(e, action, params, { arrivees, garde, enLots, gardee });
  if (r === MEME) return r;
  const d = r.donnees;
  if (refus(d)) throw erreurDeRefus(borne(d));
  return { donnees: enLots ? formeEnLots(action, d) : formeReponse(action, d), garder: r.garder };
}

// Once the screen is drawn, when the page has nothing else to do.
const auRepos = (faire) => (typeof requestIdleCallback === 'function'
  ? requestIdleCallback(() => faire(), { timeout: 3000 }) : setTimeout(faire, 200));

// Fresh answers drawn but not kept yet; each is kept once, in idle time or sooner.
const pasEncoreGardes = new Set();
function garderAuRepos(aGarder) {
  const garder = () => (pasEncoreGardes.delete(garder) ? Promise.all(aGarder.map((g) => g())) : null);
  pasEncoreGardes.add(garder);
  auRepos(garder);
}

// The network going: what the screens have drawn is kept now, so that the screen drawn
// again offline shows it instead of the no-connection page.
export const garderSansAttendre = () => Promise.allSettled([...pasEncoreGardes].map((garder) => garder()));

// A space the site no longer knows this device for counts nothing, and its plan
// (badges included) waits for it to be linked again.
export function oublierComptes(A, e) {
  for (const memo of [A.nb, A.nbMsg, A.nbMsgDansNb, A.lecturesMsg, A.plans, A.menus]) if (memo) delete memo[e.id];
}

// Counters from one load of a space whose reads left at `depart` (one time, or one per key: a read
// may share an answer that left earlier) and landed at `arrivee`; the reads are found by their
// action. An answer older than the one the counters last took of its kind leaves them.
// Exported for its tests.
export function majCompteurs(A, e, quoi, reponses, erreurs, { depart = -Infinity, arrivee } = {}) {
  const cle = (action) => Object.keys(quoi).find((k) => quoi[k][0] === action);
  const [kAuj, kAgenda, kMsgs] = [cle('aujourdhui'), cle('agenda'), cle('messages')];
  const [departMsgs, departJour] = [kMsgs, kAuj].map((k) => (typeof depart === 'number' ? depart : depart[k] ?? -Infinity));
  A.nb ||= {};
  A.nbMsg ||= {};
  A.nbMsgDansNb ||= {};
  if (Object.values(erreurs).some((err) => err?.genre === 'relier')) return oublierComptes(A, e);
  const msgs = kMsgs ? reponses[kMsgs] : null;
  const compte = msgs?.compteurs && lectureAJour(A, e.id, departMsgs) ? Number(msgs.compteurs.a_traiter) || 0 : null;
  if (compte !== null) A.nbMsg[e.id] = compte;
  else if (kMsgs && erreurs[kMsgs]?.genre === 'absente') delete A.nbMsg[e.id];
  if (kAuj && reponses[kAuj] && lectureAJour(A, e.id, departJour, true)) {
    // messages left as they came are shaped only when the feed has to go through them
    const former = msgs && quoi[kMsgs][2]?.enLots ? (d) => ({ ...d, messages: d.messages.map((m) => formeLot('messages', m)) }) : undefined;
    const { autres, aujIso } = autresDuJour({ auj: reponses[kAuj], agenda: kAgenda ? reponses[kAgenda] : undefined, msgs: msgs || undefined }, undefined, former);
    A.nb[e.id] = (A.nbMsg[e.id] || 0) + autres.filter((x) => x.jour <= aujIso).length;
    // the messages it counts, so that the totals drawn follow a read of messages alone
    A.nbMsgDansNb[e.id] = A.nbMsg[e.id] || 0;
    jourLuA(A, e.id, departJour);
  } else if (compte !== null && A.nb[e.id] == null) {
    A.nb[e.id] = compte;
    A.nbMsgDansNb[e.id] = compte;
  }
  if (compte !== null) compteursLusA(A, e.id, departMsgs, arrivee);
}

// Kept answers drawn at once, fresh ones read together and drawn after; answers the
// error of a read that fell back on its kept answer (else false). `silencieux` leaves the banner
// alone; `arrivees` takes answers received in the last few seconds (the background counts only).
// A read's third member may ask for its long list to be shaped as it is drawn (`enLots`). A fresh
// answer of the very text kept is drawn as the same answer, neither decoded nor kept again;
// a new one is kept once the screen is drawn, in idle time.
export async function charger(A, e, quoi, vivant, dessiner, { silencieux = false, arrivees = false } = {}) {
  const cles = Object.keys(quoi);
  const enLots = (k) => quoi[k][2]?.enLots === true;
  const textes = cles.map((k) => lireCacheTexte(e, quoi[k][0], quoi[k][1]).catch(() => null));
  const decodes = cles.map((k, i) => textes[i].then((t) => decoderGarde(quoi[k][0], t, enLots(k))));
  // The fresh reads leave at once; the kept answers are decrypted meanwhile.
  const frais = Promise.allSettled(cles.map((k, i) => lireFrais(e, quoi[k][0], quoi[k][1], {
    arrivees, enLots: enLots(k), garde: decodes[i].then((d) => (d ? textes[i] : null)), gardee: decodes[i],
  })));
  // what the counters read was sent when its shared read left
  const depart = Object.fromEntries(cles.map((k) => [k, departLecture(e, quoi[k][0], quoi[k][1])]));
  for (const k of cles) if (quoi[k][0] === 'messages') lectureLancee(A, e.id, depart[k]);
  const lus = await Promise.all(decodes);
  const gardes = Object.fromEntries(cles.map((k, i) => [k, lus[i]]).filter(([, v]) => v != null));
  // A drawing may change what it is given: the kept answers that stand in for failed
  // reads below are decoded again.
  if (Object.keys(gardes).length && vivant()) {
    // A kept answer that breaks the drawing only waits for the fresh one.
    await Promise.resolve().then(() => dessiner(gardes, { erreurs: {}, depuisCache: true })).catch(() => {});
  }
  const issues = await frais;
  if (!vivant()) return;
  const reponses = {};
  const erreurs = {};
  const aGarder = [];
  let garde = false;
  for (const [i, issue] of issues.entries()) {
    const k = cles[i];
    if (issue.status === 'fulfilled') {
      if (issue.value === MEME) {
        reponses[k] = gardes[k];
      } else {
        reponses[k] = issue.value.donnees;
        aGarder.push(issue.value.garder);
      }
      continue;
    }
    erreurs[k] = issue.reason;
    if (repli(issue.reason) && k in gardes) {
      reponses[k] = decoderGarde(quoi[k][0], await textes[i], enLots(k));
      garde ||= issue.reason;
    }
  }
  if (!vivant()) return;
  if (!silencieux) montrerGarde(A, garde ? [{ e, err: garde }] : []);
  try {
    majCompteurs(A, e, quoi, reponses, erreurs, { depart });
  } catch {
    // counters stay as they were
  }
  A.majBadges();
  try {
    await dessiner(reponses, { erreurs });
  } catch {
    const illisibles = Object.fromEntries(cles.map((k) => [k, erreurs[k] || new ErreurEspace(ILLISIBLE, 'site', 200)]));
    await dessiner({}, { erreurs: illisibles });
  }
  if (aGarder.length) garderAuRepos(aGarder);
  return garde;
}

// The counts read what the home reads, but a box's messages stay as they came: only its counters count.
const LECTURES_COMPTES = Object.freeze({ ...LECTURES_ACCUEIL, msgs: [...LECTURES_ACCUEIL.msgs, { enLots: true }] });

// Counts of every linked space, in the background, leaving the banner alone; `frais` (the
// network back) reads afresh rather than take what arrived in the last few seconds.
// Exported for its tests.
export async function compterTous(A, { frais = false } = {}) {
  await Promise.allSettled((A.espaces || []).map((e) => charger(A, e, LECTURES_COMPTES, () => true, () => {}, { silencieux: true, arrivees: !frais })));
}
export { compterTous as compterEspaces };

// The fresh read that follows a count read which crossed a message action, never joined to a read
// on its way: the space's list on screen reads itself again (its rows and chips may have crossed it
// too), else the space's messages to handle are read in the background.
const LECTURE_COMPTE = Object.freeze({ msgs: LECTURES_COMPTES.msgs });
async function relireComptes(A, id) {
  const e = (A.espaces || []).find((x) => x.id === id);
  if (!e) return;
  oublierLectures(e);
  // the app's own redraw: the focus stays where the person put it
  if (A.etatCourant?.ecran === 'messages' && A.espace()?.id === id && !A.feuilleOuverte) return sansPerdreFocus(document.querySelector('[data-contenu]'), () => A.redessiner());
  await charger(A, e, LECTURE_COMPTE, () => true, () => {}, { silencieux: true });
}
relireComptesAvec(relireComptes);

const enCours = new Map();

// A menu answer (null after a failure) as the screens keep it: its parts and its plan.
export function garderMenu(A, e, d) {
  A.menus[e.id] = Array.isArray(d?.parties) ? d.parties : [];
  A.plans[e.id] = planDe(d);
}

async function lireMenu(A, e) {
  const texte = await lireCacheTexte(e, 'menu').catch(() => null);
  const garde = decoderGarde('menu', texte, false);
  if (garde) garderMenu(A, e, garde);
  try {
    const r = await lireFrais(e, 'menu', undefined, { garde: garde ? texte : null });
    if (r !== MEME) {
      garderMenu(A, e, r.donnees);
      r.garder();
    }
  } catch (err) {
    if (!A.menus[e.id] || err?.genre === 'relier') garderMenu(A, e, null);
    // Beside a site that does not answer, the parts stay but their counts, not seen now, go
    // (offline, the banner says what is kept is shown).
    else if (!(err?.genre === 'reseau' && A.horsLigne())) A.plans[e.id] = sansComptes(A.plans[e.id]);
  }
  return A.menus[e.id];
}

const sansComptes = (plan) => (Array.isArray(plan) ? plan.map((x) => (estObjet(x) ? { ...x, badge: null } : x)) : plan);

// Memoised, an empty list after a failure included, until a screen clears A.menus.
export async function chargerMenu(A, e) {
  if (A.menus[e.id]) return A.menus[e.id];
  if (!enCours.has(e.id)) enCours.set(e.id, lireMenu(A, e).finally(() => enCours.delete(e.id)));
  return enCours.get(e.id);
}

const VERS_WEB = "s'ouvre dans l'espace web";

// A row that opens the web space carries the outside mark, not the in-app chevron.
export const marqueLien = (x) => (x?.message == null && x?.lien ? 'externe' : true);

// The outside mark is part of the row's name: where the row leads is said, not only drawn.
function marqueWeb() {
  const n = ic('externe', 'ic-s chevron externe');
  n.removeAttribute('aria-hidden');
  n.setAttribute('role', 'img');
  n.setAttribute('aria-label', VERS_WEB);
  return n;
}

export function ligne(o = {}) {
  const { icone, iconeClasse, heure, titre, sous, fin, chevron, onclick, label, retard } = o;
  const web = chevron === 'externe';
  // a late item's second line takes the charter's late colour, not only its disc (a row without one says it too)
  return el(onclick ? 'button' : 'div', { classe: iconeClasse === 'retard' || retard ? 'ligne en-retard' : 'ligne', type: onclick ? 'button' : null, onclick, 'aria-label': label && web ? `${label} (${VERS_WEB})` : label },
    heure !== undefined ? el('span', { classe: 'heure forte', texte: heure ?? '' }) : null,
    icone ? el('span', { classe: iconeClasse ? `rond-ic ${iconeClasse}` : 'rond-ic' }, ic(icone, 'ic-s')) : null,
    el('span', { classe: 'ligne-corps' },
      el('span', { classe: 'ligne-titre', texte: titre ?? '' }),
      sous ? el('span', { classe: 'ligne-sous', texte: sous }) : null),
    fin,
    web ? marqueWeb() : chevron ? ic('chevron', 'ic-s chevron') : null);
}

// A task with a site id gets its checkbox in place of the icon; the checkbox
// restyles the whole row once ticked.
export function ligneTache(A, e, x, o = {}) {
  const id = Number(x?.tache);
  let rangee = null;
  const boite = id > 0 ? caseTache(A, e, x, () => rangee) : null;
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
    A.toast(err?.message || String(err));
  }
}

// What a failed read says about the space: offline, unlinked, or not answering.
export function blocErreur(A, e, err, reessayer) {
  const genre = err?.genre;
  const horsLigne = A.ecrans.horsligne?.construire;
  if (genre === 'reseau' && A.horsLigne() && typeof horsLigne === 'function') return horsLigne(A);
  if (genre === 'relier') {
    return el('div', { classe: 'encadre' },
      el('strong', { texte: `Cet appareil n'est plus relié à ${e?.nom || 'cet espace'}.` }),
      el('p', { texte: "L'accès a été retiré ou a expiré. Reliez-le de nouveau en vous connectant sur le site." }),
      el('button', { type: 'button', classe: 'btn-ligne', onclick: () => relierDeNouveau(A, e) }, ic('lien', 'ic-s'), 'Relier de nouveau'));
  }
  const nom = e?.nom || "L'espace";
  // the device is online: the site is the one not answering, not the person's connection; a
  // site that sent the app elsewhere did answer
  const [titre, texte] = err?.renvoi
    ? [`${nom} renvoie vers une autre adresse.`, "Rien n'est montré ni gardé : l'app ne suit pas un renvoi hors du site."]
    : [`${nom} ne répond pas pour l'instant.`, genre !== 'reseau' && err?.message ? err.message : 'Réessayez dans un moment.'];
  return el('div', { classe: 'encadre' },
    el('strong', { texte: titre }),
    el('p', { texte }),
    reessayer ? el('button', { type: 'button', classe: 'btn-ligne', onclick: () => reessayer() }, ic('actualiser', 'ic-s'), 'Réessayer') : null);
}

// The title of one space's section in the overview lists, with its "Ouvrir".
export function titreEspace(A, e, ouvrir) {
  return el('div', { classe: 'groupe-titre' },
    el('h2', {}, A.pastille(e, false), ' ', nomEspace(e)),
    el('button', { type: 'button', classe: 'ouvrir', onclick: ouvrir }, 'Ouvrir', ic('chevron', 'ic-xs')));
}
