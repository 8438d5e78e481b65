// Offline queue: the few writes that may wait for the network, kept encrypted on
// the device and sent later in the order they were made. A reply is never queued
// to wait; like every creation left unanswered, it is kept only for the person to
// send again or withdraw.
import { lire, ecrire, effacer, chiffrer, dechiffrer, cleOuverte, hasard, b64, sousVerrou, cacheVider, prefixeEspace, cles, annoncer, ecouterPages } from './securite.js';
import { api, DELAI_FOND, DELAI_ECRITURE, ECRITURE_SANS_REPONSE } from './api.js';
import { estObjet, texte, phraseSite, nomEspace, bougerCompteurs, relireSiCroisee, ECART_ACTION } from './outils.js';

const EN_FILE = ['rapide', 'creer', 'message-action', 'tache'];

// Writes that make something new: sent twice, the site would hold two. The queue holds them
// while they are in flight, a request and a reply included, which never wait for the network:
// a creation that got no answer may be on the site already, so it is kept for the person to
// send again or withdraw (state "sans-reponse", beside "attente" and "refus"), never sent again
// on its own.
const CREATIONS = ['rapide', 'creer', 'demande', 'message-repondre'];

const CLE = 'file:attente';
const ECART = 'file:ecart:';
const PHRASE_EN_FILE = 'Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.';
const PHRASE_SANS_REPONSE = `${ECRITURE_SANS_REPONSE} Gardé dans « En attente d'envoi » : renvoyez-le ou retirez-le.`;
const PHRASE_RENVOI = `${ECRITURE_SANS_REPONSE} Gardé sur cet appareil, envoyé de nouveau plus tard.`;
const phraseDelai = (err) => `${err.message} Gardé sur cet appareil, envoyé ${err.apres ? 'une fois ce délai passé' : 'plus tard'}.`;
const REFUS = 'Le site a refusé.';
const ESPACE_PARTI = "Cet espace n'est plus relié à cet appareil.";
const PAS_PARTIE = "La réponse n'est pas partie.";
const DEJA_PARTI = "Déjà en cours d'envoi : rien n'est retiré.";
const DEJA_RENVOYE = "Déjà en cours d'envoi : rien n'est renvoyé.";

// Every page of the origin shares these locks: one for each read-modify-write of
// the queue, one for a whole send.
const VERROU_FILE = 'tilver-file';
const VERROU_ENVOI = 'tilver-envoi';

// Kept reads that a sent line makes stale (they stay while it waits): all of its space's.
const APRES_ENVOI = { rapide: '', creer: '', tache: '', 'message-action': 'messages' };

const estLigne = (l) => estObjet(l) && typeof l.id === 'string' && typeof l.action === 'string' && estObjet(l.corps);

// A line in flight (state "envoi") names its page. Each page holds a lock of its own for
// its whole life: a line whose page no longer holds it was cut by a reload or a closed
// app, and its outcome is unknown. Where there are no locks, a line in flight for longer
// than any call may last is taken for cut.
const PAGE = b64(hasard(9));
const VERROU_PAGE = 'tilver-page:';
const EN_VOL_MAX = 3 * Math.max(DELAI_ECRITURE, DELAI_FOND);
let pageTenue = null;

function tenirPage() {
  if (!globalThis.navigator?.locks?.request) return Promise.resolve();
  pageTenue ||= new Promise((tenue) => {
    navigator.locks.request(VERROU_PAGE + PAGE, () => {
      tenue();
      return new Promise(() => {});
    }).catch(() => tenue());
  });
  return pageTenue;
}

// A line whose call is out, whatever its kind, is held by the page sending it under a lock of its
// own, from just before the call leaves until its outcome is written: every page sees it on its way
// and none withdraws it meanwhile. A page gone lets go of it: a tick or a message action, harmless
// to send again, simply waits again; a creation is also marked in the stored queue (see above).
const VERROU_VOL = 'tilver-vol:';
const volsTenus = new Map();

// Resolves true once this page holds line `id`, false when another page does.
function tenirVol(id) {
  if (volsTenus.has(id)) return Promise.resolve(true);
  if (!globalThis.navigator?.locks?.request) {
    volsTenus.set(id, () => {});
    return Promise.resolve(true);
  }
  return new Promise((tenu) => {
    const lache = navigator.locks.request(VERROU_VOL + id, { ifAvailable: true }, (verrou) => {
      if (!verrou) return tenu(false);
      return new Promise((lacher) => {
        volsTenus.set(id, () => {
          lacher();
          return lache;
        });
        tenu(true);
      });
    }).catch(() => tenu(false));
  });
}

// A line another page holds on its way is drawn again here once that page lets go of it, landed
// or gone with its page (a closed tab tells nothing).
const guettes = new Set();
function guetter(id) {
  if (guettes.has(id) || volsTenus.has(id) || !globalThis.navigator?.locks?.request) return;
  guettes.add(id);
  navigator.locks.request(VERROU_VOL + id, { mode: 'shared' }, () => {}).catch(() => {}).then(() => {
    guettes.delete(id);
    redessiner();
  });
}

// The other pages are told once the lock is let go, not before: they would still see it held.
function lacherVol(id) {
  const lacher = volsTenus.get(id);
  if (!lacher) return;
  volsTenus.delete(id);
  Promise.resolve(lacher()).finally(signaler);
}

// The pages alive and the lines held on their way, as the locks say (null where there are none);
// this page's own lines are always known.
async function tenus() {
  const vols = new Set(volsTenus.keys());
  if (!globalThis.navigator?.locks?.query) return { pages: null, vols };
  const { held = [] } = await navigator.locks.query();
  const noms = held.map((v) => String(v.name));
  const apres = (debut) => noms.filter((n) => n.startsWith(debut)).map((n) => n.slice(debut.length));
  for (const id of apres(VERROU_VOL)) vols.add(id);
  return { pages: new Set(apres(VERROU_PAGE)), vols };
}

const coupee = (l, { pages, vols }, maintenant) => l.etat === 'envoi' && l.page !== PAGE && !vols.has(l.id)
  && (pages ? !pages.has(l.page) : !(maintenant - (l.depuis ?? l.le) < EN_VOL_MAX));

// On its way: held by a live page, or marked by one.
const enRoute = (l, t, maintenant) => t.vols.has(l.id) || (l.etat === 'envoi' && !coupee(l, t, maintenant));

const sansPage = ({ page, depuis, ...l }) => l; // eslint-disable-line no-unused-vars
// A line that stops waiting forgets what it waited for.
const arretee = ({ cause, apres, ...l }) => sansPage(l); // eslint-disable-line no-unused-vars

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

// Resolves with the stored lines in queue order; an empty list when the key is closed, nothing is
// stored or it cannot be read; never rejects.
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
    signaler();
    return { lignes, aPart: null, marque: null };
  }
  const enveloppe = await chiffrer(JSON.stringify(lignes));
  await ecrire('kv', enveloppe, CLE);
  signaler();
  return { lignes, aPart: null, marque: enveloppe.iv };
}

function changer(modifier, copie) {
  return sousVerrou(VERROU_FILE, async () => {
    const { lignes, aPart } = await lireStocke(copie);
    return ecrireFile(modifier(lignes), aPart);
  });
}

function nouvelleLigne(e, action, corps, libelle, champs) {
  return {
    id: b64(hasard(9)), espace: e.id, nom: nomEspace(e), action, corps, libelle,
    le: Date.now(), etat: 'attente', raison: null, ...champs,
  };
}

// `champs`: what the line waits in, and for ("cause" "site" or "delai", "apres" the moment
// before which it does not leave). Resolves with the number of lines once it is stored; rejects
// when the key is closed or the vault fails. Exported for its tests.
export async function mettreEnFile(e, action, corps, libelle, champs = {}) {
  const ligne = nouvelleLigne(e, action, corps, libelle, champs);
  return (await changer((lignes) => [...lignes, ligne])).lignes.length;
}

// A creation is written down before it leaves, so that a page cut while it is on its way
// leaves it unanswered in the queue, never lost nor sent twice; answers its line, or null
// where the queue cannot take it (it then leaves all the same: the person is there to see it).
async function noterEnVol(e, action, corps, libelle) {
  if (e.demo || !cleOuverte() || !CREATIONS.includes(action)) return null;
  try {
    await tenirPage();
    const ligne = nouvelleLigne(e, action, corps, libelle, { etat: 'envoi', page: PAGE });
    await tenirVol(ligne.id);
    await changer((lignes) => [...lignes, ligne]).catch((err) => {
      lacherVol(ligne.id);
      throw err;
    });
    return ligne;
  } catch {
    return null;
  }
}

// The line in flight kept as what became of its call (`champs`), or dropped (null).
function finirEnVol(enVol, champs) {
  return changer((lignes) => {
    if (!champs) return lignes.filter((l) => l.id !== enVol.id);
    const garde = { ...sansPage(enVol), ...champs };
    return lignes.some((l) => l.id === enVol.id) ? lignes.map((l) => (l.id === enVol.id ? garde : l)) : [...lignes, garde];
  }).finally(() => lacherVol(enVol.id));
}

// A line that is not kept: a failure to drop it leaves it unanswered once the page is gone.
const oterEnVol = (enVol) => (enVol ? finirEnVol(enVol, null).catch(() => {}) : null);

const causeDe = (err) => (err.attendre !== undefined ? 'delai' : err.sansReponse ? 'site' : undefined);

// A failed write: kept when no answer came, or the site asked to wait, and the queue can
// take it; any other failure goes back to the caller as it is. A creation left unanswered
// waits for the person (state "sans-reponse"), never to be sent again on its own.
async function garderOuLever(A, e, action, corps, libelle, err, peutAttendre, enVol) {
  const delai = err?.attendre !== undefined;
  const gardable = (err?.genre === 'reseau' || delai) && !e.demo && cleOuverte();
  const muette = gardable && err.sansReponse === true && CREATIONS.includes(action);
  if (!muette && !(gardable && peutAttendre)) {
    await oterEnVol(enVol);
    throw err;
  }
  const champs = muette ? { etat: 'sans-reponse' } : { etat: 'attente', cause: causeDe(err), apres: err.apres || undefined };
  if (enVol) await finirEnVol(enVol, champs);
  else await mettreEnFile(e, action, corps, libelle, champs);
  A.majFile();
  if (champs.apres) planifierEnvoi(A, champs.apres);
  const message = muette ? PHRASE_SANS_REPONSE : delai ? phraseDelai(err) : err.sansReponse ? PHRASE_RENVOI : PHRASE_EN_FILE;
  return { ok: true, enFile: true, sansReponse: err.sansReponse === true, message };
}

async function appeler(A, e, action, corps, libelle, peutAttendre) {
  const enVol = await noterEnVol(e, action, corps, libelle);
  let r;
  try {
    r = await api(e, action, { corps });
  } catch (err) {
    return garderOuLever(A, e, action, corps, libelle, err, peutAttendre, enVol);
  }
  await oterEnVol(enVol);
  return r;
}

// A write that may wait for the network. Resolves with the site's answer, or, kept, with
// `{ ok: true, enFile: true, sansReponse, message }`; rejects with the call's error when it may
// not wait, or with the vault's when it cannot be kept.
export function appelOuFile(A, e, action, corps, libelle) {
  return appeler(A, e, action, corps, libelle, EN_FILE.includes(action));
}

// A write sent at once only; left unanswered, a creation is still kept for the person.
// Resolves and rejects as `appelOuFile`.
export function appelDirect(A, e, action, corps, libelle) {
  return appeler(A, e, action, corps, libelle, false);
}

// A change of line `id` that a line on its way refuses: the site may be taking it. Its error says so.
function changerArretee(id, modifier, phrase) {
  return sousVerrou(VERROU_FILE, async () => {
    const { lignes, aPart } = await lireStocke();
    const l = lignes.find((x) => x.id === id);
    if (l && enRoute(l, await tenus(), Date.now())) throw Object.assign(new Error(phrase), { enVol: true });
    return (await ecrireFile(modifier(lignes), aPart)).lignes;
  });
}

// Resolves with the lines once `id` waits again, its reason and its wait forgotten; rejects when
// the key is closed or the vault fails, and, changing nothing, with an error `enVol` true whose
// message says so when the line is on its way (put back to waiting, it would leave twice).
export function relancer(id) {
  return changerArretee(id, (lignes) => lignes.map((l) => (l.id === id ? { ...arretee(l), etat: 'attente', raison: null } : l)), DEJA_RENVOYE);
}

// Resolves with the lines left once `id` is gone; rejects as `relancer` (a line on its way is
// not withdrawn).
export function retirer(id) {
  return changerArretee(id, (lignes) => lignes.filter((l) => l.id !== id), DEJA_PARTI);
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

const lesEcarts = async () => (await cles('kv')).filter((k) => String(k).startsWith(ECART));

// Resolves with the number of lines that came back (0 with the key closed); rejects when the
// vault fails. Exported for its tests.
export async function reprendreEcarts() {
  if (!cleOuverte()) return 0;
  const ecarts = await lesEcarts();
  if (!ecarts.length) return 0;
  return sousVerrou(VERROU_FILE, async () => {
    let repris = 0;
    for (const k of ecarts) repris += await reprendreUn(k);
    return repris;
  });
}

// Lines in flight whose page is gone turn unanswered: the site may hold them already; a
// line that is harmless to send again simply waits again. The pages are asked under the
// queue's lock, after its read: a page writes its line there only once it holds its own lock.
const apresCoupure = (l) => (CREATIONS.includes(l.action) ? { ...sansPage(l), etat: 'sans-reponse', raison: null } : { ...sansPage(l), etat: 'attente' });

async function reprendreEnVol() {
  if (!cleOuverte()) return 0;
  return sousVerrou(VERROU_FILE, async () => {
    const { lignes, aPart } = await lireStocke();
    if (!lignes.some((l) => l.etat === 'envoi' && l.page !== PAGE)) return 0;
    const t = await tenus();
    const maintenant = Date.now();
    const cassees = new Set(lignes.filter((l) => coupee(l, t, maintenant)).map((l) => l.id));
    if (cassees.size) await ecrireFile(lignes.map((l) => (cassees.has(l.id) ? apresCoupure(l) : l)), aPart);
    return cassees.size;
  });
}

// Resolves with what the screens show: the lines (those on their way, from whatever page and of
// whatever kind, in the state "envoi") and whether some kept writes can no longer be read; never
// rejects.
export async function etatFile() {
  try {
    await reprendreEcarts().catch(() => 0);
    await reprendreEnVol().catch(() => 0);
    const { lignes, aPart } = await lireStocke();
    const t = await tenus();
    for (const id of t.vols) guetter(id);
    const illisible = Boolean(aPart) || (await lesEcarts()).length > 0;
    return { lignes: lignes.map((l) => (l.etat === 'attente' && t.vols.has(l.id) ? { ...l, etat: 'envoi' } : l)), illisible };
  } catch {
    return { lignes: [], illisible: false };
  }
}

// The creations of `action` for space `e` that may be on the site already (unanswered, or cut
// with their page), oldest first, for the screen they were made on; never rejects.
export async function peutEtrePartis(e, action) {
  if (e.demo) return [];
  const { lignes } = await etatFile();
  return lignes.filter((l) => l.etat === 'sans-reponse' && l.espace === e.id && l.action === action);
}

// The person drops what cannot be read: first what this key reads comes back. Resolves once it is
// gone; rejects when the key is closed or the vault fails.
export function retirerIllisibles() {
  return sousVerrou(VERROU_FILE, async () => {
    for (const k of await lesEcarts()) await reprendreUn(k);
    const { lignes, aPart } = await lireStocke();
    if (aPart) await ecrireFile(lignes, null);
    for (const k of await lesEcarts()) await effacer('kv', k);
  });
}

// What became of one line: sent, refused with a reason, cut (no answer), or, for
// a creation whose time ran out, unknown (the site may hold it already).
async function envoyerLigne(A, ligne) {
  const e = (A.espaces || []).find((x) => x.id === ligne.espace);
  if (!e) return { refus: ESPACE_PARTI };
  try {
    const parti = performance.now();
    const r = await api(e, ligne.action, { corps: ligne.corps, delai: DELAI_FOND });
    if (r.ok === false) return { refus: phraseSite(r, REFUS) };
    // a reply the site did not send is not done, whatever else it says
    if (ligne.action === 'message-repondre' && r.envoye !== true) return { refus: PAS_PARTIE };
    const prefixe = APRES_ENVOI[ligne.action];
    if (prefixe !== undefined) await cacheVider(prefixeEspace(e.id) + prefixe).catch(() => {});
    // the counters were read while it waited: they follow it as they follow a write made online
    if (ligne.action === 'message-action') {
      bougerCompteurs(A, e.id, ECART_ACTION[ligne.corps.action] || 0, parti);
      relireSiCroisee(A, e.id);
    }
    return { envoye: true };
  } catch (err) {
    // the site asked to wait: a line that may wait does; a reply or a request waits for the person
    if (err?.attendre !== undefined) {
      return EN_FILE.includes(ligne.action) ? { coupe: true, cause: 'delai', apres: err.apres || undefined } : { refus: err.message };
    }
    if (err?.genre !== 'reseau') return { refus: texte(err?.message) || REFUS };
    // only what may wait goes on waiting: a reply or a request never leaves without the person
    const muette = (err.sansReponse === true && CREATIONS.includes(ligne.action)) || !EN_FILE.includes(ligne.action);
    return muette ? { coupe: true, muette: true } : { coupe: true, cause: causeDe(err) };
  }
}

// The outcomes of a batch laid on the stored lines: only a line still waiting, or in
// flight from this page, takes one (another page may have withdrawn it meanwhile).
function appliquer(lignes, issues) {
  return lignes.flatMap((l) => {
    const issue = issues.get(l.id);
    if (!issue || !(l.etat === 'attente' || (l.etat === 'envoi' && l.page === PAGE))) return [l];
    if (issue.envoye) return [];
    if (issue.enVol) return [{ ...l, etat: 'envoi', page: PAGE, depuis: issue.enVol }];
    if (issue.muette) return [{ ...arretee(l), etat: 'sans-reponse', raison: null }];
    if ('refus' in issue) return [{ ...arretee(l), etat: 'refus', raison: issue.refus }];
    if (issue.coupe) return [{ ...arretee(l), etat: 'attente', cause: issue.cause, apres: issue.apres }];
    return [{ ...sansPage(l), etat: 'attente' }];
  });
}

// Outcomes are written a batch at a time: not after each line (a long queue would rewrite its
// envelope for each), nor once at the end (after a crash every line sent would go again): at
// most one batch of state-setting lines goes again. A creation never does: the write just
// before its own call marks it in flight, it alone, so that after a cut only what may have
// left is unanswered and the rest still waits.
const LOT = 25;
const LOT_MS = 250;

function lot() {
  const issues = new Map();
  const enVol = new Set();
  let debut = Date.now();
  let n = 0;
  return {
    issues,
    enVol,
    noter(id, issue) {
      issues.set(id, issue);
      enVol.delete(id);
      n += 1;
    },
    plein: () => n >= LOT || Date.now() - debut >= LOT_MS,
    async ecrire(copie, marquer = []) {
      for (const id of marquer) issues.set(id, { enVol: Date.now() });
      if (issues.size) {
        const faites = new Map(issues);
        issues.clear();
        copie = await changer((lignes) => appliquer(lignes, faites), copie);
        for (const id of marquer) if (copie.lignes.some((l) => l.id === id && l.etat === 'envoi' && l.page === PAGE)) enVol.add(id);
        // an outcome written, its line has landed
        for (const [id, issue] of faites) if (!issue.enVol) lacherVol(id);
      }
      debut = Date.now();
      n = 0;
      return copie;
    },
  };
}

// The line `id` taken for its call, read again from the stored queue under the queue's lock
// (another page may have put it back or withdrawn it): held on its way before the lock is let
// go, so that a withdrawal either comes first or finds it on its way. Answers the new copy and
// the line, or no line when it does not leave now.
function prendre(copie, id, lots, coupes, pris) {
  return sousVerrou(VERROU_FILE, async () => {
    const neuve = await lireStocke(copie);
    const ligne = neuve.lignes.find((l) => l.id === id && (l.etat === 'attente' || (l.etat === 'envoi' && l.page === PAGE && lots.enVol.has(id))));
    if (!ligne || coupes.has(ligne.espace)) return { copie: neuve, ligne: null };
    if (ligne.apres > Date.now()) {
      coupes.add(ligne.espace);
      return { copie: neuve, ligne: null };
    }
    if (!await tenirVol(id)) return { copie: neuve, ligne: null };
    pris.add(id);
    signaler();
    return { copie: neuve, ligne };
  });
}

// A network failure does not stop the whole send: a space that does not answer, or asked to
// wait, holds only its own lines, so that one silent site keeps no other site's writes waiting.
// The queue is decrypted once, and again only when another page changed it meanwhile. The
// outcome also counts the unanswered lines.
async function envoyer(A) {
  const pris = new Set();
  try {
    return await envoyerTout(A, pris);
  } finally {
    for (const id of pris) lacherVol(id);
  }
}

async function envoyerTout(A, pris) {
  let envoyes = 0;
  const coupes = new Set();
  // the page holds what tells the others it is alive before a line of it is marked
  await tenirPage();
  await reprendreEnVol().catch(() => 0);
  let copie = await sousVerrou(VERROU_FILE, () => lireStocke());
  const lots = lot();
  const ordre = copie.lignes.map((l) => l.id);
  for (const id of ordre) {
    let ligne;
    ({ copie, ligne } = await prendre(copie, id, lots, coupes, pris));
    if (!ligne) continue;
    if (CREATIONS.includes(ligne.action) && !lots.enVol.has(id)) {
      copie = await lots.ecrire(copie, [id]);
      ligne = lots.enVol.has(id) ? copie.lignes.find((l) => l.id === id) : null;
      if (!ligne) {
        lacherVol(id);
        continue;
      }
    }
    const issue = await envoyerLigne(A, ligne);
    if (issue.coupe) coupes.add(ligne.espace);
    lots.noter(id, issue);
    if (issue.envoye) envoyes += 1;
    // a creation's outcome is written at once: after a crash it is never shown unanswered once done
    if (lots.plein() || CREATIONS.includes(ligne.action)) copie = await lots.ecrire(copie);
  }
  // marked, never sent (their space stopped answering): back to waiting
  for (const id of lots.enVol) lots.issues.set(id, {});
  copie = await lots.ecrire(copie);
  const restantes = await sousVerrou(VERROU_FILE, () => lireStocke(copie)).then((x) => x.lignes.filter((l) => l.etat !== 'envoi'), () => []);
  const prochain = Math.min(...restantes.filter((l) => l.etat === 'attente' && l.apres > Date.now()).map((l) => l.apres));
  if (Number.isFinite(prochain)) planifierEnvoi(A, prochain);
  const compter = (etat) => restantes.filter((l) => l.etat === etat).length;
  return { envoyes, refus: compter('refus'), sansReponse: compter('sans-reponse'), reste: restantes.length };
}

// What shows the queue is drawn again each time a line leaves or lands, or the queue changes,
// in this page or in another one of the app: the pages tell each other.
const apresVols = new Map();
let tour = null;
let encore = false;
let ecoute = false;

// Runs `faire` (it may answer a promise) once, the next time the queue changes or one of its lines
// leaves or lands, in this page or another; `cle` keeps one drawing of each kind, the last asked.
// Changes made while the drawings run bring one more round, for what they asked again. Returns
// nothing; a drawing that fails or rejects leaves what was drawn.
export function apresVol(cle, faire) {
  apresVols.set(cle, faire);
  if (!ecoute) ecouterPages((m) => { if (m?.genre === 'file') redessiner(); });
  ecoute = true;
}

function redessiner() {
  if (tour) {
    encore = true;
    return;
  }
  const faits = [...apresVols.values()];
  apresVols.clear();
  tour = Promise.allSettled(faits.map((faire) => Promise.resolve().then(faire))).then(() => {
    tour = null;
    // what changed during the drawings is drawn once more, by what they asked for again
    if (encore) {
      encore = false;
      redessiner();
    }
  });
}

// Many changes at once (a long send) make one message and one drawing.
let signale = false;
function signaler() {
  if (signale) return;
  signale = true;
  setTimeout(() => {
    signale = false;
    annoncer({ genre: 'file' });
    redessiner();
  }, 0);
}

let envoiEnCours = null;
const BILAN_VIDE = Object.freeze({ envoyes: 0, refus: 0, sansReponse: 0, reste: 0 });

// Resolves with the send's outcome (a running send's, while one runs); rejects when the key is
// closed or the vault fails.
export function envoyerFile(A) {
  if (A.demo) return Promise.resolve(BILAN_VIDE);
  envoiEnCours ||= sousVerrou(VERROU_ENVOI, () => envoyer(A)).finally(() => {
    envoiEnCours = null;
    signaler();
  });
  return envoiEnCours;
}

// Lines that wait for the site's delay leave once it has passed, from this page.
let relance = null;

function planifierEnvoi(A, apres) {
  if (relance && relance.apres <= apres) return;
  clearTimeout(relance?.minuterie);
  const minuterie = setTimeout(() => {
    relance = null;
    if (A.horsLigne()) return;
    envoyerFile(A).then((b) => { if (b.envoyes > 0) A.majFile(); }, () => {});
  }, Math.max(0, apres - Date.now()) + 50);
  relance = { apres, minuterie };
}
