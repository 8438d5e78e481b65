// What is being typed, kept across the reloads the app makes itself (another page raising the
// database version): encrypted with the device key in this tab's own storage, read back once
// by the next start of the tab, then dropped.
import { chiffrer, dechiffrer, cleOuverte } from './securite.js';

const CLE = 'tilver-brouillons';
const sources = new Map();

// `lire()` gives what is typed under `nom` now, as plain data (null: nothing); a later call under
// the same name replaces it. Returns the function that stops following it.
export function suivreBrouillon(nom, lire) {
  sources.set(nom, lire);
  return () => {
    if (sources.get(nom) === lire) sources.delete(nom);
  };
}

function brouillonsDuMoment() {
  const tout = {};
  for (const [nom, lire] of sources) {
    try {
      const v = lire();
      if (v !== null && v !== undefined) tout[nom] = v;
    } catch {
      // one screen's draft lost, the others kept
    }
  }
  return tout;
}

// Resolves once what is typed is kept for the next start of this tab; never rejects: the
// reload goes on without it.
export async function garderBrouillons() {
  const tout = brouillonsDuMoment();
  if (!Object.keys(tout).length || !cleOuverte()) return;
  try {
    sessionStorage.setItem(CLE, JSON.stringify(await chiffrer(JSON.stringify(tout))));
  } catch {
    // no tab storage, or a full one
  }
}

let repris = null;

async function lireRepris() {
  let stocke;
  try {
    stocke = sessionStorage.getItem(CLE);
    sessionStorage.removeItem(CLE);
  } catch {
    return {};
  }
  if (!stocke) return {};
  try {
    const tout = JSON.parse(await dechiffrer(JSON.parse(stocke)));
    return tout && typeof tout === 'object' ? tout : {};
  } catch {
    return {};
  }
}

// Resolves with what this tab kept before its reload (by name; {} when nothing), the same for
// every caller; asked once the device key is open. Never rejects.
export function brouillonsRepris() {
  if (!cleOuverte()) return Promise.resolve({});
  repris ||= lireRepris();
  return repris;
}

// What a reply box keeps once the text `envoye` (trimmed, as sent) has left, from what it holds
// now: what was typed after it while it was on its way, when the box still begins with it;
// everything, when the person changed it otherwise.
export function resteApresEnvoi(envoye, actuel) {
  const tout = String(actuel ?? '');
  const debut = tout.trimStart();
  if (!envoye || !debut.startsWith(envoye)) return tout;
  return debut.slice(envoye.length).trimStart();
}
