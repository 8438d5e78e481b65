// The static server answers only files below its root: no way out, no listing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { request } from 'node:http';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { demarrerServeur, encodageVoulu, inchange } from '../../outils/serveur.js';

const LONG = `${'export const texte = "Vos espaces TILVER dans la poche";\n'.repeat(400)}`;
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
  await writeFile(path.join(racine, 'js', 'long.js'), LONG);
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

// Raw request: the path is sent exactly as written, never normalised by a client;
// the body comes back as sent, compressed or not.
function demander(chemin, methode = 'GET', entetes = {}) {
  return new Promise((resoudre, rejeter) => {
    const req = request({ host: '127.0.0.1', port: serveur.port, path: chemin, method: methode, headers: entetes }, (res) => {
      const morceaux = [];
      res.on('data', (m) => morceaux.push(m));
      res.on('end', () => {
        const brut = Buffer.concat(morceaux);
        resoudre({ code: res.statusCode, type: res.headers['content-type'], entetes: res.headers, brut, corps: brut.toString('utf8') });
      });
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

test('the encoding follows what the browser accepts, Brotli first', () => {
  const cas = [
    ['gzip, deflate, br, zstd', 'br'],
    ['gzip', 'gzip'],
    ['br;q=0, gzip', 'gzip'],
    ['GZIP;q=0.5', 'gzip'],
    ['*', 'br'],
    ['*, br;q=0', 'gzip'],
    ['identity', null],
    ['', null],
    [undefined, null],
  ];
  for (const [accepte, attendu] of cas) assert.equal(encodageVoulu(accepte), attendu, String(accepte));
});

test('a revalidation is unchanged by tag, or by date when no tag is sent', () => {
  const etag = 'W/"abc"';
  const le = Date.parse('2026-12-01T10:00:00.500Z');
  const cas = [
    [{ 'if-none-match': 'W/"abc"' }, true],
    [{ 'if-none-match': '"abc"' }, true],
    [{ 'if-none-match': '"x", W/"abc"' }, true],
    [{ 'if-none-match': '*' }, true],
    [{ 'if-none-match': '"x"', 'if-modified-since': 'Tue, 01 Dec 2026 10:00:00 GMT' }, false],
    [{ 'if-modified-since': 'Tue, 01 Dec 2026 10:00:00 GMT' }, true],
    [{ 'if-modified-since': 'Tue, 01 Dec 2026 09:59:59 GMT' }, false],
    [{ 'if-modified-since': 'pas une date' }, false],
    [{}, false],
  ];
  for (const [entetes, attendu] of cas) assert.equal(inchange(entetes, etag, le), attendu, JSON.stringify(entetes));
});

test('text files come compressed as asked and decode to the file; images and fonts never', async () => {
  for (const [accepte, encodage, decoder] of [['br', 'br', brotliDecompressSync], ['gzip', 'gzip', gunzipSync], ['identity', undefined, (b) => b]]) {
    const r = await demander('/js/long.js', 'GET', { 'Accept-Encoding': accepte });
    assert.equal(r.code, 200);
    assert.equal(r.entetes['content-encoding'], encodage, accepte);
    assert.equal(r.entetes.vary, 'Accept-Encoding');
    assert.equal(Number(r.entetes['content-length']), r.brut.length);
    assert.equal(decoder(r.brut).toString('utf8'), LONG, accepte);
    if (encodage) assert.ok(r.brut.length < LONG.length / 10, `${accepte} : ${r.brut.length} octets`);
  }
  for (const chemin of ['/', '/app.css', '/manifest.webmanifest', '/i.svg']) {
    assert.equal((await demander(chemin, 'GET', { 'Accept-Encoding': 'br' })).entetes['content-encoding'], 'br', chemin);
  }
  for (const chemin of ['/i.png', '/f.woff2']) {
    const r = await demander(chemin, 'GET', { 'Accept-Encoding': 'br, gzip' });
    assert.equal(r.entetes['content-encoding'], undefined, chemin);
    assert.equal(r.corps, 'x');
  }
});

test('a revalidation of an unchanged file gets 304 without body; an edited file its new content', async () => {
  const f = path.join(dossier, 'racine', 'js', 'change.js');
  await writeFile(f, 'export const v = 1;');
  const premier = await demander('/js/change.js', 'GET', { 'Accept-Encoding': 'br' });
  const { etag } = premier.entetes;
  assert.match(etag, /^W\/".+"$/);
  assert.ok(Number.isFinite(Date.parse(premier.entetes['last-modified'])));
  for (const entetes of [{ 'If-None-Match': etag }, { 'If-Modified-Since': premier.entetes['last-modified'] }]) {
    const r = await demander('/js/change.js', 'GET', { 'Accept-Encoding': 'br', ...entetes });
    assert.equal(r.code, 304, JSON.stringify(entetes));
    assert.equal(r.brut.length, 0);
    assert.equal(r.entetes.etag, etag);
  }
  // the plain and the compressed forms share one tag
  assert.equal((await demander('/js/change.js', 'GET', { 'If-None-Match': etag })).code, 304);

  await writeFile(f, 'export const v = 2;');
  const apres = await demander('/js/change.js', 'GET', { 'Accept-Encoding': 'br', 'If-None-Match': etag });
  assert.equal(apres.code, 200);
  assert.notEqual(apres.entetes.etag, etag);
  assert.equal(brotliDecompressSync(apres.brut).toString('utf8'), 'export const v = 2;');
});
