// The screen registry: the screen tables merged in a fixed order, the later table
// winning on an equal key. Every screen module arrives with import(): the home and
// the overview first, while start-up opens the vault (the first drawing waits for
// them alone), the others on first need or just after that drawing, then taking
// their place in the merge. The registry stands above the screen modules, which
// import downwards only: the space screens' table is kept here.
import { prelireCache } from './api.js';
import { LECTURES_ACCUEIL } from './jour.js';
import { estBureau, chargerAvecEssais } from './outils.js';

// No prototype, so that a key such as "constructor" is never taken for a screen.
export const ECRANS = Object.create(null);

let espaceChargee = false;
let charge = false;

export const tablesChargees = () => charge;
export const espaceCharge = () => espaceChargee;

// Single-flight; a failed load is forgotten, so that the next need tries again.
function unePrise(faire) {
  let pret = null;
  return () => (pret ||= faire().catch((err) => {
    pret = null;
    throw err;
  }));
}

const chargerMessages = unePrise(() => import('./ecrans-messages.js'));
const chargerAgenda = unePrise(() => import('./ecrans-agenda.js'));
const chargerVues = unePrise(() => import('./ecrans-vues.js'));
const chargerGestion = unePrise(() => import('./ecrans-gestion.js'));
const chargerCommuns = () => import('./communs.js');

// A screen a reload brings back has its own module fetched beside the table.
const MODULES_ECRANS = { messages: chargerMessages, message: chargerMessages, agenda: chargerAgenda, vues: chargerVues };

export function prechargerEcran(cle) {
  if (typeof cle === 'string' && Object.hasOwn(MODULES_ECRANS, cle)) MODULES_ECRANS[cle]().catch(() => null);
}

// ── Table des écrans de l'espace ──
const depuis = (charger, nom) => async (...args) => (await charger())[nom](...args);
// A screen whose module is still on its way waits for it: overtaken meanwhile, it draws nothing.
const dessinDe = (charger, nom) => async (A, p, zone, vivant) => {
  const module = await chargerAvecEssais(charger);
  return vivant() ? module[nom](A, p, zone, vivant) : undefined;
};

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

// Without a current space: the overview's own list (`nom`, a management screen) when there
// is an overview, else the overview.
const ouEnsemble = (nom, rendu) => async (A, p, zone, vivant) => {
  if (A.espace()) return rendu(A, p, zone, vivant);
  const gestion = A.espaces.length >= 2 && A.prefs.courant === 'ensemble' ? await chargerGestion().catch(() => null) : null;
  if (!vivant()) return undefined;
  if (typeof gestion?.[nom] === 'function') return gestion[nom](A, p, zone, vivant);
  return A.aller('ensemble', {}, { remplacer: true });
};

const MESSAGES = {
  rendu: ouEnsemble('messagesEnsemble', dessinDe(chargerMessages, 'rendreMessages')),
  titre: 'Messages', racine: true, onglet: 'messages', entete: 'espace', actualiser: true, large: true,
};

// The header's "Plus d'actions" may be pressed while the screen's module is still on its way: the
// message stands as being drawn from now on, and the drawing hands over to its own once it ends.
const messageAnnonce = (rendu) => (A, p, ...reste) => {
  let fini;
  const annonce = { pret: new Promise((r) => { fini = r; }) };
  A.messageOuvert = annonce;
  return Promise.resolve().then(() => rendu(A, p, ...reste)).finally(() => fini(null));
};

const MESSAGE = {
  rendu: sauf(ailleursMessage, messageAnnonce(dessinDe(chargerMessages, 'rendreMessage'))), titre: 'Message', titreEntete: 'Message', onglet: 'messages', parent: 'messages', sansBarre: true,
  outils: (A) => [{ icone: 'plus_menu', label: "Plus d'actions", action: () => depuis(chargerMessages, 'plusDActions')(A) }, 'assistant'],
};

const AGENDA = {
  rendu: ouEnsemble('agendaEnsemble', dessinDe(chargerAgenda, 'rendreAgenda')),
  titre: 'Agenda', racine: true, onglet: 'agenda', entete: 'espace', actualiser: true,
};

const VUES = {
  rendu: sauf(ailleursVues, dessinDe(chargerVues, 'rendreVues')), titre: 'Voir autrement', onglet: 'accueil', parent: 'accueil', entete: 'espace',
  ouvrirAssistant: depuis(chargerVues, 'ouvrirAssistant'),
};

// The home and the overview are drawn by the module loaded first; the other space screens
// arrive with their first drawing, so that the first two wait for none of them.
const ecransEspace = (espace) => ({ accueil: espace.ACCUEIL, ensemble: espace.ENSEMBLE, messages: MESSAGES, message: MESSAGE, agenda: AGENDA, vues: VUES });

// ── Chargement des tables ──
export const chargerEspace = unePrise(() => import('./ecrans-espace.js').then((espace) => {
  // first in the merge: a later table, loaded after it, wins on an equal key
  Object.assign(ECRANS, ecransEspace(espace));
  espaceChargee = true;
  return espace;
}));

export const chargerTables = unePrise(() => chargerEspace()
  .then(() => Promise.all([import('./ecrans-app.js'), import('./ecrans-plus.js'), chargerGestion(), import('./plan.js')]))
  .then(([app, plus, gestion, plan]) => {
    Object.assign(ECRANS, ...[app.ECRANS_APP, plus.ECRANS_PLUS, gestion.ECRANS_GESTION].filter(Boolean));
    routeNative = plan.natif;
    charge = true;
  }));

// The screen of this app a pane of the plan opens, once the management table is here; null
// for a pane of the web space.
let routeNative = null;
export function ecranDuVolet(v) {
  try {
    return routeNative?.(v)?.ecran || null;
  } catch {
    return null;
  }
}

// The plan of a space for the side panel: the memoised menu read.
export async function chargerPlan(A, e) {
  return (await chargerCommuns()).chargerMenu(A, e);
}

// Passed on to the shell: the background counts of every space.
export async function compterEspaces(A, options) {
  return (await chargerCommuns()).compterEspaces(A, options);
}

// The kept reads of the home of `espaces` (the current space, or every space of the
// overview), decrypted while the screens arrive; the home's load takes them.
export function prelireAccueil(espaces) {
  for (const e of espaces) for (const [action, params] of Object.values(LECTURES_ACCUEIL)) prelireCache(e, action, params);
}

// The add sheet, offered to the shell as A.ouvrirAjout.
export async function ouvrirAjout(...args) {
  return (await chargerGestion()).ouvrirAjout(...args);
}
