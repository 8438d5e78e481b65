// Screens of one space: loading blocks shared with the management screens,
// the home, the messages and the other space screens.

// ── Chargement, compteurs et lignes communes ──
import { el, ic, propre, formeReponse, phraseSite, nomEspace } from './outils.js';
import { lireAvecCache, lireCache, ErreurEspace } from './api.js';
import { elementsDuJour } from './jour.js';
import { caseTache } from './file-vue.js';

export const HORS_LIGNE = 'Hors ligne : vous voyez les dernières données gardées sur cet appareil.';

// The home reads; the same parameter objects everywhere, so that every screen
// meets the same kept answers (the cache key holds the parameters).
export const LECTURES_ACCUEIL = Object.freeze({
  auj: ['aujourdhui'],
  agenda: ['agenda', { jours: 14 }],
  msgs: ['messages', { filtre: 'a_traiter' }],
});

// The menu plan lives in the management module, loaded on first need.
let pretGestion = null;
const chargerGestion = () => (pretGestion ||= import('./ecrans-gestion.js').catch(() => ({})));

// A refusal (`ok` false) is a failure of the read, never data to draw.
const refus = (d) => d?.ok === false;

const erreurDeRefus = (d) => new ErreurEspace(phraseSite(d), 'site', Number(d.statut) || 200, d);

// A drawing that still breaks on an answer: the screen shows its error block instead.
const ILLISIBLE = 'Le site a envoyé des données que l\'app ne sait pas lire.';

async function lireGarde(e, action, params) {
  try {
    const d = await lireCache(e, action, params);
    return d == null || refus(d) ? null : formeReponse(action, d);
  } catch {
    return null;
  }
}

// The start-up counts may take what a screen has just received; a screen reads afresh.
async function lireFrais(e, action, params, arrivees) {
  const d = await lireAvecCache(e, action, params, { arrivees });
  if (refus(d)) throw erreurDeRefus(d);
  return formeReponse(action, d);
}

// A space the site no longer knows this device for counts nothing, and its plan
// (badges included) waits for it to be linked again.
export function oublierComptes(A, e) {
  for (const memo of [A.nb, A.nbMsg, A.plans, A.menus]) if (memo) delete memo[e.id];
}

// Counters from one load of a space; the reads are found by their action.
export function majCompteurs(A, e, quoi, reponses, erreurs) {
  const cle = (action) => Object.keys(quoi).find((k) => quoi[k][0] === action);
  const [kAuj, kAgenda, kMsgs] = [cle('aujourdhui'), cle('agenda'), cle('messages')];
  A.nb ||= {};
  A.nbMsg ||= {};
  if (Object.values(erreurs).some((err) => err?.genre === 'relier')) return oublierComptes(A, e);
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

// Kept answers drawn at once, fresh ones read together and drawn after; answers
// whether the load counted as offline. `silencieux` leaves the banner alone; `arrivees`
// takes answers received in the last few seconds (the background counts only).
export async function charger(A, e, quoi, vivant, dessiner, { silencieux = false, arrivees = false } = {}) {
  const cles = Object.keys(quoi);
  // The fresh reads leave at once; the kept answers are decrypted meanwhile.
  const frais = Promise.allSettled(cles.map((k) => lireFrais(e, quoi[k][0], quoi[k][1], arrivees)));
  const lireGardes = async () => {
    const lus = await Promise.all(cles.map((k) => lireGarde(e, quoi[k][0], quoi[k][1])));
    return Object.fromEntries(cles.map((k, i) => [k, lus[i]]).filter(([, v]) => v != null));
  };
  const gardes = await lireGardes();
  // A drawing may change what it is given: the kept answers that stand in for failed
  // reads below are read again.
  if (Object.keys(gardes).length && vivant()) {
    // A kept answer that breaks the drawing only waits for the fresh one.
    await Promise.resolve().then(() => dessiner(gardes, { erreurs: {}, depuisCache: true })).catch(() => {});
  }
  const issues = await frais;
  if (!vivant()) return;
  const reponses = {};
  const erreurs = {};
  let horsLigne = false;
  const relus = issues.some((issue, i) => issue.status === 'rejected' && issue.reason?.genre === 'reseau' && cles[i] in gardes)
    ? await lireGardes() : {};
  if (!vivant()) return;
  issues.forEach((issue, i) => {
    const k = cles[i];
    if (issue.status === 'fulfilled') { reponses[k] = issue.value; return; }
    erreurs[k] = issue.reason;
    if (issue.reason?.genre === 'reseau' && k in relus) {
      reponses[k] = relus[k];
      horsLigne = true;
    }
  });
  if (!silencieux) A.bandeau?.(horsLigne ? HORS_LIGNE : '');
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
  return horsLigne;
}

// Counts of every linked space, in the background, leaving the banner alone.
export async function compterTous(A) {
  await Promise.allSettled((A.espaces || []).map((e) => charger(A, e, LECTURES_ACCUEIL, () => true, () => {}, { silencieux: true, arrivees: true })));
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
  } catch (err) {
    if (!A.menus[e.id] || err?.genre === 'relier') garder(null);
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
  const { icone, iconeClasse, heure, titre, sous, fin, chevron, onclick, label } = o;
  const web = chevron === 'externe';
  return el(onclick ? 'button' : 'div', { classe: 'ligne', type: onclick ? 'button' : null, onclick, 'aria-label': label && web ? `${label} (${VERS_WEB})` : label },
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
  const texte = genre === 'reseau' ? 'Vérifiez la connexion, puis réessayez.' : err?.message || 'Réessayez dans un moment.';
  return el('div', { classe: 'encadre' },
    el('strong', { texte: `${e?.nom || "L'espace"} ne répond pas pour l'instant.` }),
    el('p', { texte }),
    reessayer ? el('button', { type: 'button', classe: 'btn-ligne', onclick: () => reessayer() }, ic('actualiser', 'ic-s'), 'Réessayer') : null);
}

// ── Accueil ──
import { remplir, prenom, pluriel, date, jourIso, jourLong, quandCourt, titreJour, estBureau } from './outils.js';
import { fil, resume, NOM_TYPE } from './jour.js';
import { appuiLong } from './gestes.js';

export function salutation(maintenant = new Date()) {
  const h = maintenant.getHours();
  return h < 12 ? 'Bonjour' : h < 18 ? 'Bon après-midi' : 'Bonsoir';
}

// The day's count is the space's own count of things to handle (its badge in the selector and
// the side panel), of which the urgent ones listed under "À faire maintenant".
// With a read failed (`partiel`), what is not seen is never called "nothing urgent".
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
export function ouvrirElement(A, e, x) {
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
const siEntier = (f, texte) => (f.partiel ? null : texte);

export function rendreFil(A, e, f) {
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
export function ordonnerBlocs(cles, ordre) {
  const presentes = new Set(cles);
  const devant = (Array.isArray(ordre) ? ordre : []).filter((k, i, t) => presentes.has(k) && t.indexOf(k) === i);
  return [...devant, ...cles.filter((k) => !devant.includes(k))];
}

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
      if (!tri) appuiLong(section, () => dessiner(true));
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
  return [
    n ? pluriel(n, 'message', 'messages') : null,
    rdv ? `${rdv} rendez-vous` : null,
    point || null,
  ].filter(Boolean).join(', ');
}

function resumeVu(d, f, maintenant) {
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

function carteProchainsJours(A, e, agenda, f, maintenant) {
  const jours = (agenda?.jours || []).slice(0, 4).filter((j) => j?.elements?.length);
  return el('aside', { classe: 'carte', 'aria-label': 'Prochains jours' },
    el('h2', { texte: 'Les prochains jours' }),
    jours.length ? jours.map((j) => el('div', { classe: 'jour' },
      el('h3', { classe: 'jour-titre', texte: titreJour(j.date, maintenant) }),
      j.elements.slice(0, 3).map((x) => ligne({
        heure: x.heure || '', titre: x.titre, sous: propre(NOM_TYPE, x.type) || '', chevron: 'externe',
        onclick: () => A.ouvrir(e, x.lien || undefined),
      })))) : siEntier(f, petit('Rien de prévu.')),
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

function filVu(d, erreurs, maintenant) {
  return { ...fil(d, maintenant), partiel: echecs(erreurs).length > 0 };
}

// The first read that failed with nothing to show in its place.
const echecSansDonnees = (d, erreurs) => echecs(erreurs).find(([k]) => !d[k])?.[1];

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
      remplir(zone, colonne, carteProchainsJours(A, e, d.agenda, f, maintenant));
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


// ── Messages ──
import { etoiles, initiales, iconeSource, quandLong, fleches, rangeeDefilante } from './outils.js';
import { api } from './api.js';
import { glisserLigne } from './gestes.js';
import { listeParLots, etendre, ajouter, remplacer } from './lots.js';

// Rows of a batch: a phone screen and more; the next batch comes before the person reaches the end.
const LOT_MESSAGES = 20;

export const FILTRES = [
  { cle: 'tout', nom: 'Tout' },
  { cle: 'a_traiter', nom: 'À traiter' },
  { cle: 'moi', nom: 'Pour moi' },
  { cle: 'gere', nom: 'Géré' },
];

const NOMS_GENRE = { demande: 'Demande', avis: 'Avis', commentaire: 'Commentaire', reponse: 'Réponse' };

export const nomCategorie = (m) => m?.categorie_nom || NOMS_GENRE[m?.genre] || null;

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

function bougerCompteurs(A, e, delta) {
  for (const compteur of [A.nb, A.nbMsg]) {
    if (compteur) compteur[e.id] = Math.max(0, (Number(compteur[e.id]) || 0) + delta);
  }
}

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
  try {
    r = await envoyerAction(A, e, m, action, { id: m.id, action, ...extra });
  } catch (err) {
    ramenerLigne(ligneEl);
    A.toast(err?.genre === 'absente' ? `Cette action arrive avec la prochaine mise à jour de ${nomEspace(e)}.` : err?.message || String(err));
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
  if (m.statut !== avant) bougerCompteurs(A, e, (avant === 'a_traiter' ? -1 : 0) + (m.statut === 'a_traiter' ? 1 : 0));
  A.majBadges?.();
  await A.S.cacheVider(A.S.prefixeEspace(e.id) + 'messages').catch?.(() => {});
  const texte = (e.demo ? 'Exemple : ' : '') + regle.toast;
  // Undoing redraws wherever the person now is: the first after-step may have gone back a screen.
  const annuler = regle.inverse && {
    label: 'Annuler',
    faire: () => actionMessage(A, e, m, regle.inverse, {}, {
      apres: () => {
        // back in the list, the focus goes to the message put back
        if (A.etatCourant?.ecran === 'messages') reprendreSur({ id: m.id, rang: 0 });
        return A.redessiner();
      },
    }),
  };
  A.toast(texte, annuler || undefined);
  await suite();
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

export function feuilleConfier(A, e, m, apres, detail) {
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

export function feuilleRappel(A, e, m, apres) {
  const propositions = propositionsRappel(new Date());
  A.feuille({
    titre: 'Me le rappeler',
    sous: 'Le message revient en haut de la liste à ce moment-là.',
    contenu: (zone) => remplir(zone, el('div', { classe: 'liste-actions' }, propositions.map((x) => rangeeAction(A, 'horloge', x.label,
      () => actionMessage(A, e, m, 'rappeler', { quand: x.quand.toISOString() }, { apres }), { sous: quandLong(x.quand) })))),
  });
}

const MOTS_PRIORITE = { 4: 'Urgent', 3: 'Important', 2: 'Normal', 1: 'Peut attendre' };

export function sousPrioriteProposee(m) {
  const n = Number(m?.priorite_auto) || 0;
  return `Proposée par l'app : ${n > 0 ? n : '?'} étoile${n > 1 ? 's' : ''}.`;
}

export function feuillePriorite(A, e, m, apres) {
  const choisir = (valeur) => () => actionMessage(A, e, m, 'priorite', { valeur }, { apres });
  A.feuille({
    titre: 'Priorité',
    sous: sousPrioriteProposee(m),
    contenu: (zone) => remplir(zone, el('div', { classe: 'liste-actions' },
      [4, 3, 2, 1].map((n) => rangeeAction(A, etoiles(n), MOTS_PRIORITE[n], choisir(n), { presse: Number(m.priorite) === n })),
      rangeeAction(A, 'actualiser', 'Revenir à la priorité proposée', choisir(0)))),
  });
}

export async function faireTache(A, e, m) {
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
export function menuMessage(A, e, m, { apres, detail } = {}) {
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

function avatar(m) {
  const photo = typeof m.personne?.avatar === 'string' && m.personne.avatar.startsWith('https://');
  // the name follows: the initials would only be read before it
  return el('span', { classe: 'avatar', 'aria-hidden': 'true' },
    photo ? el('img', { src: m.personne.avatar, alt: '' }) : el('span', { texte: m.personne?.initiales || initiales(m.personne?.nom) }),
    el('span', { classe: 'source', title: m.source_nom || m.source || null }, ic(iconeSource(m.source), 'ic-xs')));
}

function metaMessage(m) {
  const categorie = nomCategorie(m);
  return el('div', { classe: 'msg-meta' },
    etoiles(m.priorite),
    categorie ? el('span', { classe: 'etiquette', texte: categorie }) : null,
    m.assigne?.nom ? el('span', { classe: 'etiquette' }, ic('contact', 'ic-xs'), m.assigne.nom) : null,
    m.rappel_le ? el('span', { classe: 'etiquette etiquette-or' }, ic('rappel', 'ic-xs'), quandCourt(m.rappel_le)) : null);
}

export function ligneMessage(A, e, m, { surChoix, courant, apres } = {}) {
  const lu = m.lu === true || estGere(m);
  const corpsLigne = el('button', {
    type: 'button', classe: lu ? 'msg lu' : 'msg', 'data-id': String(m.id),
    'aria-current': surChoix ? String(!!courant) : null,
    onclick: () => (surChoix ? surChoix(m) : A.aller('message', { id: m.id })),
  },
  el('span', { classe: lu ? 'point vide' : 'point' }),
  avatar(m),
  el('span', { classe: 'ligne-corps' },
    el('span', { classe: 'msg-tete' },
      el('span', { classe: 'msg-nom', texte: m.personne?.nom || 'Inconnu' }),
      el('span', { classe: 'msg-quand', texte: quandCourt(m.recu_le) })),
    m.objet ? el('span', { classe: 'msg-objet', texte: m.objet }) : null,
    m.apercu ? el('span', { classe: 'msg-apercu', texte: m.apercu }) : null,
    metaMessage(m)),
  estGere(m) ? el('span', { classe: 'sr', texte: ', géré' }) : null);
  const env = el('div', { classe: 'glisse' },
    el('div', { classe: 'glisse-action repondre', 'aria-hidden': 'true' }, ic('envoyer', 'ic-s'), 'Répondre'),
    estGere(m)
      ? el('div', { classe: 'glisse-action gere', 'aria-hidden': 'true' }, ic('rouvrir', 'ic-s'), 'Rouvrir')
      : el('div', { classe: 'glisse-action gere', 'aria-hidden': 'true' }, ic('coche', 'ic-s'), 'Géré'),
    corpsLigne);
  glisserLigne(env, corpsLigne, {
    droite: () => actionMessage(A, e, m, estGere(m) ? 'rouvrir' : 'gerer', {}, { ligne: env, apres: () => apres?.(env, m) }),
    gauche: () => A.aller('message', { id: m.id, repondre: 1 }),
    sortie: 'droite',
  });
  appuiLong(corpsLigne, () => menuMessage(A, e, m, { apres: () => { reprendreLigne(m); A.redessiner(); } }));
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

function pucesCategories(A, e, d, filtre, categorie) {
  const liste = Array.isArray(d.categories) ? [...d.categories] : [];
  for (const c of liste) if (c?.cle && c.nom) nomsCategories.set(`${e.id} ${c.cle}`, c.nom);
  if (categorie && !liste.some((c) => c.cle === categorie)) {
    const nom = (d.messages || []).find((m) => m.categorie === categorie)?.categorie_nom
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
const reprendreLigne = (m) => {
  const env = document.querySelector(`.liste-messages .msg[data-id="${CSS.escape(String(m.id))}"]`)?.closest('.glisse');
  reprendreSur({ id: m.id, rang: env ? [...env.parentNode.children].indexOf(env) : 0 });
};
function reprendreFocus(cible, filtres, categories, liste) {
  const actif = document.activeElement;
  if (!cible || (actif && actif !== document.body && actif.isConnected && !actif.matches('[data-contenu]'))) return;
  const rangees = [...liste.querySelectorAll('.msg[data-id]')];
  const choisie = filtres.querySelector('[aria-selected="true"]');
  const n = cible === 'filtre' ? choisie
    : cible === 'categorie' ? categories.querySelector('[aria-pressed="true"]')
      : rangees.find((b) => b.dataset.id === String(cible.id)) || rangees[Math.min(cible.rang, rangees.length - 1)];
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
  const partie = (A.menus?.[e.id] || []).find((x) => x?.cle === 'messages' || x?.cle === 'gestion-boite');
  return partie?.lien || undefined;
}

async function plusAnciens(A, e, etat, bouton, ajouterLignes) {
  bouton.classList.add('occupe');
  bouton.setAttribute('aria-busy', 'true');
  try {
    // the same order as the first page, older messages after it
    const brut = await api(e, 'messages', { params: { ...etat.params, avant: etat.suite } });
    if (refus(brut)) throw erreurDeRefus(brut);
    const r = formeReponse('messages', brut);
    ajouterLignes(r.messages || []);
    etat.suite = r.suite ?? null;
    if (etat.suite == null) bouton.closest('.voir-tout')?.remove();
  } catch (err) {
    A.toast(err?.message || String(err));
  } finally {
    bouton.classList.remove('occupe');
    bouton.removeAttribute('aria-busy');
  }
}

async function rendreMessages(A, p, zone, vivant) {
  const e = A.espace();
  if (!e) {
    const gestion = A.espaces.length >= 2 ? await import('./ecrans-gestion.js').catch(() => null) : null;
    if (!vivant()) return;
    if (typeof gestion?.messagesEnsemble === 'function' && A.prefs.courant === 'ensemble') return gestion.messagesEnsemble(A, p, zone, vivant);
    return A.aller('ensemble', {}, { remplacer: true });
  }
  const filtre = p.filtre || 'a_traiter';
  const categorie = p.categorie || null;
  const bureau = estBureau();
  const focus = reprise;
  reprise = null;
  const titre = el('h1', { texte: 'Messages' });
  const filtres = el('div', { classe: 'puces', role: 'tablist', 'aria-label': 'Filtrer les messages' });
  const categories = el('div', { classe: 'puces puces-cat', role: 'group', 'aria-label': 'Catégories' });
  filtres.style.marginTop = '14px';
  categories.style.marginTop = '8px';
  const liste = el('div', { classe: 'liste-messages' }, squelette(5));
  // the list is not a live region: only this line tells what it now holds
  const statut = el('p', { classe: 'sr', role: 'status' });
  const colonne = el('section', { classe: 'colonne-detail', 'aria-label': 'Message ouvert' });
  const tete = [titre, el('div', { classe: 'filtres' }, filtres, categories)];
  if (bureau) remplir(zone, el('div', { classe: 'messages-bureau' }, el('div', { classe: 'colonne-liste' }, tete, liste, statut), colonne));
  else remplir(zone, tete, liste, statut);

  const params = { filtre, ...(categorie ? { categorie } : {}), tri: 'priorite' };
  let detailDessine = false;
  let choisi = p.id ?? null;
  // Only the last message chosen is drawn beside the list: an older answer arriving later is dropped.
  let tirage = 0;
  const dessinerColonne = (m) => {
    const numero = ++tirage;
    return detailDans(A, e, m, colonne, () => vivant() && numero === tirage);
  };
  // Beside an error or an empty list no message stands open, not even one still on its way.
  const viderColonne = (...enfants) => {
    tirage += 1;
    if (bureau) remplir(colonne, ...enfants);
  };

  const apres = (env, m) => {
    if ((A.etatCourant?.p?.filtre || 'a_traiter') === 'tout') return A.redessiner();
    setTimeout(() => env.remove(), 200);
    A.majCompteursMessages?.(estGere(m) ? { a_traiter: -1, gere: 1 } : { a_traiter: 1, gere: -1 });
  };

  const choisir = (m) => {
    choisi = m.id;
    for (const b of liste.querySelectorAll('.msg[data-id]')) b.setAttribute('aria-current', String(b.dataset.id === String(m.id)));
    if (A.etatCourant) A.etatCourant.p = { ...A.etatCourant.p, id: m.id };
    try {
      history.replaceState({ ...(history.state || {}), p: { ...(history.state?.p || {}), id: m.id } }, '');
    } catch {
      // history is optional
    }
    dessinerColonne(m);
  };

  // The rows drawn, kept from one drawing to the next; the answer last drawn, to leave an equal one alone.
  let vue = null;
  let dessinee = null;
  let puces = null;
  await charger(A, e, { msgs: ['messages', params] }, vivant, (d, { erreurs }) => {
    if (!vivant()) return;
    const r = d.msgs;
    const texte = r ? JSON.stringify(r) : null;
    // an equal answer is left alone, unless it is the kept one standing in for a failed read
    if (texte !== null && texte === dessinee && !erreurs.msgs) return;
    dessinee = texte;
    if (!r) {
      vue = null;
      puces = null;
      remplir(filtres);
      remplir(categories);
      viderColonne();
      const err = erreurs.msgs;
      if (err?.genre === 'absente') {
        // the button's link comes from the menu, read now so the click opens at once
        chargerMenu(A, e).catch(() => {});
        return remplir(liste, vide('messages', `La boîte Messages n'est pas encore sur ${nomEspace(e)}`,
          "Elle arrive avec la prochaine mise à jour de l'espace. En attendant, les messages reçus sont dans l'espace web.",
          el('button', { type: 'button', classe: 'btn btn-second', onclick: () => A.ouvrir(e, lienBoiteWeb(A, e)) }, "Ouvrir l'espace web")));
      }
      return remplir(liste, err ? blocErreur(A, e, err, () => A.redessiner()) : null);
    }
    // chips drawn again only when what they show changed, the focus staying on the same chip
    const texteChips = JSON.stringify([r.compteurs, r.categories, categorie && r.messages?.find((m) => m.categorie === categorie)?.categorie_nom]);
    if (texteChips !== puces) {
      puces = texteChips;
      garderFocusPuces([filtres, categories], () => {
        remplir(filtres, pucesFiltres(A, r, filtre, categorie));
        remplir(categories, pucesCategories(A, e, r, filtre, categorie));
        fleches(filtres);
        rangeeDefilante(filtres);
        rangeeDefilante(categories);
      });
    }
    if (typeof focus === 'string') reprendreFocus(focus, filtres, categories, liste);
    const messages = Array.isArray(r.messages) ? r.messages : [];
    // A kept list that is empty tells nothing while the site does not answer.
    if (!messages.length && erreurs.msgs) {
      vue = null;
      statut.textContent = '';
      viderColonne();
      return remplir(liste, blocErreur(A, e, erreurs.msgs, () => A.redessiner()));
    }
    statut.textContent = messages.length ? pluriel(messages.length, 'message', 'messages') : 'Aucun message';
    if (!messages.length) {
      vue = null;
      remplir(liste, filtre === 'a_traiter'
        ? vide('coche', 'Tout est traité', 'Les nouveaux messages arriveront ici, du plus important au moins important.')
        : vide('coche', 'Aucun message ici'));
      reprendreFocus(focus, filtres, categories, liste);
      viderColonne(el('p', { classe: 'msg-detail-vide', texte: 'Aucun message ouvert.' }));
      return;
    }
    if (bureau && choisi == null) choisi = messages[0].id;
    const etat = { params, suite: r.suite ?? null };
    const items = messages.map((m) => ({ m, marquer: true }));
    if (vue) {
      remplacer(vue, items);
    } else {
      vue = listeParLots({
        lot: LOT_MESSAGES,
        cle: (x) => String(x.m.id),
        fabriquer: ({ m, marquer }) => ligneMessage(A, e, m, {
          apres, surChoix: bureau ? choisir : undefined, courant: marquer && String(m.id) === String(choisi),
        }),
      });
      // a row to take the focus back is drawn from the start
      remplacer(vue, items.slice(0, Math.max(LOT_MESSAGES, (focus?.rang ?? 0) + 1)));
      vue.items = items;
      remplir(liste, vue.lignes, vue.sentinelle, el('div', { classe: 'bas-messages' }));
      etendre(vue, 0);
    }
    const bas = [];
    if (!bureau) bas.push(el('p', { classe: 'indice-glisser petit doux centre' }, ic('glisser', 'ic-s'), 'Glissez vers la droite : géré. Vers la gauche : répondre.'));
    if (etat.suite != null) {
      const bouton = el('button', { type: 'button', classe: 'btn btn-second' }, 'Voir les messages plus anciens');
      const v = vue;
      bouton.addEventListener('click', () => plusAnciens(A, e, etat, bouton, (ms) => ajouter(v, ms.map((m) => ({ m, marquer: false })))));
      bas.push(el('div', { classe: 'voir-tout' }, bouton));
    }
    garderFocusPuces([liste.querySelector('.bas-messages')], () => remplir(liste.querySelector('.bas-messages'), bas));
    reprendreFocus(focus, filtres, categories, liste);
    if (bureau && !detailDessine) {
      // a chosen message missing from this page (just handled, or older) still opens, by its id
      detailDessine = true;
      dessinerColonne(messages.find((x) => String(x.id) === String(choisi)) || choisi);
    }
  });
}

const MESSAGES = {
  rendu: rendreMessages, titre: 'Messages', racine: true, onglet: 'messages', entete: 'espace', actualiser: true, large: true,
};


// ── Vue d'ensemble ──
import { couleurValide } from './outils.js';

// The title of one space's section in the overview lists, with its "Ouvrir".
export function titreEspace(A, e, ouvrir) {
  return el('div', { classe: 'groupe-titre' },
    el('h2', {}, A.pastille(e, false), ' ', e.nom || e.site),
    el('button', { type: 'button', classe: 'ouvrir', onclick: ouvrir }, 'Ouvrir', ic('chevron', 'ic-xs')));
}

// Stable: late first, then the higher priority, the feed's order among equals.
export function troisPremiers(f) {
  return [...f.maintenant, ...f.plusTard]
    .map((x, i) => ({ x, i }))
    .sort((a, b) => (!!b.x.retard - !!a.x.retard) || (b.x.prio - a.x.prio) || (a.i - b.i))
    .slice(0, 3)
    .map(({ x }) => x);
}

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
  // The banner shows while any space's load counted as offline, whichever answered last.
  const horsLigne = new Set();
  await Promise.all(A.espaces.map(async (e) => {
    // As many rows as a group shows at most: a full group does not push the next ones down.
    const corps = el('div', {}, squelette(3));
    zone.append(el('section', { classe: 'groupe-espace', 'aria-label': e.nom || e.site },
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
      totaux.set(e.id, Number(A.nb?.[e.id]) || 0);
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
    if (hors) horsLigne.add(e.id);
    if (vivant()) A.bandeau?.(horsLigne.size ? HORS_LIGNE : '');
  }));
}

const ENSEMBLE = {
  rendu: rendreEnsemble, titre: "Vue d'ensemble", racine: true, onglet: 'accueil', entete: 'espace', espace: false, actualiser: true,
};

// ── Agenda ──
import { ICONE_TYPE } from './jour.js';

// Without a current space: the overview's own list when there is an overview, else the overview.
async function listeEnsemble(A, p, zone, vivant, nom) {
  const gestion = A.espaces.length >= 2 ? await chargerGestion() : {};
  if (typeof gestion[nom] === 'function' && A.prefs.courant === 'ensemble') return gestion[nom](A, p, zone, vivant);
  return A.aller('ensemble', {}, { remplacer: true });
}

// The days to draw: { jour, elements, titre, date } for a section (the long
// date beside the first two only), { vide } for a folded run of empty days.
export function plierJours(jours, maintenant = new Date()) {
  const liste = Array.isArray(jours) ? jours : [];
  const sortie = [];
  let debut = null;
  const fermer = (fin) => {
    if (debut === null) return;
    const titre = titreJour(liste[fin]?.date, maintenant);
    sortie.push({ vide: fin === debut ? `${titre} : rien de prévu` : `Rien de prévu jusqu'au ${titre.toLowerCase()}` });
    debut = null;
  };
  liste.forEach((j, i) => {
    const elements = Array.isArray(j?.elements) ? j.elements.filter((x) => x && typeof x === 'object') : [];
    if (i > 0 && !elements.length) {
      debut ??= i;
      if (i === liste.length - 1) fermer(i);
      return;
    }
    fermer(i - 1);
    // Beside "Aujourd'hui" and "Demain" alone, wherever a kept agenda has them: another day's title is its date already.
    const titre = titreJour(j?.date, maintenant);
    const long = jourLong(`${j?.date}T12:00`);
    sortie.push({ jour: j, elements, titre, date: titre !== long ? long : null });
  });
  return sortie;
}

export function sousAgenda(x) {
  const sous = typeof x?.sous === 'string' ? x.sous : '';
  if (x?.retard) return sous ? `En retard, ${sous[0].toLowerCase()}${sous.slice(1)}` : 'En retard';
  return sous || propre(NOM_TYPE, x?.type) || '';
}

function ligneAgenda(A, e, x) {
  const action = x.message != null ? () => A.aller('message', { id: x.message })
    : x.lien ? () => A.ouvrir(e, x.lien) : null;
  const o = {
    heure: x.heure || '', icone: propre(ICONE_TYPE, x.type) || 'agenda', iconeClasse: x.retard ? 'retard' : null,
    titre: x.titre, sous: sousAgenda(x), chevron: !!action && marqueLien(x), onclick: action,
  };
  return x.type === 'tache' ? ligneTache(A, e, x, o) : ligne(o);
}

function joursAgenda(A, e, agenda, maintenant) {
  return plierJours(agenda?.jours, maintenant).map((j) => {
    if (j.vide) return el('p', { classe: 'jour-vide', texte: j.vide });
    return el('section', { classe: 'jour', 'aria-label': j.titre },
      el('div', { classe: 'jour-titre' }, el('h2', { texte: j.titre }), j.date ? el('span', { texte: j.date }) : null),
      j.elements.length ? j.elements.map((x) => ligneAgenda(A, e, x)) : el('p', { classe: 'jour-vide', texte: "Rien de prévu aujourd'hui." }));
  });
}

function agendaSansReponse(A, e, err) {
  if (err?.genre !== 'absente') return blocErreur(A, e, err, () => A.redessiner());
  return vide('agenda', `L'agenda n'est pas encore dans l'app pour ${e.nom || e.site}`, "Il arrive avec la prochaine mise à jour de l'espace.",
    el('button', { type: 'button', classe: 'btn btn-second', onclick: () => A.ouvrir(e) }, ic('externe', 'ic-s'), "Ouvrir l'espace web"));
}

async function rendreAgenda(A, p, zone, vivant) {
  const e = A.espace();
  if (!e) return listeEnsemble(A, p, zone, vivant, 'agendaEnsemble');
  const titre = el('h1', { texte: 'Agenda' });
  titre.style.marginTop = '6px';
  const liste = el('div', { classe: 'agenda' }, squelette(6));
  remplir(zone, titre, el('p', { classe: 'petit doux', texte: `Les 14 prochains jours de ${e.nom || e.site}.` }), liste);
  await charger(A, e, { agenda: LECTURES_ACCUEIL.agenda }, vivant, (d, { erreurs }) => {
    if (!vivant()) return;
    remplir(liste, d.agenda ? joursAgenda(A, e, d.agenda, new Date()) : agendaSansReponse(A, e, erreurs.agenda));
  });
}

const AGENDA = {
  rendu: rendreAgenda, titre: 'Agenda', racine: true, onglet: 'agenda', entete: 'espace', actualiser: true,
};

// ── Détail d'un message ──
import { quandProche } from './outils.js';

const SENS_ESPACE = new Set(['sortant', 'envoye', 'moi']);
// A French number written in figures, grouped by spaces or dots.
const NUMERO_FRANCAIS = /^0\d[\d .]{8,}$/;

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
      : modeReponse(m, d).mode === 'aucune' ? null : bouton('coche', 'Géré', () => actionMessage(A, e, m, 'gerer', {}, { apres: bureau ? () => { reprendreLigne(m); A.redessiner(); } : () => A.retour() })),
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
  bouton.disabled = true;
  try {
    const { appelDirect } = await import('./file.js');
    const r = await appelDirect(A, e, 'message-repondre', { id: m.id, texte }, `Réponse à ${m.personne?.nom || m.objet || 'message'} : ${texte}`);
    if (!r || r.ok === false || r.enFile) {
      A.toast(r?.enFile ? r.message : phraseSite(r));
    } else if (r.envoye) {
      if (r.message && typeof r.message === 'object') Object.assign(m, r.message);
      champ.value = '';
      brouillons.delete(cleBrouillon(e, m));
      A.toast(e.demo ? "Exemple : rien n'est envoyé." : 'Réponse envoyée.');
      recharger();
    } else if (r.lien) {
      A.externe(r.lien);
      A.toast(`Terminez la réponse dans ${canal}.`);
    } else {
      A.toast("La réponse n'est pas partie.");
    }
  } catch (err) {
    A.toast(err?.genre === 'absente' ? `La réponse depuis l'app arrive avec la prochaine mise à jour de ${nomEspace(e)}.` : err?.message || String(err));
  } finally {
    bouton.disabled = false;
  }
}

// What is typed in a reply field, per space and message, for the page's life only (never stored):
// a redraw, the network coming and going, or leaving and coming back puts it back.
const brouillons = new Map();
const cleBrouillon = (e, m) => `${e.id} ${m.id}`;

function garderBrouillon(champ, cle) {
  const garde = brouillons.get(cle);
  if (garde) {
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
  const noter = (focus) => {
    if (!champ.value) return brouillons.delete(cle);
    brouillons.set(cle, { texte: champ.value, debut: champ.selectionStart, fin: champ.selectionEnd, focus });
  };
  champ.addEventListener('input', () => noter(true));
  champ.addEventListener('focus', () => noter(true));
  // A field taken out of the page while typing keeps its focus for the next drawing.
  champ.addEventListener('blur', () => queueMicrotask(() => { if (champ.isConnected) noter(false); }));
}

function ajusterHauteur(champ) {
  champ.style.height = 'auto';
  champ.style.height = Math.min(champ.scrollHeight, Math.round(window.innerHeight * 0.4)) + 'px';
}

function modeReponse(m, d) {
  const rep = d?.reponse && typeof d.reponse === 'object' ? d.reponse : {};
  const brut = rep.mode || m.reponse;
  const lien = rep.lien || m.lien;
  const mode = brut === 'natif' ? 'natif' : brut === 'lien' && lien ? 'lien' : 'aucune';
  return { rep, mode, lien };
}

export function barreReponse(A, e, m, d, recharger) {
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
    return el('div', { classe: 'reponse' },
      el('p', { classe: 'reponse-mode' }, ic(iconeSource(m.source), 'ic-xs'), `Réponse par ${canal}, au nom de ${nomEspace(e)}${signee}`),
      el('div', { classe: 'champ' }, champ, bouton));
  }
  if (mode === 'lien') {
    return el('div', { classe: 'reponse' },
      el('p', { classe: 'reponse-mode' }, ic(iconeSource(m.source), 'ic-xs'), `Ce message se répond dans ${canal}.`),
      el('button', { type: 'button', classe: 'btn btn-principal', onclick: () => A.externe(lien) }, ic('externe', 'ic-s'), `Répondre dans ${canal}`));
  }
  return el('div', { classe: 'reponse' },
    el('p', { classe: 'reponse-mode' }, ic('note', 'ic-xs'), "Pas de réponse possible depuis l'app pour ce message."),
    el('button', { type: 'button', classe: 'btn btn-second', onclick: () => actionMessage(A, e, m, 'gerer', {}, { apres: () => A.retour() }) },
      ic('coche', 'ic-s'), 'Marquer géré'));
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
      `La boîte Messages arrive avec la prochaine mise à jour de ${nomEspace(e)}.`));
  }
  remplir(zone, blocErreur(A, e, err, redessiner));
}

// `cible` is the message id, or the list's record (the desktop column hands it).
export async function detailDans(A, e, cible, zone, vivant, { repondre = false } = {}) {
  const id = cible && typeof cible === 'object' ? cible.id : cible;
  const recharger = async () => {
    // the quick action used keeps the focus once the detail is drawn again
    const avant = zone.contains(document.activeElement) ? document.activeElement.textContent : null;
    const r = await detailDans(A, e, cible, zone, vivant);
    const actif = document.activeElement;
    if (avant !== null && vivant() && (!actif || actif === document.body || !actif.isConnected)) {
      const boutons = [...zone.querySelectorAll('.action-rapide')];
      (boutons.find((b) => b.textContent === avant) || boutons[0])?.focus();
    }
    return r;
  };
  remplir(zone, squelette(3));
  // Until this message is drawn, the header's actions wait for it instead of naming the previous one.
  let fini;
  const attente = { espace: e, id, pret: new Promise((r) => { fini = r; }) };
  A.messageOuvert = attente;
  let d;
  try {
    d = await api(e, 'message', { params: { id } });
    if (refus(d)) throw erreurDeRefus(d);
    d = formeReponse('message', d);
    if (!d?.message || typeof d.message !== 'object') throw new ErreurEspace('Le site a envoyé une réponse illisible.', 'site', 200, d);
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

async function rendreMessage(A, p, zone, vivant) {
  const e = A.espace();
  const brut = p.id;
  if (!e || brut == null || brut === '') return A.aller('messages', {}, { remplacer: true });
  const id = /^\d+$/.test(String(brut)) ? Number(brut) : brut;
  if (estBureau()) return A.aller('messages', { id }, { remplacer: true });
  zone.classList.add('avec-reponse');
  await detailDans(A, e, id, zone, vivant, { repondre: !!p.repondre });
}

async function plusDActions(A) {
  const o = A.messageOuvert?.pret ? await A.messageOuvert.pret : A.messageOuvert;
  // acts only on the message still shown
  const ici = A.etatCourant?.ecran === 'message' && String(A.etatCourant.p?.id) === String(o?.id);
  if (o && ici && A.messageOuvert === o) menuMessage(A, o.espace, o.message, { detail: o.detail, apres: () => A.redessiner() });
}

const MESSAGE = {
  rendu: rendreMessage, titre: 'Message', titreEntete: 'Message', onglet: 'messages', parent: 'messages', sansBarre: true,
  outils: (A) => [{ icone: 'plus_menu', label: "Plus d'actions", action: () => plusDActions(A) }, 'assistant'],
};

// ── Vues, assistant et recherche ──
// Readers of site answers, renamed where the short names are taken by locals.
import {
  aIcone as aIconeVues, objet as objetLu, objets as objetsLus, liste as listeLue, texte as texteLu, nombre as nombreLu,
  propre as propreLu,
} from './outils.js';

export const VUES = [
  { cle: 'tableau', nom: 'Tableau de bord', icone: 'tableau' },
  { cle: 'carte', nom: 'Carte mentale', icone: 'carte' },
  { cle: 'essentiel', nom: 'Essentiel', icone: 'essentiel' },
  { cle: 'page', nom: 'Page', icone: 'page' },
];

// Parts that the map leaves out: the tabs already there, and the settings side.
const HORS_CARTE = new Set(['messages', 'gestion-boite', 'gestion-moi', 'options', 'reglages', 'gestion-reglages',
  'signaler', 'maj', 'sante', 'equipe', 'accueil', 'aujourdhui', 'gestion']);

const PLACES_CARTE = [[27, 13], [73, 13], [15, 50], [85, 50], [26, 87], [74, 87]];

const cleVue = (v) => (VUES.some((x) => x.cle === v) ? v : null);

const badgeDe = (p) => Math.max(0, nombreLu(p.badge) ?? 0);

const selon = (n, un, plusieurs) => (n === 1 ? un : plusieurs);

// A menu part as the views read it; a part without a key or a name is left out.
function partiesLues(parties) {
  return objetsLus(parties)
    .map((p) => ({ cle: texteLu(p.cle), nom: texteLu(p.nom), icone: texteLu(p.icone), lien: texteLu(p.lien) || undefined, badge: badgeDe(p), groupe: texteLu(p.groupe) }))
    .filter((p) => p.cle && p.nom);
}

// Up to four parts, those with the most waiting first (the sort keeps the menu's order between equals).
function partiesCarte(parties) {
  return parties.filter((p) => !HORS_CARTE.has(p.cle)).sort((a, b) => b.badge - a.badge).slice(0, 4);
}

// A straight line to a node level with the centre, else a curve bending halfway.
function traceLien([x, y]) {
  if (y === 50) return `M50 50 L${x} ${y}`;
  const h = (50 + y) / 2;
  return `M50 50 C50 ${h} ${x} ${h} ${x} ${y}`;
}

// What every form reads: the feed, the messages to handle (null when unknown), today's next timed item.
function valeursVues(d, erreurs, maintenant) {
  const f = filVu(d, erreurs, maintenant);
  const aujIso = jourIso(maintenant);
  const compteurs = objetLu(objetLu(d.msgs)?.compteurs);
  const aTraiter = compteurs ? Math.max(0, nombreLu(Number(compteurs.a_traiter)) ?? 0) : null;
  const prochain = f.tous.find((x) => x.type !== 'message' && x.jour === aujIso && x.heure) || null;
  return { f, aujIso, aTraiter, prochain };
}

function sousAgendaCarte(prochain, f) {
  if (!prochain) return siEntier(f, "rien aujourd'hui");
  const mot = String(prochain.titre ?? '').trim().split(/\s+/)[0].toLowerCase();
  return `${mot} ${prochain.heure}`;
}

// The "+" goes back from the views when it opens them; else its long press opens them.
// A computer has no "+" and no touch: a click is all there is to say.
function indiceVues(plusVues) {
  if (estBureau()) return 'Cliquez sur un élément pour l\'ouvrir.';
  return plusVues
    ? 'Touchez un élément pour l\'ouvrir. Ici, le « + » referme les vues ; un appui long sur le « + » ouvre l\'ajout rapide.'
    : 'Touchez un élément pour l\'ouvrir. Un appui long sur le « + » ouvre ces vues ; dans les réglages, le « + » peut les ouvrir directement.';
}

const SVG_NS = 'http://www.w3.org/2000/svg';

function elSvg(tag, attributs) {
  const n = document.createElementNS(SVG_NS, tag);
  for (const [cle, valeur] of Object.entries(attributs)) n.setAttribute(cle, String(valeur));
  return n;
}

function noeud(nom, sous, action) {
  return el('button', { type: 'button', classe: 'noeud', onclick: action },
    nom, sous ? el('small', { texte: sous }) : null);
}

function carteMentale(A, e, parties, v, maintenant) {
  const noeuds = [
    noeud('Messages', v.aTraiter !== null ? `${v.aTraiter} à traiter` : 'boîte', () => A.aller('messages')),
    noeud('Agenda', sousAgendaCarte(v.prochain, v.f), () => A.aller('agenda')),
    ...partiesCarte(parties).map((p) => noeud(p.nom, p.badge ? `${p.badge} en attente` : null, () => A.ouvrir(e, p.lien))),
  ];
  const dessin = elSvg('svg', { viewBox: '0 0 100 100', preserveAspectRatio: 'none', 'aria-hidden': 'true', focusable: 'false' });
  noeuds.forEach((n, i) => {
    const [x, y] = PLACES_CARTE[i];
    n.style.setProperty('--x', `${x}%`);
    n.style.setProperty('--y', `${y}%`);
    dessin.append(elSvg('path', { d: traceLien([x, y]) }));
  });
  const centre = el('div', { classe: 'noeud centre' }, e.nom || e.site, el('small', { texte: jourLong(maintenant).toLowerCase() }));
  return el('div', { classe: 'carte-mentale', role: 'group', 'aria-label': `Carte de ${e.nom || e.site}` }, dessin, centre, noeuds);
}

function chiffre(n, label, action) {
  return el('button', { type: 'button', classe: 'chiffre', onclick: action }, el('b', { texte: String(n) }), el('span', { texte: label }));
}

function tableauDeBord(A, e, d, parties, v, maintenant) {
  const duJour = v.f.tous.filter((x) => x.type !== 'message' && x.jour <= v.aujIso).length;
  const taches = listeLue(objetLu(d.auj)?.taches).length;
  // From failed reads a zero is not known: only what was found is counted.
  const connu = (n) => n || !v.f.partiel;
  const bande = el('div', { classe: 'bande' },
    v.aTraiter !== null ? chiffre(v.aTraiter, selon(v.aTraiter, 'message à traiter', 'messages à traiter'), () => A.aller('messages')) : null,
    connu(duJour) ? chiffre(duJour, "dans l'agenda aujourd'hui", () => A.aller('agenda')) : null,
    connu(taches) ? chiffre(taches, selon(taches, 'tâche à votre nom', 'tâches à votre nom'), () => A.ouvrir(e)) : null,
    parties.filter((p) => p.badge).slice(0, 2).map((p) => chiffre(p.badge, p.nom.toLowerCase(), () => A.ouvrir(e, p.lien))));
  return [bande, ...rendreBlocs(A, e, d, v.f, maintenant)];
}

function pageVue(A, e, d, parties, v, maintenant) {
  const groupes = new Map();
  for (const p of parties) {
    const nom = p.groupe || 'Espace';
    if (!groupes.has(nom)) groupes.set(nom, []);
    groupes.get(nom).push(p);
  }
  return el('div', { classe: 'vue-page' },
    resumeVu(d, v.f, maintenant),
    [...groupes].map(([nom, liste]) => el('section', { 'aria-label': nom },
      el('h2', { texte: nom }),
      el('ul', {}, liste.map((p) => el('li', {}, ligne({
        icone: aIconeVues(p.icone) ? p.icone : 'document', iconeClasse: 'neutre', titre: p.nom, chevron: 'externe',
        fin: p.badge ? el('span', { classe: 'badge badge-doux', texte: String(p.badge) }) : null,
        onclick: () => A.ouvrir(e, p.lien),
    })))))));
}

function dessinerVue(A, e, vue, parties, d, erreurs, maintenant) {
  const v = valeursVues(d, erreurs, maintenant);
  const echec = echecSansDonnees(d, erreurs);
  const corps = vue === 'tableau' ? tableauDeBord(A, e, d, parties, v, maintenant)
    : vue === 'essentiel' ? rendreEssentiel(A, e, d, v.f, maintenant)
      : vue === 'page' ? [pageVue(A, e, d, parties, v, maintenant)]
        : [carteMentale(A, e, parties, v, maintenant)];
  return [echec ? blocErreur(A, e, echec, () => A.redessiner()) : null, ...corps,
    el('p', { classe: 'petit doux note-bas', texte: indiceVues(!!A.prefs.plusVues) })];
}

function choisirVue(A, cle) {
  A.prefs.vue = cle;
  A.sauverPrefs?.();
  return Promise.resolve(A.aller('vues', { vue: cle }, { remplacer: true }))
    .then(() => document.querySelector('.contenu [role="tab"][aria-selected="true"]')?.focus());
}

async function rendreVues(A, p, zone, vivant) {
  const e = A.espace();
  if (!e) return A.aller('ensemble', {}, { remplacer: true });
  const vue = cleVue(p.vue) || cleVue(A.prefs.vue) || 'carte';
  const titre = el('h1', { texte: 'Voir autrement' });
  titre.style.marginTop = '6px';
  const puces = el('div', { classe: 'puces', role: 'tablist', 'aria-label': "Forme de l'espace" }, VUES.map((x) => el('button', {
    type: 'button', classe: 'puce', role: 'tab', 'aria-selected': String(x.cle === vue), onclick: () => choisirVue(A, x.cle),
  }, ic(x.icone, 'ic-s'), x.nom)));
  fleches(puces);
  puces.style.marginTop = '14px';
  const corps = el('div', { classe: 'vues' }, squelette(4));
  remplir(zone, titre, el('p', { classe: 'petit doux', texte: 'Le même espace, sous la forme qui vous parle.' }), puces, corps);
  rangeeDefilante(puces);
  const parties = partiesLues(await chargerMenu(A, e));
  if (!vivant()) return;
  await charger(A, e, LECTURES_ACCUEIL, vivant, (d, { erreurs }) => {
    if (vivant()) remplir(corps, dessinerVue(A, e, vue, parties, d, erreurs, new Date()));
  });
}

// ·· Assistant et recherche: one sheet, one site action, the mode changes only the words.

const MODES_ASSISTANT = {
  question: {
    titre: 'Assistant', placeholder: 'Votre question…', label: 'Votre question', icone: 'assistant', bouton: 'Demander',
    sous: (nom) => `Posez une question sur ${nom}, ou cherchez un nom, un mot.`,
    indice: () => [
      el('p', { classe: 'doux note-bas', texte: 'Exemples : « comment j\'envoie une facture ? », « facture Martin ».' }),
      el('p', { classe: 'doux note-bas', texte: 'Les réponses viennent du guide de l\'espace, jamais inventées.' }),
    ],
  },
  recherche: {
    titre: 'Rechercher', placeholder: 'Une personne, un mot…', label: 'Rechercher', icone: 'recherche', bouton: 'Chercher',
    sous: () => 'Une personne, un message, une page, un document…',
    indice: () => [el('p', { classe: 'doux note-bas', texte: 'Les résultats suivent vos droits dans l\'espace.' })],
  },
};

const ICONE_RESULTAT = {
  message: 'messages', contact: 'contact', tache: 'tache', document: 'document', piece: 'facture',
  membre: 'membres', aide: 'assistant', page: 'page', article: 'feuille',
};

const iconeResultat = (type) => propreLu(ICONE_RESULTAT, type) || 'document';

// A result opens in the space that gave it, whatever space is chosen since.
function ouvrirResultat(A, e, x) {
  if (x.cle !== 'messages') return A.ouvrir(e, texteLu(x.lien) || undefined);
  if (A.prefs.courant !== e.id) {
    A.prefs.courant = e.id;
    A.sauverPrefs?.();
  }
  return A.aller('messages');
}

function reponseGuide(A, e, r) {
  const lien = texteLu(r.lien);
  return el('section', { classe: 'guide' },
    el('h3', { texte: texteLu(r.titre) || '' }),
    el('ol', { classe: 'etapes' }, listeLue(r.etapes).filter((t) => typeof t === 'string').map((t) => el('li', { texte: t }))),
    lien ? el('button', { type: 'button', classe: 'btn-ligne', onclick: () => A.ouvrir(e, lien) }, ic('externe', 'ic-s'), "Ouvrir dans l'espace") : null);
}

function proposition(A, e, p) {
  const choix = objetsLus(p.choix);
  return el('div', { classe: 'encadre note-bas' },
    el('p', { texte: texteLu(p.texte) || '' }),
    choix.length ? el('div', { classe: 'suggestions' }, choix.map((c) => el('button', {
      type: 'button', classe: 'btn-ligne', texte: texteLu(c.titre) || '', onclick: () => A.ouvrir(e, texteLu(c.lien) || undefined),
    }))) : null);
}

function resultatsRecherche(A, e, r) {
  const guide = objetLu(r?.reponse);
  const trouves = objetsLus(r?.resultats);
  const proposer = objetLu(r?.proposer);
  const sortie = [
    guide ? reponseGuide(A, e, guide) : null,
    trouves.length ? el('div', { classe: 'resultats-liste' }, trouves.map((x) => ligne({
      icone: iconeResultat(x.type), iconeClasse: 'neutre', titre: texteLu(x.titre) || '', sous: texteLu(x.extrait) || '',
      chevron: x.cle !== 'messages' ? 'externe' : true, onclick: () => ouvrirResultat(A, e, x),
    }))) : null,
    proposer ? proposition(A, e, proposer) : null,
  ].filter(Boolean);
  return sortie.length ? sortie : [el('p', { classe: 'doux note-bas', texte: 'Rien trouvé. Essayez un autre mot.' })];
}

function echecRecherche(e, err) {
  const texte = err?.genre === 'absente'
    ? `La recherche n'est pas encore sur ${e.nom || e.site} : elle arrive avec sa prochaine mise à jour.`
    : err?.message || String(err);
  return el('p', { classe: 'doux note-bas', texte });
}

export function ouvrirAssistant(A, mode) {
  const ensemble = A.prefs.courant === 'ensemble' && A.espaces.length >= 2;
  let e = A.espace() || A.espaces[0];
  if (!e) return;
  const t = mode === 'recherche' ? MODES_ASSISTANT.recherche : MODES_ASSISTANT.question;
  // Each send has its number; only the latest one's answer is drawn.
  let envoi = 0;
  A.feuille({
    titre: t.titre,
    sous: t.sous(ensemble ? 'vos espaces' : e.nom || e.site),
    contenu: (zone) => {
      const champ = el('input', {
        type: 'search', placeholder: t.placeholder, 'aria-label': t.label, autocomplete: 'off', autocapitalize: 'sentences',
        enterkeyhint: 'search', autofocus: true,
      });
      const resultats = el('div', { classe: 'resultats', 'aria-live': 'polite' }, t.indice());
      const envoyer = async () => {
        const q = champ.value.trim();
        if (q.length < 2) return;
        const n = ++envoi;
        const pour = e;
        remplir(resultats, squelette(3));
        let contenuReponse;
        try {
          const r = await api(pour, 'chercher', { params: { q } });
          if (refus(r)) throw erreurDeRefus(r);
          contenuReponse = resultatsRecherche(A, pour, r);
        } catch (err) {
          contenuReponse = echecRecherche(pour, err);
        }
        if (n === envoi) remplir(resultats, contenuReponse);
      };
      const choix = ensemble ? el('div', { classe: 'choix-espace puces', role: 'group', 'aria-label': 'Chercher dans' }, A.espaces.map((x) => el('button', {
        type: 'button', classe: 'puce', 'aria-pressed': String(x === e),
        onclick: (ev) => {
          e = x;
          for (const b of ev.currentTarget.parentElement.children) b.setAttribute('aria-pressed', String(b === ev.currentTarget));
          if (champ.value.trim()) envoyer();
        },
      }, A.pastille(x, false), x.nom || x.site))) : null;
      const formulaire = el('form', {
        classe: 'recherche-champ', role: 'search',
        onsubmit: (ev) => {
          ev.preventDefault();
          envoyer();
        },
      }, ic(t.icone, 'ic-s'), champ, el('button', { type: 'submit', classe: 'btn-ligne', texte: t.bouton }));
      remplir(zone, choix, formulaire, resultats);
    },
  });
}

const VUES_ECRAN = {
  rendu: rendreVues, titre: 'Voir autrement', onglet: 'accueil', parent: 'accueil', entete: 'espace', ouvrirAssistant,
};

// ── Table des écrans ──
export const ECRANS_ESPACE = { accueil: ACCUEIL, ensemble: ENSEMBLE, messages: MESSAGES, message: MESSAGE, agenda: AGENDA, vues: VUES_ECRAN };
