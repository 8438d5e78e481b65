// Every call to a space's site: one request of its app API, each outcome
// turned into the site's answer or one ErreurEspace.
import { jetons, cacheLire, cacheLireTexte, cacheEcrireTexte, prefixeEspace } from './securite.js';
import { borne, estObjet } from './outils.js';

const CHEMIN_API = '/api/app/v1/';
const ACTION_INCONNUE = 'Action inconnue.';

// The one error of a failed call: `genre` "relier", "absente", "site" or "reseau", `statut`
// the HTTP status (0 without an answer), `donnees` the site's body when it sent one.
export class ErreurEspace extends Error {
  constructor(message, genre, statut, donnees) {
    super(message);
    this.name = 'ErreurEspace';
    this.genre = genre;
    this.statut = statut;
    if (donnees !== undefined) this.donnees = donnees;
  }

  get relier() { return this.genre === 'relier'; }

  get absente() { return this.genre === 'absente'; }

  get reseau() { return this.genre === 'reseau'; }
}

let demo = null;

// Resolves with the example module, loaded on first need and kept; rejects when it cannot be
// loaded (the next call tries again).
export function chargerDemo() {
  demo ||= import('./demo.js').catch((e) => {
    demo = null;
    throw e;
  });
  return demo;
}

// Members neither empty nor null, in the object's order, as a form-encoded query.
function requete(params) {
  if (!params) return '';
  const paires = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) {
    if (v !== '' && v !== null && v !== undefined) paires.append(k, String(v));
  }
  const texte = paires.toString();
  return texte ? '?' + texte : '';
}

// The space named exactly (see `prefixeEspace`), then the action and its parameters.
function cleCache(e, action, params) {
  return prefixeEspace(e.id) + action + (params == null ? '' : ':' + JSON.stringify(params));
}

async function appelDemo(e, action, corps, params) {
  const { repondre } = await chargerDemo();
  const r = borne(await repondre(e, action, corps || {}, params || {}));
  if (r && r.ok === false && !Object.hasOwn(r, 'message')) {
    throw new ErreurEspace(r.erreur || 'Erreur.', r.statut === 404 ? 'absente' : 'site', r.statut || 400);
  }
  return r;
}

function json(texte) {
  try {
    return JSON.parse(texte);
  } catch {
    return undefined;
  }
}

// A write that must be confirmed counts only for a 2xx answer whose body is a JSON
// object; anything else is a refusal in the site's own words when it gave some.
const NON_CONFIRME = "Réponse du site illisible : rien n'est confirmé.";

function confirmation(statut, brut) {
  const ok2xx = statut >= 200 && statut <= 299;
  if (ok2xx && estObjet(brut)) return null;
  const corps = estObjet(brut) ? brut : {};
  const phrase = [corps.erreur, corps.message].find((t) => typeof t === 'string' && t.trim());
  const message = phrase || (ok2xx ? NON_CONFIRME : `Le site n'a pas pu répondre (${statut}).`);
  return new ErreurEspace(message, 'site', statut, corps);
}

// Reads and writes from the screens, and every call of the background work, get
// no answer past these limits: the call then counts as a network failure whose
// outcome is unknown (`sansReponse`): a write may have been done all the same.
export const DELAI_LECTURE = 20000; // exported for its tests
export const DELAI_ECRITURE = 20000;
export const DELAI_FOND = 20000;
const SANS_REPONSE = "Le site n'a pas répondu à temps.";
export const ECRITURE_SANS_REPONSE = "Le site est resté sans réponse : vérifiez dans l'espace.";

function sansReponse(message) {
  const err = new ErreurEspace(message, 'reseau', 0);
  err.sansReponse = true;
  return err;
}

// A site that asks to wait (429, 503 with `Retry-After`) gets no call before then, reads
// and writes alike; a wait that cannot be read is no wait (the sentence says "later").
const ATTENTE_MAX = 24 * 3600 * 1000;
const attentes = new Map();

// `Retry-After` in milliseconds (seconds or an HTTP date), or null. Exported for its tests.
export function delaiDemande(valeur, maintenant = Date.now()) {
  const t = typeof valeur === 'string' ? valeur.trim() : '';
  const ms = /^\d+$/.test(t) ? Number(t) * 1000 : Date.parse(t) - maintenant;
  return Number.isFinite(ms) && ms > 0 ? Math.min(ms, ATTENTE_MAX) : null;
}

// The sentence that says how long the site asks to wait (`ms`, null when unknown). Exported for its tests.
export function motsAttente(ms) {
  if (!ms) return 'Le site demande de réessayer plus tard.';
  const s = Math.ceil(ms / 1000);
  if (s < 60) return `Le site demande d'attendre ${s} s.`;
  const min = Math.ceil(s / 60);
  return min < 60 ? `Le site demande d'attendre ${min} min.` : `Le site demande d'attendre ${Math.ceil(min / 60)} h.`;
}

// `attendre`: the wait in ms, null when none can be read; `apres`: the moment it ends.
function erreurAttente(statut, ms, corps) {
  const phrase = typeof corps?.erreur === 'string' && corps.erreur.trim() ? `${corps.erreur.trim()} ` : '';
  const err = new ErreurEspace(phrase + motsAttente(ms), 'site', statut, corps);
  err.attendre = ms;
  err.apres = ms ? Date.now() + ms : null;
  return err;
}

function attenteEnCours(site) {
  const a = attentes.get(site);
  if (a && a.apres > Date.now()) return erreurAttente(a.statut, a.apres - Date.now());
  attentes.delete(site);
  return null;
}

// Calls never follow a redirect to another origin: a read's final address is checked,
// a write's redirect is not followed at all (its body would go along).
const AILLEURS_LECTURE = "Le site renvoie vers une autre adresse : rien n'est montré.";
const AILLEURS_ECRITURE = "Le site renvoie vers une autre adresse : rien n'est confirmé.";

function redirigeAilleurs(reponse, site) {
  if (reponse.type === 'opaqueredirect') return true;
  try {
    return reponse.redirected && new URL(reponse.url).origin !== new URL(site).origin;
  } catch {
    return true;
  }
}

// The answer and its body text, both within the limit when there is one.
async function chercher(adresse, reglages, delai) {
  const arret = new AbortController();
  const minuterie = delai ? setTimeout(() => arret.abort(), delai) : null;
  try {
    const reponse = await fetch(adresse, { ...reglages, signal: arret.signal });
    const texte = await reponse.text().catch((err) => {
      if (arret.signal.aborted) throw err;
      return '';
    });
    return { reponse, texte };
  } finally {
    clearTimeout(minuterie);
  }
}

// The status rules of the app API: the body, or the error it stands for. A read
// has nothing to draw outside 2xx, whatever its body says.
function classer(statut, corps, lecture = false) {
  const erreur = typeof corps.erreur === 'string' && corps.erreur ? corps.erreur : '';
  if (statut === 401) return new ErreurEspace(erreur || 'Cet appareil n\'est plus relié.', 'relier', 401, corps);
  if (statut === 404) {
    const genre = erreur && erreur !== ACTION_INCONNUE ? 'site' : 'absente';
    return new ErreurEspace(erreur || "Cette partie n'existe pas encore sur ce site.", genre, 404, corps);
  }
  // A write's body may still carry the site's own sentence; a read's never stands.
  const parle = !lecture && (corps.ok === true || Object.hasOwn(corps, 'message'));
  if ((statut < 200 || statut > 299) && !parle) {
    return new ErreurEspace(erreur || `Le site n'a pas pu répondre (${statut}).`, 'site', statut, corps);
  }
  return null;
}

// A space's site as an absolute address: a missing or relative one would send the
// token to the app's own origin.
function siteDe(e) {
  try {
    new URL(e.site);
    return String(e.site).replace(/\/+$/, '');
  } catch {
    return null;
  }
}

// Options: `corps` (then a POST, a write that must be confirmed, above), `params`
// and `delai` (ms; reads get DELAI_LECTURE and writes DELAI_ECRITURE unless told otherwise).
// A write forgets the space's shared fresh answers, before it leaves and once it is done.
// Resolves with the site's answer, bounded (a refusal, `ok` false, included); rejects with an
// ErreurEspace (`sansReponse` set when a write may have been done all the same).
export async function api(e, action, options) {
  if (options?.corps == null) return appeler(e, action, options);
  oublierLectures(e);
  try {
    return await appeler(e, action, options);
  } finally {
    oublierLectures(e);
  }
}

async function appeler(e, action, options) {
  const { corps, params } = options || {};
  if (e.demo) return appelDemo(e, action, corps, params);
  const { reponse, texte } = await transporter(e, action, options);
  return decoder(reponse, texte, corps !== undefined && corps !== null);
}

// The site's answer and its body text; a network failure, or no answer in time, as its ErreurEspace.
async function transporter(e, action, options) {
  const { corps, params } = options || {};
  const jeton = jetons[e.id];
  const site = siteDe(e);
  if (!jeton || !site) throw new ErreurEspace('Cet appareil n\'est plus relié à cet espace.', 'relier', 401);
  const avecCorps = corps !== undefined && corps !== null;
  const entetes = { Authorization: 'Bearer ' + jeton };
  if (avecCorps) entetes['Content-Type'] = 'application/json';
  const adresse = site + CHEMIN_API + action + requete(params);
  const delai = options?.delai ?? (avecCorps ? DELAI_ECRITURE : DELAI_LECTURE);
  const attente = attenteEnCours(site);
  if (attente) throw attente;
  // Only a device known to be offline before the call is sure that a write did not leave.
  const horsLigneAvant = navigator.onLine === false;
  let reponse;
  let texte;
  try {
    ({ reponse, texte } = await chercher(adresse, {
      method: avecCorps ? 'POST' : 'GET',
      headers: entetes,
      body: avecCorps ? JSON.stringify(corps) : undefined,
      mode: 'cors',
      credentials: 'omit',
      cache: 'no-store',
      redirect: avecCorps ? 'manual' : 'follow',
    }, delai));
  } catch (err) {
    if (err?.name === 'AbortError') throw sansReponse(avecCorps ? ECRITURE_SANS_REPONSE : SANS_REPONSE);
    // a connection cut once the call left: the site may have done it
    if (avecCorps && !horsLigneAvant) throw sansReponse(ECRITURE_SANS_REPONSE);
    const message = navigator.onLine === false ? 'Pas de connexion pour l\'instant.' : 'L\'espace ne répond pas pour l\'instant.';
    throw new ErreurEspace(message, 'reseau', 0);
  }
  // the site answered, elsewhere: said as such, not as a site that is silent
  if (redirigeAilleurs(reponse, site)) throw Object.assign(new ErreurEspace(avecCorps ? AILLEURS_ECRITURE : AILLEURS_LECTURE, 'site', reponse.status, {}), { renvoi: true });
  if (reponse.status === 429 || reponse.status === 503) throw attendreSite(site, reponse, texte);
  return { reponse, texte };
}

// The site asks to wait: no call to it before then.
function attendreSite(site, reponse, texte) {
  const brut = json(texte);
  const err = erreurAttente(reponse.status, delaiDemande(reponse.headers.get('Retry-After')), estObjet(brut) ? borne(brut) : {});
  if (err.apres) attentes.set(site, { apres: err.apres, statut: reponse.status });
  return err;
}

// The body decoded and bounded, or the error it stands for. With `enLots`, the answer of a
// read comes as it was decoded, unbounded: the caller bounds it a part at a time.
function decoder(reponse, texte, avecCorps, enLots = false) {
  const brut = json(texte);
  const objetLu = estObjet(brut);
  const ok = reponse.status >= 200 && reponse.status <= 299;
  if (enLots && objetLu && ok && !avecCorps) return brut;
  // The decoded body, bounded; null when it is not a JSON object.
  const lu = objetLu ? borne(brut) : null;
  const donnees = lu || {};
  const erreur = classer(reponse.status, donnees, !avecCorps) || (avecCorps ? confirmation(reponse.status, lu ?? brut) : null);
  if (erreur) throw erreur;
  // A read whose body is not an object has nothing to draw: never an empty list.
  if (!lu && !avecCorps) throw new ErreurEspace(`Le site n'a pas pu répondre (${reponse.status}).`, 'site', reponse.status, donnees);
  return donnees;
}

// Fresh answers shared for a short while, reads in flight included, so that at
// start-up the screen, the counters and the first notification pass read each space
// once. A shared answer is read, never changed, by those who receive it.
const FRAIS_MS = 5000;
const recentes = new Map();

// Drops the space's shared answers, or all of them (a refresh the person asked for); returns nothing.
export function oublierLectures(e = null) {
  const debut = e ? prefixeEspace(e.id) : '';
  for (const cle of [...recentes.keys()]) if (cle.startsWith(debut)) recentes.delete(cle);
}

// A read still on its way is shared as long as an answer would be: one that hangs is not waited for again.
// A screen joins only a read in flight (what the person opens is read afresh); the background
// work also takes an answer received in the last few seconds. The entry holds the answer's text;
// each way of decoding it is done once, when first asked for.
function entreeRecente(e, action, params, delai, { arrivees = true } = {}) {
  const cle = cleCache(e, action, params);
  const dejaLa = recentes.get(cle);
  if (dejaLa && Date.now() - dejaLa.le < FRAIS_MS && (arrivees || !dejaLa.arrivee)) return dejaLa;
  const entree = {
    cle, le: Date.now(), parti: performance.now(), gardee: false, arrivee: false, decodees: new Map(),
    transport: e.demo ? null : transporter(e, action, { params, delai }),
    demo: e.demo ? appelDemo(e, action, null, params) : null,
  };
  recentes.set(cle, entree);
  const oublier = () => { if (recentes.get(cle) === entree) recentes.delete(cle); };
  (entree.transport || entree.demo).then((r) => {
    entree.le = Date.now();
    entree.arrivee = true;
    // a refusal by status is read again next time, as a failed read is
    if (r?.reponse && !r.reponse.ok) oublier();
  }, oublier);
  return entree;
}

// When the shared read of this key left (`performance.now()` then): one joined left before its reader came.
export function departLecture(e, action, params) {
  return recentes.get(cleCache(e, action, params))?.parti ?? performance.now();
}

function decodee(entree, enLots = false) {
  if (entree.demo) return entree.demo;
  if (!entree.decodees.has(enLots)) {
    entree.decodees.set(enLots, entree.transport.then(({ reponse, texte }) => decoder(reponse, texte, false, enLots)));
  }
  return entree.decodees.get(enLots);
}

// A fresh answer, shared, never kept; one that does not come within `delai` ms is a network failure.
// An answer of the text kept on the device is the kept answer a screen has already decoded.
// Resolves with the answer; rejects as `api` does.
export function lireRecente(e, action, params, delai) {
  const entree = entreeRecente(e, action, params, delai);
  const promesse = entree.commeGardee || decodee(entree);
  if (!delai) return promesse;
  let minuterie;
  const limite = new Promise((_, rejeter) => {
    minuterie = setTimeout(() => rejeter(new ErreurEspace(SANS_REPONSE, 'reseau', 0)), delai);
  });
  return Promise.race([promesse, limite]).finally(() => clearTimeout(minuterie));
}

// Kept once per answer, as the text the site sent; a refusal is never kept over the last readable copy.
// The answer's moment goes with it: reads emptied since (a later write) are not filled with it again.
// Resolves once kept or passed over; never rejects.
async function garderEntree(e, entree, r, texte) {
  if (e.demo || entree.gardee || r?.ok === false || typeof texte !== 'string') return;
  entree.gardee = true;
  await cacheEcrireTexte(entree.cle, texte, e.id, entree.le);
}

// Resolves with a fresh answer, shared as `lireRecente`'s, then kept on the device unless a refusal;
// rejects as `api` does.
export async function lireAvecCache(e, action, params, { arrivees = false } = {}) {
  const entree = entreeRecente(e, action, params, undefined, { arrivees });
  const r = await decodee(entree);
  garderEntree(e, entree, r, e.demo ? null : (await entree.transport).texte);
  return r;
}

// The same answer as the kept one, read again: neither decoded nor kept.
export const MEME = Symbol('meme');

// A screen's fresh read: MEME when the site sent the very text kept on the device (`garde`,
// or its promise), else the answer (its long list left for the caller, with `enLots`) and
// `garder`, which keeps it; the caller keeps it once its screen is drawn. `gardee`, the
// kept answer as the caller decoded it, then stands for this answer to the notification
// pass (whose rules read a long list's records as they came, member by member, as text).
// Resolves with MEME or `{ donnees, garder }`; rejects as `api` does.
export async function lireFraiche(e, action, params, { arrivees = false, garde = null, enLots = false, gardee = null } = {}) {
  const entree = entreeRecente(e, action, params, undefined, { arrivees });
  if (entree.demo) return { donnees: await entree.demo, garder: () => {} };
  const { reponse, texte } = await entree.transport;
  if (reponse.ok && typeof texte === 'string' && texte === (await garde)) {
    if (gardee) entree.commeGardee ||= gardee;
    return MEME;
  }
  const donnees = await decodee(entree, enLots);
  return { donnees, garder: () => garderEntree(e, entree, donnees, texte) };
}

// Kept texts decrypted ahead of their screen at start-up, each taken once by the first read
// of its key that comes soon enough; a later one reads the cache again.
const PRELU_MS = 10000;
const prelus = new Map();

// Starts decrypting a kept read for the first `lireCacheTexte` of its key; returns nothing.
export function prelireCache(e, action, params) {
  if (e.demo) return;
  const cle = cleCache(e, action, params);
  if (!prelus.has(cle)) prelus.set(cle, { le: Date.now(), promesse: cacheLireTexte(cle) });
}

// Resolves with the kept text of a read, not decoded; null for an example space or when none can
// be read; never rejects.
export async function lireCacheTexte(e, action, params) {
  if (e.demo) return null;
  const cle = cleCache(e, action, params);
  const prelu = prelus.get(cle);
  prelus.delete(cle);
  const garde = prelu && Date.now() - prelu.le < PRELU_MS ? prelu.promesse : cacheLireTexte(cle);
  return (await garde)?.texte ?? null;
}

// Resolves with the kept answer of a read, bounded; null for an example space or when none can be
// read; never rejects.
export async function lireCache(e, action, params) {
  if (e.demo) return null;
  const garde = await cacheLire(cleCache(e, action, params));
  return estObjet(garde?.donnees) ? borne(garde.donnees) : null;
}
