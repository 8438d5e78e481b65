// The offline worker's file list and the version that three places share.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import vm from 'node:vm';

const depuis = (f) => new URL(`../../${f}`, import.meta.url);
const lire = (f) => readFileSync(depuis(f), 'utf8');

// Runs the worker file with a stand-in `self` and reads its two constants.
function constantesWorker() {
  const bac = { self: { location: { href: 'http://127.0.0.1/', origin: 'http://127.0.0.1' }, addEventListener() {} }, URL };
  vm.runInNewContext(`${lire('app-tilve/sw.js')}\n;globalThis.__sortie = { CACHE, COQUILLE };`, bac);
  return { CACHE: bac.__sortie.CACHE, COQUILLE: [...bac.__sortie.COQUILLE] };
}

test('the version agrees in the shell, the offline cache and the desktop host', () => {
  const version = lire('app-tilve/app.js').match(/export const VERSION = '([^']+)'/)?.[1];
  assert.equal(version, '2.1.1');
  assert.equal(constantesWorker().CACHE, `tilver-app-${version}`);
  assert.equal(JSON.parse(lire('package.json')).version, version);
  if (existsSync(depuis('host/src/config.h'))) {
    assert.equal(lire('host/src/config.h').match(/\bVERSION = "([^"]+)"/)?.[1], version);
  }
});

test('the offline shell lists its 40 files in order, each one present', () => {
  const { COQUILLE } = constantesWorker();
  assert.equal(COQUILLE.length, 40);
  assert.deepEqual(COQUILLE.slice(0, 5), ['./', 'index.html', 'app.css', 'app.js', 'manifest.webmanifest']);
  assert.equal(new Set(COQUILLE).size, 40);
  for (const adresse of COQUILLE.slice(1)) {
    assert.ok(existsSync(depuis(`app-tilve/${adresse}`)), `${adresse} manque : le worker ne s'installerait pas`);
  }
  // Every script module, image and font of the interface is in it; the licences are not.
  const dossier = (d, motif) => readdirSync(depuis(`app-tilve/${d}`)).filter((f) => motif.test(f)).map((f) => `${d}/${f}`);
  const attendus = [...dossier('js', /\.js$/), ...dossier('img', /\.png$/), ...dossier('polices', /\.woff2$/)];
  for (const f of attendus) assert.ok(COQUILLE.includes(f), `${f} n'est pas gardé hors ligne`);
  assert.ok(!COQUILLE.some((f) => f.includes('LICENCE') || f === 'sw.js'));
});

test('the manifest carries every field and names icons that exist', () => {
  const m = JSON.parse(lire('app-tilve/manifest.webmanifest'));
  assert.deepEqual(
    { ...m, icons: undefined },
    {
      name: 'TILVER', short_name: 'TILVER',
      description: 'Vos espaces TILVER dans la poche : messages, agenda, tâches, argent, pour un ou plusieurs sites.',
      lang: 'fr', dir: 'ltr', start_url: './?source=app', scope: './', id: './', display: 'standalone',
      orientation: 'any', background_color: '#FBFAF6', theme_color: '#FBFAF6',
      categories: ['productivity', 'business'], icons: undefined,
    },
  );
  assert.deepEqual(m.icons.map((i) => [i.src, i.sizes, i.purpose, i.type]), [
    ['icone-192.png', '192x192', 'any', 'image/png'],
    ['icone-512.png', '512x512', 'any', 'image/png'],
    ['icone-masquable-512.png', '512x512', 'maskable', 'image/png'],
    ['icone-180.png', '180x180', 'any', 'image/png'],
  ]);
  const page = lire('app-tilve/index.html');
  assert.ok(page.includes(m.description), 'la page de départ porte la même description');
});
