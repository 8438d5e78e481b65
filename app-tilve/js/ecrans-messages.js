// The messages of one space: the list with its gestures, the actions on a message
// and their sheets, the message's detail and its reply.
// ── Messages ──
import {
  el, ic, remplir, estBureau, nomEspace, phraseSite, pluriel, prenom, quandCourt, formeEnLots, formeReponse,
  etoiles, initiales, iconeSource, quandLong, fleches, rangeeDefilante,
} from './outils.js';
import { api, ErreurEspace } from './api.js';
import { suivreBrouillon, brouillonsRepris, resteApresEnvoi } from './brouillons.js';
import { glisserLigne, appuiLong } from './gestes.js';
import { blocErreur, charger, chargerMenu, erreurDeRefus, refus, squelette, vide, HORS_LIGNE } from './communs.js';
import { listeParLots, etendre, ajouter, remplacer, formeDe } from './lots.js';
import { listeAvecAttentes } from './jour.js';
import { formeLot, elider, avatar, dansLigneMessage, placerFocus, remplacant, etiquetteAttente, bougerCompteurs, relireSiCroisee } from './outils.js';
import { bandeauFile } from './file-vue.js';

// Rows of a batch: a phone screen and more; the next batch comes before the person reaches the end.
const LOT_MESSAGES = 20;

const FILTRES = [
  { cle: 'tout', nom: 'Tout' },
  { cle: 'a_traiter', nom: 'À traiter' },
  { cle: 'moi', nom: 'Pour moi' },
  { cle: 'gere', nom: 'Géré' },
];

const NOMS_GENRE = { demande: 'Demande', avis: 'Avis', commentaire: 'Commentaire', reponse: 'Réponse' };

const nomCategorie = (m) => m?.categorie_nom || NOMS_GENRE[m?.genre] || null;

const estGere = (m) => m.statut === 'gere';

// ·· Actions on one message: optimistic on the list, with undo where it can be undone.

const ACTIONS_MESSAGE = {
  gerer: { toast: 'Message marqué géré.', inverse: 'rouvrir', file: 'Géré : ', statut: 'gere' },
  rouvrir: { toast: 'Message rouvert.', inverse: 'gerer', file: 'Rouvert : ', statut: 'a_traiter' },
  archiver: { toast: 'Message archivé.', inverse: 'rouvrir', statut: 'archive' },
  priorite: { toast: 'Priorité changée.' },
  deleguer: { toast: 'Message confié.' },
  rappeler: { toast: 'Rappel programmé.' },
};

function ramenerLigne(ligneEl) {
  if (!ligneEl) return;
  ligneEl.classList.remove('sortie');
  ligneEl.hidden = false;
  const corpsLigne = ligneEl.querySelector('.msg');
  if (corpsLigne) corpsLigne.style.transform = '';
}

// Handled and reopened may wait for the network when the offline queue exists.
async function envoyerAction(A, e, m, action, corps) {
  const regle = ACTIONS_MESSAGE[action];
  if (regle.file) {
    const file = await import('./file.js').catch(() => null);
    if (typeof file?.appelOuFile === 'function') {
      const qui = m.personne?.nom || m.objet || 'message';
      return file.appelOuFile(A, e, 'message-action', corps, regle.file + qui);
    }
  }
  return api(e, 'message-action', { corps });
}

// Actions waiting for their answer: the same action pressed again on the same message sends nothing.
const actionsEnVol = new Set();

// A write the site took: the counters, the badges and the kept message reads follow it. Answers
// the counters' record of it, or null; the caller draws its screen again, then gives it to
// `relireSiCroisee`.
async function suivreEcriture(A, e, m, avant, parti) {
  const suivi = m.statut !== avant
    ? bougerCompteurs(A, e.id, (avant === 'a_traiter' ? -1 : 0) + (m.statut === 'a_traiter' ? 1 : 0), parti, undefined, { suite: true })
    : null;
  A.majBadges();
  try {
    await A.S.cacheVider(A.S.prefixeEspace(e.id) + 'messages');
  } catch {
    // the list is read afresh all the same
  }
  return suivi;
}

// Exported for its tests.
export async function actionMessage(A, e, m, action, extra = {}, { ligne: ligneEl, apres } = {}) {
  const regle = ACTIONS_MESSAGE[action];
  const suite = () => (apres ? apres() : A.redessiner());
  const filtre = A.etatCourant?.p?.filtre || 'a_traiter';
  if (ligneEl && regle.statut && A.etatCourant?.ecran === 'messages' && filtre !== 'tout') ligneEl.classList.add('sortie');
  const avant = m.statut;
  const enVol = `${e.id} ${m.id} ${action}`;
  if (actionsEnVol.has(enVol)) return;
  actionsEnVol.add(enVol);
  let r;
  const parti = performance.now();
  try {
    r = await envoyerAction(A, e, m, action, { id: m.id, action, ...extra });
  } catch (err) {
    ramenerLigne(ligneEl);
    A.toast(err?.genre === 'absente' ? `Cette action arrive avec la prochaine mise à jour ${elider('de', nomEspace(e))}.` : err?.message || String(err));
    return;
  } finally {
    actionsEnVol.delete(enVol);
  }
  if (r?.enFile) {
    if (regle.statut) m.statut = regle.statut;
    A.toast(r.message || 'Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.');
    await suite();
    return;
  }
  if (!r || r.ok === false) {
    ramenerLigne(ligneEl);
    A.toast(phraseSite(r));
    return;
  }
  if (r.message && typeof r.message === 'object') Object.assign(m, r.message);
  else if (regle.statut) m.statut = regle.statut;
  const suivi = await suivreEcriture(A, e, m, avant, parti);
  const texte = (e.demo ? 'Exemple : ' : '') + regle.toast;
  // Undoing redraws wherever the person now is: the first after-step may have gone back a screen.
  const annuler = regle.inverse && {
    label: 'Annuler',
    faire: () => actionMessage(A, e, m, regle.inverse, {}, {
      apres: () => {
        // back in the list, the focus goes to the message put back
        if (A.etatCourant?.ecran === 'messages') reprendreSur(repriseDe(m));
        return A.redessiner();
      },
    }),
  };
  A.toast(texte, annuler || undefined);
  try {
    await suite();
  } finally {
    relireSiCroisee(A, e.id, suivi);
  }
}

// ·· The value sheets: whom to entrust, when to remind, which priority.

const choisirPuis = (A, faire) => () => {
  A.fermerFeuille();
  setTimeout(faire, 30);
};

// A row opening another sheet lets that sheet replace this one, keeping its history entry.
function rangeeAction(A, icone, texte, faire, { sous, classe, presse, feuille } = {}) {
  return el('button', {
    type: 'button', classe: classe ? `ligne ${classe}` : 'ligne', onclick: feuille ? faire : choisirPuis(A, faire),
    'aria-pressed': presse === undefined ? null : String(presse),
  },
  typeof icone === 'string' ? el('span', { classe: 'rond-ic' }, ic(icone, 'ic-s')) : icone,
  el('span', { classe: 'ligne-corps' },
    el('span', { classe: 'ligne-titre', texte }),
    sous ? el('span', { classe: 'ligne-sous', texte: sous }) : null),
  presse ? ic('coche', 'ic-s') : null);
}

// A failed read counts as an empty team.
async function equipeDe(e, m, detail) {
  if (detail) return Array.isArray(detail.equipe) ? detail.equipe : [];
  try {
    const d = await api(e, 'message', { params: { id: m.id } });
    return d?.ok !== false && Array.isArray(d?.equipe) ? d.equipe : [];
  } catch {
    return [];
  }
}

function feuilleConfier(A, e, m, apres, detail) {
  A.feuille({
    titre: 'Confier ce message',
    sous: 'La personne choisie le retrouve dans « Pour moi ».',
    contenu: async (zone) => {
      remplir(zone, squelette(2, false));
      const equipe = (await equipeDe(e, m, detail)).filter((p) => p && p.id != null);
      if (!equipe.length) {
        remplir(zone, el('p', { classe: 'doux note-bas', texte: "Personne d'autre dans l'équipe de cet espace pour l'instant." }));
        return;
      }
      const note = el('textarea', {
        classe: 'champ-texte', rows: 2, maxlength: 500,
        placeholder: 'Un mot pour elle (facultatif)', 'aria-label': 'Note pour la personne',
      });
      const confier = (p) => () => actionMessage(A, e, m, 'deleguer', { uid: p.id, note: note.value.trim().slice(0, 500) }, { apres });
      remplir(zone,
        el('div', { classe: 'liste-actions' }, equipe.map((p) => rangeeAction(A,
          el('span', { classe: 'avatar' }, el('span', { texte: initiales(p.nom) })), p.nom || '', confier(p)))),
        el('div', { classe: 'formulaire-rapide' }, note));
    },
  });
}

// Local times from the device clock; only those still ahead are offered.
// Exported for its tests.
export function propositionsRappel(maintenant = new Date()) {
  const a = new Date(maintenant);
  const le = (decalage, heure) => new Date(a.getFullYear(), a.getMonth(), a.getDate() + decalage, heure, 0, 0, 0);
  const versLundi = ((8 - a.getDay()) % 7) || 7;
  return [
    { label: 'Dans une heure', quand: new Date(a.getTime() + 3600000) },
    { label: 'Ce soir, 18:00', quand: le(0, 18) },
    { label: 'Demain, 9:00', quand: le(1, 9) },
    { label: 'Lundi, 9:00', quand: le(versLundi, 9) },
  ].filter((x) => x.quand > a);
}

function feuilleRappel(A, e, m, apres) {
  const propositions = propositionsRappel(new Date());
  A.feuille({
    titre: 'Me le rappeler',
    sous: 'Le message revient en haut de la liste à ce moment-là.',
    contenu: (zone) => remplir(zone, el('div', { classe: 'liste-actions' }, propositions.map((x) => rangeeAction(A, 'horloge', x.label,
      () => actionMessage(A, e, m, 'rappeler', { quand: x.quand.toISOString() }, { apres }), { sous: quandLong(x.quand) })))),
  });
}

const MOTS_PRIORITE = { 4: 'Urgent', 3: 'Important', 2: 'Normal', 1: 'Peut attendre' };

// Exported for its tests.
export function sousPrioriteProposee(m) {
  const n = Number(m?.priorite_auto) || 0;
  return `Proposée par l'app : ${n > 0 ? n : '?'} étoile${n > 1 ? 's' : ''}.`;
}

function feuillePriorite(A, e, m, apres) {
  const choisir = (valeur) => () => actionMessage(A, e, m, 'priorite', { valeur }, { apres });
  A.feuille({
    titre: 'Priorité',
    sous: sousPrioriteProposee(m),
    contenu: (zone) => remplir(zone, el('div', { classe: 'liste-actions' },
      [4, 3, 2, 1].map((n) => rangeeAction(A, etoiles(n), MOTS_PRIORITE[n], choisir(n), { presse: Number(m.priorite) === n })),
      rangeeAction(A, 'actualiser', 'Revenir à la priorité proposée', choisir(0)))),
  });
}

async function faireTache(A, e, m) {
  const rapides = Array.isArray(e.rapides) ? e.rapides : [];
  if (!rapides.some((r) => r === 'tache' || r?.cle === 'tache')) {
    A.toast(`Les tâches ne sont pas activées dans ${nomEspace(e)}.`);
    return;
  }
  const texte = `Répondre à ${m.personne?.nom || ''} : ${m.objet || ''}`;
  const nom = rapides.find((r) => r?.cle === 'tache')?.nom || 'Tâche';
  try {
    const { appelDirect } = await import('./file.js');
    const r = await appelDirect(A, e, 'rapide', { type: 'tache', texte }, `${nom} : ${texte}`);
    if (r?.ok === false) A.toast(phraseSite(r));
    else A.toast((typeof r?.message === 'string' && r.message) || 'Tâche notée.');
  } catch (err) {
    A.toast(err?.message || String(err));
  }
}

// The action sheet; the value sheets replace it when chosen.
function menuMessage(A, e, m, { apres, detail } = {}) {
  const rangee = (icone, texte, faire, classe) => rangeeAction(A, icone, texte, faire, { classe });
  const versFeuille = (icone, texte, ouvrir) => rangeeAction(A, icone, texte, ouvrir, { feuille: true });
  const lienDetail = detail?.reponse?.lien || null;
  const lien = m.lien || lienDetail;
  const ouvrirSource = () => {
    if (m.lien && String(m.lien).startsWith(e.site)) return A.ouvrir(e, m.lien);
    return A.externe(m.lien || lienDetail);
  };
  A.feuille({
    titre: m.personne?.nom || 'Message',
    sous: m.objet || undefined,
    contenu: (zone) => remplir(zone, el('div', { classe: 'liste-actions' },
      estGere(m)
        ? rangee('rouvrir', 'Rouvrir', () => actionMessage(A, e, m, 'rouvrir', {}, { apres }))
        : rangee('coche', 'Marquer géré', () => actionMessage(A, e, m, 'gerer', {}, { apres })),
      versFeuille('deleguer', "Confier à quelqu'un", () => feuilleConfier(A, e, m, apres, detail)),
      versFeuille('rappel', 'Me le rappeler', () => feuilleRappel(A, e, m, apres)),
      versFeuille('etoile', 'Changer la priorité', () => feuillePriorite(A, e, m, apres)),
      rangee('tache', 'En faire une tâche', () => faireTache(A, e, m)),
      lien ? rangee('externe', `Ouvrir chez ${m.source_nom || 'la source'}`, ouvrirSource) : null,
      rangee('archiver', 'Archiver', () => actionMessage(A, e, m, 'archiver', {}, { apres }), 'danger'))),
  });
}

// ·· The list.

function metaMessage(m, enAttente) {
  const categorie = nomCategorie(m);
  return el('div', { classe: 'msg-meta' },
    enAttente ? etiquetteAttente() : null,
    etoiles(m.priorite),
    categorie ? el('span', { classe: 'etiquette', texte: categorie }) : null,
    m.assigne?.nom ? el('span', { classe: 'etiquette' }, ic('contact', 'ic-xs'), m.assigne.nom) : null,
    m.rappel_le ? el('span', { classe: 'etiquette etiquette-or' }, ic('rappel', 'ic-xs'), quandCourt(m.rappel_le)) : null);
}

function ligneMessage(A, e, m, { surChoix, courant, apres, enAttente } = {}) {
  const lu = m.lu === true || estGere(m);
  const corpsLigne = el('button', {
    type: 'button', classe: lu ? 'msg lu' : 'msg', 'data-id': String(m.id),
    'aria-current': surChoix ? String(!!courant) : null,
    onclick: () => (surChoix ? surChoix(m) : ouvrirDepuisLigne(A, env, m)),
  },
  dansLigneMessage(m, {
    lu, nom: m.personne?.nom || 'Inconnu',
    lignes: [
      m.objet ? el('span', { classe: 'msg-objet', texte: m.objet }) : null,
      m.apercu ? el('span', { classe: 'msg-apercu', texte: m.apercu }) : null,
      metaMessage(m, enAttente),
    ],
  }),
  estGere(m) ? el('span', { classe: 'sr', texte: ', géré' }) : null);
  const env = el('div', { classe: 'glisse' },
    el('div', { classe: 'glisse-action repondre', 'aria-hidden': 'true' }, ic('envoyer', 'ic-s'), 'Répondre'),
    estGere(m)
      ? el('div', { classe: 'glisse-action gere', 'aria-hidden': 'true' }, ic('rouvrir', 'ic-s'), 'Rouvrir')
      : el('div', { classe: 'glisse-action gere', 'aria-hidden': 'true' }, ic('coche', 'ic-s'), 'Géré'),
    corpsLigne);
  glisserLigne(env, corpsLigne, {
    droite: () => actionMessage(A, e, m, estGere(m) ? 'rouvrir' : 'gerer', {}, { ligne: env, apres: () => apres?.(env, m) }),
    gauche: () => ouvrirDepuisLigne(A, env, m, { repondre: 1 }),
    sortie: 'droite',
  });
  appuiLong(corpsLigne, () => menuMessage(A, e, m, { apres: () => { reprendreLigne(m); return A.redessiner(); } }));
  return env;
}

function puce(texte, attributs, nb) {
  return el('button', { type: 'button', classe: 'puce', ...attributs }, texte,
    nb !== undefined ? el('span', { classe: 'nb', texte: String(nb) }) : null);
}

function pucesFiltres(A, d, filtre, categorie) {
  const nombres = {};
  const puces = FILTRES.map((f) => {
    const compte = d.compteurs?.[f.cle];
    const b = puce(f.nom, {
      role: 'tab', 'aria-selected': String(f.cle === filtre),
      onclick: () => { reprendreSur('filtre'); A.aller('messages', { filtre: f.cle, ...(categorie ? { categorie } : {}) }, { remplacer: true }); },
    }, typeof compte === 'number' ? compte : undefined);
    if (typeof compte === 'number') nombres[f.cle] = { n: compte, el: b.querySelector('.nb') };
    return b;
  });
  A.majCompteursMessages = (changes) => {
    for (const [cle, delta] of Object.entries(changes || {})) {
      const c = nombres[cle];
      if (!c) continue;
      c.n = Math.max(0, c.n + delta);
      c.el.textContent = String(c.n);
    }
  };
  return puces;
}

// Labels of the categories met, so that a chosen one keeps its label once the answer no longer lists it.
const nomsCategories = new Map();

// The label a message of the list gives a category: the first one of it, alone shaped.
function nomDansLaListe(bruts, categorie) {
  const brut = Array.isArray(bruts) ? bruts.find((m) => m.categorie === categorie) : null;
  return brut ? formeLot('messages', brut).categorie_nom : undefined;
}

function pucesCategories(A, e, d, filtre, categorie) {
  const liste = Array.isArray(d.categories) ? [...d.categories] : [];
  for (const c of liste) if (c?.cle && c.nom) nomsCategories.set(`${e.id} ${c.cle}`, c.nom);
  if (categorie && !liste.some((c) => c.cle === categorie)) {
    const nom = nomDansLaListe(d.messages, categorie)
      || nomsCategories.get(`${e.id} ${categorie}`) || categorie;
    liste.push({ cle: categorie, nom });
  }
  // A chosen category stays clearable in place, whatever the answer lists.
  if (liste.length < 2 && !categorie) return [];
  const vers = (cle) => () => { reprendreSur('categorie'); A.aller('messages', { filtre, ...(cle ? { categorie: cle } : {}) }, { remplacer: true }); };
  return [
    puce('Toutes', { 'aria-pressed': String(!categorie), onclick: vers(null) }),
    ...liste.map((c) => puce(c.nom || c.cle, { 'aria-pressed': String(c.cle === categorie), onclick: vers(c.cle) })),
  ];
}

// After an in-place action the list is drawn again: the focus goes back to the chip or the row
// (or the one now in its place) instead of falling to the page.
let reprise = null;
const reprendreSur = (cible) => { reprise = cible; };
function prendreReprise() {
  const cible = reprise;
  reprise = null;
  return cible;
}
// A row to take the focus back: its id and the rows the list shows now, for the rule of what
// takes its place once it has left.
const idsMontres = () => [...document.querySelectorAll('.liste-messages .msg[data-id]')].map((b) => b.dataset.id);
const repriseDe = (m) => ({ id: String(m.id), cles: idsMontres() });
// The id of the row that takes the focus back, among the `ids` of the list drawn again.
const idRepris = (cible, ids) => remplacant(cible.cles, cible.id, (k) => ids.includes(k));

// The row a phone's detail was opened from: handled there, back in the list the focus goes
// to the row that takes its place.
let ouverteDepuis = null;
function ouvrirDepuisLigne(A, env, m, p = {}) {
  ouverteDepuis = repriseDe(m);
  return A.aller('message', { id: m.id, ...p });
}
function revenirApresGere(A, m) {
  if (ouverteDepuis?.id === String(m.id)) reprendreSur(ouverteDepuis);
  ouverteDepuis = null;
  return A.retour();
}
const reprendreLigne = (m) => reprendreSur(repriseDe(m));
function reprendreFocus(cible, { filtres, categories, liste }) {
  const actif = document.activeElement;
  // a focus the person took elsewhere stays; one left on a row (the toast hands it back there), or on
  // the heading that stood in for the row while the list was on its way, moves
  const ailleurs = actif && actif !== document.body && actif.isConnected && !actif.matches('[data-contenu], [data-contenu] h1') && !liste.contains(actif);
  if (!cible || ailleurs) return;
  const rangees = [...liste.querySelectorAll('.msg[data-id]')];
  const choisie = filtres.querySelector('[aria-selected="true"]');
  const n = cible === 'filtre' ? choisie
    : cible === 'categorie' ? categories.querySelector('[aria-pressed="true"]')
      : rangees.find((b) => b.dataset.id === idRepris(cible, rangees.map((r) => r.dataset.id)));
  (n || choisie)?.focus();
}

// A group of chips drawn again: the focus on one of them goes to the one at its place.
function garderFocusPuces(zones, faire) {
  const actif = document.activeElement;
  const zone = zones.find((z) => z?.contains(actif));
  const rang = zone ? [...zone.querySelectorAll('button')].indexOf(actif) : -1;
  faire();
  if (rang < 0 || actif.isConnected) return;
  const boutons = zone.querySelectorAll('button');
  boutons[Math.min(rang, boutons.length - 1)]?.focus({ preventScroll: true });
}

function lienBoiteWeb(A, e) {
  const partie = (A.menus[e.id] || []).find((x) => x?.cle === 'messages' || x?.cle === 'gestion-boite');
  return partie?.lien || undefined;
}

async function plusAnciens(A, e, etat, bouton, ajouterLignes) {
  bouton.classList.add('occupe');
  bouton.setAttribute('aria-busy', 'true');
  try {
    // the same order as the first page, older messages after it
    const brut = await api(e, 'messages', { params: { ...etat.params, avant: etat.suite } });
    if (refus(brut)) throw erreurDeRefus(brut);
    const r = formeEnLots('messages', brut);
    ajouterLignes(r.messages);
    etat.suite = r.suite ?? null;
    if (etat.suite == null) bouton.closest('.voir-tout')?.remove();
  } catch (err) {
    A.toast(err?.message || String(err));
  } finally {
    bouton.classList.remove('occupe');
    bouton.removeAttribute('aria-busy');
  }
}

// ·· The list screen. What it shows follows from the answer and the parameters alone
// (`parametresListe`, `vueListe`); the drawing keeps its elements and what it drew last in
// one record (`ecranListe`).

// Exported for its tests.
export function parametresListe(p) {
  const filtre = p?.filtre || 'a_traiter';
  const categorie = p?.categorie || null;
  return { filtre, categorie, lecture: { filtre, ...(categorie ? { categorie } : {}), tri: 'priorite' } };
}

const TOUT_TRAITE = 'Les nouveaux messages arriveront ici, du plus important au moins important.';

// `genre`: "liste", "vide", "erreur" (the read's error), "absente" (no messages box on the site)
// or "rien"; `statut`: the screen reader's line about the list, absent when it stays as it was.
// Exported for its tests.
export function vueListe(r, erreur, filtre) {
  if (!r) return { genre: erreur?.genre === 'absente' ? 'absente' : erreur ? 'erreur' : 'rien' };
  const messages = Array.isArray(r.messages) ? r.messages : [];
  // A kept list that is empty tells nothing while the site does not answer.
  if (!messages.length && erreur) return { genre: 'erreur', statut: '' };
  if (!messages.length) {
    const vide = filtre === 'a_traiter' ? { titre: 'Tout est traité', sous: TOUT_TRAITE } : { titre: 'Aucun message ici' };
    return { genre: 'vide', statut: 'Aucun message', ...vide };
  }
  return { genre: 'liste', statut: pluriel(messages.length, 'message', 'messages'), messages, suite: r.suite ?? null };
}

// What the chips show: they are drawn again only when it changes.
// Exported for its tests.
export const cleDesPuces = (r, categorie) => JSON.stringify([r.compteurs, r.categories, categorie && nomDansLaListe(r.messages, categorie)]);

function ecranListe(e, p, vivant) {
  const x = {
    e, vivant, ...parametresListe(p),
    bureau: estBureau(),
    // where the focus goes back after an in-place action, taken once for every answer drawn
    focus: prendreReprise(),
    filtres: el('div', { classe: 'puces', role: 'tablist', 'aria-label': 'Filtrer les messages' }),
    categories: el('div', { classe: 'puces puces-cat', role: 'group', 'aria-label': 'Catégories' }),
    liste: el('div', { classe: 'liste-messages' }, squelette(5)),
    // the queue's banner, when writes wait to be sent
    file: el('div', { classe: 'file-place', 'data-file-place': true }),
    // the handled or reopened messages of this space still in the offline queue: id → status
    attentes: {},
    // the list is not a live region: only this line tells what it now holds
    statut: el('p', { classe: 'sr', role: 'status' }),
    colonne: el('section', { classe: 'colonne-detail', 'aria-label': 'Message ouvert' }),
    // the message shown beside the list, and whether it was drawn
    choisi: p.id ?? null,
    detailDessine: false,
    // only the last message chosen is drawn beside the list: an older answer arriving later is dropped
    tirage: 0,
    // the rows drawn, kept from one answer to the next; the answer last drawn; what the chips show
    vue: null,
    dessinee: null,
    puces: null,
  };
  x.filtres.style.marginTop = '14px';
  x.categories.style.marginTop = '8px';
  return x;
}

function poserListe(zone, x) {
  const tete = [el('h1', { texte: 'Messages' }), x.file, el('div', { classe: 'filtres' }, x.filtres, x.categories)];
  if (x.bureau) remplir(zone, el('div', { classe: 'messages-bureau' }, el('div', { classe: 'colonne-liste' }, tete, x.liste, x.statut), x.colonne));
  else remplir(zone, tete, x.liste, x.statut);
}

// The details drawn in this page, for this page only (never stored): a message on screen
// stays readable when the network drops and the screen is drawn again.
const VUS_ICI = 30;
const vusIci = new Map();
function voirIci(cle, vu) {
  vusIci.delete(cle);
  vusIci.set(cle, vu);
  if (vusIci.size > VUS_ICI) vusIci.delete(vusIci.keys().next().value);
}

export async function rendreMessages(A, p, zone, vivant) {
  const e = A.espace();
  const x = ecranListe(e, p, vivant);
  poserListe(zone, x);
  const attentes = Promise.resolve(A.lireAttentes()).catch(() => null);
  bandeauFile(A).then((b) => { if (b && vivant()) remplir(x.file, b); }, () => {});
  // The list's messages come as the site sent them: each is shaped as its row is drawn.
  await charger(A, e, { msgs: ['messages', x.lecture, { enLots: true }] }, vivant, async (d, { erreurs }) => {
    x.attentes = (await attentes)?.[e.id] || {};
    if (vivant()) dessinerReponse(A, x, lueAvecAttentes(x, d.msgs), erreurs.msgs);
  });
}

// The rows and chips show what the person did: a message handled offline is handled here, and
// under "À traiter" it is gone, as its chip no longer counts it (elsewhere it shows, marked waiting).
// The same answer gives the same record, so that it is not drawn twice.
const ajustees = new WeakMap();
function lueAvecAttentes(x, r) {
  if (!r || !Object.keys(x.attentes).length) return r;
  if (!ajustees.has(r)) ajustees.set(r, listeAvecAttentes(r, x.attentes, x.filtre));
  return ajustees.get(r);
}

function dessinerReponse(A, x, r, erreur) {
  // the same answer is left alone, unless it is the kept one standing in for a failed read
  if (r && r === x.dessinee && !erreur) return;
  x.dessinee = r || null;
  const vue = vueListe(r, erreur, x.filtre);
  if (r) dessinerPuces(A, x, r);
  else viderPuces(x);
  if (r && typeof x.focus === 'string') reprendreFocus(x.focus, x);
  if (vue.statut !== undefined) x.statut.textContent = vue.statut;
  if (vue.genre === 'liste') {
    dessinerLignes(A, x, vue);
    return;
  }
  x.vue = null;
  if (vue.genre === 'vide') {
    remplir(x.liste, vide('coche', vue.titre, vue.sous));
    reprendreFocus(x.focus, x);
    viderColonne(x, el('p', { classe: 'msg-detail-vide', texte: 'Aucun message ouvert.' }));
    return;
  }
  viderColonne(x);
  if (vue.genre === 'absente') dessinerSansBoite(A, x);
  else remplir(x.liste, vue.genre === 'erreur' ? blocErreur(A, x.e, erreur, () => A.redessiner()) : null);
}

function viderPuces(x) {
  x.puces = null;
  remplir(x.filtres);
  remplir(x.categories);
}

// chips drawn again only when what they show changed, the focus staying on the same chip
function dessinerPuces(A, x, r) {
  const cle = cleDesPuces(r, x.categorie);
  if (cle === x.puces) return;
  x.puces = cle;
  garderFocusPuces([x.filtres, x.categories], () => {
    remplir(x.filtres, pucesFiltres(A, r, x.filtre, x.categorie));
    remplir(x.categories, pucesCategories(A, x.e, r, x.filtre, x.categorie));
    fleches(x.filtres);
    rangeeDefilante(x.filtres);
    rangeeDefilante(x.categories);
  });
}

function dessinerSansBoite(A, x) {
  const { e } = x;
  // the button's link comes from the menu, read now so the click opens at once
  chargerMenu(A, e).catch(() => {});
  remplir(x.liste, vide('messages', `La boîte Messages n'est pas encore sur ${nomEspace(e)}`,
    "Elle arrive avec la prochaine mise à jour de l'espace. En attendant, les messages reçus sont dans l'espace web.",
    el('button', { type: 'button', classe: 'btn btn-second', onclick: () => A.ouvrir(e, lienBoiteWeb(A, e)) }, "Ouvrir l'espace web")));
}

function dessinerLignes(A, x, { messages, suite }) {
  if (x.bureau && x.choisi == null) x.choisi = formeLot('messages', messages[0]).id ?? null;
  const items = messages.map((m) => ({ m, marquer: true }));
  if (x.vue) remplacer(x.vue, items);
  else x.vue = nouvelleVue(A, x, items);
  dessinerBas(A, x, suite);
  reprendreFocus(x.focus, x);
  if (x.bureau && !x.detailDessine) {
    // a chosen message missing from this page (just handled, or older) still opens, by its id
    x.detailDessine = true;
    // the row's own record, so that the detail and the row show the same message
    const item = x.vue.items.find((i) => String(i.m.id) === String(x.choisi));
    dessinerColonne(A, x, item ? formeDe(x.vue, item).m : x.choisi);
  }
}

function nouvelleVue(A, x, items) {
  const vue = listeParLots({
    lot: LOT_MESSAGES,
    former: ({ m, marquer }) => ({ m: formeLot('messages', m), marquer }),
    cle: (i) => String(i.m.id),
    fabriquer: ({ m, marquer }) => ligneMessage(A, x.e, m, {
      apres: (env, fait) => apresGlissement(A, env, fait),
      surChoix: x.bureau ? (choisi) => choisir(A, x, choisi) : undefined,
      courant: marquer && String(m.id) === String(x.choisi),
      enAttente: !!x.attentes[String(m.id)],
    }),
  });
  // a row to take the focus back is drawn from the start
  const ids = items.map((i) => String(i.m?.id));
  const rang = typeof x.focus === 'object' && x.focus ? ids.indexOf(idRepris(x.focus, ids)) : -1;
  remplacer(vue, items.slice(0, Math.max(LOT_MESSAGES, rang + 1)));
  vue.items = items;
  remplir(x.liste, vue.lignes, vue.sentinelle, el('div', { classe: 'bas-messages' }));
  etendre(vue, 0);
  return vue;
}

// The swipe hint, and older messages when the site has more.
function dessinerBas(A, x, suite) {
  const bas = [];
  if (!x.bureau) bas.push(el('p', { classe: 'indice-glisser petit doux centre' }, ic('glisser', 'ic-s'), 'Glissez vers la droite : géré. Vers la gauche : répondre.'));
  if (suite != null) {
    const etat = { params: x.lecture, suite };
    const bouton = el('button', { type: 'button', classe: 'btn btn-second' }, 'Voir les messages plus anciens');
    const vue = x.vue;
    bouton.addEventListener('click', () => plusAnciens(A, x.e, etat, bouton, (ms) => ajouter(vue, ms.map((m) => ({ m, marquer: false })))));
    bas.push(el('div', { classe: 'voir-tout' }, bouton));
  }
  const zone = x.liste.querySelector('.bas-messages');
  garderFocusPuces([zone], () => remplir(zone, bas));
}

// A row swiped to handled or reopened leaves a filtered list; "Tout" is drawn again.
function apresGlissement(A, env, m) {
  if ((A.etatCourant?.p?.filtre || 'a_traiter') === 'tout') return A.redessiner();
  setTimeout(() => env.remove(), 200);
  A.majCompteursMessages?.(estGere(m) ? { a_traiter: -1, gere: 1 } : { a_traiter: 1, gere: -1 });
  return undefined;
}

function choisir(A, x, m) {
  x.choisi = m.id;
  for (const b of x.liste.querySelectorAll('.msg[data-id]')) b.setAttribute('aria-current', String(b.dataset.id === String(m.id)));
  A.changerParametres({ id: m.id });
  dessinerColonne(A, x, m);
}

function dessinerColonne(A, x, m) {
  const numero = ++x.tirage;
  return detailDans(A, x.e, m, x.colonne, () => x.vivant() && numero === x.tirage);
}

// Beside an error or an empty list no message stands open, not even one still on its way.
function viderColonne(x, ...enfants) {
  x.tirage += 1;
  if (x.bureau) remplir(x.colonne, ...enfants);
}

// ── Détail d'un message ──
import { quandProche } from './outils.js';

const SENS_ESPACE = new Set(['sortant', 'envoye', 'moi']);
// A French number written in figures, grouped by spaces or dots.
const NUMERO_FRANCAIS = /^0\d[\d .]{8,}$/;

// Exported for its tests.
export function valeurContexte(valeur) {
  const texte = String(valeur).trim();
  if (!NUMERO_FRANCAIS.test(texte)) return texte;
  return el('a', { href: 'tel:' + texte.replace(/[^\d+]/g, ''), texte });
}

function sectionContexte(m) {
  const ctx = m.contexte;
  const phrase = typeof ctx === 'string' && ctx.trim() ? ctx.trim() : null;
  const paires = ctx && typeof ctx === 'object' && !Array.isArray(ctx)
    ? Object.entries(ctx).filter(([, v]) => v != null && typeof v !== 'object' && String(v).trim() !== '')
    : [];
  const confie = m.assigne?.nom || null;
  if (!phrase && !paires.length && !confie) return null;
  const lignes = paires.map(([cle, v]) => [el('dt', { texte: cle }), el('dd', {}, valeurContexte(v))]);
  if (confie) lignes.push([el('dt', { texte: 'Confié à' }), el('dd', { texte: confie })]);
  return el('section', { classe: 'groupe' },
    el('div', { classe: 'groupe-titre' }, el('h2', { texte: 'Contexte' })),
    phrase ? el('p', { classe: 'petit', texte: phrase }) : null,
    lignes.length ? el('dl', { classe: 'contexte' }, lignes) : null);
}

function sectionFil(m, d) {
  const autres = (Array.isArray(d.fil) ? d.fil : []).filter((x) => x && String(x.id) !== String(m.id));
  if (!autres.length) return null;
  const nom = m.personne?.nom || 'Inconnu';
  return el('section', { classe: 'groupe fil-personne' },
    el('div', { classe: 'groupe-titre' },
      el('h2', { texte: `Fil avec ${nom}` }),
      el('span', { classe: 'compte', texte: pluriel(autres.length, 'échange', 'échanges') })),
    autres.map((x) => {
      const moi = SENS_ESPACE.has(x.sens);
      const qui = moi ? 'vous' : 'par ' + String(x.source_nom || x.source || '').toLowerCase();
      return [
        el('p', { classe: moi ? 'quand moi' : 'quand' }, ic(iconeSource(x.source), 'ic-xs'), `${quandCourt(x.recu_le)}, ${qui}`),
        el('div', { classe: moi ? 'bulle moi' : 'bulle', texte: x.texte || x.apercu || '' }),
      ];
    }));
}

function demainNeufHeures(maintenant = new Date()) {
  return new Date(maintenant.getFullYear(), maintenant.getMonth(), maintenant.getDate() + 1, 9, 0, 0, 0);
}

function actionsRapides(A, e, m, d, recharger) {
  const bureau = estBureau();
  const bouton = (icone, texte, faire) => el('button', { type: 'button', classe: 'action-rapide', onclick: faire }, ic(icone), texte);
  const equipe = Array.isArray(m.equipe) && m.equipe.length ? m.equipe : (Array.isArray(d.equipe) ? d.equipe : []);
  const premier = bureau && equipe[0]?.nom ? prenom(equipe[0].nom) : '';
  return el('div', { classe: 'actions-rapides' },
    estGere(m)
      ? bouton('rouvrir', 'Rouvrir', () => actionMessage(A, e, m, 'rouvrir', {}, { apres: recharger }))
      // without an answer from the app, the reply bar's "Marquer géré" is the one place for it
      : modeReponse(m, d).mode === 'aucune' ? null : bouton('coche', 'Géré', () => actionMessage(A, e, m, 'gerer', {}, { apres: bureau ? () => { reprendreLigne(m); return A.redessiner(); } : () => revenirApresGere(A, m) })),
    bouton('deleguer', premier ? `Confier à ${premier}` : 'Confier', () => feuilleConfier(A, e, m, recharger, d)),
    bureau
      ? bouton('rappel', 'Rappel demain', () => actionMessage(A, e, m, 'rappeler', { quand: demainNeufHeures().toISOString() }, { apres: recharger }))
      : bouton('rappel', 'Rappel', () => feuilleRappel(A, e, m, recharger)),
    bouton('etoile', 'Priorité', () => feuillePriorite(A, e, m, recharger)),
    bureau ? bouton('tache', 'En faire une tâche', () => faireTache(A, e, m)) : null,
    bureau ? bouton('plus_menu', 'Plus', () => menuMessage(A, e, m, { apres: recharger, detail: d })) : null);
}

// Sent at once, never queued; the text stays in the field unless the reply left.
async function envoyerReponse(A, e, m, champ, bouton, canal, recharger) {
  const texte = champ.value.trim();
  if (!texte) {
    champ.focus();
    return;
  }
  // the focus stays on the send button, or goes to the one the redrawn detail puts in its place
  const gardait = document.activeElement === bouton;
  bouton.disabled = true;
  // the person gone on elsewhere while it was on its way (back to the field, to type more)
  let ailleurs = false;
  // the counters' record of the reply, and the drawing that follows it
  let suivi = null;
  let dessin = null;
  const noterAilleurs = () => {
    const ici = document.activeElement;
    ailleurs = !(ici === bouton || !ici || ici === document.body || ici.matches('[data-contenu]'));
  };
  try {
    const { appelDirect } = await import('./file.js');
    const parti = performance.now();
    const r = await appelDirect(A, e, 'message-repondre', { id: m.id, texte }, `Réponse à ${m.personne?.nom || m.objet || 'message'} : ${texte}`).finally(noterAilleurs);
    if (!r || r.ok === false || r.enFile) {
      A.toast(r?.enFile ? r.message : phraseSite(r));
    } else if (r.envoye) {
      const avant = m.statut;
      if (r.message && typeof r.message === 'object') Object.assign(m, r.message);
      garderReste(champ, cleBrouillon(e, m), texte);
      suivi = await suivreEcriture(A, e, m, avant, parti);
      await oublierPartie(e, m);
      A.toast(e.demo ? "Exemple : rien n'est envoyé." : 'Réponse envoyée.');
      // beside the list, the list and its chips follow what the reply did to the message
      // (the message stays the open one, even once it leaves the list)
      if (estBureau() && A.etatCourant?.ecran === 'messages') {
        A.changerParametres({ id: m.id });
        dessin = A.redessiner();
      } else {
        dessin = recharger();
      }
    } else if (r.lien) {
      A.externe(r.lien);
      A.toast(`Terminez la réponse dans ${canal}.`);
    } else {
      A.toast("La réponse n'est pas partie.");
    }
  } catch (err) {
    A.toast(err?.genre === 'absente' ? `La réponse depuis l'app arrive avec la prochaine mise à jour ${elider('de', nomEspace(e))}.` : err?.message || String(err));
  } finally {
    bouton.disabled = false;
    if (suivi) Promise.resolve(dessin).catch(() => {}).finally(() => relireSiCroisee(A, e.id, suivi));
    if (gardait && !ailleurs) placerFocus(() => [...document.querySelectorAll('.reponse .envoyer')].find((b) => !b.disabled) || null, { maintenant: true });
  }
}

// Only what left goes from the box: what was typed while it was on its way stays, in the field
// still shown and in the draft the redrawn detail puts back.
function garderReste(champ, cle, texte) {
  const garde = brouillons.get(cle);
  const actuel = champ.isConnected ? champ.value : garde?.texte;
  const reste = resteApresEnvoi(texte, actuel);
  if (champ.isConnected) {
    champ.value = reste;
    ajusterHauteur(champ);
  }
  if (!reste) return brouillons.delete(cle);
  const focus = champ.isConnected ? document.activeElement === champ : !!garde?.focus;
  brouillons.set(cle, { texte: reste, debut: reste.length, fin: reste.length, focus });
  return true;
}

// What is typed in a reply field, per space and message, for the page's life: a redraw, the
// network coming and going, or leaving and coming back puts it back. Only a reload the app makes
// itself keeps it beyond, encrypted, for this tab's next start.
const brouillons = new Map();
const cleBrouillon = (e, m) => `${e.id} ${m.id}`;
suivreBrouillon('reponses', () => (brouillons.size ? Object.fromEntries(brouillons) : null));
// asked once a reply field is drawn, when the key is open
let reprises = null;
const reprendre = () => (reprises ||= brouillonsRepris().then((b) => {
  for (const [cle, garde] of Object.entries(b.reponses || {})) if (!brouillons.has(cle) && typeof garde?.texte === 'string') brouillons.set(cle, garde);
}, () => {}));

function garderBrouillon(champ, cle) {
  if (!brouillons.has(cle)) {
    // drawn before the drafts of the reload were read: put back once they are, in a field still empty
    reprendre().then(() => {
      if (champ.isConnected && !champ.value && brouillons.has(cle)) remettreBrouillon(champ, brouillons.get(cle));
    });
  } else {
    remettreBrouillon(champ, brouillons.get(cle));
  }
  const noter = (focus) => {
    if (!champ.value) return brouillons.delete(cle);
    brouillons.set(cle, { texte: champ.value, debut: champ.selectionStart, fin: champ.selectionEnd, focus });
  };
  champ.addEventListener('input', () => noter(true));
  champ.addEventListener('focus', () => noter(true));
  // A field taken out of the page while typing keeps its focus for the next drawing.
  champ.addEventListener('blur', () => queueMicrotask(() => { if (champ.isConnected) noter(false); }));
}

// A reply to this message that got no answer may be on its way to the person already: said
// above the field, with what it said put back in an empty field, never an empty box inviting
// a second one.
const PEUT_ETRE_PARTIE = "Une réponse est peut-être déjà partie : vérifiez dans l'espace avant de la renvoyer.";
const partiesPour = async (e, m) => (await (await import('./file.js')).peutEtrePartis(e, 'message-repondre'))
  .filter((l) => String(l.corps?.id) === String(m.id));

async function signalerPartie(e, m, champ, avis) {
  const lignes = await partiesPour(e, m).catch(() => []);
  const texte = String(lignes.at(-1)?.corps?.texte || '');
  if (!texte || !avis.isConnected) return;
  const ailleurs = champ.value.trim() && champ.value.trim() !== texte;
  remplir(avis, ic('attention', 'ic-xs'), el('span', { texte: ailleurs ? `${PEUT_ETRE_PARTIE} Elle disait : « ${texte} »` : PEUT_ETRE_PARTIE }));
  avis.hidden = false;
  if (!champ.value) {
    champ.value = texte;
    champ.dispatchEvent(new Event('input'));
  }
}

// Sent again and answered: what was left unanswered for this message is done with.
async function oublierPartie(e, m) {
  try {
    const { retirer } = await import('./file.js');
    for (const l of await partiesPour(e, m)) await retirer(l.id);
  } catch {
    // left in the queue, where the person can still withdraw it
  }
}

function remettreBrouillon(champ, garde) {
  champ.value = garde.texte;
  requestAnimationFrame(() => {
    if (!champ.isConnected) return;
    ajusterHauteur(champ);
    // a redraw leaves the focus on the content (or nowhere); a control chosen since keeps it
    const actif = document.activeElement;
    if (!garde.focus || (actif !== document.body && !actif?.matches('[data-contenu]'))) return;
    champ.focus({ preventScroll: true });
    champ.setSelectionRange(garde.debut, garde.fin);
  });
}

function ajusterHauteur(champ) {
  // empty, the style sheet sizes it to its placeholder
  if (!champ.value) return champ.style.removeProperty('height');
  champ.style.height = 'auto';
  champ.style.height = Math.min(champ.scrollHeight, Math.round(window.innerHeight * 0.4)) + 'px';
}

// The reply bar's height, for the toast that shows just above it while it is fixed.
function suivreHauteur(barre) {
  if (typeof ResizeObserver !== 'function') return barre;
  const suivi = new ResizeObserver(() => {
    if (!barre.isConnected) return suivi.disconnect();
    const h = barre.getBoundingClientRect().height;
    if (h) document.documentElement.style.setProperty('--reponse-h', `${Math.round(h)}px`);
  });
  suivi.observe(barre);
  return barre;
}

function modeReponse(m, d) {
  const rep = d?.reponse && typeof d.reponse === 'object' ? d.reponse : {};
  const brut = rep.mode || m.reponse;
  const lien = rep.lien || m.lien;
  const mode = brut === 'natif' ? 'natif' : brut === 'lien' && lien ? 'lien' : 'aucune';
  return { rep, mode, lien };
}

function barreReponse(A, e, m, d, recharger) {
  const { rep, mode, lien } = modeReponse(m, d);
  const canal = rep.canal_nom || m.source_nom || 'la source';
  if (mode === 'natif') {
    const signee = rep.signature ? `, signée ${rep.signature}` : '';
    const champ = el('textarea', {
      rows: 2, 'aria-label': 'Votre réponse', enterkeyhint: 'send', maxlength: 5000,
      placeholder: `Votre réponse à ${m.personne?.nom || 'Inconnu'}…`,
    });
    champ.addEventListener('input', () => ajusterHauteur(champ));
    garderBrouillon(champ, cleBrouillon(e, m));
    const bouton = el('button', { type: 'button', classe: 'envoyer', 'aria-label': 'Envoyer la réponse' }, ic('envoyer'));
    bouton.addEventListener('click', () => envoyerReponse(A, e, m, champ, bouton, canal, recharger));
    const avis = el('p', { classe: 'reponse-avis', role: 'status', hidden: true });
    const barre = suivreHauteur(el('div', { classe: 'reponse' },
      el('p', { classe: 'reponse-mode' }, ic(iconeSource(m.source), 'ic-xs'), `Réponse par ${canal}, au nom ${elider('de', nomEspace(e))}${signee}`),
      avis,
      el('div', { classe: 'champ' }, champ, bouton)));
    signalerPartie(e, m, champ, avis);
    return barre;
  }
  if (mode === 'lien') {
    return suivreHauteur(el('div', { classe: 'reponse' },
      el('p', { classe: 'reponse-mode' }, ic(iconeSource(m.source), 'ic-xs'), `Ce message se répond dans ${canal}.`),
      el('button', { type: 'button', classe: 'btn btn-principal', onclick: () => A.externe(lien) }, ic('externe', 'ic-s'), `Répondre dans ${canal}`)));
  }
  return suivreHauteur(el('div', { classe: 'reponse' },
    el('p', { classe: 'reponse-mode' }, ic('note', 'ic-xs'), "Pas de réponse possible depuis l'app pour ce message."),
    el('button', { type: 'button', classe: 'btn btn-second', onclick: () => actionMessage(A, e, m, 'gerer', {}, { apres: () => revenirApresGere(A, m) }) },
      ic('coche', 'ic-s'), 'Marquer géré')));
}

function teteDetail(m) {
  const ou = [m.source_nom || m.source, quandProche(m.recu_le)].filter(Boolean).join(', ');
  return el('div', { classe: 'detail-tete' },
    avatar(m),
    el('div', { classe: 'detail-qui' },
      el('strong', { texte: m.personne?.nom || 'Inconnu' }),
      ou ? el('span', { classe: 'petit doux', texte: ou }) : null),
    etoiles(m.priorite));
}

function echecDetail(A, e, err, zone, redessiner) {
  if (err?.genre === 'absente' && !e.demo) {
    return remplir(zone, vide('messages', "Ce message ne s'ouvre pas encore dans l'app",
      `La boîte Messages arrive avec la prochaine mise à jour ${elider('de', nomEspace(e))}.`));
  }
  remplir(zone, blocErreur(A, e, err, redessiner));
}

// The message as the site sent it, else, offline, as this page last drew it.
async function lireDetail(A, e, id) {
  try {
    const brut = await api(e, 'message', { params: { id } });
    if (refus(brut)) throw erreurDeRefus(brut);
    const d = formeReponse('message', brut);
    if (!d?.message || typeof d.message !== 'object') throw new ErreurEspace('Le site a envoyé une réponse illisible.', 'site', 200, d);
    return d;
  } catch (err) {
    const vu = err?.genre === 'reseau' && A.horsLigne() ? vusIci.get(`${e.id} ${id}`) : null;
    if (!vu) throw err;
    A.bandeau(HORS_LIGNE);
    return vu;
  }
}

// `cible` is the message id, or the list's record (the desktop column hands it).
async function detailDans(A, e, cible, zone, vivant, { repondre = false } = {}) {
  const id = cible && typeof cible === 'object' ? cible.id : cible;
  const cleVue = `${e.id} ${id}`;
  const recharger = async () => {
    // the quick action used keeps the focus once the detail is drawn again; the reply bar keeps its own
    const actif = document.activeElement;
    const avant = zone.contains(actif) && !actif.closest('.reponse') ? actif.textContent : null;
    const r = await detailDans(A, e, cible, zone, vivant);
    const apres = document.activeElement;
    if (avant !== null && vivant() && (!apres || apres === document.body || !apres.isConnected)) {
      const boutons = [...zone.querySelectorAll('.action-rapide')];
      (boutons.find((b) => b.textContent === avant) || boutons[0])?.focus();
    }
    return r;
  };
  // offline, a message this page drew stays in place until it is drawn again
  if (!(A.horsLigne() && vusIci.has(cleVue) && zone.querySelector('.detail-tete'))) remplir(zone, squelette(3));
  // Until this message is drawn, the header's actions wait for it instead of naming the previous one.
  let fini;
  const attente = { espace: e, id, pret: new Promise((r) => { fini = r; }) };
  A.messageOuvert = attente;
  let d;
  try {
    d = await lireDetail(A, e, id);
  } catch (err) {
    if (vivant()) echecDetail(A, e, err, zone, recharger);
    fini(null);
    return null;
  }
  if (!vivant()) {
    fini(null);
    return null;
  }
  // the list's record follows what the site says, so both show the same message
  const m = cible && typeof cible === 'object' ? Object.assign(cible, d.message) : d.message;
  // the record the actions change, so that what they did shows when it is drawn from here
  voirIci(cleVue, { ...d, message: m });
  const ouvert = { espace: e, id, message: m, detail: d };
  if (A.messageOuvert === attente) A.messageOuvert = ouvert;
  fini(ouvert);
  const bureau = estBureau();
  const barre = barreReponse(A, e, m, d, recharger);
  remplir(zone,
    teteDetail(m),
    el('h1', { classe: 'detail-objet', texte: m.objet || 'Sans objet' }),
    m.texte || m.apercu ? el('p', { classe: 'detail-corps', texte: m.texte || m.apercu }) : null,
    actionsRapides(A, e, m, d, recharger),
    bureau ? barre : null,
    sectionContexte(m),
    sectionFil(m, d),
    bureau ? null : barre);
  if (repondre) {
    setTimeout(() => {
      if (vivant()) barre.querySelector('textarea')?.focus();
    }, 260);
  }
  return { detail: d, message: m };
}

// A phone's message screen, once the table has sent a wide window or a missing id to the list.
export async function rendreMessage(A, p, zone, vivant) {
  const e = A.espace();
  const id = /^\d+$/.test(String(p.id)) ? Number(p.id) : p.id;
  zone.classList.add('avec-reponse');
  await detailDans(A, e, id, zone, vivant, { repondre: !!p.repondre });
}

// The message drawn, once its drawing is done; a drawing replaced meanwhile (the screen drawn
// again by the refresh) hands over to the one that replaced it. Null when none is shown.
async function messageMontre(A) {
  for (;;) {
    const courant = A.messageOuvert;
    const o = courant?.pret ? await courant.pret : courant;
    if (A.messageOuvert === courant || A.messageOuvert === o) return o;
  }
}

export async function plusDActions(A) {
  const o = await messageMontre(A);
  // acts only on the message still shown
  const ici = A.etatCourant?.ecran === 'message' && String(A.etatCourant.p?.id) === String(o?.id);
  if (o && ici) menuMessage(A, o.espace, o.message, { detail: o.detail, apres: () => A.redessiner() });
}
