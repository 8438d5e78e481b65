// Bridge to the desktop host. The only module that knows whether the page runs
// inside it: each operation asks the host, or does what a browser does, or
// answers false/null so that the caller chooses. The host's object and its
// calls are described in docs/pont-hote.md.

export const RETOUR_PROFOND = 'tilver://relier';

// Folder number of the person's Documents folder for the host's file service.
const DOSSIER_DOCUMENTS = 6;
// The service worker may never become ready (no registration at all): give up then.
const ATTENTE_SERVICE_WORKER = 4000;
// Deep-link batches already handled in this tab, so that a reload does not replay them.
const CLE_LIENS_VUS = 'tilve-liens-vus';
const LIENS_VUS_MAX = 12;

const ICONE = 'icone-192.png';

// The host's object when the page runs inside it; `service` names one of its members.
function hote(service) {
  const h = globalThis.tilverHote;
  if (!h || typeof h.invoke !== 'function') return null;
  return !service || h[service] ? h : null;
}

export function estEmballe() {
  return !!hote();
}

export function plateforme() {
  if (!hote()) return 'web';
  const ua = String(globalThis.navigator?.userAgent || '').toLowerCase();
  if (ua.includes('android')) return 'Android';
  if (ua.includes('windows')) return 'Windows';
  if (ua.includes('mac')) return 'Mac';
  return 'Linux';
}

export async function ouvrirExterne(url) {
  const h = hote('ouvreur');
  if (!h) return false;
  try {
    await h.invoke('plugin:opener|open_url', { url: String(url) });
    return true;
  } catch {
    return false;
  }
}

// Notifications

const notificationsNavigateur = () => typeof globalThis.Notification === 'function';

export async function permissionNotifs() {
  const h = hote('notifications');
  if (h) {
    try {
      return (await h.invoke('plugin:notification|is_permission_granted', {})) ? 'granted' : 'default';
    } catch {
      return 'absent';
    }
  }
  return notificationsNavigateur() ? Notification.permission : 'absent';
}

export async function demanderNotifs() {
  const h = hote('notifications');
  if (h) {
    try {
      return String(await h.invoke('plugin:notification|request_permission', {}));
    } catch {
      return 'denied';
    }
  }
  if (!notificationsNavigateur()) return 'absent';
  try {
    // Older browsers answer through a callback instead of a promise.
    return await new Promise((fini, echec) => {
      const p = Notification.requestPermission(fini);
      if (p && typeof p.then === 'function') p.then(fini, echec);
    });
  } catch {
    return 'denied';
  }
}

const debutTitre = (titre) => Array.from(titre).slice(0, 40).join('');

function notificationPage(titre, corps, surClic) {
  const n = new Notification(titre, { body: corps, icon: ICONE, lang: 'fr', tag: 'tilver-' + debutTitre(titre) });
  n.onclick = () => {
    try {
      globalThis.focus();
    } catch { /* a window that cannot take the focus still opens its space */ }
    if (surClic) surClic();
    n.close();
  };
}

// Resolves to the ready registration, or null after a few seconds.
function serviceWorkerPret() {
  const sw = globalThis.navigator?.serviceWorker;
  if (!sw) return Promise.resolve(null);
  let minuteur;
  const delai = new Promise((fini) => { minuteur = setTimeout(() => fini(null), ATTENTE_SERVICE_WORKER); });
  return Promise.race([sw.ready, delai]).finally(() => clearTimeout(minuteur));
}

async function notificationServiceWorker(titre, corps) {
  try {
    const inscription = await serviceWorkerPret();
    if (!inscription) return false;
    await inscription.showNotification(titre, { body: corps, icon: ICONE, lang: 'fr' });
    return true;
  } catch {
    return false;
  }
}

// Never prompts: asking is the settings' affair.
export async function notifier(titre, corps, { surClic } = {}) {
  if ((await permissionNotifs()) !== 'granted') return false;
  const t = String(titre ?? '');
  const c = String(corps ?? '');
  const h = hote('notifications');
  if (h) {
    try {
      Promise.resolve(h.invoke('plugin:notification|notify', { options: { title: t, body: c } })).catch(() => {});
      return true;
    } catch {
      return false;
    }
  }
  try {
    notificationPage(t, c, surClic);
    return true;
  } catch {
    // Some mobile browsers allow notifications only through the service worker.
    return notificationServiceWorker(t, c);
  }
}

// Liens profonds

function liensVus() {
  try {
    const l = JSON.parse(sessionStorage.getItem(CLE_LIENS_VUS) || '[]');
    return Array.isArray(l) ? l : [];
  } catch {
    return [];
  }
}

function noterLot(texte) {
  try {
    const l = liensVus().filter((x) => x !== texte);
    l.push(texte);
    sessionStorage.setItem(CLE_LIENS_VUS, JSON.stringify(l.slice(-LIENS_VUS_MAX)));
  } catch { /* without tab storage a reload may replay the last batch */ }
}

const lotValide = (lot) => Array.isArray(lot) && lot.length > 0;

function traiterLot(lot, traiter, depuisDemarrage, dejaVues = new Set()) {
  if (!lotValide(lot)) return;
  const texte = JSON.stringify(lot);
  // The host answers its last batch again after every reload: handle it once per tab.
  if (depuisDemarrage && liensVus().includes(texte)) return;
  noterLot(texte);
  for (const adresse of lot) if (!dejaVues.has(String(adresse))) traiter(String(adresse));
}

// Subscribes first, then asks for the batch that arrived before: a link that lands in
// between comes through the event, and the host may also have joined it to that batch,
// so the batch skips what the event already brought.
export async function surLienProfond(traiter) {
  const h = hote('liensProfonds');
  if (!h) return;
  const avantLePremier = new Set();
  let premierLu = false;
  try {
    await h.listen('deep-link://new-url', (lot) => {
      if (!premierLu && lotValide(lot)) lot.forEach((a) => avantLePremier.add(String(a)));
      traiterLot(lot, traiter, false);
    });
  } catch { /* no later links then; the first batch is still read */ }
  let premier = null;
  try {
    premier = await h.invoke('plugin:deep-link|get_current', {});
  } catch { /* nothing arrived before, as far as the page can tell */ }
  premierLu = true;
  traiterLot(premier, traiter, true, avantLePremier);
}

// Fichiers dans Documents

export function propre(nom) {
  return String(nom ?? '')
    .replace(/[\\/:*?"<>|]+/g, '-')
    .replace(/\.{2,}/g, '.')
    .trim();
}

async function enOctets(octets) {
  if (octets instanceof Uint8Array) return octets;
  if (octets instanceof ArrayBuffer) return new Uint8Array(octets);
  if (ArrayBuffer.isView(octets)) return new Uint8Array(octets.buffer, octets.byteOffset, octets.byteLength);
  if (octets && typeof octets.arrayBuffer === 'function') return new Uint8Array(await octets.arrayBuffer());
  return new Uint8Array(0);
}

// The host empties a file it writes to: a copy takes the first free name,
// " (2)", " (3)"… before the extension, so that it never replaces another.
const NOMS_MAX = 1000;

async function nomLibre(h, chemin, fichier) {
  const point = fichier.lastIndexOf('.');
  const base = point > 0 ? fichier.slice(0, point) : fichier;
  const fin = point > 0 ? fichier.slice(point) : '';
  for (let n = 1; n <= NOMS_MAX; n++) {
    const nom = n === 1 ? fichier : `${base} (${n})${fin}`;
    const pris = await h.invoke('plugin:fs|exists', { path: chemin + '/' + nom, options: { baseDir: DOSSIER_DOCUMENTS } });
    if (!pris) return nom;
  }
  throw 'no free file name in ' + chemin;
}

// One write at a time, so that two copies never pick the same free name.
let ecritures = Promise.resolve();

async function ecrireSansRemplacer(h, dossier, nom, octets) {
  const sousDossier = propre(dossier);
  const chemin = 'TILVER/' + sousDossier;
  await h.invoke('plugin:fs|mkdir', { path: chemin, options: { baseDir: DOSSIER_DOCUMENTS, recursive: true } });
  const fichier = await nomLibre(h, chemin, propre(nom));
  await h.invoke('plugin:fs|write_file', await enOctets(octets), {
    headers: {
      path: encodeURIComponent(chemin + '/' + fichier),
      options: JSON.stringify({ baseDir: DOSSIER_DOCUMENTS }),
    },
  });
  return 'Documents/TILVER/' + sousDossier + '/' + fichier;
}

// Failures reach the caller as the host's own text, unchanged.
export function ecrireDocument(dossier, nom, octets) {
  const h = hote('fichiers');
  if (!h) return Promise.resolve(null);
  const fait = ecritures.then(() => ecrireSansRemplacer(h, dossier, nom, octets));
  ecritures = fait.catch(() => {});
  return fait;
}

// Mises à jour

const miseAJourDispo = (r) => (Array.isArray(r) && r.length > 0 ? { version: String(r[0] ?? ''), notes: String(r[1] ?? '') } : null);

export async function majVerifier() {
  const h = hote();
  if (!h) return null;
  return miseAJourDispo(await h.invoke('maj_verifier', {}));
}

// Installs the version the person was shown, and only that one: null when nothing newer is
// published any more, or the other version found meanwhile, to be shown first.
export async function majInstaller(version) {
  const h = hote();
  if (!h) return null;
  return miseAJourDispo(await h.invoke('maj_installer', { version }));
}
