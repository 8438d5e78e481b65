// Screens of one space: loading blocks shared with the other space screens and the
// management screens, the home and the overview, and the table of the space screens.

// ── Chargement, compteurs et lignes communes ──
import { el, ic, propre, formeReponse, formeEnLots, formeLot, borne, estObjet, phraseSite, etoiles, nomEspace, totalEspace } from './outils.js';
import { lireFraiche, lireCacheTexte, MEME, ErreurEspace } from './api.js';
import { autresDuJour, LECTURES_ACCUEIL } from './jour.js';
import { caseTache } from './file-vue.js';

export const HORS_LIGNE = 'Hors ligne : vous voyez les dernières données gardées sur cet appareil.';
const GARDEES = ' : vous voyez les dernières données gardées sur cet appareil.';

// A read that failed for want of an answer, or because the site asked to wait, leaves the kept answer shown.
const repli = (err) => err?.genre === 'reseau' || err?.attendre !== undefined;

// The banner over kept answers (`gardes`: the space and the error of each load that fell
// back on them): offline only when the device says so; else the site is named.
function montrerGarde(A, gardes) {
  if (!gardes.length) return A.bandeau?.('');
  if (A.horsLigne?.()) return A.bandeau?.(HORS_LIGNE);
  const reessayer = { icone: 'attention', label: 'Réessayer', faire: () => A.redessiner() };
  if (gardes.length > 1) return A.bandeau?.(`Des espaces ne répondent pas pour l'instant${GARDEES}`, reessayer);
  const [{ e, err }] = gardes;
  if (err?.attendre !== undefined) return A.bandeau?.(`${err.message} Vous voyez les dernières données gardées sur cet appareil.`, { icone: 'horloge' });
  return A.bandeau?.(`${nomEspace(e) || "L'espace"} ne répond pas pour l'instant${GARDEES}`, reessayer);
}

// The home reads, shared with the management screens.
export { LECTURES_ACCUEIL };

// The menu plan lives in the management module, loaded on first need.
let pretGestion = null;
export const chargerGestion = () => (pretGestion ||= import('./ecrans-gestion.js').catch(() => ({})));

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

// A space the site no longer knows this device for counts nothing, and its plan
// (badges included) waits for it to be linked again.
export function oublierComptes(A, e) {
  for (const memo of [A.nb, A.nbMsg, A.nbAutres, A.plans, A.menus]) if (memo) delete memo[e.id];
}

// Counters from one load of a space; the reads are found by their action.
// Exported for its tests.
export function majCompteurs(A, e, quoi, reponses, erreurs) {
  const cle = (action) => Object.keys(quoi).find((k) => quoi[k][0] === action);
  const [kAuj, kAgenda, kMsgs] = [cle('aujourdhui'), cle('agenda'), cle('messages')];
  A.nb ||= {};
  A.nbMsg ||= {};
  A.nbAutres ||= {};
  if (Object.values(erreurs).some((err) => err?.genre === 'relier')) return oublierComptes(A, e);
  const msgs = kMsgs ? reponses[kMsgs] : null;
  const compte = msgs?.compteurs ? Number(msgs.compteurs.a_traiter) || 0 : null;
  if (compte !== null) A.nbMsg[e.id] = compte;
  else if (kMsgs && erreurs[kMsgs]?.genre === 'absente') delete A.nbMsg[e.id];
  if (kAuj && reponses[kAuj]) {
    // messages left as they came are shaped only when the feed has to go through them
    const former = msgs && quoi[kMsgs][2]?.enLots ? (d) => ({ ...d, messages: d.messages.map((m) => formeLot('messages', m)) }) : undefined;
    const { autres, aujIso } = autresDuJour({ auj: reponses[kAuj], agenda: kAgenda ? reponses[kAgenda] : undefined, msgs: msgs || undefined }, undefined, former);
    // the part that is not messages, kept so that the totals drawn follow a read of messages alone
    A.nbAutres[e.id] = autres.filter((x) => x.jour <= aujIso).length;
    A.nb[e.id] = (A.nbMsg[e.id] || 0) + A.nbAutres[e.id];
  } else if (compte !== null && A.nb[e.id] == null) {
    A.nb[e.id] = compte;
  }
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
    majCompteurs(A, e, quoi, reponses, erreurs);
  } catch {
    // counters stay as they were
  }
  A.majBadges?.();
  try {
    await dessiner(reponses, { erreurs });
  } catch {
    const illisibles = Object.fromEntries(cles.map((k) => [k, erreurs[k] || new ErreurEspace(ILLISIBLE, 'site', 200)]));
    await dessiner({}, { erreurs: illisibles });
  }
  if (aGarder.length) auRepos(() => { for (const garder of aGarder) garder(); });
  return garde;
}

// The counts read what the home reads, but a box's messages stay as they came: only its counters count.
const LECTURES_COMPTES = Object.freeze({ ...LECTURES_ACCUEIL, msgs: [...LECTURES_ACCUEIL.msgs, { enLots: true }] });

// Counts of every linked space, in the background, leaving the banner alone.
// Exported for its tests.
export async function compterTous(A) {
  await Promise.allSettled((A.espaces || []).map((e) => charger(A, e, LECTURES_COMPTES, () => true, () => {}, { silencieux: true, arrivees: true })));
}
export { compterTous as compterEspaces };

const enCours = new Map();

async function lireMenu(A, e) {
  const { planDe } = await chargerGestion();
  const garder = (d) => {
    A.menus[e.id] = Array.isArray(d?.parties) ? d.parties : [];
    A.plans[e.id] = typeof planDe === 'function' ? planDe(d) : (Array.isArray(d?.entrees) ? d.entrees : []);
  };
  const texte = await lireCacheTexte(e, 'menu').catch(() => null);
  const garde = decoderGarde('menu', texte, false);
  if (garde) garder(garde);
  try {
    const r = await lireFrais(e, 'menu', undefined, { garde: garde ? texte : null });
    if (r !== MEME) {
      garder(r.donnees);
      r.garder();
    }
  } catch (err) {
    if (!A.menus[e.id] || err?.genre === 'relier') garder(null);
    // Beside a site that does not answer, the parts stay but their counts, not seen now, go
    // (offline, the banner says what is kept is shown).
    else if (!(err?.genre === 'reseau' && A.horsLigne?.())) A.plans[e.id] = sansComptes(A.plans[e.id]);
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

// ── Accueil ──
import { remplir, prenom, pluriel, date, jourIso, jourLong, quandCourt, titreJour, estBureau } from './outils.js';
import { fil, resume, NOM_TYPE } from './jour.js';

// Exported for its tests.
export function salutation(maintenant = new Date()) {
  const h = maintenant.getHours();
  return h < 12 ? 'Bonjour' : h < 18 ? 'Bon après-midi' : 'Bonsoir';
}

// The day's count is the space's own count of things to handle (its badge in the selector and
// the side panel), of which the urgent ones listed under "À faire maintenant".
// With a read failed (`partiel`), what is not seen is never called "nothing urgent".
// Exported for its tests.
export function ligneDuJour(total, urgents, partiel = false) {
  if (!total && !urgents) return partiel ? '' : ", rien d'urgent";
  const tout = pluriel(Math.max(total, urgents), 'chose', 'choses') + ' à traiter';
  if (urgents) return `, ${tout}, dont ${urgents} maintenant`;
  return partiel ? `, ${tout}` : `, ${tout}, rien d'urgent`;
}

function teteAccueil(e, f, maintenant, msgs) {
  const nom = prenom(e.personne);
  let ligneDate = jourLong(maintenant);
  if (f) {
    const autres = f.tous.filter((x) => x.type !== 'message' && x.jour <= jourIso(maintenant)).length;
    ligneDate += ligneDuJour(compteATraiter(msgs) + autres, f.maintenant.length, f.partiel);
  }
  return el('div', { classe: 'salut' },
    el('h1', { texte: `${salutation(maintenant)}${nom ? ' ' + nom : ''}.` }),
    el('p', { classe: 'date', texte: ligneDate }));
}

// A row that opens the web space carries the outside mark, not the in-app chevron.
export const marqueLien = (x) => (x?.message == null && x?.lien ? 'externe' : true);

// A feed item opens its message, else its page in the web space, else the agenda.
function ouvrirElement(A, e, x) {
  if (x?.message != null) return A.aller('message', { id: x.message });
  if (x?.lien) return A.ouvrir(e, x.lien);
  return A.aller('agenda');
}

const petit = (texte) => el('p', { classe: 'petit doux', texte });

function ligneDuFil(A, e, x) {
  const o = {
    heure: x.heure || '', icone: x.icone, iconeClasse: x.retard ? 'retard' : null,
    titre: x.titre, sous: x.sous, chevron: marqueLien(x), onclick: () => ouvrirElement(A, e, x),
  };
  return x.type === 'tache' ? ligneTache(A, e, x, o) : ligne(o);
}

function groupe(titre, contenu) {
  return el('section', { classe: 'groupe' }, el('div', { classe: 'groupe-titre' }, el('h2', { texte: titre })), contenu);
}

// A feed built from failed reads shows what it holds, never that nothing is to do.
export const siEntier = (f, texte) => (f.partiel ? null : texte);

function rendreFil(A, e, f) {
  if (!f.tous.length) {
    return f.partiel ? [] : [vide('soleil', 'Rien à faire pour l\'instant', 'Les messages, rendez-vous et tâches du jour apparaîtront ici.')];
  }
  const lignes = (liste) => liste.map((x) => ligneDuFil(A, e, x));
  const urgent = f.maintenant.length ? lignes(f.maintenant) : siEntier(f, petit("Rien d'urgent."));
  return [
    urgent ? groupe('À faire maintenant', urgent) : null,
    f.plusTard.length ? groupe('Plus tard', lignes(f.plusTard)) : null,
    f.demain.length ? groupe('Demain', lignes(f.demain)) : null,
  ].filter(Boolean);
}

const BLOCS_FIXES = {
  messages: { nom: 'Messages', icone: 'messages' },
  agenda: { nom: 'Agenda', icone: 'agenda' },
  taches: { nom: 'Tâches', icone: 'tache' },
};

// Exported for its tests.
export function iconePoint(cle) {
  const k = String(cle).toLowerCase();
  if (/argent|vente|compta/.test(k)) return 'argent';
  if (k.includes('stock')) return 'colis';
  if (k.includes('heure')) return 'horloge';
  return 'note';
}

const aTraiter = (m) => m && (m.statut == null || m.statut === 'a_traiter');

function compteATraiter(msgs) {
  if (!msgs) return 0;
  return msgs.compteurs ? Number(msgs.compteurs.a_traiter) || 0 : (msgs.messages || []).length;
}

function piedBloc(texte, action) {
  return el('div', { classe: 'bloc-pied' }, el('button', { type: 'button', classe: 'btn-ligne', onclick: action }, texte));
}

function blocMessages(A, e, msgs, f) {
  const premiers = (msgs.messages || []).filter(aTraiter).slice(0, 2);
  const n = compteATraiter(msgs);
  return [
    premiers.length ? premiers.map((m) => ligne({
      titre: m.personne?.nom || 'Message', sous: m.objet || m.apercu || '',
      fin: el('span', { classe: 'ligne-fin', texte: quandCourt(m.recu_le) }),
      onclick: () => A.aller('message', { id: m.id }),
    })) : siEntier(f, petit('Aucun message à traiter.')),
    n ? piedBloc(n === 1 ? 'Voir le message à traiter' : `Voir les ${n} messages à traiter`, () => A.aller('messages')) : null,
  ];
}

// "ce soir" from 17:00 today, else "aujourd'hui"; later days by their title.
// Exported for its tests.
export function quandAgenda(x, aujIso, maintenant = new Date()) {
  if (x.jour <= aujIso) return Number((x.heure || '').split(':')[0]) >= 17 && /^\d/.test(x.heure || '') ? 'ce soir' : "aujourd'hui";
  return titreJour(x.jour, maintenant).toLowerCase();
}

function blocAgenda(A, e, f, maintenant, aujIso) {
  const items = f.tous.filter((x) => x.type !== 'message' && x.type !== 'tache').slice(0, 3);
  return [
    items.length ? items.map((x) => ligne({
      titre: x.titre, sous: [x.heure, x.sous].filter(Boolean).join(', '),
      fin: el('span', { classe: 'ligne-fin', texte: quandAgenda(x, aujIso, maintenant) }),
      onclick: () => ouvrirElement(A, e, x),
    })) : siEntier(f, petit(f.tous.some((x) => x.type === 'tache')
      // the day's tasks have their own block: the agenda is not empty of them
      ? 'Pas de rendez-vous ni d\'échéance aujourd\'hui ni demain, seulement des tâches.'
      : 'Rien de prévu aujourd\'hui ni demain.')),
    piedBloc('Voir les 14 prochains jours', () => A.aller('agenda')),
  ];
}

function sousTache(t, maintenant) {
  if (t.retard) return 'En retard';
  if (t.echeance) {
    const jour = date(t.echeance) ? jourIso(t.echeance) : jourIso(maintenant);
    return `Pour ${titreJour(jour, maintenant).toLowerCase()}`;
  }
  return t.tableau || '';
}

function blocTaches(A, e, auj, f, maintenant) {
  const taches = (auj.taches || []).slice(0, 4);
  if (!taches.length) return [siEntier(f, petit('Aucune tâche à votre nom.'))];
  return taches.map((t) => ligneTache(A, e, { ...t, tache: t.id, type: 'tache' }, {
    icone: 'tache', iconeClasse: t.retard ? 'retard' : 'neutre', titre: t.titre, sous: sousTache(t, maintenant),
    chevron: t.lien ? 'externe' : false, onclick: t.lien ? () => A.ouvrir(e, t.lien) : null,
  }));
}

// Every block the answers allow, each { cle, nom, icone, contenu }.
function blocsPresents(A, e, d, f, maintenant) {
  const aujIso = jourIso(maintenant);
  const blocs = [];
  if (d.msgs) blocs.push({ cle: 'messages', ...BLOCS_FIXES.messages, contenu: () => blocMessages(A, e, d.msgs, f) });
  blocs.push({ cle: 'agenda', ...BLOCS_FIXES.agenda, contenu: () => blocAgenda(A, e, f, maintenant, aujIso) });
  if (d.auj) blocs.push({ cle: 'taches', ...BLOCS_FIXES.taches, contenu: () => blocTaches(A, e, d.auj, f, maintenant) });
  for (const [titre, phrases] of Object.entries(d.auj?.points || {})) {
    if (!Array.isArray(phrases) || !phrases.length) continue;
    blocs.push({
      cle: `point:${titre}`, nom: titre, icone: iconePoint(titre),
      contenu: () => phrases.map((p) => el('p', { classe: 'point-ligne', texte: p })),
    });
  }
  return blocs;
}

// The saved order first (keys still present), then the rest in the default order.
// Exported for its tests.
export function ordonnerBlocs(cles, ordre) {
  const presentes = new Set(cles);
  const devant = (Array.isArray(ordre) ? ordre : []).filter((k, i, t) => presentes.has(k) && t.indexOf(k) === i);
  return [...devant, ...cles.filter((k) => !devant.includes(k))];
}

let pretGestes = null;
const chargerGestes = () => (pretGestes ||= import('./gestes.js').catch((err) => { pretGestes = null; throw err; }));

export function rendreBlocs(A, e, d, f, maintenant = new Date()) {
  const blocs = blocsPresents(A, e, d, f, maintenant);
  const parCle = new Map(blocs.map((b) => [b.cle, b]));
  let ordre = ordonnerBlocs(blocs.map((b) => b.cle), A.prefs?.ordreBlocs);
  const conteneur = el('div', { classe: 'blocs' });
  const bas = el('div');

  const deplacer = (i, pas) => {
    [ordre[i], ordre[i + pas]] = [ordre[i + pas], ordre[i]];
    dessiner(true);
    focaliserBloc(i + pas, pas);
  };
  const terminer = async () => {
    A.prefs.ordreBlocs = [...ordre];
    const garde = await A.sauverPrefs?.();
    dessiner(false);
    focaliserBloc(0);
    if (garde !== false) A.toast?.('Ordre des blocs enregistré.');
  };
  const teteBloc = (b, i, tri) => el('div', { classe: 'bloc-tete' },
    el('span', { classe: 'rond-ic' }, ic(b.icone, 'ic-s')),
    el('h2', { texte: b.nom }),
    tri
      ? el('span', { classe: 'tri-boutons' },
        el('button', { type: 'button', classe: 'entete-bouton', 'aria-label': `Monter « ${b.nom} »`, disabled: i === 0, onclick: () => deplacer(i, -1) }, ic('haut', 'ic-s')),
        el('button', { type: 'button', classe: 'entete-bouton', 'aria-label': `Descendre « ${b.nom} »`, disabled: i === ordre.length - 1, onclick: () => deplacer(i, 1) }, ic('bas', 'ic-s')))
      : el('button', { type: 'button', classe: 'poignee-tri', 'aria-label': `Changer l'ordre des blocs (« ${b.nom} »)`, onclick: () => { dessiner(true); focaliserBloc(i); } }, ic('poignee', 'ic-s')));

  // The buttons are drawn anew: keep the focus on the block that moved, in the direction it went.
  const focaliserBloc = (i, pas) => {
    const boutons = [...(conteneur.children[i]?.querySelectorAll('.bloc-tete button') || [])].filter((b) => !b.disabled);
    (boutons.find((b) => b.getAttribute('aria-label').startsWith(pas < 0 ? 'Monter' : 'Descendre')) || boutons[0])?.focus();
  };

  function dessiner(tri) {
    conteneur.classList.toggle('tri-actif', tri);
    remplir(conteneur, ordre.map((cle, i) => {
      const b = parCle.get(cle);
      const section = el('section', { classe: 'bloc', 'aria-label': b.nom }, teteBloc(b, i, tri), el('div', { classe: 'bloc-corps' }, b.contenu()));
      // the gestures arrive with their module, after the first drawing
      if (!tri) chargerGestes().then(({ appuiLong }) => appuiLong(section, () => dessiner(true)), () => {});
      return section;
    }));
    remplir(bas, tri
      ? el('div', { classe: 'voir-tout' }, el('button', { type: 'button', classe: 'btn btn-principal', onclick: terminer }, 'Terminé'))
      : el('p', { classe: 'petit doux centre note-bas', texte: 'Maintenez un bloc pour changer l\'ordre.' }));
  }
  dessiner(false);
  return [conteneur, bas];
}

// The priority's second line: its `sous`, with its time unless already there.
// Exported for its tests.
export function sousPriorite(x) {
  const sous = String(x.sous ?? '').trim();
  const heure = x.heure || '';
  if (!heure || sous.includes(heure)) return sous || heure;
  if (!sous) return heure;
  return /[.?!:]$/.test(sous) ? `${sous} ${heure}` : `${sous}, ${heure}`;
}

function piedEssentiel(d, f, aujIso) {
  const n = compteATraiter(d.msgs);
  const rdv = f.tous.filter((x) => x.jour === aujIso && (x.type === 'rdv' || x.type === 'reunion')).length;
  const point = Object.values(d.auj?.points || {}).find((l) => Array.isArray(l) && l.length)?.[0];
  const comptes = [n ? pluriel(n, 'message', 'messages') : null, rdv ? `${rdv} rendez-vous` : null].filter(Boolean).join(', ');
  // the site's sentence stands on its own after the counts, with its own capital
  return [comptes && point ? `${comptes}.` : comptes, point].filter(Boolean).join(' ');
}

export function resumeVu(d, f, maintenant) {
  const texte = resume(d, f, maintenant);
  return texte ? el('p', { classe: 'resume', texte }) : null;
}

export function rendreEssentiel(A, e, d, f, maintenant = new Date()) {
  const priorites = [...f.maintenant, ...f.plusTard].slice(0, 3);
  const sortie = [resumeVu(d, f, maintenant)];
  if (priorites.length) {
    sortie.push(el('div', { classe: 'priorites' }, priorites.map((x, i) => el('button', {
      type: 'button', classe: 'priorite', onclick: () => ouvrirElement(A, e, x),
    }, el('span', { classe: 'num', 'aria-hidden': 'true', texte: String(i + 1) }),
    el('span', { classe: 'ligne-corps' },
      el('span', { classe: 'ligne-titre', texte: x.titre }),
      el('span', { classe: 'ligne-sous', texte: sousPriorite(x) })),
    ic('chevron', 'ic-s chevron')))));
  }
  if (f.tous.length > priorites.length) {
    const tout = el('div', { hidden: true }, rendreFil(A, e, f));
    const bouton = el('button', { type: 'button', classe: 'btn btn-second', 'aria-expanded': 'false' });
    const basculer = (ouvert) => {
      tout.hidden = !ouvert;
      bouton.setAttribute('aria-expanded', String(ouvert));
      remplir(bouton, ic(ouvert ? 'haut' : 'bas', 'ic-s'), ouvert ? 'Voir moins' : 'Voir tout');
    };
    bouton.addEventListener('click', () => basculer(tout.hidden));
    basculer(false);
    sortie.push(el('div', { classe: 'voir-tout' }, bouton), tout);
  }
  const pied = piedEssentiel(d, f, jourIso(maintenant));
  if (pied) sortie.push(el('p', { classe: 'petit doux centre note-bas', texte: pied }));
  return sortie;
}

function carteProchainsJours(A, e, agenda, maintenant) {
  const jours = (agenda?.jours || []).slice(0, 4).filter((j) => j?.elements?.length);
  return el('aside', { classe: 'carte', 'aria-label': 'Prochains jours' },
    el('h2', { texte: 'Les prochains jours' }),
    jours.length ? jours.map((j) => el('div', { classe: 'jour' },
      el('h3', { classe: 'jour-titre', texte: titreJour(j.date, maintenant) }),
      j.elements.slice(0, 3).map((x) => ligne({
        heure: x.heure || '', titre: x.titre, sous: propre(NOM_TYPE, x.type) || '', chevron: 'externe',
        onclick: () => A.ouvrir(e, x.lien || undefined),
      })))) : agenda ? petit('Rien de prévu.') : petit("L'agenda ne répond pas pour l'instant."),
    el('div', { classe: 'bloc-pied' }, el('button', { type: 'button', classe: 'btn-ligne', onclick: () => A.aller('agenda') }, 'Tout l\'agenda')));
}

// The queue banner arrives with its module; nothing shows while the queue is empty.
async function remplirZoneFile(A, zone, vivant) {
  try {
    const { bandeauFile } = await import('./file-vue.js');
    const bandeau = typeof bandeauFile === 'function' ? await bandeauFile(A) : null;
    if (bandeau && vivant()) remplir(zone, bandeau);
  } catch {
    // no banner: the home stays whole
  }
}

// The feed of the answers, marked `partiel` when a fresh read failed (a part the
// site does not have yet hides nothing).
const echecs = (erreurs) => Object.entries(erreurs || {}).filter(([, err]) => err?.genre !== 'absente');

export function filVu(d, erreurs, maintenant) {
  return { ...fil(d, maintenant), partiel: echecs(erreurs).length > 0 };
}

// The first read that failed with nothing to show in its place.
export const echecSansDonnees = (d, erreurs) => echecs(erreurs).find(([k]) => !d[k])?.[1];

function corpsAccueil(A, e, d, erreurs, f, disposition, vivant, maintenant) {
  const sortie = [];
  const echec = echecSansDonnees(d, erreurs);
  if (echec) sortie.push(blocErreur(A, e, echec, () => A.redessiner()));
  if (echec && !d.auj && !d.agenda && !d.msgs) return sortie;
  if (disposition === 'blocs') sortie.push(...rendreBlocs(A, e, d, f, maintenant));
  else if (disposition === 'essentiel') sortie.push(...rendreEssentiel(A, e, d, f, maintenant));
  else sortie.push(...rendreFil(A, e, f));
  return sortie;
}

async function rendreAccueil(A, p, zone, vivant) {
  const e = A.espace();
  if (!e) return A.aller(A.espaces.length ? 'ensemble' : 'bienvenue', {}, { remplacer: true });
  const disposition = p.disposition || A.prefs.disposition || 'fil';
  const maintenant = new Date();
  const colonne = el('div', { classe: 'accueil-principal' });
  remplir(colonne, teteAccueil(e, null, maintenant), squelette(5));
  zone.setAttribute('aria-busy', 'true');
  remplir(zone, colonne);
  let menuLu = false;
  await charger(A, e, LECTURES_ACCUEIL, vivant, (d, { erreurs }) => {
    if (!vivant()) return;
    // The menu is warmed once the home is drawn, not before.
    if (!menuLu) {
      menuLu = true;
      setTimeout(() => chargerMenu(A, e).then(() => A.majBadges?.(), () => {}), 0);
    }
    zone.removeAttribute('aria-busy');
    const f = filVu(d, erreurs, maintenant);
    const zoneFile = el('div', { classe: 'zone-file' });
    remplir(colonne, teteAccueil(e, f, maintenant, d.msgs), zoneFile, corpsAccueil(A, e, d, erreurs, f, disposition, vivant, maintenant));
    remplirZoneFile(A, zoneFile, vivant);
    if (estBureau()) {
      zone.classList.add('accueil-bureau');
      remplir(zone, colonne, carteProchainsJours(A, e, d.agenda, maintenant));
    } else {
      zone.classList.remove('accueil-bureau');
      remplir(zone, colonne);
    }
  });
}

const ACCUEIL = {
  rendu: rendreAccueil, titre: 'Accueil', racine: true, onglet: 'accueil', entete: 'espace', actualiser: true,
  titreDoc: (A) => A.espace()?.nom || 'Accueil',
};


// ── Vue d'ensemble ──
import { couleurValide } from './outils.js';

// The title of one space's section in the overview lists, with its "Ouvrir".
export function titreEspace(A, e, ouvrir) {
  return el('div', { classe: 'groupe-titre' },
    el('h2', {}, A.pastille(e, false), ' ', nomEspace(e)),
    el('button', { type: 'button', classe: 'ouvrir', onclick: ouvrir }, 'Ouvrir', ic('chevron', 'ic-xs')));
}

// Stable: late first, then the higher priority, the feed's order among equals.
// Exported for its tests.
export function troisPremiers(f) {
  return [...f.maintenant, ...f.plusTard]
    .map((x, i) => ({ x, i }))
    .sort((a, b) => (!!b.x.retard - !!a.x.retard) || (b.x.prio - a.x.prio) || (a.i - b.i))
    .slice(0, 3)
    .map(({ x }) => x);
}

// Exported for its tests.
export function ligneEnsemble(total, espacesAvecTotal) {
  if (total > 0) return `${pluriel(total, 'chose', 'choses')} à traiter dans ${pluriel(espacesAvecTotal, 'espace', 'espaces')}`;
  return "Rien d'urgent dans vos espaces";
}

function finElement(e, x) {
  if (x.type === 'message' && x.etoiles) return etoiles(x.etoiles);
  if (!x.heure) return null;
  const etiquette = el('span', { classe: 'etiquette etiquette-accent espace-accent', texte: x.heure });
  etiquette.style.setProperty('--accent', couleurValide(e.couleur));
  return etiquette;
}

async function rendreEnsemble(A, p, zone, vivant) {
  if (A.espaces.length < 2) {
    if (A.espaces.length === 1) {
      A.prefs.courant = A.espaces[0].id;
      return A.aller('accueil', {}, { remplacer: true });
    }
    return A.aller('bienvenue', {}, { remplacer: true });
  }
  const maintenant = new Date();
  const ligneTotal = el('p', { classe: 'date', texte: `Ce qui attend dans vos ${A.espaces.length} espaces` });
  remplir(zone, el('div', { classe: 'salut' }, el('h1', { texte: jourLong(maintenant) }), ligneTotal));
  const totaux = new Map();
  // The spaces whose reads failed: nothing urgent is then not known.
  const incertains = new Set();
  const majTotal = () => {
    const valeurs = [...totaux.values()];
    const somme = valeurs.reduce((a, b) => a + b, 0);
    if (somme || !incertains.size) ligneTotal.textContent = ligneEnsemble(somme, valeurs.filter((n) => n > 0).length);
  };
  // The banner shows while any space's load fell back on kept answers, whichever answered last.
  const gardes = new Map();
  await Promise.all(A.espaces.map(async (e) => {
    // As many rows as a group shows at most: a full group does not push the next ones down.
    const corps = el('div', {}, squelette(3));
    zone.append(el('section', { classe: 'groupe-espace', 'aria-label': nomEspace(e) },
      titreEspace(A, e, () => A.choisirEspace(e.id)), corps));
    const hors = await charger(A, e, LECTURES_ACCUEIL, vivant, (d, { erreurs }) => {
      if (!vivant()) return;
      const f = filVu(d, erreurs, maintenant);
      if (f.partiel) incertains.add(e.id);
      const echec = echecSansDonnees(d, erreurs);
      if (echec && !d.auj) {
        // unlinked, it counts nothing; otherwise what it last counted stands
        if (echec.genre === 'relier') totaux.delete(e.id);
        majTotal();
        return remplir(corps, blocErreur(A, e, echec, () => A.redessiner()));
      }
      const items = troisPremiers(f);
      totaux.set(e.id, totalEspace(A, e.id));
      majTotal();
      remplir(corps, items.length ? items.map((x) => ligne({
        icone: x.icone, iconeClasse: x.retard ? 'retard' : 'neutre', titre: x.titre, sous: x.sous,
        fin: finElement(e, x),
        onclick: () => {
          A.prefs.courant = e.id;
          A.sauverPrefs();
          ouvrirElement(A, e, x);
        },
      })) : siEntier(f, el('p', { classe: 'petit doux', texte: 'Rien à traiter.' })));
    }, { silencieux: true });
    if (hors) gardes.set(e.id, { e, err: hors });
    if (vivant()) montrerGarde(A, [...gardes.values()]);
  }));
}

const ENSEMBLE = {
  rendu: rendreEnsemble, titre: "Vue d'ensemble", racine: true, onglet: 'accueil', entete: 'espace', espace: false, actualiser: true,
};

// ── Table des écrans ──
// Messages, a message, the agenda and the views arrive with their first drawing: the
// home and the overview, drawn first, wait for none of them.
let pretMessages = null;
let pretAgenda = null;
let pretVues = null;
const chargerMessages = () => (pretMessages ||= import('./ecrans-messages.js').catch((err) => { pretMessages = null; throw err; }));
const chargerAgenda = () => (pretAgenda ||= import('./ecrans-agenda.js').catch((err) => { pretAgenda = null; throw err; }));
const chargerVues = () => (pretVues ||= import('./ecrans-vues.js').catch((err) => { pretVues = null; throw err; }));
const depuis = (charger, nom) => async (...args) => (await charger())[nom](...args);

// Where a screen goes instead, decided before its module is needed: a message without a space
// or an id, or on a wide window (shown inside the list), and the views without a space.
function ailleursMessage(A, p) {
  const brut = p.id;
  if (!A.espace() || brut == null || brut === '') return () => A.aller('messages', {}, { remplacer: true });
  if (estBureau()) return () => A.aller('messages', { id: /^\d+$/.test(String(brut)) ? Number(brut) : brut }, { remplacer: true });
  return null;
}
const ailleursVues = (A) => (A.espace() ? null : () => A.aller('ensemble', {}, { remplacer: true }));
const sauf = (ailleurs, rendu) => (A, p, ...reste) => {
  const aller = ailleurs(A, p);
  return aller ? aller() : rendu(A, p, ...reste);
};

const MESSAGES = {
  rendu: depuis(chargerMessages, 'rendreMessages'), titre: 'Messages', racine: true, onglet: 'messages', entete: 'espace', actualiser: true, large: true,
};

const MESSAGE = {
  rendu: sauf(ailleursMessage, depuis(chargerMessages, 'rendreMessage')), titre: 'Message', titreEntete: 'Message', onglet: 'messages', parent: 'messages', sansBarre: true,
  outils: (A) => [{ icone: 'plus_menu', label: "Plus d'actions", action: () => depuis(chargerMessages, 'plusDActions')(A) }, 'assistant'],
};

const AGENDA = {
  rendu: depuis(chargerAgenda, 'rendreAgenda'), titre: 'Agenda', racine: true, onglet: 'agenda', entete: 'espace', actualiser: true,
};

const VUES_ECRAN = {
  rendu: sauf(ailleursVues, depuis(chargerVues, 'rendreVues')), titre: 'Voir autrement', onglet: 'accueil', parent: 'accueil', entete: 'espace',
  ouvrirAssistant: depuis(chargerVues, 'ouvrirAssistant'),
};

export const ECRANS_ESPACE = { accueil: ACCUEIL, ensemble: ENSEMBLE, messages: MESSAGES, message: MESSAGE, agenda: AGENDA, vues: VUES_ECRAN };
