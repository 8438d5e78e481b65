// Static server of the interface for `make run` and the browser tests.
// Serves only the files below app-tilve/, never a listing, loopback only.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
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
    const type = TYPES[path.extname(fichier).toLowerCase()] || 'application/octet-stream';
    res.writeHead(200, {
      'Content-Type': type,
      'Content-Length': corps.length,
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    res.end(req.method === 'HEAD' ? undefined : corps);
  } catch {
    envoyer(404, 'Introuvable');
  }
}

// Starts a server; `port` 0 takes a free one. Resolves to { port, url, fermer }.
export function demarrerServeur({ port = 0, hote = '127.0.0.1', racine = RACINE } = {}) {
  const serveur = createServer((req, res) => {
    repondre(racine, req, res).catch(() => {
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
