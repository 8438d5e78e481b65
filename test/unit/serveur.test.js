// The static server answers only files below its root: no way out, no listing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { request } from 'node:http';
import { demarrerServeur } from '../../outils/serveur.js';

let dossier;
let serveur;

before(async () => {
  dossier = await mkdtemp(path.join(tmpdir(), 'tilver-serveur-'));
  const racine = path.join(dossier, 'racine');
  await mkdir(path.join(racine, 'js'), { recursive: true });
  await mkdir(path.join(racine, 'vide'), { recursive: true });
  await writeFile(path.join(dossier, 'secret.txt'), 'secret');
  await writeFile(path.join(racine, 'index.html'), '<!doctype html><title>x</title>');
  await writeFile(path.join(racine, 'js', 'a.js'), 'export const a = 1;');
  await writeFile(path.join(racine, 'app.css'), 'body{}');
  await writeFile(path.join(racine, 'manifest.webmanifest'), '{}');
  await writeFile(path.join(racine, 'f.woff2'), 'x');
  await writeFile(path.join(racine, 'i.png'), 'x');
  await writeFile(path.join(racine, 'i.svg'), '<svg/>');
  serveur = await demarrerServeur({ port: 0, racine });
});

after(async () => {
  await serveur.fermer();
  await rm(dossier, { recursive: true, force: true });
});

// Raw request: the path is sent exactly as written, never normalised by a client.
function demander(chemin, methode = 'GET') {
  return new Promise((resoudre, rejeter) => {
    const req = request({ host: '127.0.0.1', port: serveur.port, path: chemin, method: methode }, (res) => {
      let corps = '';
      res.setEncoding('utf8');
      res.on('data', (m) => { corps += m; });
      res.on('end', () => resoudre({ code: res.statusCode, type: res.headers['content-type'], corps }));
    });
    req.on('error', rejeter);
    req.end();
  });
}

test('files below the root come with their types', async () => {
  const cas = [
    ['/', 'text/html; charset=utf-8'],
    ['/index.html', 'text/html; charset=utf-8'],
    ['/js/a.js', 'text/javascript; charset=utf-8'],
    ['/app.css', 'text/css; charset=utf-8'],
    ['/manifest.webmanifest', 'application/manifest+json; charset=utf-8'],
    ['/f.woff2', 'font/woff2'],
    ['/i.png', 'image/png'],
    ['/i.svg', 'image/svg+xml'],
    ['/js/a.js?v=2', 'text/javascript; charset=utf-8'],
  ];
  for (const [chemin, type] of cas) {
    const r = await demander(chemin);
    assert.equal(r.code, 200, chemin);
    assert.equal(r.type, type, chemin);
  }
});

test('paths that leave the root, odd encodings and folders give 404 without content', async () => {
  const chemins = [
    '/../secret.txt', '/js/../../secret.txt', '/%2e%2e/secret.txt', '/%2E%2E%2Fsecret.txt',
    '/js/%2e%2e/%2e%2e/secret.txt', '/..%2fsecret.txt', '/..%5csecret.txt', '/%252e%252e/secret.txt',
    '/%00', '/index.html%00.png', '/%E0%A4%A', '/js', '/js/', '/vide/', '/absent.js',
  ];
  for (const chemin of chemins) {
    const r = await demander(chemin);
    assert.equal(r.code, 404, chemin);
    assert.doesNotMatch(r.corps, /secret|a\.js|export/, chemin);
  }
});

test('only reading methods are served', async () => {
  assert.equal((await demander('/index.html', 'POST')).code, 405);
  const tete = await demander('/index.html', 'HEAD');
  assert.equal(tete.code, 200);
  assert.equal(tete.corps, '');
});
