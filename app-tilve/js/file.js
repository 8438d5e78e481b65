// Offline queue: the few writes that may wait for the network, kept encrypted on
// the device and sent later in the order they were made. A reply is never queued.
import { lire, ecrire, effacer, chiffrer, dechiffrer, cleOuverte, hasard, b64, sousVerrou, cacheVider } from './securite.js';
import { api, DELAI_FOND } from './api.js';
import { estObjet, texte, phraseSite } from './outils.js';

export const EN_FILE = ['rapide', 'creer', 'message-action', 'tache'];

const CLE = 'file:attente';
export const PHRASE_EN_FILE = 'Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.';
const REFUS = 'Le site a refusé.';
const ESPACE_PARTI = "Cet espace n'est plus relié à cet appareil.";

// Every page of the origin shares these locks: one for each read-modify-write of
// the queue, one for a whole send.
const VERROU_FILE = 'tilver-file';
const VERROU_ENVOI = 'tilver-envoi';

// Kept reads that a sent line makes stale (they stay while it waits).
const APRES_ENVOI = { rapide: ':', creer: ':' };

const estLigne = (l) => estObjet(l) && typeof l.id === 'string' && typeof l.action === 'string' && estObjet(l.corps);

// The stored queue, split into its sound lines and what must be set apart (a value
// this key cannot read, or lines that are not lines). A failed read throws: it
// never counts as an empty queue. Given the copy this page last read or wrote, it
// decrypts nothing while the stored envelope is still that one: every write draws
// a fresh random iv, so an iv met again means the very same queue.
async function lireStocke(copie) {
  if (!cleOuverte()) throw new Error("La clé de l'appareil n'est pas ouverte.");
  const stocke = await lire('kv', CLE);
  const marque = typeof stocke?.iv === 'string' ? stocke.iv : null;
  if (marque && marque === copie?.marque) return copie;
  return { ...await ouvrir(stocke), marque };
}

async function ouvrir(stocke) {
  if (!stocke) return { lignes: [], aPart: null };
  let liste;
  try {
    liste = JSON.parse(await dechiffrer(stocke));
  } catch {
    return { lignes: [], aPart: { illisible: stocke } };
  }
  if (!Array.isArray(liste)) return { lignes: [], aPart: { illisible: stocke } };
  const lignes = liste.filter(estLigne);
  const abimees = liste.filter((l) => !estLigne(l));
  return { lignes, aPart: abimees.length ? { abimees } : null };
}

export async function lireFile() {
  try {
    return (await lireStocke()).lignes;
  } catch {
    return [];
  }
}

async function mettreDeCote({ illisible, abimees }) {
  const cle = `file:ecart:${Date.now()}:${b64(hasard(6))}`;
  await ecrire('kv', illisible || await chiffrer(JSON.stringify(abimees)), cle);
}

// Answers the copy now stored, as `lireStocke` gives it.
async function ecrireFile(lignes, aPart) {
  if (aPart) await mettreDeCote(aPart);
  if (!lignes.length) {
    await effacer('kv', CLE);
    return { lignes, aPart: null, marque: null };
  }
  const enveloppe = await chiffrer(JSON.stringify(lignes));
  await ecrire('kv', enveloppe, CLE);
  return { lignes, aPart: null, marque: enveloppe.iv };
}

function changer(modifier, copie) {
  return sousVerrou(VERROU_FILE, async () => {
    const { lignes, aPart } = await lireStocke(copie);
    return ecrireFile(modifier(lignes), aPart);
  });
}

export async function mettreEnFile(e, action, corps, libelle) {
  const ligne = {
    id: b64(hasard(9)), espace: e.id, nom: e.nom || e.site, action, corps, libelle,
    le: Date.now(), etat: 'attente', raison: null,
  };
  return (await changer((lignes) => [...lignes, ligne])).lignes.length;
}

export async function appelOuFile(A, e, action, corps, libelle) {
  try {
    return await api(e, action, { corps, confirmer: true });
  } catch (err) {
    const attendre = err?.genre === 'reseau' && !e.demo && EN_FILE.includes(action) && cleOuverte();
    if (!attendre) throw err;
  }
  await mettreEnFile(e, action, corps, libelle);
  A.majFile?.();
  return { ok: true, enFile: true, message: PHRASE_EN_FILE };
}

export async function relancer(id) {
  return (await changer((lignes) => lignes.map((l) => (l.id === id ? { ...l, etat: 'attente', raison: null } : l)))).lignes;
}

export async function retirer(id) {
  return (await changer((lignes) => lignes.filter((l) => l.id !== id))).lignes;
}

// What became of one line: sent, refused with a reason, or cut (no answer).
async function envoyerLigne(A, ligne) {
  const e = (A.espaces || []).find((x) => x.id === ligne.espace);
  if (!e) return { refus: ESPACE_PARTI };
  try {
    const r = await api(e, ligne.action, { corps: ligne.corps, confirmer: true, delai: DELAI_FOND });
    if (r.ok === false) return { refus: phraseSite(r, REFUS) };
    const prefixe = APRES_ENVOI[ligne.action];
    if (prefixe) await cacheVider(e.id + prefixe).catch(() => {});
    return { envoye: true };
  } catch (err) {
    if (err?.genre === 'reseau') return { coupe: true };
    return { refus: texte(err?.message) || REFUS };
  }
}

function noter(id, issue, copie) {
  return changer((lignes) => lignes.flatMap((l) => {
    if (l.id !== id || l.etat === 'refus') return [l];
    return issue.envoye ? [] : [{ ...l, etat: 'refus', raison: issue.refus }];
  }), copie);
}

// Each line is read again from the stored queue just before it leaves (another page
// may have put it back or withdrawn it), and its outcome written at once; a space
// that does not answer holds only its own lines. The queue is decrypted once, and
// again only when another page changed it meanwhile.
async function envoyer(A) {
  let envoyes = 0;
  const coupes = new Set();
  let copie = await sousVerrou(VERROU_FILE, () => lireStocke());
  for (const { id } of copie.lignes) {
    copie = await sousVerrou(VERROU_FILE, () => lireStocke(copie));
    const ligne = copie.lignes.find((l) => l.id === id && l.etat !== 'refus');
    if (!ligne || coupes.has(ligne.espace)) continue;
    const issue = await envoyerLigne(A, ligne);
    if (issue.coupe) {
      coupes.add(ligne.espace);
      continue;
    }
    copie = await noter(id, issue, copie);
    if (issue.envoye) envoyes += 1;
  }
  const restantes = await sousVerrou(VERROU_FILE, () => lireStocke(copie)).then((s) => s.lignes, () => []);
  return { envoyes, refus: restantes.filter((l) => l.etat === 'refus').length, reste: restantes.length };
}

let envoiEnCours = null;
const BILAN_VIDE = Object.freeze({ envoyes: 0, refus: 0, reste: 0 });

export function envoyerFile(A) {
  if (A.demo) return Promise.resolve(BILAN_VIDE);
  envoiEnCours ||= sousVerrou(VERROU_ENVOI, () => envoyer(A)).finally(() => { envoiEnCours = null; });
  return envoiEnCours;
}
