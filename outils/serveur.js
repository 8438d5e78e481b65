// Static server of the interface for `make run` and the browser tests.
// Serves only the files below app-tilve/, never a listing, loopback only.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { createHash } from 'node:crypto';
import { brotliCompressSync, gzipSync, constants } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const RACINE = fileURLToPath(new URL('../app-tilve/', import.meta.url));

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.webmanifest': 'application/manifest+json; charset=utf-8',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
  '.md': 'text/plain; charset=utf-8',
  '.ico': 'image/x-icon',
};

// Text kinds worth compressing; images and fonts are compressed already.
const COMPRESSES = new Set(['.html', '.js', '.mjs', '.css', '.json', '.webmanifest', '.svg', '.txt', '.md']);

// The encoding the browser asks for, Brotli first; null for the plain file.
export function encodageVoulu(accepte) {
  const poids = new Map();
  for (const morceau of String(accepte || '').split(',')) {
    const [nom, ...params] = morceau.trim().toLowerCase().split(';');
    const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
    poids.set(nom, q ? Number(q.slice(2)) : 1);
  }
  const permis = (nom) => (poids.get(nom) ?? (poids.has('*') ? poids.get('*') : 0)) > 0;
  return ['br', 'gzip'].find(permis) || null;
}

// A revalidation that may be answered with 304: the tag first, the date when no tag is sent.
export function inchange(entetes, etag, modifie) {
  const tags = entetes['if-none-match'];
  if (tags !== undefined) {
    const faible = (t) => t.trim().replace(/^W\//, '');
    return tags.trim() === '*' || tags.split(',').some((t) => faible(t) === faible(etag));
  }
  const depuis = Date.parse(entetes['if-modified-since'] ?? '');
  return Number.isFinite(depuis) && Math.floor(modifie / 1000) * 1000 <= depuis;
}

// Compressed once per file content: the key is the file's tag, so an edited file is compressed anew.
const compresses = new Map();
function corpsEncode(corps, etag, encodage) {
  const cle = `${encodage}:${etag}`;
  let sortie = compresses.get(cle);
  if (!sortie) {
    sortie = encodage === 'br'
      ? brotliCompressSync(corps, { params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: corps.length } })
      : gzipSync(corps, { level: 9 });
    compresses.set(cle, sortie);
  }
  return sortie;
}

// Maps an address path to a file below the root, or null when it leaves it.
export function cheminFichier(racine, cheminUrl) {
  let brut;
  try {
    brut = decodeURIComponent(cheminUrl);
  } catch {
    return null;
  }
  if (brut.includes('\0') || brut.includes('\\')) return null;
  const morceaux = brut.split('/');
  if (morceaux.some((m) => m === '..' || m === '.')) return null;
  const complet = path.resolve(racine, '.' + path.posix.normalize('/' + brut));
  const base = path.resolve(racine);
  if (complet !== base && !complet.startsWith(base + path.sep)) return null;
  return complet;
}

async function repondre(racine, req, res) {
  const envoyer = (code, texte) => {
    res.writeHead(code, { 'Content-Type': 'text/plain; charset=utf-8', 'Cache-Control': 'no-cache' });
    res.end(req.method === 'HEAD' ? undefined : texte);
  };
  if (req.method !== 'GET' && req.method !== 'HEAD') return envoyer(405, 'Méthode refusée');
  const adresse = new URL(req.url, 'http://127.0.0.1');
  let fichier = cheminFichier(racine, adresse.pathname);
  if (!fichier) return envoyer(404, 'Introuvable');
  try {
    let infos = await stat(fichier);
    if (infos.isDirectory()) {
      // A folder answers with its start page only; never a listing.
      if (!adresse.pathname.endsWith('/')) return envoyer(404, 'Introuvable');
      fichier = path.join(fichier, 'index.html');
      infos = await stat(fichier);
    }
    if (!infos.isFile()) return envoyer(404, 'Introuvable');
    const corps = await readFile(fichier);
    const extension = path.extname(fichier).toLowerCase();
    // Weak: the same tag for the plain and the compressed forms of one content.
    const etag = `W/"${createHash('sha256').update(corps).digest('base64url').slice(0, 27)}"`;
    const entetes = {
      'Cache-Control': 'no-cache',
      ETag: etag,
      'Last-Modified': new Date(infos.mtimeMs).toUTCString(),
      'X-Content-Type-Options': 'nosniff',
    };
    const compressible = COMPRESSES.has(extension);
    if (compressible) entetes.Vary = 'Accept-Encoding';
    if (inchange(req.headers, etag, infos.mtimeMs)) {
      res.writeHead(304, entetes);
      return res.end();
    }
    const encodage = compressible ? encodageVoulu(req.headers['accept-encoding']) : null;
    const envoi = encodage ? corpsEncode(corps, etag, encodage) : corps;
    if (encodage) entetes['Content-Encoding'] = encodage;
    res.writeHead(200, {
      ...entetes,
      'Content-Type': TYPES[extension] || 'application/octet-stream',
      'Content-Length': envoi.length,
    });
    res.end(req.method === 'HEAD' ? undefined : envoi);
  } catch {
    envoyer(404, 'Introuvable');
  }
}

// Starts a server; `port` 0 takes a free one. Resolves to { port, url, fermer, servir }:
// `servir(dossier)` serves another folder from the next request on, on the same origin
// (two versions of the interface in turn).
export function demarrerServeur({ port = 0, hote = '127.0.0.1', racine = RACINE } = {}) {
  let servie = racine;
  const serveur = createServer((req, res) => {
    repondre(servie, req, res).catch(() => {
      res.destroy();
    });
  });
  return new Promise((resoudre, rejeter) => {
    serveur.once('error', rejeter);
    serveur.listen(port, hote, () => {
      const reel = serveur.address().port;
      resoudre({
        port: reel,
        url: `http://${hote}:${reel}/`,
        serveur,
        servir: (dossier) => { servie = dossier; },
        fermer: () => new Promise((fin) => {
          serveur.closeAllConnections?.();
          serveur.close(() => fin());
        }),
      });
    });
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const port = Number(process.env.PORT || 8080);
  const { url } = await demarrerServeur({ port });
  // localhost is a secure context too (needed for the device lock in a browser).
  await demarrerServeur({ port, hote: '::1' }).catch(() => null);
  console.log(`TILVER : interface servie sur ${url}`);
  console.log(`Visite guidée d'exemple : ${url}?demo`);
  console.log('(aussi sur http://localhost:' + port + '/ ; Ctrl-C pour arrêter)');
}
