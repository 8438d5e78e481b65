// Offline queue: the few writes that may wait for the network, kept encrypted on
// the device and sent later in the order they were made. A reply is never queued.
import { lire, ecrire, effacer, chiffrer, dechiffrer, cleOuverte, hasard, b64 } from './securite.js';
import { api } from './api.js';

export const EN_FILE = ['rapide', 'creer', 'message-action', 'tache'];

const CLE = 'file:attente';
export const PHRASE_EN_FILE = 'Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.';
const REFUS = 'Le site a refusé.';
const ESPACE_PARTI = "Cet espace n'est plus relié à cet appareil.";

// Every change of the queue goes through this chain, so that two writes made at
// the same moment, or a change during a send, are never lost.
let chaine = Promise.resolve();
function enSerie(faire) {
  const suite = chaine.then(faire);
  chaine = suite.catch(() => {});
  return suite;
}

async function lireBrut() {
  if (!cleOuverte()) return { lignes: [], illisible: null };
  let stocke;
  try {
    stocke = await lire('kv', CLE);
  } catch {
    return { lignes: [], illisible: null };
  }
  if (!stocke) return { lignes: [], illisible: null };
  try {
    const lignes = JSON.parse(await dechiffrer(stocke));
    return Array.isArray(lignes) ? { lignes, illisible: null } : { lignes: [], illisible: stocke };
  } catch {
    return { lignes: [], illisible: stocke };
  }
}

export async function lireFile() {
  return (await lireBrut()).lignes;
}

// A stored queue this key cannot read is set aside, never overwritten.
async function ecrireFile(lignes, illisible = null) {
  if (illisible) await ecrire('kv', illisible, `file:illisible:${Date.now()}`);
  if (!lignes.length) return effacer('kv', CLE);
  return ecrire('kv', await chiffrer(JSON.stringify(lignes)), CLE);
}

function changer(modifier) {
  return enSerie(async () => {
    const { lignes, illisible } = await lireBrut();
    const nouvelles = modifier(lignes);
    await ecrireFile(nouvelles, illisible);
    return nouvelles;
  });
}

export async function mettreEnFile(e, action, corps, libelle) {
  const ligne = {
    id: b64(hasard(9)), espace: e.id, nom: e.nom || e.site, action, corps, libelle,
    le: Date.now(), etat: 'attente', raison: null,
  };
  return (await changer((lignes) => [...lignes, ligne])).length;
}

export async function appelOuFile(A, e, action, corps, libelle) {
  try {
    return await api(e, action, { corps });
  } catch (err) {
    const attendre = err?.genre === 'reseau' && !e.demo && EN_FILE.includes(action) && cleOuverte();
    if (!attendre) throw err;
  }
  await mettreEnFile(e, action, corps, libelle);
  A.majFile?.();
  return { ok: true, enFile: true, message: PHRASE_EN_FILE };
}

export function relancer(id) {
  return changer((lignes) => lignes.map((l) => (l.id === id ? { ...l, etat: 'attente', raison: null } : l)));
}

export function retirer(id) {
  return changer((lignes) => lignes.filter((l) => l.id !== id));
}

// What became of one line in a send: sent, refused with a reason, or left as it is.
async function envoyerLigne(A, ligne) {
  const e = (A.espaces || []).find((x) => x.id === ligne.espace);
  if (!e) return { refus: ESPACE_PARTI };
  try {
    const r = await api(e, ligne.action, { corps: ligne.corps });
    if (r?.ok === false) return { refus: (typeof r.message === 'string' && r.message) || r.erreur || REFUS };
    return { envoye: true };
  } catch (err) {
    if (err?.genre === 'reseau') return { coupe: true };
    return { refus: err?.message || REFUS };
  }
}

async function envoyer(A) {
  const lignes = await lireFile();
  const issues = new Map();
  for (const ligne of lignes) {
    if (ligne.etat === 'refus') continue;
    const issue = await envoyerLigne(A, ligne);
    if (issue.coupe) break;
    issues.set(ligne.id, issue);
  }
  // Applied to the queue as it is now: lines added, put back or withdrawn meanwhile keep their change.
  const restantes = await changer((actuelles) => actuelles.flatMap((l) => {
    const issue = issues.get(l.id);
    if (!issue || l.etat !== 'attente') return [l];
    if (issue.envoye) return [];
    return [{ ...l, etat: 'refus', raison: issue.refus }];
  }));
  const envoyes = [...issues.values()].filter((x) => x.envoye).length;
  return { envoyes, refus: restantes.filter((l) => l.etat === 'refus').length, reste: restantes.length };
}

let envoiEnCours = null;

export function envoyerFile(A) {
  if (!envoiEnCours) envoiEnCours = envoyer(A).finally(() => { envoiEnCours = null; });
  return envoiEnCours;
}
