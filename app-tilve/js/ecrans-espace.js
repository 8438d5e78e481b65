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
import { remplir, prenom, pluriel, date, jourIso, jourLong, quandCourt, titreJour, estBureau } from './outils.js';
import { fil, resume, NOM_TYPE } from './jour.js';
import { appuiLong } from './gestes.js';

export function salutation(maintenant = new Date()) {
  const h = maintenant.getHours();
  return h < 12 ? 'Bonjour' : h < 18 ? 'Bon après-midi' : 'Bonsoir';
}

function teteAccueil(e, f, maintenant) {
  const nom = prenom(e.personne);
  let ligneDate = jourLong(maintenant);
  if (f) {
    const n = f.maintenant.length;
    ligneDate += n ? `, ${pluriel(n, 'chose', 'choses')} à faire maintenant` : ", rien d'urgent";
  }
  return el('div', { classe: 'salut' },
    el('h1', { texte: `${salutation(maintenant)}${nom ? ' ' + nom : ''}.` }),
    el('p', { classe: 'date', texte: ligneDate }));
}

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
    titre: x.titre, sous: x.sous, chevron: true, onclick: () => ouvrirElement(A, e, x),
  };
  return x.type === 'tache' ? ligneTache(A, e, x, o) : ligne(o);
}

function groupe(titre, contenu) {
  return el('section', { classe: 'groupe' }, el('div', { classe: 'groupe-titre' }, el('h2', { texte: titre })), contenu);
}

export function rendreFil(A, e, f) {
  if (!f.tous.length) {
    return [vide('soleil', 'Rien à faire pour l\'instant', 'Les messages, rendez-vous et tâches du jour apparaîtront ici.')];
  }
  const lignes = (liste) => liste.map((x) => ligneDuFil(A, e, x));
  return [
    groupe('À faire maintenant', f.maintenant.length ? lignes(f.maintenant) : petit("Rien d'urgent.")),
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

function blocMessages(A, e, msgs) {
  const premiers = (msgs.messages || []).filter(aTraiter).slice(0, 2);
  const n = compteATraiter(msgs);
  return [
    premiers.length ? premiers.map((m) => ligne({
      titre: m.personne?.nom || 'Message', sous: m.objet || m.apercu || '',
      fin: el('span', { classe: 'ligne-fin', texte: quandCourt(m.recu_le) }),
      onclick: () => A.aller('message', { id: m.id }),
    })) : petit('Aucun message à traiter.'),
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
    })) : petit('Rien de prévu aujourd\'hui ni demain.'),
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

function blocTaches(A, e, auj, maintenant) {
  const taches = (auj.taches || []).slice(0, 4);
  if (!taches.length) return [petit('Aucune tâche à votre nom.')];
  return taches.map((t) => ligneTache(A, e, { ...t, tache: t.id, type: 'tache' }, {
    icone: 'tache', iconeClasse: t.retard ? 'retard' : 'neutre', titre: t.titre, sous: sousTache(t, maintenant),
    onclick: t.lien ? () => A.ouvrir(e, t.lien) : null,
  }));
}

// Every block the answers allow, each { cle, nom, icone, contenu }.
function blocsPresents(A, e, d, f, maintenant) {
  const aujIso = jourIso(maintenant);
  const blocs = [];
  if (d.msgs) blocs.push({ cle: 'messages', ...BLOCS_FIXES.messages, contenu: () => blocMessages(A, e, d.msgs) });
  blocs.push({ cle: 'agenda', ...BLOCS_FIXES.agenda, contenu: () => blocAgenda(A, e, f, maintenant, aujIso) });
  if (d.auj) blocs.push({ cle: 'taches', ...BLOCS_FIXES.taches, contenu: () => blocTaches(A, e, d.auj, maintenant) });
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
  };
  const terminer = async () => {
    A.prefs.ordreBlocs = [...ordre];
    await A.sauverPrefs?.();
    dessiner(false);
    A.toast?.('Ordre des blocs enregistré.');
  };
  const teteBloc = (b, i, tri) => el('div', { classe: 'bloc-tete' },
    el('span', { classe: 'rond-ic' }, ic(b.icone, 'ic-s')),
    el('h2', { texte: b.nom }),
    tri
      ? el('span', { classe: 'tri-boutons' },
        el('button', { type: 'button', classe: 'entete-bouton', 'aria-label': `Monter « ${b.nom} »`, disabled: i === 0, onclick: () => deplacer(i, -1) }, ic('haut', 'ic-s')),
        el('button', { type: 'button', classe: 'entete-bouton', 'aria-label': `Descendre « ${b.nom} »`, disabled: i === ordre.length - 1, onclick: () => deplacer(i, 1) }, ic('bas', 'ic-s')))
      : el('button', { type: 'button', classe: 'poignee-tri', 'aria-label': "Changer l'ordre des blocs", onclick: () => dessiner(true) }, ic('poignee', 'ic-s')));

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

export function rendreEssentiel(A, e, d, f, maintenant = new Date()) {
  const priorites = [...f.maintenant, ...f.plusTard].slice(0, 3);
  const sortie = [el('p', { classe: 'resume', texte: resume(d, f, maintenant) })];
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
        heure: x.heure || '', titre: x.titre, sous: NOM_TYPE[x.type] || '',
        onclick: () => A.ouvrir(e, x.lien || undefined),
      })))) : petit('Rien de prévu.'),
    el('div', { classe: 'bloc-pied' }, el('button', { type: 'button', classe: 'btn-ligne', onclick: () => A.aller('agenda') }, 'Tout l\'agenda')));
}

// The queue banner arrives with its module; nothing shows while the queue is empty.
async function remplirZoneFile(A, zone, vivant) {
  try {
    const { bandeauFile } = await import('./ecrans-plus.js');
    const bandeau = typeof bandeauFile === 'function' ? await bandeauFile(A) : null;
    if (bandeau && vivant()) remplir(zone, bandeau);
  } catch {
    // no banner: the home stays whole
  }
}

function corpsAccueil(A, e, d, erreurs, f, disposition, vivant, maintenant) {
  const sortie = [];
  const sansAuj = erreurs.auj && !d.auj;
  if (sansAuj) sortie.push(blocErreur(A, e, erreurs.auj, () => A.redessiner()));
  if (sansAuj && !d.agenda && !d.msgs) return sortie;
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
  chargerMenu(A, e).catch(() => {});
  await charger(A, e, LECTURES_ACCUEIL, vivant, (d, { erreurs }) => {
    if (!vivant()) return;
    zone.removeAttribute('aria-busy');
    const f = fil(d, maintenant);
    const zoneFile = el('div', { classe: 'zone-file' });
    remplir(colonne, teteAccueil(e, f, maintenant), zoneFile, corpsAccueil(A, e, d, erreurs, f, disposition, vivant, maintenant));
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


// ── Messages ──

// ── Table des écrans ──
export const ECRANS_ESPACE = { accueil: ACCUEIL };
