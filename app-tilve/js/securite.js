// The vault: the only module that opens the device's database and holds the
// encryption key and the clear device tokens (in memory only).

const BASE = 'tilver-app';
const VERSION_BASE = 1;
const AES = { name: 'AES-GCM', length: 256 };
const USAGES = ['encrypt', 'decrypt'];
const DUREE_WEBAUTHN = 60000;
const SEL_HKDF = 'bruvo-sela';
const INFO_HKDF = 'jetons';

const SANS_WEBAUTHN = 'Cet appareil ne propose pas Face ID, empreinte ou code pour les sites.';
const CLE_MANQUANTE = "Cet appareil n'a pas renvoyé la clé attendue.";
const CLE_FERMEE = "La clé de l'appareil n'est pas ouverte.";

// ── Base de données : une connexion pour la vie de la page ──

// Said while another page holds an older version of the database open, and when this
// page is older than the database: never the browser's own English.
export const VERSION_ANCIENNE = "Une autre fenêtre de l'app TILVER utilise une version plus ancienne : fermez-la pour continuer.";

let ouverture = null;
let surAttente = () => {};
let surCession = () => location.reload();

// Calls `f(true)` while the opening waits for another page to let go, `f(false)` once it goes
// on; returns nothing.
export function quandBaseAttend(f) {
  surAttente = f;
}

// Calls `f()` once this page has let go of the database for a newer version, instead of
// loading again at once: `f` reloads it, once what is typed is kept; returns nothing.
export function quandBaseCede(f) {
  surCession = f;
}

function versionAncienne(erreur) {
  if (erreur?.name !== 'VersionError') return erreur;
  const e = new Error(VERSION_ANCIENNE);
  e.name = 'VersionError';
  return e;
}

function base() {
  ouverture ||= new Promise((resoudre, rejeter) => {
    const demande = indexedDB.open(BASE, VERSION_BASE);
    demande.onupgradeneeded = () => {
      const db = demande.result;
      if (!db.objectStoreNames.contains('kv')) db.createObjectStore('kv');
      if (!db.objectStoreNames.contains('espaces')) db.createObjectStore('espaces', { keyPath: 'id' });
    };
    // Goes on by itself once the other page has closed its connection.
    demande.onblocked = () => surAttente(true);
    demande.onsuccess = () => {
      const db = demande.result;
      // A newer version asks for the database: this page lets go at once and loads again.
      db.onversionchange = () => {
        db.close();
        surCession();
      };
      surAttente(false);
      resoudre(db);
    };
    demande.onerror = () => {
      surAttente(false);
      rejeter(versionAncienne(demande.error));
    };
  });
  return ouverture;
}

// One transaction over `magasins`; `faire` issues the requests and returns the one whose
// result is the answer (reads). Settles when the transaction completes, after `fin`.
async function transaction(magasins, mode, faire, fin = () => {}) {
  const db = await base();
  return new Promise((resoudre, rejeter) => {
    const tx = db.transaction(magasins, mode);
    let demande = null;
    tx.oncomplete = () => {
      fin();
      resoudre(mode === 'readonly' ? demande?.result : undefined);
    };
    tx.onabort = () => rejeter(tx.error || new DOMException('Transaction abandonnée.', 'AbortError'));
    try {
      demande = faire(tx);
    } catch (e) {
      tx.abort();
      rejeter(e);
    }
  });
}

const surMagasin = (m, mode, faire) => transaction(m, mode, (tx) => faire(tx.objectStore(m)));

// Writes of the queue and of voice notes never straddle a change of key: while the
// keys are switched they wait, and a value encrypted under the key just replaced is
// carried over to the new one before it lands.
let bascule = null;
const enVol = new Set();
const faitesSous = new WeakMap();
const gardee = (m, k) => m === 'kv' && typeof k === 'string' && /^(file|vocal):/.test(k);

async function sousGarde(faire) {
  while (bascule) await bascule.catch(() => {});
  const suite = faire();
  enVol.add(suite);
  try {
    return await suite;
  } finally {
    enVol.delete(suite);
  }
}

const enveloppeDe = (k, v) => (k.startsWith('file:') ? v : v?.audio);

async function aJour(k, v) {
  const sous = faitesSous.get(enveloppeDe(k, v) || {});
  return sous && cle && sous !== cle ? changerCle(k, v, sous, cle) : v;
}

const PLUS_DE_PLACE = "Plus de place sur cet appareil : libérez de l'espace, puis recommencez.";

// A full device says so in French; the name stays for callers that test it.
function enFrancais(erreur) {
  if (erreur?.name !== 'QuotaExceededError') return erreur;
  const e = new Error(PLUS_DE_PLACE);
  e.name = 'QuotaExceededError';
  return e;
}

// Resolves with the value under `k` in store `m`, undefined when there is none; rejects when the database cannot be read.
export function lire(m, k) {
  return surMagasin(m, 'readonly', (s) => s.get(k));
}

// Resolves with every value of store `m` (an empty list when none); rejects when the database cannot be read.
export function tous(m) {
  return surMagasin(m, 'readonly', (s) => s.getAll());
}

// Resolves with every key of store `m`; rejects when the database cannot be read.
export function cles(m) {
  return surMagasin(m, 'readonly', (s) => s.getAllKeys());
}

function poser(m, v, k) {
  return surMagasin(m, 'readwrite', (s) => (k === undefined ? s.put(v) : s.put(v, k))).catch((e) => {
    throw enFrancais(e);
  });
}

// Resolves once `v` is stored under `k` (`espaces` takes its `id`); rejects with a French QuotaExceededError on a full device, else the database's error.
export function ecrire(m, v, k) {
  if (!gardee(m, k)) return poser(m, v, k);
  return sousGarde(async () => poser(m, await aJour(k, v), k));
}

// Resolves once nothing is left under `k` (nothing there counts as done); rejects with the database's error.
export function effacer(m, k) {
  const faire = () => surMagasin(m, 'readwrite', (s) => s.delete(k));
  return gardee(m, k) ? sousGarde(faire) : faire();
}

// The pages of the app open at once tell each other what they changed.
const CANAL = 'tilver-pages';
let canal = null;
const lecteurs = [];

function ouvrirCanal() {
  if (!canal && globalThis.BroadcastChannel) {
    canal = new BroadcastChannel(CANAL);
    canal.onmessage = (ev) => { for (const lire of lecteurs) lire(ev.data); };
  }
  return canal;
}

// Sends `message` (plain data) to the app's other open pages; returns nothing.
export function annoncer(message) {
  ouvrirCanal()?.postMessage(message);
}

// Calls `lire` with each message another page sends; returns nothing.
export function ecouterPages(lire) {
  lecteurs.push(lire);
  ouvrirCanal();
}

// One lock for every page of the origin (Web Locks); where the browser has none,
// this page's own chain, which still keeps its own changes in order.
const chaines = new Map();

// Runs `faire` while no other page (nor this one) holds the lock `nom`; settles as `faire` does.
export function sousVerrou(nom, faire) {
  if (globalThis.navigator?.locks?.request) return navigator.locks.request(nom, () => faire());
  const suite = (chaines.get(nom) || Promise.resolve()).then(() => faire());
  chaines.set(nom, suite.catch(() => {}));
  return suite;
}

// ── Octets et texte ──

// Kept reads are megabytes of ciphertext: the browser's own codec where it has one,
// else a plain loop (mapping a long string char by char is far slower).
// The base64url text, without padding, of the bytes of `buf` (an ArrayBuffer or a view).
export function b64(buf) {
  const o = ArrayBuffer.isView(buf) ? new Uint8Array(buf.buffer, buf.byteOffset, buf.byteLength) : new Uint8Array(buf);
  if (typeof o.toBase64 === 'function') return o.toBase64({ alphabet: 'base64url', omitPadding: true });
  const morceaux = [];
  for (let i = 0; i < o.length; i += 0x8000) morceaux.push(String.fromCharCode(...o.subarray(i, i + 0x8000)));
  return btoa(morceaux.join('')).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// The bytes of a base64url text; throws an InvalidCharacterError for any other text. Exported for its tests.
export function deB64(s) {
  if (typeof s !== 'string' || !/^[A-Za-z0-9_-]*$/.test(s) || s.length % 4 === 1) {
    throw new DOMException("Ce texte n'est pas du base64url.", 'InvalidCharacterError');
  }
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(s, { alphabet: 'base64url' });
  const binaire = atob(s.replace(/-/g, '+').replace(/_/g, '/').padEnd(Math.ceil(s.length / 4) * 4, '='));
  const o = new Uint8Array(binaire.length);
  for (let i = 0; i < binaire.length; i++) o[i] = binaire.charCodeAt(i);
  return o;
}

// `n` bytes from the system's random generator.
export function hasard(n) {
  return crypto.getRandomValues(new Uint8Array(n));
}

const utf8 = (t) => new TextEncoder().encode(t);

// ── Clé de l'appareil et enveloppes ──

let cle = null;

// Clear device tokens by space id; filled here, kept up to date by the shell.
export const jetons = Object.create(null);

// Whether the device key is open in this page.
export function cleOuverte() {
  return cle !== null;
}

function exigerCle(k) {
  if (!k) throw new Error(CLE_FERMEE);
  return k;
}

// Each envelope remembers the key it was made under (see the gate above).
function sous(enveloppe, k) {
  faitesSous.set(enveloppe, k);
  return enveloppe;
}

// Resolves with the envelope `{ iv, data }` of `texte` under `k` (the device key); rejects when no key is open.
export async function chiffrer(texte, k = cle) {
  const iv = hasard(12);
  const data = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, exigerCle(k), utf8(texte));
  return sous({ iv: b64(iv), data: b64(data) }, k);
}

// Resolves with the text of an envelope; rejects when no key is open or the envelope was not made under `k` (OperationError).
export async function dechiffrer(o, k = cle) {
  const clair = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: deB64(o.iv) }, exigerCle(k), deB64(o.data));
  return new TextDecoder().decode(clair);
}

// Resolves with the envelope `{ iv, data }` of the bytes `buf`, `data` an ArrayBuffer; rejects when no key is open.
export async function chiffrerOctets(buf, k = cle) {
  const iv = hasard(12);
  const data = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, exigerCle(k), buf);
  return sous({ iv: b64(iv), data }, k);
}

// Resolves with the bytes of an envelope; rejects as `dechiffrer` does.
export async function dechiffrerOctets(o, k = cle) {
  const clair = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: deB64(o.iv) }, exigerCle(k), o.data);
  return new Uint8Array(clair);
}

// The stored key, created at the first start; `add` keeps a second tab from replacing it.
// A stored value that is not an AES key counts as absent, so that the device can link again.
const estCle = (k) => k instanceof CryptoKey && k.algorithm?.name === AES.name;

// Resolves with the stored key, created and stored at the first start; rejects with the database's error. Exported for its tests.
export async function cleStockee() {
  const existante = await lire('kv', 'cle');
  if (estCle(existante)) return existante;
  const nouvelle = await crypto.subtle.generateKey(AES, false, USAGES);
  try {
    await surMagasin('kv', 'readwrite', (s) => (existante == null ? s.add(nouvelle, 'cle') : s.put(nouvelle, 'cle')));
    return nouvelle;
  } catch (e) {
    if (e?.name !== 'ConstraintError') throw e;
    return lire('kv', 'cle');
  }
}

// `lues`, the space records when start-up has just read them.
// Resolves once every token that the open key decrypts is in `jetons`; never rejects for a token, only for a failed read. Exported for its tests.
export async function chargerJetons(lues = null) {
  for (const id of Object.keys(jetons)) delete jetons[id];
  const fiches = lues ?? await tous('espaces');
  await Promise.all(fiches.map(async (f) => {
    try {
      jetons[f.id] = await dechiffrer(f.jeton);
    } catch {
      // under another key: that space behaves as unlinked
    }
  }));
}

// What start-up needs of the database, in one transaction: the lock record, the stored
// key, the preferences and the space records.
// Resolves with `{ verrou, cle, prefs, espaces }` as stored (undefined, or an empty list, when absent); rejects with the database's error.
export async function lireDemarrage() {
  const lus = { verrou: undefined, cle: undefined, prefs: undefined, espaces: [] };
  await transaction(['kv', 'espaces'], 'readonly', (tx) => {
    const kv = tx.objectStore('kv');
    for (const k of ['verrou', 'cle', 'prefs']) kv.get(k).onsuccess = (ev) => { lus[k] = ev.target.result; };
    tx.objectStore('espaces').getAll().onsuccess = (ev) => { lus.espaces = ev.target.result; };
    return null;
  });
  return lus;
}

// With what start-up read (`lus`), the key and the tokens need no other read, but at the
// very first start, which creates the key.
// Resolves once the stored key is open and the tokens decrypted; rejects with the database's error.
export async function ouvrirSansVerrou(lus = null) {
  cle = lus && estCle(lus.cle) ? lus.cle : await cleStockee();
  await chargerJetons(lus?.espaces);
  oublierAnciennesLectures();
}

// ── Verrou de l'appareil (WebAuthn) ──

// Resolves with the lock record, undefined when the app is not locked; rejects when the database cannot be read.
export function verrou() {
  return lire('kv', 'verrou');
}

function lisible64(t) {
  try {
    return deB64(t).length > 0;
  } catch {
    return false;
  }
}

// Whether `f` is a lock record the lock screen can use: a credential id, and its salt when it derives the key.
export function verrouLisible(f) {
  return f !== null && typeof f === 'object' && lisible64(f.credId) && (!f.prf || lisible64(f.sel));
}

// Starting over on this device: the spaces, the key, the lock and all that was kept
// under the key go; the preferences stay.
// Resolves once they are gone and the key closed; rejects, changing nothing, with the database's error.
export async function repartir() {
  await transaction(['kv', 'espaces'], 'readwrite', (tx) => {
    tx.objectStore('espaces').clear();
    const kv = tx.objectStore('kv');
    kv.get('prefs').onsuccess = (ev) => {
      const prefs = ev.target.result;
      kv.clear();
      if (prefs !== undefined) kv.put(prefs, 'prefs');
    };
    return null;
  }, () => {
    cle = null;
    for (const id of Object.keys(jetons)) delete jetons[id];
  });
}

// Whether this browser offers WebAuthn here (a secure context).
export function verrouPossible() {
  return Boolean(globalThis.PublicKeyCredential && navigator.credentials && globalThis.isSecureContext);
}

function optionsCreation() {
  return {
    publicKey: {
      challenge: hasard(32),
      rp: { name: 'TILVER' },
      user: { id: hasard(16), name: 'tilver', displayName: 'TILVER' },
      pubKeyCredParams: [{ type: 'public-key', alg: -7 }, { type: 'public-key', alg: -257 }],
      authenticatorSelection: { userVerification: 'required', residentKey: 'preferred' },
      timeout: DUREE_WEBAUTHN,
      extensions: { prf: {} },
    },
  };
}

function optionsAssertion(fiche) {
  const publicKey = {
    challenge: hasard(32),
    allowCredentials: [{ type: 'public-key', id: deB64(fiche.credId) }],
    userVerification: 'required',
    timeout: DUREE_WEBAUTHN,
  };
  if (fiche.prf) publicKey.extensions = { prf: { eval: { first: deB64(fiche.sel) } } };
  return { publicKey };
}

function refusee(reponse) {
  if (!reponse) throw new DOMException("L'opération a été refusée.", 'NotAllowedError');
  return reponse;
}

const resultatPrf = (assertion) => assertion.getClientExtensionResults?.().prf?.results?.first || null;

async function deriver(secret) {
  const base = await crypto.subtle.importKey('raw', secret, 'HKDF', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt: utf8(SEL_HKDF), info: utf8(INFO_HKDF) },
    base, AES, false, USAGES,
  );
}

// Resolves once the key is open and the tokens decrypted; rejects with NotAllowedError when the person or the authenticator refuses, or a French error when the key does not come back.
export async function deverrouiller() {
  const fiche = await verrou();
  if (!fiche) return ouvrirSansVerrou();
  const assertion = refusee(await navigator.credentials.get(optionsAssertion(fiche)));
  let k;
  if (fiche.prf) {
    const secret = resultatPrf(assertion);
    if (!secret) throw new Error(CLE_MANQUANTE);
    k = await deriver(secret);
  } else {
    k = await cleStockee();
  }
  cle = k;
  await chargerJetons();
  oublierAnciennesLectures();
}

// A queue or voice-note value re-encrypted from one key to the other.
async function changerCle(k, v, ancienne, nouvelle) {
  if (k.startsWith('file:')) return chiffrer(await dechiffrer(v, ancienne), nouvelle);
  return { ...v, audio: await chiffrerOctets(await dechiffrerOctets(v.audio, ancienne), nouvelle) };
}

// Every new value first; then one transaction writes them all, and only its
// completion switches the key in memory: a failure changes nothing.
async function activer() {
  if (!globalThis.PublicKeyCredential || !navigator.credentials) throw new Error(SANS_WEBAUTHN);
  const ancienne = exigerCle(cle);
  const credential = refusee(await navigator.credentials.create(optionsCreation()));
  const fiche = {
    credId: b64(credential.rawId),
    prf: credential.getClientExtensionResults?.().prf?.enabled === true,
    sel: b64(hasard(32)),
  };
  let nouvelle = await cleStockee();
  if (fiche.prf) {
    const secret = resultatPrf(refusee(await navigator.credentials.get(optionsAssertion(fiche))));
    if (secret) nouvelle = await deriver(secret);
    else fiche.prf = false;
  }

  // The switch: queue and voice-note writes already under way land first, later ones wait.
  let finir;
  bascule = new Promise((r) => { finir = r; });
  try {
    await Promise.allSettled([...enVol]);
    const jetonsNeufs = [];
    for (const f of await tous('espaces')) {
      if (jetons[f.id] !== undefined) jetonsNeufs.push([f.id, await chiffrer(jetons[f.id], nouvelle)]);
    }
    const valeursNeuves = [];
    for (const k of await cles('kv')) {
      if (!gardee('kv', k)) continue;
      try {
        valeursNeuves.push([k, await changerCle(k, await lire('kv', k), ancienne, nouvelle)]);
      } catch {
        // already unreadable: left as it is
      }
    }

    await transaction(['kv', 'espaces'], 'readwrite', (tx) => {
      const espaces = tx.objectStore('espaces');
      for (const [id, jeton] of jetonsNeufs) {
        // Merged into the record as it is now; a space removed meanwhile stays removed.
        espaces.get(id).onsuccess = (ev) => {
          if (ev.target.result) espaces.put({ ...ev.target.result, jeton });
        };
      }
      const kv = tx.objectStore('kv');
      kv.delete(IDBKeyRange.bound('cache:', 'cache;', false, true));
      for (const [k, v] of valeursNeuves) kv.put(v, k);
      kv.put(fiche, 'verrou');
      if (fiche.prf) kv.delete('cle');
      return null;
    }, () => {
      cle = nouvelle;
    });
  } finally {
    bascule = null;
    finir();
  }
}

let activation = null;

// The other pages still hold the old key: told, they go back to the lock screen.
// Resolves once the lock is kept, what was under the old key moved to the new one, the kept reads dropped and the other pages told; rejects, changing nothing, when WebAuthn is missing or refused or the write fails.
export function activerVerrou() {
  if (!activation) {
    activation = activer().then(() => annoncer({ genre: 'verrou' })).finally(() => { activation = null; });
  }
  return activation;
}

// ── Lectures gardées ──

// A space's part of a kept read's key: its id encoded, so that no id is the start of
// another's ("https://a.fr" and "https://a.fr:8443") and its reads are dropped alone.
export const prefixeEspace = (id) => encodeURIComponent(id) + ':';

// The kept JSON text, not decoded: a fresh answer of the same text is then neither decoded nor kept again.
// Resolves with `{ le, texte }` of a kept read, or null when none, no key is open or it does not decrypt; never rejects.
export async function cacheLireTexte(cleCache) {
  if (!cle) return null;
  try {
    const entree = await lire('kv', 'cache:' + cleCache);
    if (!entree) return null;
    return { le: entree.le, texte: await dechiffrer(entree.c) };
  } catch {
    return null;
  }
}

// Resolves with `{ le, donnees }` of a kept read, or null as `cacheLireTexte` or when its text is not JSON; never rejects.
export async function cacheLire(cleCache) {
  const garde = await cacheLireTexte(cleCache);
  try {
    return garde && { le: garde.le, donnees: JSON.parse(garde.texte) };
  } catch {
    return null;
  }
}

// `texte` is the JSON text of the answer as it came, so that nothing is written out again.
// With `espace`, written only while that space is linked, checked in the write's own
// transaction: a removal from any page either comes first and nothing is written, or
// comes after and takes this read away with the others.
// `recu`, when the answer came: one whose reads were emptied since then is not kept.
// Resolves once the text is kept encrypted; keeps nothing without an open key or on a failure; never rejects.
export async function cacheEcrireTexte(cleCache, texte, espace, recu = Date.now()) {
  if (!cle || videDepuis(cleCache, recu)) return;
  try {
    const entree = { le: Date.now(), c: await chiffrer(texte) };
    const magasins = espace === undefined ? ['kv'] : ['kv', 'espaces'];
    await transaction(magasins, 'readwrite', (tx) => {
      const kv = tx.objectStore('kv');
      const garder = () => {
        try {
          kv.put(entree, 'cache:' + cleCache);
        } catch {
          // a full device: nothing kept, and nothing thrown past the request
          tx.abort();
        }
      };
      const siRelie = () => {
        if (espace === undefined) return garder();
        tx.objectStore('espaces').count(espace).onsuccess = (ev) => {
          if (ev.target.result && jetons[espace] !== undefined) garder();
        };
      };
      siPasVideAilleurs(kv, cleCache, recu, siRelie);
      return null;
    });
  } catch {
    // a kept read is optional
  }
}

// As `cacheEcrireTexte`, for a value written as JSON (one that cannot be is not kept); never rejects.
export async function cacheEcrire(cleCache, donnees, espace) {
  if (!cle) return;
  let texte;
  try {
    texte = JSON.stringify(donnees);
  } catch {
    return;
  }
  await cacheEcrireTexte(cleCache, texte, espace);
}

// When each prefix was last emptied: an answer received before that is older than the write
// that emptied it, and is not kept afterwards. This page's own emptyings are known at once;
// every page's are stored beside the reads and checked in the keep's own transaction.
const vidages = new Map();
const videDepuis = (cleCache, recu) => [...vidages].some(([p, le]) => le >= recu && cleCache.startsWith(p));
const VIDAGE = 'vidage:';
const plageVidages = () => IDBKeyRange.bound(VIDAGE, VIDAGE.slice(0, -1) + ';', false, true);

// Within the keep's transaction: `faire()` unless any page emptied this key's reads since `recu`.
function siPasVideAilleurs(kv, cleCache, recu, faire) {
  const plage = plageVidages();
  const lesCles = kv.getAllKeys(plage);
  kv.getAll(plage).onsuccess = (ev) => {
    const vide = lesCles.result.some((k, i) => Number(ev.target.result[i]) >= recu && cleCache.startsWith(k.slice(VIDAGE.length)));
    if (!vide && !videDepuis(cleCache, recu)) faire();
  };
}

// Every key that begins with "cache:" and the prefix, in one transaction that notes the moment.
// Resolves once they are gone; rejects with the database's error.
export async function cacheVider(prefixe) {
  const le = Date.now();
  vidages.set(prefixe, le);
  const debut = 'cache:' + prefixe;
  const apres = debut.slice(0, -1) + String.fromCharCode(debut.charCodeAt(debut.length - 1) + 1);
  await surMagasin('kv', 'readwrite', (s) => {
    s.put(le, VIDAGE + prefixe);
    return s.delete(IDBKeyRange.bound(debut, apres, false, true));
  });
}

// Reads kept by earlier versions named their space by its bare address, whose "://"
// an encoded id never holds: dropped once a page has the key; they refill by themselves.
let anciennesOubliees = false;

function oublierAnciennesLectures() {
  if (anciennesOubliees) return;
  anciennesOubliees = true;
  cles('kv').then(async (toutes) => {
    for (const k of toutes) if (typeof k === 'string' && k.startsWith('cache:') && k.includes('://')) await effacer('kv', k);
  }).catch(() => {});
  oublierEspacesRetires().catch(() => {});
}

// The space a kept read or an emptying's moment names, or null ("cache:notifs:etat" names none).
function espaceNomme(k) {
  const m = /^(?:cache|vidage):([^:]*):/.exec(typeof k === 'string' ? k : '');
  if (!m) return null;
  try {
    const id = decodeURIComponent(m[1]);
    return id.includes('://') ? id : null;
  } catch {
    return null;
  }
}

// A removed space's reads and their emptyings' moments, once a page starts: no page can
// keep a read for a space whose record is gone (the keep checks it in its own transaction).
// Resolves once they are gone, in one transaction with the reading of the records; rejects with the database's error.
function oublierEspacesRetires() {
  return transaction(['kv', 'espaces'], 'readwrite', (tx) => {
    const kv = tx.objectStore('kv');
    const ids = tx.objectStore('espaces').getAllKeys();
    kv.getAllKeys(IDBKeyRange.bound('cache:', VIDAGE.slice(0, -1) + ';', false, true)).onsuccess = (ev) => {
      const relies = new Set(ids.result);
      for (const k of ev.target.result) {
        const id = espaceNomme(k);
        if (id !== null && !relies.has(id)) kv.delete(k);
      }
    };
    return null;
  });
}
