// Offline worker: keeps the interface's own files, one cache per version and set of
// files, and opens the start page without network. The spaces' calls (other origins)
// and every non-GET request never pass through it.

// The fingerprint of the files below, written by `node outils/empreinte.js`: two deploys
// whose files differ never share a cache, and this file changes with them.
const EMPREINTE = '2d51aad72971';
const CACHE = `tilver-app-2.1.1-${EMPREINTE}`;

const COQUILLE = [
  './', 'index.html', 'app.css', 'app.js', 'manifest.webmanifest',
  'js/outils.js', 'js/securite.js', 'js/api.js', 'js/jour.js', 'js/gestes.js', 'js/ecrans.js',
  'js/communs.js', 'js/plan.js', 'js/ecrans-espace.js', 'js/ecrans-messages.js', 'js/ecrans-agenda.js', 'js/ecrans-vues.js', 'js/lots.js', 'js/ecrans-app.js', 'js/ecrans-plus.js', 'js/ecrans-gestion.js', 'js/demo.js',
  'js/natif.js', 'js/file.js', 'js/notifs.js', 'js/regles-notifs.js', 'js/vocal.js', 'js/file-vue.js', 'js/brouillons.js',
  'img/logo-violet.png', 'img/logo-pastel.png', 'img/logo-blanc.png', 'favicon-32.png',
  'icone-180.png', 'icone-192.png', 'icone-512.png', 'icone-masquable-512.png',
  'polices/aileron-latin-300-normal.woff2', 'polices/aileron-latin-400-normal.woff2',
  'polices/aileron-latin-600-normal.woff2', 'polices/aileron-latin-700-normal.woff2',
  'polices/gilda-display-latin-400-normal.woff2', 'polices/ms-madi-latin-400-normal.woff2',
];

const PORTEE = new URL('./', self.location.href);
const PAGE = new URL('index.html', PORTEE).href;

// One version per page: each page is served, for its whole life, by the cache of the
// version it started on, whichever worker is in charge meanwhile. Which one each page
// runs is kept where any later worker finds it; "reseau" marks a page loaded from the
// network alone (asked by a page older than the database).
const PAGES = 'tilver-pages';
const RESEAU = 'reseau';
// A page whose start page has just been served may not be listed among the clients yet:
// its entry is kept a while, until the page says it runs (then only while it is open).
const PAGE_JEUNE_MS = 10000;
const versions = new Map();
const cle = (genre, nom) => new URL(`__${genre}/${encodeURIComponent(nom)}`, PORTEE).href;
const nomDe = (requete) => decodeURIComponent(new URL(requete.url).pathname.split('/').pop());
const genreDe = (requete) => new URL(requete.url).pathname.split('/').slice(-2)[0];

async function lireEntree(genre, nom) {
  const r = await (await caches.open(PAGES)).match(cle(genre, nom));
  return r ? r.json().catch(() => null) : null;
}

async function poserEntree(genre, nom, valeur) {
  await (await caches.open(PAGES)).put(cle(genre, nom), new Response(JSON.stringify({ ...valeur, le: Date.now() })));
}

// Known at once to this worker; kept for any later one.
function noter(id, nom, vue = false) {
  if (!id) return Promise.resolve();
  versions.set(id, nom);
  return poserEntree('page', id, { nom, vue }).catch(() => {});
}

// A page never noted was taken over from no worker at all: this version serves it.
async function versionDe(id) {
  if (!id) return CACHE;
  if (!versions.has(id)) versions.set(id, (await lireEntree('page', id))?.nom || CACHE);
  return versions.get(id);
}

// The versions still in use stay, and any installed after this one (waiting, or on its
// way); the others go, with the entries of pages now closed. Answers whether no older
// version is left in use.
async function nettoyer() {
  const ouvertes = new Set((await self.clients.matchAll({ includeUncontrolled: true })).map((c) => c.id));
  const pages = await caches.open(PAGES);
  const utilises = new Set([CACHE, PAGES]);
  const installees = new Map();
  for (const requete of await pages.keys()) {
    const entree = await (await pages.match(requete))?.json().catch(() => null);
    const nom = nomDe(requete);
    if (genreDe(requete) === '__version') {
      installees.set(nom, entree?.le || 0);
      continue;
    }
    const enRoute = entree && !entree.vue && Date.now() - entree.le < PAGE_JEUNE_MS;
    if (ouvertes.has(nom) || enRoute) {
      if (entree?.nom) utilises.add(entree.nom);
    } else {
      versions.delete(nom);
      await pages.delete(requete);
    }
  }
  const moi = installees.get(CACHE) || 0;
  const anciennes = (nom) => !utilises.has(nom) && (installees.get(nom) || 0) <= moi;
  for (const nom of await caches.keys()) if (anciennes(nom)) await caches.delete(nom);
  for (const nom of installees.keys()) if (nom !== CACHE && anciennes(nom)) await pages.delete(cle('version', nom));
  // whether only this version (or a newer one) is left in use
  return [...utilises].every((nom) => nom === CACHE || nom === PAGES || nom === RESEAU || (installees.get(nom) || 0) > moi);
}

// The start page: the folder or index.html, whatever the query. Any other page of the
// folder (a licence, the read-me) comes from the network, and is never kept.
function estPageDeDepart(adresse) {
  const u = new URL(adresse);
  u.search = '';
  u.hash = '';
  return u.href === PORTEE.href || u.href === PAGE;
}

// A file kept by a previous version whose tag the server still confirms is
// taken over as it is: an update downloads only the files that changed.
async function chercher(adresse) {
  const ancien = await caches.match(adresse);
  const etag = ancien?.headers.get('ETag');
  if (etag) {
    const r = await fetch(new Request(adresse, { cache: 'no-store', headers: { 'If-None-Match': etag } }));
    if (r.status === 304) return ancien;
    if (r.ok) return r;
    throw new Error(`${adresse} : ${r.status}`);
  }
  // Past the HTTP cache, so a new version never stores an old file.
  const r = await fetch(new Request(adresse, { cache: 'reload' }));
  if (!r.ok) throw new Error(`${adresse} : ${r.status}`);
  return r;
}

// Installed, a new version waits until no page of the one in charge is open (or a
// page asks it to take over, below): the pages already open keep their own files.
self.addEventListener('install', (evenement) => {
  evenement.waitUntil((async () => {
    // Noted first: a clean-up meanwhile leaves a version on its way alone.
    await poserEntree('version', CACHE, {});
    // Everything fetched before anything is stored: one missing file and nothing changes.
    const reponses = await Promise.all(COQUILLE.map(chercher));
    const cache = await caches.open(CACHE);
    await Promise.all(COQUILLE.map((adresse, i) => cache.put(adresse, reponses[i])));
  })());
});

self.addEventListener('activate', (evenement) => {
  evenement.waitUntil((async () => {
    await self.clients.claim();
    // Pages no worker served before (the very first visit) now run this version.
    for (const c of await self.clients.matchAll({ type: 'window' })) {
      if (!(await lireEntree('page', c.id))) await noter(c.id, CACHE, true);
    }
    await nettoyer();
  })());
});

// A page that starts while this worker waits asks it to take over; it does when no
// other page runs an older version's files, and the page then loads once more.
async function prendre(evenement) {
  const moi = evenement.source?.id;
  const fenetres = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
  const autres = await Promise.all(fenetres.filter((c) => c.id !== moi).map((c) => versionDe(c.id)));
  const libre = autres.every((nom) => nom === CACHE || nom === RESEAU);
  // Said before the switch, which may take a while: the page waits for it.
  evenement.ports[0]?.postMessage(libre);
  if (libre) await self.skipWaiting();
}

// A page that runs: from now on its entry lasts exactly as long as the page. The page it
// replaced (a reload) may still be listed for a moment: the clean-up looks once more then,
// outside the event, since a new version waits for this worker's events to end.
const REVUE_MS = 3000;

async function ouverte(id) {
  if (id) await noter(id, await versionDe(id), true);
  if (!(await nettoyer())) setTimeout(() => nettoyer().catch(() => {}), REVUE_MS);
}

// The next start pages come from the network, with every file of those pages: one for
// each page that asked, within a few seconds (the navigation does not say which page it replaces).
let parReseau = 0;
let reseauJusqua = 0;
const RESEAU_MS = 10000;

self.addEventListener('message', (evenement) => {
  const quoi = evenement.data?.tilver;
  if (quoi === 'prendre') evenement.waitUntil(prendre(evenement));
  else if (quoi === 'ouverte') evenement.waitUntil(ouverte(evenement.source?.id));
  else if (quoi === 'reseau') {
    parReseau = Date.now() < reseauJusqua ? parReseau + 1 : 1;
    reseauJusqua = Date.now() + RESEAU_MS;
    evenement.ports[0]?.postMessage(true);
  }
});

async function ouvrirDepart(evenement) {
  const id = evenement.resultingClientId;
  if (parReseau > 0 && Date.now() < reseauJusqua) {
    parReseau -= 1;
    try {
      const r = await fetch(evenement.request);
      evenement.waitUntil(noter(id, RESEAU));
      return r;
    } catch {
      // offline: the kept start page after all
    }
  }
  const gardee = await caches.match(PAGE, { cacheName: CACHE });
  evenement.waitUntil(noter(id, gardee ? CACHE : RESEAU));
  return gardee || fetch(evenement.request);
}

// Another address of the folder: the network's answer, else the kept start page.
async function ouvrirAutre(evenement) {
  try {
    const r = await fetch(evenement.request);
    evenement.waitUntil(noter(evenement.resultingClientId, RESEAU));
    return r;
  } catch (err) {
    const gardee = await caches.match(PAGE, { cacheName: CACHE });
    if (!gardee) throw err;
    evenement.waitUntil(noter(evenement.resultingClientId, CACHE));
    return gardee;
  }
}

async function servirFichier(evenement) {
  const nom = await versionDe(evenement.clientId);
  const gardee = nom === RESEAU ? null : await caches.match(evenement.request, { cacheName: nom, ignoreSearch: true });
  return gardee || fetch(evenement.request);
}

self.addEventListener('fetch', (evenement) => {
  const requete = evenement.request;
  if (requete.method !== 'GET' || new URL(requete.url).origin !== self.location.origin) return;
  if (requete.mode !== 'navigate') evenement.respondWith(servirFichier(evenement));
  else evenement.respondWith(estPageDeDepart(requete.url) ? ouvrirDepart(evenement) : ouvrirAutre(evenement));
});
