// The screen registry: the screen tables merged in a fixed order, the later table
// winning on an equal key. Every table arrives with import(): the space screens
// first, while start-up opens the vault (the first drawing waits for them alone),
// the other tables on first need or just after that drawing, then taking their
// place in the merge.
import { prelireCache } from './api.js';
import { LECTURES_ACCUEIL } from './jour.js';

// No prototype, so that a key such as "constructor" is never taken for a screen.
export const ECRANS = Object.create(null);

let pretEspace = null;
let pret = null;
let espaceChargee = false;
let charge = false;

export const tablesChargees = () => charge;
export const espaceCharge = () => espaceChargee;

const unePrise = (faire, oublier) => faire().catch((err) => {
  oublier();
  throw err;
});

// A screen a reload brings back has its own module fetched beside the table.
const MODULES_ECRANS = {
  messages: () => import('./ecrans-messages.js'),
  message: () => import('./ecrans-messages.js'),
  agenda: () => import('./ecrans-agenda.js'),
  vues: () => import('./ecrans-vues.js'),
};

export function prechargerEcran(cle) {
  if (typeof cle === 'string' && Object.hasOwn(MODULES_ECRANS, cle)) MODULES_ECRANS[cle]().catch(() => null);
}

// Single-flight; a failed load may be tried again.
export function chargerEspace() {
  pretEspace ||= unePrise(() => import('./ecrans-espace.js').then((espace) => {
    // first in the merge: a later table, loaded after it, wins on an equal key
    Object.assign(ECRANS, espace.ECRANS_ESPACE);
    espaceChargee = true;
    return espace;
  }), () => { pretEspace = null; });
  return pretEspace;
}

export function chargerTables() {
  pret ||= unePrise(() => chargerEspace()
    .then(() => Promise.all([import('./ecrans-app.js'), import('./ecrans-plus.js'), import('./ecrans-gestion.js')]))
    .then(([app, plus, gestion]) => {
      Object.assign(ECRANS, ...[app.ECRANS_APP, plus.ECRANS_PLUS, gestion.ECRANS_GESTION].filter(Boolean));
      if (typeof gestion.natif === 'function') routeNative = gestion.natif;
      charge = true;
    }), () => { pret = null; });
  return pret;
}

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
  return (await chargerEspace()).chargerMenu(A, e);
}

// Passed on to the shell: the background counts of every space.
export async function compterEspaces(A) {
  return (await chargerEspace()).compterEspaces(A);
}

// The kept reads of the home of `espaces` (the current space, or every space of the
// overview), decrypted while the screens arrive; the home's load takes them.
export function prelireAccueil(espaces) {
  for (const e of espaces) for (const [action, params] of Object.values(LECTURES_ACCUEIL)) prelireCache(e, action, params);
}

// The add sheet, offered to the shell as A.ouvrirAjout.
export async function ouvrirAjout(...args) {
  const { ouvrirAjout: ouvrir } = await import('./ecrans-gestion.js');
  return ouvrir(...args);
}
