// Offline worker: keeps the interface's own files in one cache and opens the
// start page without network. The spaces' calls (other origins) and every
// non-GET request never pass through it.

const CACHE = 'tilver-app-2.1.1';

const COQUILLE = [
  './', 'index.html', 'app.css', 'app.js', 'manifest.webmanifest',
  'js/outils.js', 'js/securite.js', 'js/api.js', 'js/jour.js', 'js/gestes.js', 'js/ecrans.js',
  'js/ecrans-espace.js', 'js/lots.js', 'js/ecrans-app.js', 'js/ecrans-plus.js', 'js/ecrans-gestion.js', 'js/demo.js',
  'js/natif.js', 'js/file.js', 'js/notifs.js', 'js/regles-notifs.js', 'js/vocal.js',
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

self.addEventListener('install', (evenement) => {
  evenement.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // Past the HTTP cache, so a new version never stores an old file.
    await cache.addAll(COQUILLE.map((adresse) => new Request(adresse, { cache: 'reload' })));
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

async function ouvrirPage(evenement) {
  try {
    const reponse = await fetch(evenement.request);
    if (reponse.ok && estPageDeDepart(reponse)) {
      const copie = reponse.clone();
      evenement.waitUntil(caches.open(CACHE).then((cache) => cache.put(PAGE, copie)).catch(() => {}));
    }
    return reponse;
  } catch (erreur) {
    const gardee = await caches.match(PAGE, { cacheName: CACHE });
    if (gardee) return gardee;
    throw erreur;
  }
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
