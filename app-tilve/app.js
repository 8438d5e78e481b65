// Shell of the TILVER app: the context A, start-up, the registry and navigation,
// the frame, the overlays and linking. One section per role; each section adds
// its operations to A.

// ── Contexte, préférences et démarrage ──
import {
  $, attendre, estLocal, estObjet, formeReponse, texte, phraseSite, changerMembres, nomEspace, ecranAccueil, courantCorrige,
  chargerAvecEssais,
} from './js/outils.js';
import * as S from './js/securite.js';
import * as N from './js/natif.js';
import { ErreurEspace, chargerDemo, oublierLectures } from './js/api.js';
import * as registre from './js/ecrans.js';
import { garderBrouillons, brouillonsRepris } from './js/brouillons.js';

// The space screens start arriving now, while start-up opens the vault; the first drawing waits
// for both. A screen a reload brings back comes beside them.
Promise.resolve(registre.chargerEspace?.()).catch(() => null);
try {
  registre.prechargerEcran?.(history.state?.ecran);
} catch {
  // no history state to read
}

// Exported for its tests.
export const VERSION = '2.1.1';

// Exported for its tests.
export const PREFS_DEFAUT = Object.freeze({
  disposition: null,
  plusVues: false,
  courant: null,
  ordreBlocs: [],
  usage: {},
  notifs: {
    urgent: true, matinActif: true, matin: '08:00', soirActif: true, soir: '18:30',
    calme: true, calmeDebut: '22:00', calmeFin: '07:00', seuilMessages: 3,
    rappelAgenda: '1h', argentDirect: true, app: true, espaces: {},
  },
});

// Stored top-level fields over the defaults; notification settings field by field,
// so that a setting added since the record was written takes its default.
// Exported for its tests.
export function fusionnerPrefs(stocke) {
  const prefs = structuredClone(PREFS_DEFAUT);
  if (!estObjet(stocke)) return prefs;
  Object.assign(prefs, stocke);
  prefs.notifs = { ...structuredClone(PREFS_DEFAUT.notifs), ...(estObjet(stocke.notifs) ? stocke.notifs : {}) };
  return prefs;
}

// The record as this page last read or wrote it: a save writes only what changed since.
let prefsVues = structuredClone(PREFS_DEFAUT);

function prefsDe(stocke) {
  prefsVues = fusionnerPrefs(stocke);
  return fusionnerPrefs(stocke);
}

async function chargerPrefs() {
  if (A.demo) return structuredClone(PREFS_DEFAUT);
  return prefsDe(await S.lire('kv', 'prefs').catch(() => null));
}

// Under the lock of every page: the stored record read again, this page's changes
// put on it member by member, then the other pages told.
const VERROU_PREFS = 'tilver-prefs';

async function ecrirePrefs() {
  await S.sousVerrou(VERROU_PREFS, async () => {
    const neuves = changerMembres(fusionnerPrefs(await S.lire('kv', 'prefs')), prefsVues, A.prefs);
    await S.ecrire('kv', neuves, 'prefs');
    prendrePrefs(neuves);
  });
  S.annoncer({ genre: 'prefs' });
}

// The stored settings taken in place (screens and passes hold A.prefs and its
// notification settings); a change this page made since it last saw them stays, to be
// saved by its own call, and the space shown stays this page's own.
function prendrePrefs(stocke) {
  const neuves = { ...changerMembres(stocke, prefsVues, A.prefs), courant: A.prefs.courant };
  prefsVues = structuredClone({ ...stocke, courant: A.prefs.courant });
  for (const k of Object.keys(A.prefs)) if (!Object.hasOwn(neuves, k)) delete A.prefs[k];
  for (const [k, v] of Object.entries(structuredClone(neuves))) {
    if (k === 'notifs' && estObjet(A.prefs.notifs)) {
      for (const n of Object.keys(A.prefs.notifs)) if (!Object.hasOwn(v, n)) delete A.prefs.notifs[n];
      Object.assign(A.prefs.notifs, v);
    } else {
      A.prefs[k] = v;
    }
  }
}

const ECRANS_REGLAGES = ['reglages', 'notifications'];

async function entendrePage(message) {
  if (message?.genre === 'verrou') return location.reload();
  if (message?.genre === 'retrait' && typeof message.id === 'string') return retireAilleurs(message.id);
  if (message?.genre !== 'prefs' || A.demo || !S.cleOuverte()) return undefined;
  prendrePrefs(fusionnerPrefs(await S.lire('kv', 'prefs').catch(() => null)));
  if (ECRANS_REGLAGES.includes(A.etatCourant?.ecran) && !A.feuilleOuverte) A.redessiner();
  return undefined;
}

// Navigation states, as the members below and `historiqueRefuse` hold them:
// - at rest (`ignorerPop` false, `apresPop` and `cible` null): a pop is the person's own back or
//   forward, and draws the popped screen at its depth;
// - rewinding (`cible` set): the shell went back `pile` entries at once to reach the bottom; the pop
//   that lands there draws `cible` at depth 0;
// - stepping back over a sheet (`ignorerPop` true): the shell consumed a sheet's own entry; that pop
//   draws nothing and runs `apresPop` (a navigation that waited for the sheet, or the next sheet's
//   own entry);
// - a sheet with its own entry (`feuilleOuverte.pousse`): closing it steps back over that entry;
// - history refused (`historiqueRefuse`): a history call threw; depth stays 0, screens are drawn
//   directly and the current entry only replaced.
let historiqueRefuse = false;

// The context every screen receives. Every member is declared here; screens call the operations
// and keep only their memos. Section by section below, the functions named here. Exported for
// the bench.
export const A = sceller({
  // ·· state
  version: VERSION, // the interface's version, shown by the settings
  espaces: [], // the linked spaces' records, first linked first (in the tour, the example spaces)
  demo: false, // true during the example tour
  prefs: structuredClone(PREFS_DEFAUT), // the preferences in force
  nb: {}, // space id → what the space has to handle (selector, side panel, overview)
  nbMsg: {}, // space id → its messages to handle (the Messages tab)
  etatCourant: null, // `ecran` and `p` of the screen shown
  feuilleOuverte: null, // the open sheet's record (its close function, its opener, `pousse`), or null
  selecteurOuvert: false, // whether the space selector is open
  // ·· navigation bookkeeping (the states above)
  pile: 0, // depth of the current entry: 0 for a home at the bottom of the stack
  cible: null, // `ecran` and `p` waiting for the rewind to the bottom
  ignorerPop: false, // the next pop is the shell's own step back over a sheet
  apresPop: null, // what that pop runs once it lands
  // ·· modules offered to the screens
  S, // the vault: reads, writes, the lock, kept reads
  N, // the host bridge (screens also import it)
  ErreurEspace, // the classified error of the site calls
  attendre, // a delay
  ecrans: registre.ECRANS, // the screen registry
  fusionnerPrefs, // stored preferences over the defaults, as start-up merges them
  // ·· memos the screens keep (the shell reads only `plans`)
  plans: {}, // space id → its plan of entries and panes (the side panel's parts)
  nbMsgDansNb: {}, // space id → the messages its count of things to handle holds
  lecturesMsg: {}, // space id → when its counters' read left, and the message actions taken since
  attentesMsg: {}, // space id → its handled or reopened messages still in the offline queue
  lireAttentes, // reads them again from the queue (the counts drawn follow)
  menus: {}, // space id → its menu parts
  ajouts: {}, // space id → its add forms
  messageOuvert: null, // the open message's space, record and detail, for its header tool
  // (the two functions stay undefined until their module offers them)
  majCompteursMessages: undefined, // adds deltas to the messages screen's filter counts
  notifsTour: undefined, // runs one notification pass at a given time
  // ·· context and start-up
  espace: () => A.espaces.find((e) => e.id === A.prefs.courant) || null, // the current space, or null
  horsLigne: () => navigator.onLine === false, // the browser reports no network
  sauverPrefs, // saves `prefs`; answers whether it was kept
  recharger, // the spaces read again from the vault (not in the tour)
  entrerDemo, // enters the example tour, without navigating
  quitterDemo, // leaves the tour for the home or the welcome screen
  suite, // start-up's second half, once the key is open
  deverrouiller, // unlocks, then finishes start-up
  plus, // the "+": the views or the add sheet, as `plusVues` says
  ouvrirAjout: (type, valeurs, espace) => registre.ouvrirAjout?.(A, type, valeurs, espace), // the add sheet, or one form of it (of space id `espace`)
  ouvrirAssistant: (mode) => definition('vues')?.ouvrirAssistant?.(A, mode), // the assistant or search sheet
  majFile, // the offline queue changed: the home redrawn for its banner
  ouvrirDepuisNotif, // a clicked notification opens its space, or its message
  // ·· navigation and drawing
  aller, // navigates to a screen (`remplacer` replaces the entry)
  peutRevenir: () => A.pile > 0, // whether back has an entry to go to
  retour, // one step back
  allerAccueil, // the current home (the overview or the space's), replacing the entry
  redessiner, // the current screen drawn again, history untouched
  changerParametres, // the screen shown takes new parameters, in its history entry too, without drawing
  erreurEcran, // the error page in the content
  // ·· frame
  pastille, // a space's colour dot
  choisirEspace, // makes a space (or the overview) current and shows its home
  ouvrirSelecteur, // opens the space selector under its button
  fermerSelecteur, // closes it
  majBadges, // the counts redrawn, not the screen
  // ·· overlays
  feuille, // opens a sheet
  fermerFeuille, // closes it (stepping back over its entry)
  fermerFeuillePuis, // closes it, then runs an action once its step back has landed
  toast, // a passing message, with an optional action
  bandeau, // the banner under the header, with an optional button (an empty text hides it)
  finChargement, // removes the loading overlay
  // ·· linking and the web space
  normaliser, // a typed address as a space's management address, or throws its sentence
  commencerAjout, // leaves for the site's linking page
  apresReliure, // what follows a linked space
  suiteApresVerrou, // what follows the lock proposal
  retirerEspace, // removes a space from the device
  ouvrir: ouvrirEspaceWeb, // opens the web space through a one-time link
  externe, // opens an outside address
});

// Trials and tests (a loopback address): the context takes no member beyond those declared, and
// writing another one is reported as an uncaught error even where the caller catches it.
function sceller(contexte) {
  if (!estLocal()) return contexte;
  return new Proxy(Object.seal(contexte), {
    set(cible, cle, valeur) {
      if (Object.hasOwn(cible, cle)) {
        cible[cle] = valeur;
        return true;
      }
      const err = new TypeError(`A.${String(cle)} n'est pas un membre déclaré du contexte.`);
      globalThis.reportError?.(err);
      throw err;
    },
  });
}

// The lock screen rewrites the address before start-up reaches a linking answer.
const FRAGMENT_RETOUR = /^#(relier=|refus$|ajouter=)/;
const RETOUR_INITIAL = FRAGMENT_RETOUR.test(location.hash) ? location.hash : '';
// One that arrived while the key was closed, handled once it opens.
let retourEnAttente = '';
const adresseAjout = (fragment) => decodeURIComponent(fragment.slice('#ajouter='.length));

const lance = { retour: false, liens: false, notifs: false, fin: false };
let verrouPresent = false;

function prendreEspaces(fiches) {
  A.espaces = [...fiches].sort((a, b) => (a.ajoute || 0) - (b.ajoute || 0));
}

// In memory only: saved by whoever changes it next.
function corrigerCourant() {
  A.prefs.courant = courantCorrige(A.prefs.courant, A.espaces.map((e) => e.id));
}

// The spaces and the preferences as the vault holds them.
async function relire() {
  await A.recharger();
  A.prefs = await chargerPrefs();
}

function ecranHistorique() {
  try {
    return history.state?.ecran;
  } catch {
    return null;
  }
}

// The screen state left in the current entry by a reload (a sheet's entry is not one).
function entreeLaissee() {
  let etat;
  try {
    etat = history.state;
  } catch {
    return null;
  }
  return estObjet(etat) && !etat.feuille && typeof etat.ecran === 'string' ? etat : null;
}

// That state, when it may be shown again.
function etatARestaurer() {
  const etat = entreeLaissee();
  const def = definition(etat?.ecran);
  return def && !def.plein ? etat : null;
}

// Shared by start-up and leaving the tour: corrected current space, then the
// layout choice, the restored screen or the home.
async function ouvrirFond({ restaurer = false } = {}) {
  corrigerCourant();
  if (!restaurer || !A.prefs.disposition) return accueilOuDisposition();
  let echec = null;
  if (!tablesChargees()) {
    // The restored screen waits for its table; a navigation made meanwhile wins over it.
    const avant = navigations;
    const cle = ecranHistorique();
    echec = await chargerAvecEssais(() => tableDe(cle)).then(() => null, (err) => err);
    if (navigations !== avant) return undefined;
  }
  const etat = etatARestaurer();
  if (etat) {
    A.pile = Number(etat.n) || 0;
    return A.aller(etat.ecran, estObjet(etat.p) ? etat.p : {}, { remplacer: true });
  }
  // its table did not arrive: said where the person was, never a silent home
  const laisse = echec && entreeLaissee();
  if (!laisse) return allerAccueil();
  A.pile = Number(laisse.n) || 0;
  A.etatCourant = { ecran: laisse.ecran, p: estObjet(laisse.p) ? laisse.p : {} };
  return A.erreurEcran(echec);
}

// No home is shown before a layout is chosen.
function accueilOuDisposition() {
  if (!A.prefs.disposition) return A.aller('disposition', { premier: true }, { remplacer: true });
  return allerAccueil();
}

// Every space counted at one moment from its freshest answers; a new day counts them again,
// since what was today's is then past.
let jourCompte = null;
function compterPuisBadges(options) {
  jourCompte = jourIso(new Date());
  lireAttentes();
  Promise.resolve()
    .then(() => registre.compterEspaces(A, options))
    .catch(() => null)
    .then(() => A.majBadges());
}

// Once the spaces were counted at start: the network back or gone, or a new day.
function recompter(options) {
  if (jourCompte !== null && S.cleOuverte()) compterPuisBadges(options);
}

function effacerFragment() {
  remplacerEntree(null);
}

// A linking answer or a space's code brought by a same-document navigation: its
// new entry keeps the screen shown, without the fragment, one step deeper.
async function surFragment() {
  const fragment = location.hash;
  if (!lance.retour || !FRAGMENT_RETOUR.test(fragment)) return undefined;
  if (A.etatCourant) {
    if (!historiqueRefuse) A.pile += 1;
    remplacerEntree({ ...A.etatCourant, n: A.pile });
  } else {
    effacerFragment();
  }
  if (verrouPresent && !S.cleOuverte()) {
    retourEnAttente = fragment;
    return undefined;
  }
  if (fragment.startsWith('#ajouter=')) return A.aller('relier', { adresse: adresseAjout(fragment) });
  const e = await traiterRetour(fragment);
  return e ? apresReliure(e) : undefined;
}

async function lancerNotifs() {
  // The notification passes arrive with their own module.
  const module = await import('./js/notifs.js').catch(() => null);
  module?.demarrerNotifs?.(A);
}

// The home's kept reads (of every space on the overview) are decrypted while the screens arrive,
// when the first screen is the home.
function prelireFond() {
  corrigerCourant();
  // the screens are not there yet: the screen a reload restores is known by its key alone
  const restaure = ecranHistorique();
  if (A.prefs.disposition == null || (restaure && restaure !== ecranAccueil(A.prefs.courant))) return;
  const e = A.espace();
  registre.prelireAccueil?.(A.prefs.courant === 'ensemble' ? A.espaces : e ? [e] : []);
}

// `lus`: the spaces and the preferences as start-up has just read them, used unless a
// linking answer is handled first.
async function suite(lus = null) {
  let fragment = location.hash;
  if (!lance.retour) {
    lance.retour = true;
    if (RETOUR_INITIAL) fragment = RETOUR_INITIAL;
  }
  if (retourEnAttente) [fragment, retourEnAttente] = [retourEnAttente, ''];
  if (!lance.liens) {
    lance.liens = true;
    ecouterLiensProfonds();
  }
  if (!A.demo && !lance.notifs) {
    lance.notifs = true;
    // Early: the first pass counts from start-up; its module is fetched beside the drawing, not in its path.
    lancerNotifs();
  }
  let relie = null;
  if (fragment.startsWith('#relier=') || fragment === '#refus') {
    effacerFragment();
    relie = await traiterRetour(fragment);
  } else if (fragment.startsWith('#ajouter=')) {
    effacerFragment();
    const adresse = adresseAjout(fragment);
    await relire();
    A.finChargement();
    return A.aller('relier', { adresse }, { remplacer: true });
  }
  if (lus && !fragment.startsWith('#relier=') && fragment !== '#refus' && !A.demo) {
    prendreEspaces(lus.espaces);
    A.prefs = prefsDe(lus.prefs);
  } else {
    await relire();
  }
  A.finChargement();
  if (relie) return A.apresReliure(relie);
  if (!A.espaces.length) return A.aller('bienvenue', {}, { remplacer: true });
  setTimeout(compterPuisBadges, 300);
  prelireFond();
  return ouvrirFond({ restaurer: true });
}

// Service worker and periodic refresh, once per page.
// Another page raised the database version: what is typed is kept, an open sheet's history
// step is taken back (the page starts again on the screen beneath it), then the page loads again.
const RETOUR_MAX_MS = 1000;

async function rechargerEnGardant() {
  await garderBrouillons();
  if (estObjet(history.state) && history.state.feuille) {
    await new Promise((fin) => {
      addEventListener('popstate', fin, { once: true });
      setTimeout(fin, RETOUR_MAX_MS);
      history.back();
    });
  }
  location.reload();
}

// The add sheet's form this tab held before the app's own reload opens again as it was.
async function reprendreAjout() {
  const a = (await brouillonsRepris()).ajout;
  if (a && !A.demo && A.espaces.some((e) => e.id === a.espace)) A.ouvrirAjout(a.type, a.valeurs, a.espace);
}

function finDemarrage() {
  if (lance.fin) return;
  lance.fin = true;
  reprendreAjout().catch(() => {});
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('sw.js').catch(() => null);
  }
  setInterval(() => {
    if (document.visibilityState === 'visible' && !A.feuilleOuverte && definitionCourante()?.actualiser) redessinerDeSoi();
    if (jourCompte !== jourIso(new Date())) recompter();
  }, 120000);
}

async function demarrerEssai(q) {
  const theme = q.get('theme');
  if (theme) document.documentElement.setAttribute('data-theme', theme);
  await A.entrerDemo(q.get('espace') ? 'demo:' + q.get('espace') : 'ensemble', q.get('disposition') || 'fil');
  if (q.has('plusvues')) A.prefs.plusVues = true;
  const demo = q.get('demo');
  if (demo === 'chargement') {
    const texte = $('[data-chargement-texte]');
    if (texte) texte.textContent = 'Ouverture de vos espaces…';
    return;
  }
  A.finChargement();
  // An unknown screen named in the address opens the home, never a blank page; as at start-up,
  // a navigation made while the tables arrive wins.
  const avant = navigations;
  await tablesPour(q.get('ecran') || demo);
  if (navigations !== avant) return;
  const ecran = definition(q.get('ecran')) ? q.get('ecran') : (definition(demo) ? demo : ecranAccueil(A.prefs.courant));
  const p = {};
  for (const [cle, valeur] of q) if (cle.startsWith('p.')) p[cle.slice(2)] = valeur;
  await A.aller(ecran, p, { remplacer: true });
  const feuille = q.get('feuille');
  if (feuille === 'ajout') A.ouvrirAjout();
  else if (feuille === 'assistant') A.ouvrirAssistant('question');
  else if (feuille === 'selecteur') {
    const bouton = $('[data-selecteur-bouton]');
    if (bouton) A.ouvrirSelecteur(bouton);
  }
}

// ── Versions : une seule par page ──

const ATTENTE_WORKER_MS = 3000;
const ATTENTE_PRISE_MS = 10000;
const RELANCE_MS = 60000;

// The worker's answer to one question (false when none comes).
function demanderWorker(worker, quoi) {
  if (!worker) return Promise.resolve(false);
  return new Promise((fin) => {
    const canal = new MessageChannel();
    const minuteur = setTimeout(() => fin(false), ATTENTE_WORKER_MS);
    canal.port1.onmessage = (ev) => {
      clearTimeout(minuteur);
      fin(ev.data === true);
    };
    worker.postMessage({ tilver: quoi }, [canal.port2]);
  });
}

// Whether this tab may load once more for `pourquoi`: never twice in a row.
function peutRelancer(pourquoi) {
  const cle = 'tilver-relance:' + pourquoi;
  try {
    if (Date.now() - Number(sessionStorage.getItem(cle)) < RELANCE_MS) return false;
    sessionStorage.setItem(cle, String(Date.now()));
    return true;
  } catch {
    return false;
  }
}

// Before this page uses anything: a newer version already installed takes over when no
// other page runs the old one, and the page loads once more; otherwise this page runs
// the old version whole, and the new one comes at a later start.
async function versionSuivante() {
  const sw = globalThis.navigator?.serviceWorker;
  if (!sw?.controller) return false;
  const ancien = sw.controller;
  ancien.postMessage({ tilver: 'ouverte' });
  const attente = (await sw.getRegistration().catch(() => null))?.waiting;
  if (attente && (await demanderWorker(attente, 'prendre'))) {
    await new Promise((fin) => {
      if (sw.controller !== ancien) return fin();
      sw.addEventListener('controllerchange', fin, { once: true });
      return setTimeout(fin, ATTENTE_PRISE_MS);
    });
    // Taken over: loaded again on the new one. Otherwise the old one still serves this page whole.
    if (sw.controller !== ancien && peutRelancer('version')) {
      location.reload();
      return true;
    }
  }
  return false;
}

// Said on the loading screen while the database waits for an older page to let go.
function montrerAttenteBase(attend) {
  const n = $('[data-chargement-texte]');
  if (!n) return;
  if (attend) remplir(n, el('span', { texte: S.VERSION_ANCIENNE }));
  else remplir(n, el('span', { classe: 'sr', texte: "Ouverture de l'app TILVER" }));
}

// The database is newer than this page: once more from the network, which has the
// newer version; if that still gave this one, it is because older pages keep it in
// charge: said, and the page loads again by itself once a newer worker takes over.
async function baseTropRecente() {
  const sw = globalThis.navigator?.serviceWorker;
  if (peutRelancer('base')) {
    await demanderWorker(sw?.controller, 'reseau');
    location.reload();
    return;
  }
  montrerAttenteBase(true);
  sw?.addEventListener('controllerchange', () => location.reload(), { once: true });
}

async function demarrer() {
  try {
    if (await versionSuivante()) return;
    S.quandBaseAttend(montrerAttenteBase);
    S.quandBaseCede(rechargerEnGardant);
    // The gestures arrive with their module, beside the first drawing rather than before it.
    import('./js/gestes.js').then((g) => g.installerGestes(A), () => null);
    S.ecouterPages(entendrePage);
    addEventListener('online', () => {
      A.bandeau('');
      redessinerDeSoi();
      recompter({ frais: true });
    });
    // what is on screen is kept before the screen is drawn again from the kept reads
    addEventListener('offline', () => import('./js/communs.js').then((c) => c.garderSansAttendre()).catch(() => null).then(() => { redessinerDeSoi(); recompter(); }));
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible' && S.cleOuverte() && definitionCourante()?.actualiser) redessinerDeSoi();
      if (document.visibilityState === 'visible' && jourCompte !== jourIso(new Date())) recompter();
    });
    // Without network the offline page is drawn from the app's table: nothing to save by waiting.
    if (navigator.onLine === false) await chargerTables().catch(() => null);
    const q = new URLSearchParams(location.search);
    if (estLocal() && q.has('demo')) return await demarrerEssai(q);
    // the lock, the key, the preferences and the spaces in one read of the database
    const lus = await S.lireDemarrage();
    if (lus.verrou) {
      verrouPresent = true;
      A.finChargement();
      return await A.aller('verrou', {}, { remplacer: true });
    }
    await S.ouvrirSansVerrou(lus);
    await suite(lus);
    finDemarrage();
  } catch (err) {
    if (err?.name === 'VersionError') return baseTropRecente();
    A.finChargement();
    A.erreurEcran(err);
  }
  return undefined;
}

// Whether the choice was kept; a full device says so.
async function sauverPrefs() {
  if (A.demo) return true;
  try {
    await ecrirePrefs();
    return true;
  } catch (err) {
    if (err?.name === 'QuotaExceededError') toast(err.message);
    return false;
  }
}

async function recharger() {
  if (A.demo) return;
  prendreEspaces(await S.tous('espaces'));
}

async function entrerDemo(courant, disposition) {
  const demo = await chargerDemo();
  const dispo = disposition || A.prefs.disposition || 'fil';
  A.demo = true;
  A.espaces = demo.espacesDemo();
  A.prefs = { ...structuredClone(PREFS_DEFAUT), courant: courant || 'ensemble', disposition: dispo };
  A.nb = {};
  A.nbMsg = {};
  A.nbMsgDansNb = {};
  A.lecturesMsg = {};
  A.attentesMsg = {};
  compterPuisBadges();
}

async function quitterDemo() {
  A.demo = false;
  A.nb = {};
  A.nbMsg = {};
  A.nbMsgDansNb = {};
  A.lecturesMsg = {};
  await relire();
  if (!A.espaces.length) return A.aller('bienvenue', {}, { remplacer: true });
  return ouvrirFond();
}

async function deverrouiller() {
  await S.deverrouiller();
  await suite();
  finDemarrage();
}

function plus(inverse) {
  if (A.prefs.plusVues !== !!inverse && A.ecrans.vues) return A.aller('vues');
  return A.ouvrirAjout();
}

// What the offline queue holds of the messages: a handled message waiting to be sent shows as
// handled, and the counts drawn follow it (the counters keep what the sites said).
async function lireAttentes() {
  if (A.demo || !S.cleOuverte()) return A.attentesMsg;
  const lignes = await import('./js/file.js').then((F) => F.lireFile()).catch(() => null);
  if (!lignes) return A.attentesMsg;
  const avant = JSON.stringify(A.attentesMsg);
  A.attentesMsg = attentesMessages(lignes);
  if (JSON.stringify(A.attentesMsg) !== avant) A.majBadges();
  return A.attentesMsg;
}

// Whether a message waiting in the queue before is no longer there.
const sortiesDeFile = (avant, apres) => Object.entries(avant || {}).some(([id, ms]) => Object.keys(ms).some((m) => !apres?.[id]?.[m]));

function majFile() {
  const ecran = A.etatCourant?.ecran;
  const avant = A.attentesMsg;
  const lues = lireAttentes();
  // a message that left the queue (sent or withdrawn) is read again in the list that marked it waiting
  if (ecran === 'messages') Promise.resolve(lues).then((apres) => { if (sortiesDeFile(avant, apres) && A.etatCourant?.ecran === 'messages' && !A.feuilleOuverte) A.redessiner(); }, () => {});
  // elsewhere the queue's banner follows in place
  if (ecran !== 'accueil' && ecran !== 'ensemble') return import('./js/file-vue.js').then((v) => v.majBandeaux?.(A), () => null);
  // the control that queued the write (a ticked box) keeps the focus, drawn again
  return redessinerDeSoi();
}

function ouvrirDepuisNotif(e, x) {
  A.prefs.courant = e.id;
  A.sauverPrefs();
  if (x?.message) return A.aller('message', { id: x.message });
  return allerAccueil();
}

// ── Navigation ──
import { mouvementReduit, estBureau } from './js/outils.js';

const definition = (cle) => (typeof cle === 'string' && Object.hasOwn(A.ecrans, cle) ? A.ecrans[cle] : null);
const definitionCourante = () => definition(A.etatCourant?.ecran);

// The space screens arrive first, beside start-up; the other tables load on first need,
// or after the first drawing. A registry without lazy tables counts as whole.
const tablesChargees = () => registre.tablesChargees?.() ?? true;
const espaceCharge = () => registre.espaceCharge?.() ?? true;
const chargerTables = () => Promise.resolve(registre.chargerTables?.());
// Rejects when the table of screen `cle` does not arrive.
async function tableDe(cle) {
  if (typeof cle !== 'string' || definition(cle)) return;
  if (!espaceCharge()) await registre.chargerEspace?.();
  if (!definition(cle) && !tablesChargees()) await chargerTables();
}
// A failed space table is asked for once more with the others.
const tablesPour = (cle) => tableDe(cle).catch(() => tableDe(cle)).catch(() => null);

const PREMIER_DESSIN_MAX_MS = 1500;
let premierDessin = false;
function premierDessinFait() {
  if (premierDessin) return;
  premierDessin = true;
  // The frame may show rows of screens that were not known yet.
  if (!tablesChargees()) setTimeout(() => chargerTables().then(() => A.majBadges(), () => null), 0);
}
const zoneContenu = () => $('[data-contenu]');
const adresseSansFragment = () => location.pathname + location.search;

let rendus = 0;

function appelHistorique(faire) {
  if (historiqueRefuse) return false;
  try {
    faire();
    return true;
  } catch {
    historiqueRefuse = true;
    A.pile = 0;
    A.cible = null;
    return false;
  }
}

// Once the stack is given up, the current entry still follows the drawn screen, so
// that a reload or a pop never brings back a screen other than the one shown.
function remplacerEntree(etat) {
  const remplacer = () => history.replaceState(etat, '', adresseSansFragment());
  if (!historiqueRefuse) return appelHistorique(remplacer);
  try {
    remplacer();
  } catch {
    // this history takes nothing at all
  }
  return false;
}

const ajouterEntree = (etat) => appelHistorique(() => history.pushState(etat, '', adresseSansFragment()));

// While a lock record exists and the key is closed, only the lock screen is drawn.
const verrouille = (ecran) => verrouPresent && ecran !== 'verrou' && !S.cleOuverte();

function montrerVerrou() {
  const etat = { ecran: 'verrou', p: {}, n: 0 };
  A.pile = 0;
  remplacerEntree(etat);
  return afficher(etat);
}

function profondeur(ecran, def, remplacer) {
  const n = A.pile;
  if (!A.etatCourant || remplacer) return { n, remplacer: true };
  if (ecran === 'accueil' || ecran === 'ensemble') return { n: 0, rembobiner: n > 0 };
  if (def.racine) return n === 0 ? { n: 1 } : { n, remplacer: true };
  return { n: n + 1 };
}

let navigations = 0;

function aller(ecran, p = {}, { remplacer = false } = {}) {
  const def = definition(ecran);
  const numero = ++navigations;
  // A screen of a table still on its way: unless another navigation came first.
  if (!def && !tablesChargees()) {
    return tablesPour(ecran).then(() => (numero === navigations && definition(ecran) ? aller(ecran, p, { remplacer }) : undefined));
  }
  if (!def) return undefined;
  if (verrouille(ecran)) return montrerVerrou();
  if (A.feuilleOuverte) return fermerFeuillePuis(() => aller(ecran, p, { remplacer }));
  if (A.selecteurOuvert) A.fermerSelecteur();
  const choix = historiqueRefuse ? { n: 0, remplacer: true } : profondeur(ecran, def, remplacer);
  if (choix.rembobiner) {
    A.cible = { ecran, p };
    if (appelHistorique(() => history.go(-A.pile))) return undefined;
  }
  const etat = { ecran, p, n: choix.n };
  if (choix.remplacer || choix.n === A.pile) remplacerEntree(etat);
  else if (!ajouterEntree(etat)) remplacerEntree({ ...etat, n: 0 });
  if (historiqueRefuse) etat.n = 0;
  A.pile = etat.n;
  return afficher(etat);
}

function surPop(evenement) {
  if (A.ignorerPop) {
    A.ignorerPop = false;
    const suiteAction = A.apresPop;
    A.apresPop = null;
    suiteAction?.();
    return;
  }
  if (A.feuilleOuverte) {
    A.fermerFeuille(true);
    return;
  }
  if (A.selecteurOuvert) A.fermerSelecteur();
  const etat = evenement.state;
  if (verrouille(etat?.ecran)) {
    montrerVerrou();
    return;
  }
  if (A.cible && (!etat || !etat.n)) {
    const cible = { ecran: A.cible.ecran, p: A.cible.p, n: 0 };
    A.cible = null;
    remplacerEntree(cible);
    A.pile = 0;
    afficher(cible);
    return;
  }
  if (!estObjet(etat) || etat.feuille) return;
  if (!definition(etat.ecran) && !tablesChargees()) {
    const rendu = rendus;
    tablesPour(etat.ecran).then(() => rendu === rendus && surPop(evenement));
    return;
  }
  if (!definition(etat.ecran)) return;
  A.pile = historiqueRefuse ? 0 : Number(etat.n) || 0;
  afficher(etat);
}

function retour() {
  if (A.feuilleOuverte) return A.fermerFeuille();
  if (A.pile > 0 && appelHistorique(() => history.back())) return undefined;
  const ecran = A.etatCourant?.ecran;
  const parent = definitionCourante()?.parent;
  if (parent && (A.espaces.length || parent === 'bienvenue')) return aller(parent, {}, { remplacer: true });
  if (ecran && ecran !== 'accueil' && ecran !== 'ensemble' && A.espaces.length) return allerAccueil();
  return undefined;
}

function allerAccueil() {
  return A.aller(ecranAccueil(A.prefs.courant), {}, { remplacer: true });
}

function dessinerCadre(def, etat) {
  const courant = A.espace();
  appliquerCouleurs(courant && def.espace !== false && !def.plein && A.prefs.courant !== 'ensemble' ? courant : null);
  dessinerEntete(def, etat);
  dessinerBarre(def, etat);
  dessinerNavBureau(def, etat);
  // a screen drawn again over a kept copy keeps its banner until its fresh reads decide
  if (!(etat.redessin && bandeauGarde)) A.bandeau('');
}

function classesContenu(def) {
  const sansBarre = def.plein || def.sansBarre;
  return ['contenu', sansBarre && 'sans-barre', def.large && 'large',
    !mouvementReduit() && !def.racine && !def.plein && 'ecran-entree', def.plein && 'plein-cadre']
    .filter(Boolean).join(' ');
}

function titreDocument(def, p) {
  const propre = def.titreDoc ? def.titreDoc(A, p) : def.titre;
  return propre ? propre + ' · TILVER' : 'TILVER';
}

async function afficher(etat) {
  if (!definition(etat.ecran)) await tablesPour(etat.ecran);
  const def = definition(etat.ecran);
  if (!def) return;
  const numero = ++rendus;
  const vivant = () => numero === rendus;
  const p = estObjet(etat.p) ? etat.p : {};
  A.etatCourant = { ecran: etat.ecran, p };
  document.body.classList.toggle('sans-barre', !!(def.plein || def.sansBarre));
  dessinerCadre(def, etat);
  const zone = zoneContenu();
  zone.className = classesContenu(def);
  // A redraw empties the content: a focus inside waits on the content itself, never on the page.
  if (zone.contains(document.activeElement) && document.activeElement !== zone) zone.focus({ preventScroll: true });
  remplir(zone);
  zone.removeAttribute('aria-busy');
  document.title = titreDocument(def, p);
  if (!etat.garderDefilement) scrollTo(0, 0);
  // A screen waiting on a silent site has drawn its kept answers long before its end.
  if (!premierDessin) setTimeout(premierDessinFait, PREMIER_DESSIN_MAX_MS);
  try {
    await def.rendu(A, p, zone, vivant);
  } catch (err) {
    if (vivant()) A.erreurEcran(err);
    return;
  } finally {
    premierDessinFait();
  }
  // Not over a control the screen chose, nor over a sheet or the selector opened meanwhile.
  const ailleurs = (zone.contains(document.activeElement) && document.activeElement !== zone) || A.feuilleOuverte || A.selecteurOuvert;
  if (vivant() && !etat.sansFocus && !ailleurs) zone.focus({ preventScroll: true });
}

// The messages screen, for one, keeps the message chosen beside its list.
function changerParametres(changes) {
  if (!A.etatCourant) return;
  A.etatCourant.p = { ...A.etatCourant.p, ...changes };
  try {
    history.replaceState({ ...(history.state || {}), p: { ...(history.state?.p || {}), ...changes } }, '');
  } catch {
    // the screen shown still has them
  }
}

function redessiner(garder = true) {
  if (!A.etatCourant) return undefined;
  return afficher({ ...A.etatCourant, n: A.pile, garderDefilement: garder, sansFocus: true, redessin: true });
}

// A redraw the app makes of itself (the network back or gone, the refresh, the tab shown again, a
// queued write) leaves the focus where the person put it: on the same control, or what took its place.
// After a person's action the screen places the focus itself.
function redessinerDeSoi() {
  return sansPerdreFocus(zoneContenu(), () => A.redessiner());
}

function erreurEcran(err) {
  console.warn('TILVER :', err);
  appliquerCouleurs(null);
  A.bandeau('');
  const dessiner = () => remplir(zoneContenu(), definition('erreur')?.construire?.(A, err)
    ?? el('div', { classe: 'plein' },
      el('p', { texte: "Quelque chose n'a pas fonctionné. Rechargez la page." }),
      err?.reessayer ? el('button', { type: 'button', classe: 'btn btn-principal', onclick: () => A.redessiner() }, ic('actualiser', 'ic-s'), 'Réessayer') : null));
  dessiner();
  // The error page lives in the app's table, which may still be on its way.
  if (!definition('erreur')) {
    const rendu = rendus;
    tablesPour('erreur').then(() => rendu === rendus && definition('erreur') && dessiner());
  }
}

addEventListener('popstate', surPop);
addEventListener('hashchange', () => {
  surFragment().catch((err) => console.warn('TILVER :', err));
});

// The skip link's own jump would add a "#contenu" entry under the shell's history.
document.querySelector('a.sauter')?.addEventListener('click', (ev) => {
  ev.preventDefault();
  zoneContenu()?.focus();
});

let dernierBureau = estBureau();
globalThis.matchMedia?.('(min-width: 1024px)').addEventListener('change', () => {
  if (estBureau() === dernierBureau) return;
  dernierBureau = estBureau();
  redessinerDeSoi();
});

// ── Cadre : en-tête, barre du bas, panneau latéral, sélecteur ──
import { couleursClient, couleurValide, rangCourant, totalEspace, totalEspaces, compteEntree, compteMessages, attentesMessages, majComptesDans, jourIso } from './js/outils.js';

const ONGLETS = [
  { cle: 'accueil', nom: 'Accueil', icone: 'accueil' },
  { cle: 'messages', nom: 'Messages', icone: 'messages' },
  null,
  { cle: 'agenda', nom: 'Agenda', icone: 'agenda' },
  { cle: 'menu', nom: 'Menu', icone: 'menu' },
];
const SELECTEUR_SORTIE_MS = 190;

const vueEnsemble = () => A.prefs.courant === 'ensemble';
const espaceCourant = () => (vueEnsemble() ? null : A.espace() || null);
const sommeMessages = () => A.espaces.reduce((t, x) => t + (compteMessages(A, x.id) || 0), 0);

// Only the bottom bar caps its count; its accessible name keeps the real one.
function badge(n, classe = 'badge', plafond = false) {
  const nombre = Number(n) || 0;
  if (nombre <= 0) return null;
  return el('span', { classe, 'aria-label': `${nombre} à traiter`, texte: plafond && nombre > 99 ? '99+' : nombre });
}

function appliquerCouleurs(e) {
  const racine = document.documentElement;
  if (!e) {
    racine.classList.remove('dans-espace');
    return;
  }
  const c = couleursClient(couleurValide(e.couleur));
  for (const [prefixe, theme] of [['--c-', c.clair], ['--cs-', c.sombre]]) {
    for (const role of ['accent', 'texte', 'contraste']) racine.style.setProperty(prefixe + role, theme[role]);
  }
  racine.classList.add('dans-espace');
}

function pastille(e, grande = true) {
  const classes = ['pastille', grande && 'pastille-grande', !e && 'pastille-tilve'].filter(Boolean).join(' ');
  const point = el('span', { classe: classes, 'aria-hidden': 'true' });
  if (e) point.style.setProperty('--pastille', couleurValide(e.couleur));
  return point;
}

const boutonEntete = (icone, label, action, classe = '') =>
  el('button', { type: 'button', classe: `entete-bouton ${classe}`.trim(), 'aria-label': label, onclick: action }, ic(icone));

function outilEntete(outil) {
  // The search and the assistant live in the views screen's module: no button without them.
  const assistant = typeof A.ecrans.vues?.ouvrirAssistant === 'function';
  if ((outil === 'recherche' || outil === 'assistant') && !assistant) return null;
  if (outil === 'recherche') return boutonEntete('recherche', 'Rechercher', () => A.ouvrirAssistant('recherche'));
  if (outil === 'assistant') return boutonEntete('assistant', 'Assistant : poser une question', () => A.ouvrirAssistant('question'), 'assistant');
  if (outil && typeof outil === 'object' && outil.icone) return boutonEntete(outil.icone, outil.label, outil.action);
  // no empty slot: the space's name gets the room
  return null;
}

function titreEntete(def, etat) {
  if (def.entete === 'espace' && A.espaces.length) {
    const e = espaceCourant();
    const bouton = el('button', {
      type: 'button', classe: 'entete-espace selecteur-mobile', 'aria-haspopup': 'dialog', 'aria-expanded': 'false',
      'data-selecteur-bouton': true, onclick: () => A.ouvrirSelecteur(bouton),
    }, pastille(e), el('span', { texte: e ? nomEspace(e) : "Vue d'ensemble" }), ic('bas'));
    return bouton;
  }
  const t = typeof def.titreEntete === 'function' ? def.titreEntete(A, etat.p || {})
    : def.titreEntete !== undefined ? def.titreEntete : def.titre;
  return t === undefined || t === null ? null : el('span', { texte: t });
}

function dessinerEntete(def, etat) {
  const n = $('[data-entete]');
  if (!n) return;
  n.hidden = !!def.plein;
  if (def.plein) return;
  const retour = A.peutRevenir() || def.parent
    ? boutonEntete('retour', 'Retour', () => A.retour()) : null;
  const outils = typeof def.outils === 'function' ? def.outils(A, etat.p || {}) : ['recherche', 'assistant'];
  remplir(n, retour, el('div', { classe: 'entete-titre' }, titreEntete(def, etat)), (outils || []).map(outilEntete));
  n.classList.toggle('defile', scrollY > 4);
}

function dessinerBarre(def, etat) {
  const n = $('[data-barre]');
  if (!n) return;
  n.hidden = !!(def.plein || def.sansBarre || !A.espaces.length);
  if (n.hidden) return;
  const allume = def.onglet || etat.ecran;
  const e = espaceCourant();
  const fond = n.querySelector('.barre-fond');
  const places = ONGLETS.map((o) => {
    if (!o) {
      const label = A.prefs.plusVues ? 'Voir autrement (appui long : ajouter)' : 'Ajouter (appui long : voir autrement)';
      return el('div', { classe: 'onglet-plus' },
        // "×" only where a tap closes the views, that is when they are the "+"'s choice.
        el('button', { type: 'button', classe: etat.ecran === 'vues' && A.prefs.plusVues ? 'plus ouvert' : 'plus', 'data-plus': true, 'aria-label': label }, ic('plus')));
    }
    const cible = o.cle === 'accueil' && vueEnsemble() ? 'ensemble' : o.cle;
    const compte = o.cle === 'messages' ? (vueEnsemble() ? sommeMessages() : e ? compteMessages(A, e.id) : 0) : 0;
    return el('button', {
      // the target shows in the element, so that a bar kept in place never holds an old one
      type: 'button', classe: 'onglet', 'data-cible': cible, 'aria-current': allume === o.cle ? 'page' : null, onclick: () => A.aller(cible),
    }, ic(o.icone), el('span', { texte: o.nom }), badge(compte, 'badge', true));
  });
  remplirSiChange(n, fond, places);
}

// The bar's top edge dips into a hollow 128 px wide and 28 px deep under the "+". Traced as
// its size changes, from what the layout found: measuring it while a screen is drawn would lay
// the page out once more before the screen is there.
function tracerBarre(svg, W, H) {
  const chemin = svg.querySelector('path');
  if (!chemin || !W) return;
  const cx = W / 2;
  const r = 38;
  const creux = r - 10;
  svg.setAttribute('viewBox', `0 0 ${W} ${H}`);
  chemin.setAttribute('d', `M0 0 L${cx - r - 26} 0 C${cx - r - 8} 0 ${cx - r - 4} ${creux} ${cx} ${creux} `
    + `C${cx + r + 4} ${creux} ${cx + r + 8} 0 ${cx + r + 26} 0 L${W} 0 L${W} ${H} L0 ${H} Z`);
}

// One row of the panel's parts: `cle` names it, `ecrans` the screens it stands for
// (a part of the plan: the screens its panes open), `partie` the plan entry it opens.
const rangNav = (cle, icone, nom, action, o = {}) => ({ cle, icone, nom, action, ecrans: o.ecrans ?? [cle], ...o });

const partieNav = (r, courant) => el('button', {
  type: 'button', classe: 'nav-partie', 'aria-current': r.cle === courant ? 'page' : null, onclick: r.action,
}, ic(r.icone), el('span', { texte: r.nom }), r.compte ? badge(r.compte, 'badge badge-doux') : null);

const titreNav = (texte, classe = 'nav-titre') => el('h2', { classe, texte });

function espacesNav(e) {
  const lignes = [];
  if (A.espaces.length >= 2) {
    lignes.push(el('button', {
      type: 'button', classe: 'nav-espace', 'aria-current': vueEnsemble() ? 'true' : null, onclick: () => A.choisirEspace('ensemble'),
    }, el('span', { classe: 'rond-ic fond-tilve' }, ic('ensemble')), el('span', { texte: "Vue d'ensemble" }), badge(totalEspaces(A), 'badge badge-tilve')));
  }
  for (const x of A.espaces) {
    const courant = e?.id === x.id;
    lignes.push(el('button', {
      type: 'button', classe: 'nav-espace', 'aria-current': courant ? 'true' : null, onclick: () => A.choisirEspace(x.id),
    }, pastille(x), el('span', { texte: nomEspace(x) }), badge(totalEspace(A, x.id), courant ? 'badge' : 'badge badge-doux')));
  }
  return lignes;
}

// The same rows on every screen of a space (the plan's parts once it is read), in groups.
function groupesNav(e) {
  if (!e) {
    if (A.espaces.length < 2) return [];
    return [{ titre: 'Tous les espaces', rangs: [
      rangNav('ensemble', 'accueil', 'Accueil', () => A.aller('ensemble')),
      rangNav('messages', 'messages', 'Messages', () => A.aller('messages'), { compte: sommeMessages() }),
      rangNav('agenda', 'agenda', 'Agenda', () => A.aller('agenda')),
      rangNav('menu', 'menu', 'Menu', () => A.aller('menu')),
    ] }];
  }
  const plan = [A.plans[e.id]].flat().filter((x) => x && x.cle && x.cle !== 'accueil');
  const groupes = [{ titre: nomEspace(e), rangs: [
    rangNav('accueil', 'accueil', 'Accueil', () => A.aller('accueil')),
    rangNav('messages', 'messages', 'Messages', () => A.aller('messages'), { compte: compteMessages(A, e.id) }),
    rangNav('agenda', 'agenda', 'Agenda', () => A.aller('agenda')),
  ] }];
  const ecranDe = (v) => registre.ecranDuVolet?.(v);
  const parties = plan.map((x) => rangNav(`partie:${x.cle}`, x.icone, x.nom, () => A.aller('partie', { cle: x.cle }), {
    partie: x.cle, compte: compteEntree(x, compteMessages(A, e.id), ecranDe), ecrans: [x.volets].flat().map(ecranDe).filter(Boolean),
  }));
  // the menu stays one row after the parts, so that every screen of the space has its row
  const menu = rangNav('menu', 'menu', 'Toutes les parties', () => A.aller('menu'));
  // The bar and its "+" are hidden on a computer: the views are reached from here.
  const vues = definition('vues') ? rangNav('vues', 'carte', 'Voir autrement', () => A.aller('vues')) : null;
  if (parties.length) groupes.push({ titre: 'Parties', classe: 'nav-titre nav-sous', rangs: [...parties, menu, vues] });
  else groupes[0].rangs.push(menu, vues);
  return groupes.map((g) => ({ ...g, rangs: g.rangs.filter(Boolean) }));
}

// A screen no row stands for, nor any of its parents (the layout choice, linking), keeps the
// row of the screen it was opened from.
let dernierRang = null;
let dernierPlanNav = null;

function dessinerNavBureau(def, etat) {
  const n = $('[data-nav-bureau]');
  if (!n) return;
  n.hidden = !!(def.plein || !A.espaces.length);
  if (n.hidden) return;
  const e = espaceCourant();
  // the parts of the plan on every screen of the space, not only after the home has read
  // them (the app's own screens show what is known, and read nothing of a space)
  if (e && def.espace !== false && !A.plans[e.id] && estBureau()) lirePlan(e);
  const groupes = groupesNav(e);
  const reglages = rangNav('reglages', 'reglages', "Réglages de l'app", () => A.aller('reglages'));
  const rangs = [...groupes.flatMap((g) => g.rangs), reglages];
  const trouve = rangCourant(rangs, etat, A.ecrans);
  const courant = trouve ?? (rangs.some((r) => r.cle === dernierRang?.cle && dernierRang.espace === e?.id) ? dernierRang.cle : null);
  dernierRang = courant ? { cle: courant, espace: e?.id } : null;
  const logo = el('picture', {},
    el('source', { srcset: 'img/logo-pastel.png', media: '(prefers-color-scheme: dark)' }),
    el('img', { src: 'img/logo-violet.png', width: 30, height: 30, alt: '' }));
  // the rows' actions hold the plan's entries, the space and the spaces' ids: kept in place only
  // while those are the same too
  const plan = JSON.stringify([groupes, e?.id, A.espaces.map((x) => x.id)]);
  const garder = plan === dernierPlanNav;
  dernierPlanNav = plan;
  (garder ? remplirSiChange : remplir)(n,
    el('div', { classe: 'marque' }, logo, el('strong', { translate: 'no', texte: 'TILVER' })),
    espacesNav(e),
    groupes.map((g) => [titreNav(g.titre, g.classe), g.rangs.map((r) => partieNav(r, courant))]),
    el('div', { classe: 'nav-bas' },
      // Always the add sheet here, whatever "+" does.
      e ? partieNav(rangNav('ajouter', 'plus', 'Ajouter', () => A.ouvrirAjout(), { ecrans: [] }), null) : null,
      partieNav(reglages, courant)));
}

// The plan is read once per space (memoised by the menu's load); the panel is drawn again with it.
const plansEnCours = new Set();
function lirePlan(e) {
  if (plansEnCours.has(e.id)) return;
  plansEnCours.add(e.id);
  Promise.resolve(registre.chargerPlan?.(A, e))
    .then(() => A.majBadges(), () => {})
    .finally(() => plansEnCours.delete(e.id));
}

// Every count drawn from the counters, the screen's included, after any change of them.
function majBadges() {
  if (A.selecteurOuvert) majSelecteur();
  majComptesDans(A, zoneContenu());
  const etat = A.etatCourant;
  const def = etat && A.ecrans[etat.ecran];
  if (!def) return;
  // a focus on a button of the bar or the panel stays on that button, drawn again
  const actif = document.activeElement;
  const retrouver = actif?.closest?.('[data-barre], [data-nav-bureau]') ? equivalent(actif) : null;
  dessinerBarre(def, etat);
  dessinerNavBureau(def, etat);
  if (retrouver && !actif.isConnected) retrouver()?.focus({ preventScroll: true });
}

// Counts that arrive while the selector is open: its rows again, the focus on the same one.
function majSelecteur() {
  const n = $('[data-selecteur]');
  const boutons = () => [...n.querySelectorAll('button')];
  const rang = boutons().indexOf(document.activeElement);
  remplir(n, lignesSelecteur());
  if (rang >= 0) boutons()[rang]?.focus({ preventScroll: true });
}

async function choisirEspace(id) {
  fermerSelecteur(false);
  A.prefs.courant = id;
  await A.sauverPrefs();
  return allerAccueil();
}

function hote(adresse) {
  try {
    return new URL(adresse).host;
  } catch {
    return '';
  }
}

function ligneSelecteur({ debut, titre, sous, fin, courant, action, classeTitre = 'ligne-titre' }) {
  return el('button', { type: 'button', classe: 'ligne', 'aria-current': courant ? 'true' : null, onclick: action },
    debut,
    el('span', { classe: 'ligne-corps' }, el('span', { classe: classeTitre, texte: titre }), sous ? el('span', { classe: 'ligne-sous', texte: sous }) : null),
    fin);
}

function lignesSelecteur() {
  const e = espaceCourant();
  const lignes = [];
  if (A.espaces.length >= 2) {
    lignes.push(ligneSelecteur({
      debut: el('span', { classe: 'rond-ic fond-tilve' }, ic('ensemble')), titre: "Vue d'ensemble",
      sous: `Vos ${A.espaces.length} espaces, sans mélange`, fin: badge(totalEspaces(A), 'badge badge-tilve'),
      courant: vueEnsemble(), action: () => A.choisirEspace('ensemble'),
    }), el('div', { classe: 'sep' }));
  }
  for (const x of A.espaces) {
    const courant = e?.id === x.id;
    lignes.push(ligneSelecteur({
      debut: pastille(x), titre: nomEspace(x), sous: x.sous || hote(x.admin || x.site),
      fin: [badge(totalEspace(A, x.id), 'badge badge-doux'), courant ? ic('coche') : null],
      courant, action: () => A.choisirEspace(x.id),
    }));
  }
  lignes.push(el('div', { classe: 'sep' }), ligneSelecteur({
    debut: el('span', { classe: 'rond-ic neutre' }, ic('plus')), classeTitre: 'ligne-titre etiquette-lien',
    titre: A.demo ? 'Relier mon vrai espace' : 'Relier un espace',
    action: () => { fermerSelecteur(false); A.aller('relier'); },
  }));
  return lignes;
}

let selecteurNumero = 0;

function ouvrirSelecteur(bouton) {
  if (A.selecteurOuvert) {
    fermerSelecteur(false);
    return;
  }
  const n = $('[data-selecteur]');
  const voile = $('[data-voile]');
  remplir(n, lignesSelecteur());
  const numero = ++selecteurNumero;
  n.hidden = false;
  voile.hidden = false;
  voile.classList.add('menu');
  bouton?.setAttribute('aria-expanded', 'true');
  A.selecteurOuvert = true;
  requestAnimationFrame(() => {
    if (numero !== selecteurNumero || !A.selecteurOuvert) return;
    n.classList.add('visible');
    voile.classList.add('visible');
    n.focus({ preventScroll: true });
  });
}

// The focus goes back to the space button only when the person closed the
// selector (Escape, the veil); a navigation or a sheet places it elsewhere.
let fermeParLaPersonne = false;
document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape' && A.selecteurOuvert) fermeParLaPersonne = true; }, true);
document.addEventListener('click', (ev) => {
  if (A.selecteurOuvert && ev.target instanceof Element && ev.target.closest('[data-voile]')) fermeParLaPersonne = true;
}, true);

function fermerSelecteur(rendreFocus = fermeParLaPersonne) {
  fermeParLaPersonne = false;
  if (!A.selecteurOuvert) return;
  const n = $('[data-selecteur]');
  const voile = $('[data-voile]');
  const numero = ++selecteurNumero;
  A.selecteurOuvert = false;
  n.classList.remove('visible');
  voile.classList.remove('visible');
  for (const b of document.querySelectorAll('[data-selecteur-bouton]')) b.setAttribute('aria-expanded', 'false');
  setTimeout(() => {
    if (numero !== selecteurNumero) return;
    n.hidden = true;
    if (!A.feuilleOuverte) {
      voile.hidden = true;
      voile.classList.remove('menu');
    }
    if (rendreFocus) $('[data-entete] [data-selecteur-bouton]')?.focus({ preventScroll: true });
  }, SELECTEUR_SORTIE_MS);
}

addEventListener('scroll', () => $('[data-entete]')?.classList.toggle('defile', scrollY > 4), { passive: true });
const fondBarre = $('[data-barre] .barre-fond');
if (fondBarre && typeof ResizeObserver === 'function') {
  new ResizeObserver(([x]) => tracerBarre(fondBarre, x.contentRect.width, x.contentRect.height || 90)).observe(fondBarre);
}

// ── Feuilles, toasts, bandeau et chargement ──
import { el, ic, remplir, remplirSiChange, placerFocus, equivalent, sansPerdreFocus } from './js/outils.js';

const FOCUSABLES = 'button, a[href], input, textarea, select, [tabindex="0"]';
const FEUILLE_SORTIE_MS = 200;
const TOAST_AVEC_ACTION_MS = 6000;
const TOAST_MS = 4200;
const TOAST_SORTIE_MS = 230;
const CHARGEMENT_SORTIE_MS = 260;

const apresDeuxImages = (faire) => requestAnimationFrame(() => requestAnimationFrame(faire));
const elFeuille = () => document.querySelector('[data-feuille]');
const elVoile = () => document.querySelector('[data-voile]');

function lancerFermeture(fiche) {
  if (typeof fiche?.fermeture !== 'function') return;
  try {
    fiche.fermeture();
  } catch (e) {
    console.warn(e);
  }
}

function pousserEntreeFeuille() {
  try {
    history.pushState({ ...(history.state || {}), feuille: 1 }, '');
    return true;
  } catch {
    return false;
  }
}

// While a closed sheet's step back is still on its way, an entry pushed now would be the one it
// takes away: the new sheet pushes its own once that step has landed, if it is still open then.
function entreeFeuille(fiche, reprise) {
  if (reprise) return true;
  if (!A.ignorerPop) return pousserEntreeFeuille();
  const suite = A.apresPop;
  A.apresPop = () => {
    if (A.feuilleOuverte === fiche) fiche.pousse = pousserEntreeFeuille();
    suite?.();
  };
  return false;
}

function feuille({ titre, sous, contenu, label, fermeture } = {}) {
  const n = elFeuille();
  const voile = elVoile();
  const ancienne = A.feuilleOuverte;
  // A replaced sheet leaves without animation and hands its history entry over.
  if (ancienne) {
    A.feuilleOuverte = null;
    lancerFermeture(ancienne);
  }
  if (A.selecteurOuvert) A.fermerSelecteur();
  const zone = el('div', { classe: 'feuille-contenu' });
  remplir(n,
    el('div', { classe: 'poignee-zone', 'data-poignee': true, 'aria-hidden': 'true' }, el('div', { classe: 'poignee' })),
    el('button', { type: 'button', classe: 'fermer', 'aria-label': 'Fermer', onclick: () => fermerFeuille() }, ic('fermer')),
    titre ? el('h2', { id: 'feuille-titre', texte: titre }) : null,
    sous ? el('p', { classe: 'petit doux', texte: sous }) : null,
    zone);
  n.setAttribute('aria-label', label || titre || 'Feuille');
  if (titre) n.setAttribute('aria-labelledby', 'feuille-titre');
  else n.removeAttribute('aria-labelledby');
  n.style.removeProperty('transform');
  // a sheet replacing another gives the focus back to the first one's opener
  const fiche = { fermeture, retourFocus: ancienne?.retourFocus || document.activeElement, pousse: false };
  A.feuilleOuverte = fiche;
  n.hidden = false;
  voile.hidden = false;
  voile.classList.remove('menu');
  document.documentElement.style.overflow = 'hidden';
  n.classList.remove('sort');
  fiche.pousse = entreeFeuille(fiche, !!ancienne?.pousse);
  apresDeuxImages(() => {
    if (A.feuilleOuverte !== fiche) return;
    n.classList.add('visible');
    voile.classList.add('visible');
    // a focus already inside (the person's, or the content's own) stays where it is
    if (!n.contains(document.activeElement)) (n.querySelector('[autofocus]') || n).focus({ preventScroll: true });
  });
  // Once this sheet is replaced or closed, its own close function does nothing.
  if (typeof contenu === 'function') contenu(zone, () => { if (A.feuilleOuverte === fiche) fermerFeuille(); });
  return zone;
}

// Whatever follows a sheet waits for its own entry to be consumed: it runs once that step back has
// landed, or at once when the sheet had no entry or the browser refused the step.
function fermerFeuillePuis(faire) {
  const fiche = A.feuilleOuverte;
  if (fiche?.pousse) {
    A.apresPop = faire;
    fermerFeuille();
    if (A.ignorerPop) return undefined;
    A.apresPop = null;
  } else if (fiche) {
    fermerFeuille(true);
  }
  return faire();
}

function fermerFeuille(depuisHistorique = false) {
  const fiche = A.feuilleOuverte;
  if (!fiche) return;
  const n = elFeuille();
  const voile = elVoile();
  A.feuilleOuverte = null;
  n.classList.add('sort');
  n.classList.remove('visible');
  n.style.removeProperty('transform');
  document.documentElement.style.removeProperty('overflow');
  if (!A.selecteurOuvert) voile.classList.remove('visible');
  setTimeout(() => {
    if (A.feuilleOuverte) return;
    n.hidden = true;
    n.replaceChildren();
    if (!A.selecteurOuvert) voile.hidden = true;
  }, FEUILLE_SORTIE_MS);
  if (fiche.pousse && !depuisHistorique) {
    A.ignorerPop = true;
    try {
      history.back();
    } catch {
      A.ignorerPop = false;
    }
  }
  lancerFermeture(fiche);
  // back to the element that opened the sheet, or to the one a redraw puts in its place
  if (fiche.retourFocus instanceof Element && fiche.retourFocus !== document.body) {
    // gone for good (a banner with nothing left to say): the screen's title
    placerFocus(equivalent(fiche.retourFocus), { maintenant: true, defiler: false, repli: () => $('[data-contenu] h1') });
  }
}

const visibleEtActif = (x) => !x.disabled && x.getClientRects().length > 0;

// Tab cycles inside the open sheet or selector; from anywhere else it enters it.
function garderFocus(ev, conteneur) {
  const liste = [...conteneur.querySelectorAll(FOCUSABLES)].filter(visibleEtActif);
  if (!liste.length) return;
  const premier = liste[0];
  const dernier = liste[liste.length - 1];
  const i = liste.indexOf(document.activeElement);
  let cible = null;
  if (ev.shiftKey && (i <= 0)) cible = dernier;
  else if (!ev.shiftKey && (i === -1 || document.activeElement === dernier)) cible = premier;
  if (!cible) return;
  ev.preventDefault();
  cible.focus();
}

function surTouche(ev) {
  if (ev.key === 'Escape') {
    if (A.selecteurOuvert) A.fermerSelecteur();
    else if (A.feuilleOuverte) fermerFeuille();
  } else if (ev.key === 'Tab' && (A.selecteurOuvert || A.feuilleOuverte)) {
    garderFocus(ev, A.selecteurOuvert ? document.querySelector('[data-selecteur]') : elFeuille());
  }
}

function surVoile() {
  if (A.selecteurOuvert) A.fermerSelecteur();
  else fermerFeuille();
}

// Leading emoji of a site's sentence, whole sequences included: ZWJ, skin tones,
// flags, keycaps and tag sequences, with the white space around them.
const EMOJI_DEBUT = /^(?:[#*0-9]\uFE0F?\u20E3|[\p{Extended_Pictographic}\p{Emoji_Modifier}\p{Regional_Indicator}\u{E0020}-\u{E007F}]|\u200D|\uFE0E|\uFE0F|\u20E3|\s)+/u;
const sansEmojiDebut = (texte) => String(texte ?? '').replace(EMOJI_DEBUT, '');

let toastNumero = 0;
let toastMinuteur = 0;

function cacherToast() {
  const n = document.querySelector('[data-toast]');
  const numero = toastNumero;
  clearTimeout(toastMinuteur);
  n.classList.remove('visible');
  setTimeout(() => { if (numero === toastNumero) n.hidden = true; }, TOAST_SORTIE_MS);
}

function toast(texte, action) {
  const n = document.querySelector('[data-toast]');
  const numero = ++toastNumero;
  const bouton = action && el('button', {
    type: 'button',
    texte: action.label,
    onclick: () => {
      const depuis = toastDepuis;
      cacherToast();
      action.faire?.();
      if (depuis?.isConnected) depuis.focus();
    },
  });
  remplir(n, el('span', { texte: sansEmojiDebut(texte) }), bouton);
  n.hidden = false;
  requestAnimationFrame(() => { if (numero === toastNumero) n.classList.add('visible'); });
  toastDuree = action ? TOAST_AVEC_ACTION_MS : TOAST_MS;
  toastVu = false;
  toastDepuis = null;
  relancerToast();
}

// The toast waits while it has the focus or the pointer. Its action is one Tab away from where
// the person is; leaving it (Tab, Shift+Tab, Escape) goes back there.
let toastDuree = TOAST_MS;
let toastVu = false;
let toastDepuis = null;
const elToast = () => document.querySelector('[data-toast]');
const toastTenu = (n) => n.matches(':hover') || n.contains(document.activeElement);

function relancerToast() {
  clearTimeout(toastMinuteur);
  toastMinuteur = setTimeout(() => { if (!toastTenu(elToast())) cacherToast(); }, toastDuree);
}

function surToucheToast(ev) {
  const n = elToast();
  const bouton = n && !n.hidden && !A.feuilleOuverte ? n.querySelector('button') : null;
  if (!bouton || (ev.key !== 'Tab' && ev.key !== 'Escape') || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  if (n.contains(document.activeElement)) {
    if (!toastDepuis?.isConnected) return;
    ev.preventDefault();
    toastDepuis.focus();
    toastDepuis = null;
    return;
  }
  if (ev.key !== 'Tab' || ev.shiftKey || toastVu) return;
  ev.preventDefault();
  toastVu = true;
  toastDepuis = document.activeElement;
  bouton.focus();
}

for (const type of ['pointerenter', 'focusin']) elToast()?.addEventListener(type, () => clearTimeout(toastMinuteur));
for (const type of ['pointerleave', 'focusout']) elToast()?.addEventListener(type, () => { if (!elToast().hidden) relancerToast(); });
document.addEventListener('keydown', surToucheToast);

// `action`: its icon (`icone`), a button beside the sentence (`label`, `faire`), and whether
// it stands over a kept copy (`garde`).
let bandeauGarde = false;
function bandeau(texte, action = null) {
  const n = document.querySelector('[data-bandeau]');
  bandeauGarde = Boolean(texte) && action?.garde === true;
  if (!texte) {
    n.hidden = true;
    n.replaceChildren();
    return;
  }
  remplir(n, ic(action?.icone || 'horsligne', 'ic-s'), el('span', { texte: String(texte) }),
    action?.label ? el('button', { type: 'button', classe: 'btn-ligne', onclick: () => action.faire() }, action.label) : null);
  n.hidden = false;
}

function finChargement() {
  const n = document.querySelector('[data-chargement]');
  if (!n || n.classList.contains('sort')) return;
  n.classList.add('sort');
  setTimeout(() => n.remove(), CHARGEMENT_SORTIE_MS);
}

document.addEventListener('keydown', surTouche);
elVoile()?.addEventListener('click', surVoile);

// ── Reliure et espace web ──
import { api } from './js/api.js';

const RELIER_DUREE = 900000;
const CLE_DEMANDE = 'tilve-relier';
const PREFIXE_DEMANDE = 'relier:';
const HOTES_BOUCLE = ['127.0.0.1', 'localhost'];
const SCHEMAS_EXTERNES = ['https:', 'http:', 'mailto:', 'tel:'];

const ADRESSE_VIDE = "Indiquez l'adresse de votre espace de gestion.";
const ADRESSE_ILLISIBLE = "Cette adresse n'est pas lisible. Exemple : votre-site.fr/gestion";
const ADRESSE_HTTPS = "L'adresse doit commencer par https://";
const ADRESSE_SANS_BARRES = (schema) => `Cette adresse n'est pas lisible : écrivez ${schema}:// puis le nom du site. Exemple : https://votre-site.fr/gestion`;
const DEMANDE_EXPIREE = 'Demande expirée ou inconnue : recommencez.';
const REPONSE_ILLISIBLE = 'Réponse du site illisible : recommencez.';
const AUTRE_SITE = "Le site qui a répondu n'est pas celui demandé.";
const NAVIGATEUR_FERME = "Le navigateur ne s'est pas ouvert.";
const LIEN_INUTILISABLE = "Le lien reçu du site n'est pas utilisable : rien ne s'ouvre.";
const TEXTE_SAFARI = "Sur iPhone, Safari et l'app TILVER de l'écran d'accueil gardent chacun leurs espaces. "
  + "Si tu utilises l'app de l'écran d'accueil, ouvre-la et relie l'espace depuis elle "
  + '(Menu, « Relier un autre espace »).';

const sansBarreFinale = (chemin) => chemin.replace(/\/+$/, '');
const texteNonVide = (v) => (typeof v === 'string' && v.trim() ? v : '');
// A token travels in a header: visible ASCII only, or every call would fail as "no network".
const jetonTransmissible = (v) => typeof v === 'string' && /^[\x21-\x7e]+$/.test(v);

function lireAdresse(texte, base) {
  try {
    return new URL(texte, base);
  } catch {
    return null;
  }
}

// A scheme written before the address: letters and a colon not followed by a port
// ("localhost:8080" is a host). Put after "https://", it would read as another host.
const SCHEMA_ECRIT = /^([a-z][a-z0-9+-]*):(?!\d+(?:[/?#]|$)|$)/i;

// The address is read as written: the URL parser would supply what is missing after a scheme
// ("http:/127.0.0.1" as "http://127.0.0.1") or take what follows it for a host ("https:///x" as
// "https://x"), and drops tabs and line breaks anywhere.
function adresseEcrite(brut) {
  const web = /^(https?):/i.exec(brut)?.[1];
  if (web && !/^https?:\/\//i.test(brut)) throw new Error(ADRESSE_SANS_BARRES(web.toLowerCase()));
  // without a scheme, a leading "//" already announces the host
  const complet = web ? brut : 'https://' + brut.replace(/^\/\//, '');
  if (!/^https?:\/\/[^/\\?#]/i.test(complet) || /[\t\n\r]/.test(complet)) throw new Error(ADRESSE_ILLISIBLE);
  return complet;
}

function normaliser(texte) {
  const brut = String(texte ?? '').trim();
  if (!brut) throw new Error(ADRESSE_VIDE);
  if (!/^https?$/i.test(SCHEMA_ECRIT.exec(brut)?.[1] ?? 'https')) throw new Error(ADRESSE_HTTPS);
  const u = lireAdresse(adresseEcrite(brut));
  // Some engines keep a space in the host as "%20": no site answers there. A scheme written
  // twice ("https://https://…") reads as the host "https".
  if (!u || !u.hostname || u.hostname.includes('%') || /^https?$/.test(u.hostname)) throw new Error(ADRESSE_ILLISIBLE);
  if (u.protocol !== 'https:' && !HOTES_BOUCLE.includes(u.hostname)) throw new Error(ADRESSE_HTTPS);
  return u.origin + sansBarreFinale(u.pathname);
}

// Same scheme, port and host, one leading "www." aside on either side.
function memeSite(a, b) {
  const x = lireAdresse(a);
  const y = lireAdresse(b);
  if (!x || !y) return false;
  const hote = (u) => u.hostname.replace(/^www\./, '');
  return x.protocol === y.protocol && x.port === y.port && hote(x) === hote(y);
}

// Tab storage survives leaving for the site; the database copy lets another tab,
// or the app opened again, find the request.
function garderDemande(demande) {
  try {
    sessionStorage.setItem(CLE_DEMANDE, JSON.stringify(demande));
  } catch { /* private browsing may refuse tab storage */ }
  return Promise.resolve()
    .then(() => S.ecrire('kv', demande, PREFIXE_DEMANDE + demande.etat))
    .catch(() => null);
}

function demandeDeLOnglet(etat) {
  try {
    const d = JSON.parse(sessionStorage.getItem(CLE_DEMANDE));
    return d && d.etat === etat ? d : null;
  } catch {
    return null;
  }
}

const demandeValide = (d, maintenant) => !!d && maintenant - Number(d.le) <= RELIER_DUREE;

// Drops this request's record and every record that is missing or expired.
async function nettoyerDemandes(etat) {
  const maintenant = Date.now();
  const cles = await S.cles('kv').catch(() => []);
  for (const cle of cles) {
    if (typeof cle !== 'string' || !cle.startsWith(PREFIXE_DEMANDE)) continue;
    const garder = cle !== PREFIXE_DEMANDE + etat && demandeValide(await S.lire('kv', cle).catch(() => null), maintenant);
    if (!garder) await S.effacer('kv', cle).catch(() => null);
  }
}

async function reprendreDemande(etat) {
  let demande = demandeDeLOnglet(etat);
  if (!demande && etat) demande = (await S.lire('kv', PREFIXE_DEMANDE + etat).catch(() => null)) || null;
  try {
    sessionStorage.removeItem(CLE_DEMANDE);
  } catch { /* nothing kept there */ }
  await nettoyerDemandes(etat);
  return demande;
}

function commencerAjout(adresse) {
  const admin = normaliser(adresse);
  const demande = { etat: S.b64(S.hasard(24)), admin, le: Date.now() };
  const emballe = N.estEmballe();
  const retourVers = emballe ? N.RETOUR_PROFOND : location.origin;
  const page = admin + '/app/relier?retour=' + encodeURIComponent(retourVers) + '&etat=' + demande.etat;
  // The database copy is written before the page leaves, so another tab can find it.
  return garderDemande(demande).then(async () => {
    if (!emballe) {
      location.assign(page);
      return;
    }
    const ouvert = await N.ouvrirExterne(page);
    toast(ouvert
      ? "Continuez dans votre navigateur : connectez-vous, acceptez, et l'app reprend toute seule."
      : NAVIGATEUR_FERME);
  });
}

function infosRetenues(brut) {
  if (!estObjet(brut) || brut.ok === false) return {};
  const infos = formeReponse('espace', brut);
  const r = {
    couleur: infos.couleur, icone: infos.icone, personne: infos.personne,
    rapides: Array.isArray(infos.rapides) ? infos.rapides : [],
  };
  if (texteNonVide(infos.nom)) r.nom = infos.nom;
  return r;
}

const DELAI_ESPACE = 5000;

async function completerEspace(id, infos) {
  const fiche = infos ? await S.lire('espaces', id) : null;
  if (!fiche) return;
  await S.ecrire('espaces', { ...fiche, ...infosRetenues(infos) });
  if (A.demo) return;
  await A.recharger();
  A.majBadges();
}

async function terminerAjout(reponse) {
  const etat = typeof reponse.etat === 'string' ? reponse.etat : '';
  const demande = await reprendreDemande(etat);
  if (!demande || demande.etat !== etat || !demandeValide(demande, Date.now())) {
    toast(DEMANDE_EXPIREE);
    return null;
  }
  const adresseSite = lireAdresse(String(reponse.site ?? ''));
  // A record without a token, or without a site, would be stored broken.
  if (!adresseSite || !jetonTransmissible(reponse.jeton)) {
    toast(REPONSE_ILLISIBLE);
    return null;
  }
  const id = adresseSite.origin;
  if (!memeSite(id, demande.admin)) {
    toast(AUTRE_SITE);
    return null;
  }
  const admin = id + sansBarreFinale(new URL(demande.admin).pathname);
  const ancienne = await S.lire('espaces', id);
  let fiche = {
    ...(ancienne || {}),
    id, site: id, admin,
    nom: texteNonVide(reponse.nom) || ancienne?.nom || '',
    jeton: await S.chiffrer(reponse.jeton),
    ajoute: ancienne?.ajoute ?? Date.now(),
  };
  S.jetons[id] = reponse.jeton;
  // A silent site never holds the linking up: its details follow when they come.
  const lecture = api(fiche, 'espace').catch(() => null);
  const infos = await Promise.race([lecture, attendre(DELAI_ESPACE).then(() => undefined)]);
  if (infos === undefined) lecture.then((tard) => completerEspace(id, tard)).catch(() => null);
  else if (infos) fiche = { ...fiche, ...infosRetenues(infos) };
  await S.ecrire('espaces', fiche);
  toast('Espace « ' + nomEspace(fiche) + ' » relié.');
  return fiche;
}

// A refusal or an unreadable answer ends the request this tab was waiting for.
async function abandonnerDemande() {
  let demande = null;
  try {
    demande = JSON.parse(sessionStorage.getItem(CLE_DEMANDE));
    sessionStorage.removeItem(CLE_DEMANDE);
  } catch { /* nothing kept there */ }
  if (typeof demande?.etat === 'string') await S.effacer('kv', PREFIXE_DEMANDE + demande.etat).catch(() => null);
}

async function traiterRetour(fragment) {
  const f = String(fragment ?? '');
  if (f === '#refus') {
    toast('Reliure annulée.');
    await abandonnerDemande();
    return null;
  }
  if (!f.startsWith('#relier=')) return null;
  let reponse;
  try {
    reponse = JSON.parse(decodeURIComponent(f.slice('#relier='.length)));
  } catch {
    reponse = null;
  }
  if (!reponse || typeof reponse !== 'object') {
    toast(REPONSE_ILLISIBLE);
    await abandonnerDemande();
    return null;
  }
  try {
    return await terminerAjout(reponse);
  } catch (err) {
    // a full device says so; anything else on the way means the answer could not be used
    toast(err?.name === 'QuotaExceededError' ? err.message : REPONSE_ILLISIBLE);
    return null;
  }
}

// Desktop host only: the linking page answers through "tilver://relier#…". Once per page (`lance.liens`).
function ecouterLiensProfonds() {
  if (!N.estEmballe()) return;
  N.surLienProfond((adresse) => {
    if (!adresse.toLowerCase().startsWith(N.RETOUR_PROFOND)) return;
    const i = adresse.indexOf('#');
    if (i < 0) return;
    traiterRetour(adresse.slice(i))
      .then((e) => (e ? apresReliure(e) : null))
      .catch((err) => console.warn('TILVER :', err));
  });
}

function avertirSafariUtile() {
  const nav = globalThis.navigator || {};
  const appareilApple = /iP(hone|ad|od)/.test(nav.userAgent || '')
    || (nav.platform === 'MacIntel' && nav.maxTouchPoints > 1);
  const installee = globalThis.matchMedia?.('(display-mode: standalone)').matches || nav.standalone === true;
  return appareilApple && !installee && !N.estEmballe() && !A.prefs.avertiSafari;
}

function avertirSafari() {
  feuille({
    titre: 'Relié dans Safari',
    contenu: (zone, fermer) => zone.append(
      el('p', { texte: TEXTE_SAFARI }),
      el('button', { type: 'button', classe: 'btn btn-principal', texte: 'Compris', onclick: fermer })),
  });
}

async function suiteReliure(e) {
  A.prefs.courant = e.id;
  await A.sauverPrefs();
  const proposerVerrou = !A.demo && !A.prefs.verrouPropose && S.verrouPossible()
    && !(await S.verrou().catch(() => null));
  if (proposerVerrou) return A.aller('proteger', {}, { remplacer: true });
  return accueilOuDisposition();
}

async function apresReliure(e) {
  try {
    globalThis.navigator?.storage?.persist?.()?.catch?.(() => null);
  } catch { /* persistence is a wish, not a need */ }
  // During the example tour the record is stored and shows once the tour is left.
  if (A.demo) return undefined;
  await A.recharger();
  if (avertirSafariUtile()) {
    A.prefs.avertiSafari = true;
    await A.sauverPrefs();
    setTimeout(avertirSafari, 900);
  }
  return suiteReliure(e);
}

async function suiteApresVerrou() {
  A.prefs.verrouPropose = true;
  await A.sauverPrefs();
  return accueilOuDisposition();
}

// A space gone from the device, out of this page's memory: token, shared answers, record, counts and memos.
function oublierEspace(id) {
  delete S.jetons[id];
  oublierLectures({ id });
  if (A.demo) return;
  A.espaces = A.espaces.filter((x) => x.id !== id);
  for (const memo of [A.nb, A.nbMsg, A.nbMsgDansNb, A.lecturesMsg, A.attentesMsg, A.plans, A.menus, A.ajouts]) delete memo[id];
  corrigerCourant();
}

// What the preferences hold that names a space: its notification settings, and its
// add-sheet tiles' use ("id:key"; "https://a.fr:8443:…" is another space's).
function oublierPrefsEspace(id) {
  if (estObjet(A.prefs.notifs?.espaces)) delete A.prefs.notifs.espaces[id];
  if (!estObjet(A.prefs.usage)) return;
  const sien = (k) => k.startsWith(id + ':') && !A.espaces.some((x) => x.id.length > id.length && k.startsWith(x.id + ':'));
  for (const k of Object.keys(A.prefs.usage)) if (sien(k)) delete A.prefs.usage[k];
}

async function retirerEspace(e) {
  await S.effacer('espaces', e.id);
  delete S.jetons[e.id];
  // The other pages let it go at once: no call with its token, no read kept for it.
  S.annoncer({ genre: 'retrait', id: e.id });
  await S.cacheVider(S.prefixeEspace(e.id));
  oublierEspace(e.id);
  oublierPrefsEspace(e.id);
  await A.sauverPrefs();
}

// Removed in another page: its screens give way here too, to the home or the
// overview, or the welcome when no space is left; other screens are drawn again.
function retireAilleurs(id) {
  const etaitCourant = A.prefs.courant === id;
  const present = A.espaces.some((x) => x.id === id);
  oublierEspace(id);
  if (A.demo || !present || !A.etatCourant || !S.cleOuverte()) return undefined;
  if (!A.espaces.length) return A.aller('bienvenue', {}, { remplacer: true });
  const def = definitionCourante();
  const sienne = def && !def.plein && def.espace !== false && !ECRANS_REGLAGES.includes(A.etatCourant.ecran);
  if (etaitCourant && sienne) return A.aller(ecranAccueil(A.prefs.courant));
  A.majBadges();
  return A.redessiner();
}

function externe(adresse) {
  const u = lireAdresse(String(adresse ?? ''));
  if (!u || !SCHEMAS_EXTERNES.includes(u.protocol)) return;
  if (N.estEmballe()) {
    N.ouvrirExterne(u.href);
    return;
  }
  window.open(u.href, '_blank', 'noopener,noreferrer');
}

// The body of `ouvrir`, or null when the address opens outside. The origin is
// tested first: another site's link never becomes a one-time link.
function corpsOuvrir(e, lienAbsolu, site) {
  const defaut = site ? { chemin: '/aujourdhui', site: true } : { chemin: '/aujourdhui' };
  if (!lienAbsolu) return defaut;
  const u = lireAdresse(String(lienAbsolu), e.site);
  const origine = lireAdresse(e.site)?.origin;
  if (!u) return defaut;
  if (u.origin !== origine) return null;
  const base = sansBarreFinale(lireAdresse(e.admin)?.pathname || '');
  if (u.pathname === base || u.pathname.startsWith(base + '/')) {
    const chemin = (u.pathname.slice(base.length) || '/') + u.search + u.hash;
    return site ? { chemin, site: true } : { chemin };
  }
  return { chemin: u.pathname + u.search, site: true };
}

// Only a secure address (or a loopback one) is opened from a site's answer.
function lienUtilisable(url) {
  const u = lireAdresse(String(url ?? ''));
  if (!u) return null;
  const ok = u.protocol === 'https:' || (u.protocol === 'http:' && HOTES_BOUCLE.includes(u.hostname));
  return ok ? u.href : null;
}

// The site's answer, or a sentence for the toast.
async function demanderLien(e, corps) {
  try {
    const r = await api(e, 'ouvrir', { corps });
    if (r?.ok === false) return { erreur: phraseSite(r, LIEN_INUTILISABLE) };
    const url = lienUtilisable(texte(r?.url));
    return url ? { url } : { erreur: LIEN_INUTILISABLE };
  } catch (err) {
    return { erreur: err?.message || LIEN_INUTILISABLE };
  }
}

async function ouvrirDansHote(e, corps) {
  const { url, erreur } = await demanderLien(e, corps);
  if (erreur) return toast(erreur);
  if (!(await N.ouvrirExterne(url))) toast(NAVIGATEUR_FERME);
  return undefined;
}

async function ouvrirDansNavigateur(e, corps) {
  // Opened now, within the person's gesture, so that pop-up blockers let it through.
  const fenetre = window.open('', '_blank');
  if (fenetre) fenetre.opener = null;
  const { url, erreur } = await demanderLien(e, corps);
  if (erreur) {
    fenetre?.close();
    return toast(erreur);
  }
  if (fenetre) fenetre.location.replace(url);
  else location.assign(url);
  return undefined;
}

function ouvrirEspaceWeb(e, lienAbsolu, { site = false } = {}) {
  if (!e) return undefined;
  if (e.demo) return toast("Dans l'exemple, l'espace web n'existe pas : rien ne s'ouvre.");
  const corps = corpsOuvrir(e, lienAbsolu, site);
  if (!corps) return externe(lireAdresse(String(lienAbsolu), e.site).href);
  return N.estEmballe() ? ouvrirDansHote(e, corps) : ouvrirDansNavigateur(e, corps);
}

// ── Lancement ──
window.__tilve = A;
demarrer();
