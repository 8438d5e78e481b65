// Offline worker: keeps the interface's own files in one cache and opens the
// start page without network. The spaces' calls (other origins) and every
// non-GET request never pass through it.

const CACHE = 'tilver-app-2.1.1';

const COQUILLE = [
  './', 'index.html', 'app.css', 'app.js', 'manifest.webmanifest',
  'js/outils.js', 'js/securite.js', 'js/api.js', 'js/jour.js', 'js/gestes.js', 'js/ecrans.js',
  'js/ecrans-espace.js', 'js/ecrans-messages.js', 'js/ecrans-agenda.js', 'js/ecrans-vues.js', 'js/lots.js', 'js/ecrans-app.js', 'js/ecrans-plus.js', 'js/ecrans-gestion.js', 'js/demo.js',
  'js/natif.js', 'js/file.js', 'js/notifs.js', 'js/regles-notifs.js', 'js/vocal.js', 'js/file-vue.js',
  'img/logo-violet.png', 'img/logo-pastel.png', 'img/logo-blanc.png', 'favicon-32.png',
  'icone-180.png', 'icone-192.png', 'icone-512.png', 'icone-masquable-512.png',
  'polices/aileron-latin-300-normal.woff2', 'polices/aileron-latin-400-normal.woff2',
  'polices/aileron-latin-600-normal.woff2', 'polices/aileron-latin-700-normal.woff2',
  'polices/gilda-display-latin-400-normal.woff2', 'polices/ms-madi-latin-400-normal.woff2',
];

const PORTEE = new URL('./', self.location.href);
const PAGE = new URL('index.html', PORTEE).href;

// Only the start page itself may replace the cached start page: another page of
// the folder (a licence, the read-me) must not become the offline start.
function estPageDeDepart(reponse) {
  if (reponse.redirected || reponse.type !== 'basic') return false;
  const adresse = new URL(reponse.url);
  adresse.search = '';
  adresse.hash = '';
  return adresse.href === PORTEE.href || adresse.href === PAGE;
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

self.addEventListener('install', (evenement) => {
  evenement.waitUntil((async () => {
    // Everything fetched before anything is stored: one missing file and nothing changes.
    const reponses = await Promise.all(COQUILLE.map(chercher));
    const cache = await caches.open(CACHE);
    await Promise.all(COQUILLE.map((adresse, i) => cache.put(adresse, reponses[i])));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (evenement) => {
  evenement.waitUntil((async () => {
    const noms = await caches.keys();
    await Promise.all(noms.filter((nom) => nom !== CACHE).map((nom) => caches.delete(nom)));
    await self.clients.claim();
  })());
});

// On a stalled network the kept start page answers after this wait; the
// network's late answer is still kept for the next start.
const ATTENTE_PAGE_MS = 1500;

function ouvrirPage(evenement) {
  const reseau = fetch(evenement.request).then((reponse) => {
    if (reponse.ok && estPageDeDepart(reponse)) {
      const copie = reponse.clone();
      evenement.waitUntil(caches.open(CACHE).then((cache) => cache.put(PAGE, copie)).catch(() => {}));
    }
    return reponse;
  });
  evenement.waitUntil(reseau.catch(() => {}));
  let minuteur;
  const delai = new Promise((fin) => { minuteur = setTimeout(fin, ATTENTE_PAGE_MS, null); });
  return Promise.race([reseau.catch(() => null), delai]).then(async (reponse) => {
    clearTimeout(minuteur);
    if (reponse) return reponse;
    const gardee = await caches.match(PAGE, { cacheName: CACHE });
    // Nothing kept: the network's answer or failure, however late.
    return gardee || reseau;
  });
}

async function servirFichier(requete) {
  const gardee = await caches.match(requete, { ignoreSearch: true });
  return gardee || fetch(requete);
}

self.addEventListener('fetch', (evenement) => {
  const requete = evenement.request;
  if (requete.method !== 'GET' || new URL(requete.url).origin !== self.location.origin) return;
  evenement.respondWith(requete.mode === 'navigate' ? ouvrirPage(evenement) : servirFichier(requete));
});
