// The offline worker's file list and the version that three places share.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import vm from 'node:vm';
import { empreinte, empreinteEcrite } from '../../outils/empreinte.js';

const depuis = (f) => new URL(`../../${f}`, import.meta.url);
const lire = (f) => readFileSync(depuis(f), 'utf8');

// Runs the worker file with a stand-in `self` and reads its two constants.
function constantesWorker() {
  const bac = { self: { location: { href: 'http://127.0.0.1/', origin: 'http://127.0.0.1' }, addEventListener() {} }, URL };
  vm.runInNewContext(`${lire('app-tilve/sw.js')}\n;globalThis.__sortie = { CACHE, COQUILLE };`, bac);
  return { CACHE: bac.__sortie.CACHE, COQUILLE: [...bac.__sortie.COQUILLE] };
}

// Reads one value from a file that must exist and hold it: a moved file fails here, never skips.
function releve(fichier, motif) {
  assert.ok(existsSync(depuis(fichier)), `${fichier} manque : la version n'y est plus lue`);
  const trouve = lire(fichier).match(motif)?.[1];
  assert.ok(trouve, `${fichier} ne porte plus de version (${motif})`);
  return trouve;
}

test('the version agrees in the shell, the offline cache, the package and the desktop host', async () => {
  const version = releve('app-tilve/app.js', /export const VERSION = '([^']+)'/);
  assert.match(version, /^\d+\.\d+\.\d+(-[0-9A-Za-z.-]+)?$/, 'une version sémantique');
  assert.equal(constantesWorker().CACHE, `tilver-app-${version}-${await empreinteEcrite()}`, 'le cache hors ligne change de nom avec la version');
  assert.equal(JSON.parse(lire('package.json')).version, version, 'package.json');
  assert.equal(releve('host/src/config.hpp', /\bVERSION = "([^"]+)"/), version, "l'hôte de bureau");
});

test('the offline cache carries the fingerprint of the files it keeps: run `node outils/empreinte.js` after changing one', async () => {
  assert.equal(await empreinteEcrite(), await empreinte(), 'empreinte du worker en retard sur ses fichiers');
});

// Every file the folder serves, the worker itself and the licences aside.
function fichiersInterface() {
  return readdirSync(depuis('app-tilve'), { recursive: true, withFileTypes: true })
    .filter((f) => f.isFile())
    .map((f) => `${f.parentPath ?? f.path}/${f.name}`.slice(new URL(depuis('app-tilve/')).pathname.length))
    .filter((f) => f !== 'sw.js' && !/LICENCE/.test(f));
}

test('the offline shell lists each of the interface\'s files once, the start page first', () => {
  const { COQUILLE } = constantesWorker();
  assert.deepEqual(COQUILLE.slice(0, 5), ['./', 'index.html', 'app.css', 'app.js', 'manifest.webmanifest']);
  assert.equal(new Set(COQUILLE).size, COQUILLE.length, 'aucun fichier deux fois');
  for (const adresse of COQUILLE.slice(1)) {
    assert.ok(existsSync(depuis(`app-tilve/${adresse}`)), `${adresse} manque : le worker ne s'installerait pas`);
  }
  const servis = fichiersInterface();
  for (const f of servis) assert.ok(COQUILLE.includes(f), `${f} n'est pas gardé hors ligne`);
  assert.deepEqual(COQUILLE.slice(1).filter((f) => !servis.includes(f)), [], 'ni le worker ni les licences');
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
