// The committed fonts are the pinned packages' files, byte for byte.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { copies, DOSSIER_POLICES, PAQUETS } from '../../outils/polices.js';

const lireJson = async (fichier) => JSON.parse(await readFile(fichier, 'utf8'));

test('the installed font packages are the versions pinned by the project', async () => {
  const projet = await lireJson(new URL('../../package.json', import.meta.url));
  for (const { paquet } of PAQUETS) {
    const nom = `@fontsource/${paquet}`;
    const pin = projet.devDependencies[nom];
    assert.match(pin ?? '', /^\d+\.\d+\.\d+$/, `${nom} est épinglé à une version exacte`);
    const installe = await lireJson(new URL(`../../node_modules/${nom}/package.json`, import.meta.url));
    assert.equal(installe.version, pin, nom);
  }
});

test('every font and licence in polices matches its package, and nothing else lies there', async () => {
  const attendus = copies();
  for (const { source, cible } of attendus) {
    const [a, b] = await Promise.all([readFile(source), readFile(path.join(DOSSIER_POLICES, cible))]);
    assert.ok(a.equals(b), `${cible} diffère du paquet : relancer node outils/polices.js`);
  }
  const presents = (await readdir(DOSSIER_POLICES)).sort();
  assert.deepEqual(presents, attendus.map((c) => c.cible).sort());
});

test('the licences are the ones the charter names', async () => {
  const texte = (nom) => readFile(path.join(DOSSIER_POLICES, nom), 'utf8');
  assert.match(await texte('LICENCE-aileron.txt'), /^CC0 1\.0 Universal/);
  for (const nom of ['LICENCE-gilda-display.txt', 'LICENCE-ms-madi.txt']) {
    assert.match(await texte(nom), /SIL Open Font License, Version 1\.1/);
  }
});
