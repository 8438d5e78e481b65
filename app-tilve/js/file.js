// Offline queue: the few writes that may wait for the network, kept encrypted on
// the device and sent later in the order they were made. A reply is never queued
// to wait; like every creation left unanswered, it is kept only for the person to
// send again or withdraw.
import { lire, ecrire, effacer, chiffrer, dechiffrer, cleOuverte, hasard, b64, sousVerrou, cacheVider, prefixeEspace, cles } from './securite.js';
import { api, DELAI_FOND, ECRITURE_SANS_REPONSE } from './api.js';
import { estObjet, texte, phraseSite } from './outils.js';

export const EN_FILE = ['rapide', 'creer', 'message-action', 'tache'];

// Writes that make something new: sent twice, the site would hold two.
export const CREATIONS = ['rapide', 'creer', 'demande', 'message-repondre'];

const CLE = 'file:attente';
const ECART = 'file:ecart:';
export const PHRASE_EN_FILE = 'Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.';
export const PHRASE_SANS_REPONSE = `${ECRITURE_SANS_REPONSE} Gardé dans « En attente d'envoi » : renvoyez-le ou retirez-le.`;
const PHRASE_RENVOI = `${ECRITURE_SANS_REPONSE} Gardé sur cet appareil, envoyé de nouveau plus tard.`;
const REFUS = 'Le site a refusé.';
const ESPACE_PARTI = "Cet espace n'est plus relié à cet appareil.";
const PAS_PARTIE = "La réponse n'est pas partie.";

// Every page of the origin shares these locks: one for each read-modify-write of
// the queue, one for a whole send.
const VERROU_FILE = 'tilver-file';
const VERROU_ENVOI = 'tilver-envoi';

// Kept reads that a sent line makes stale (they stay while it waits): all of its space's.
const APRES_ENVOI = { rapide: '', creer: '', tache: '' };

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
  const cle = `${ECART}${Date.now()}:${b64(hasard(6))}`;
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

export async function mettreEnFile(e, action, corps, libelle, etat = 'attente') {
  const ligne = {
    id: b64(hasard(9)), espace: e.id, nom: e.nom || e.site, action, corps, libelle,
    le: Date.now(), etat, raison: null,
  };
  return (await changer((lignes) => [...lignes, ligne])).lignes.length;
}

// A failed write: kept when no answer came and the queue can take it; any other
// failure goes back to the caller as it is. A creation left unanswered waits for
// the person (state "sans-reponse"), never to be sent again on its own.
async function garderOuLever(A, e, action, corps, libelle, err, peutAttendre) {
  const gardable = err?.genre === 'reseau' && !e.demo && cleOuverte();
  const muette = gardable && err.sansReponse === true && CREATIONS.includes(action);
  if (!muette && !(gardable && peutAttendre)) throw err;
  await mettreEnFile(e, action, corps, libelle, muette ? 'sans-reponse' : 'attente');
  A.majFile?.();
  const message = muette ? PHRASE_SANS_REPONSE : err.sansReponse ? PHRASE_RENVOI : PHRASE_EN_FILE;
  return { ok: true, enFile: true, sansReponse: err.sansReponse === true, message };
}

// A write that may wait for the network.
export async function appelOuFile(A, e, action, corps, libelle) {
  try {
    return await api(e, action, { corps });
  } catch (err) {
    return garderOuLever(A, e, action, corps, libelle, err, EN_FILE.includes(action));
  }
}

// A write sent at once only; left unanswered, a creation is still kept for the person.
export async function appelDirect(A, e, action, corps, libelle) {
  try {
    return await api(e, action, { corps });
  } catch (err) {
    return garderOuLever(A, e, action, corps, libelle, err, false);
  }
}

export async function relancer(id) {
  return (await changer((lignes) => lignes.map((l) => (l.id === id ? { ...l, etat: 'attente', raison: null } : l)))).lignes;
}

export async function retirer(id) {
  return (await changer((lignes) => lignes.filter((l) => l.id !== id))).lignes;
}

// Lines set aside under a key they could not be read with come back once this
// key reads them (after a lock activation in another page, say); what is no line
// stays aside, and a line already in the queue is not taken twice.
async function reprendreUn(k) {
  let liste;
  try {
    liste = JSON.parse(await dechiffrer(await lire('kv', k)));
  } catch {
    return 0;
  }
  const sures = Array.isArray(liste) ? liste.filter(estLigne) : [];
  if (!sures.length) return 0;
  const { lignes, aPart } = await lireStocke();
  const connues = new Set(lignes.map((l) => l.id));
  const neuves = sures.filter((l) => !connues.has(l.id));
  await ecrireFile([...lignes, ...neuves], aPart);
  const reste = liste.filter((l) => !estLigne(l));
  if (reste.length) await ecrire('kv', await chiffrer(JSON.stringify(reste)), k);
  else await effacer('kv', k);
  return neuves.length;
}

export async function reprendreEcarts() {
  if (!cleOuverte()) return 0;
  const ecarts = (await cles('kv')).filter((k) => String(k).startsWith(ECART));
  if (!ecarts.length) return 0;
  return sousVerrou(VERROU_FILE, async () => {
    let repris = 0;
    for (const k of ecarts) repris += await reprendreUn(k);
    return repris;
  });
}

// What became of one line: sent, refused with a reason, cut (no answer), or, for
// a creation whose time ran out, unknown (the site may hold it already).
async function envoyerLigne(A, ligne) {
  const e = (A.espaces || []).find((x) => x.id === ligne.espace);
  if (!e) return { refus: ESPACE_PARTI };
  try {
    const r = await api(e, ligne.action, { corps: ligne.corps, delai: DELAI_FOND });
    if (r.ok === false) return { refus: phraseSite(r, REFUS) };
    // a reply the site did not send is not done, whatever else it says
    if (ligne.action === 'message-repondre' && r.envoye !== true) return { refus: PAS_PARTIE };
    const prefixe = APRES_ENVOI[ligne.action];
    if (prefixe !== undefined) await cacheVider(prefixeEspace(e.id) + prefixe).catch(() => {});
    return { envoye: true };
  } catch (err) {
    if (err?.genre !== 'reseau') return { refus: texte(err?.message) || REFUS };
    // only what may wait goes on waiting: a reply or a request never leaves without the person
    const muette = (err.sansReponse === true && CREATIONS.includes(ligne.action)) || !EN_FILE.includes(ligne.action);
    return muette ? { coupe: true, muette: true } : { coupe: true };
  }
}

function noter(id, issue, copie) {
  return changer((lignes) => lignes.flatMap((l) => {
    if (l.id !== id || l.etat !== 'attente') return [l];
    if (issue.envoye) return [];
    if (issue.muette) return [{ ...l, etat: 'sans-reponse', raison: null }];
    return [{ ...l, etat: 'refus', raison: issue.refus }];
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
    const ligne = copie.lignes.find((l) => l.id === id && l.etat === 'attente');
    if (!ligne || coupes.has(ligne.espace)) continue;
    const issue = await envoyerLigne(A, ligne);
    if (issue.coupe) coupes.add(ligne.espace);
    if (!issue.coupe || issue.muette) copie = await noter(id, issue, copie);
    if (issue.envoye) envoyes += 1;
  }
  const restantes = await sousVerrou(VERROU_FILE, () => lireStocke(copie)).then((x) => x.lignes, () => []);
  const compter = (etat) => restantes.filter((l) => l.etat === etat).length;
  return { envoyes, refus: compter('refus'), sansReponse: compter('sans-reponse'), reste: restantes.length };
}

let envoiEnCours = null;
const BILAN_VIDE = Object.freeze({ envoyes: 0, refus: 0, sansReponse: 0, reste: 0 });

export function envoyerFile(A) {
  if (A.demo) return Promise.resolve(BILAN_VIDE);
  envoiEnCours ||= sousVerrou(VERROU_ENVOI, () => envoyer(A)).finally(() => { envoiEnCours = null; });
  return envoiEnCours;
}
