// The start page preloads exactly the modules the first drawing imports, found
// from the import statements themselves, so the two lists cannot drift apart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { importsDe, fermeture, lire } from './imports.js';

test('the imports are read across lines, re-exports included, dynamic ones left out', () => {
  const source = [
    "import { a,\n  b } from './a.js';",
    "import * as c from './c.js';",
    "export { d } from './d.js';",
    "import './e.js';",
    "const f = () => import('./f.js');",
    "const g = await import('./g.js').catch(() => null);",
  ].join('\n');
  assert.deepEqual(importsDe(source).sort(), ['./a.js', './c.js', './d.js', './e.js']);
});

// The first drawing's modules: the shell's own imports, and the space screens' table that
// start-up loads with import() beside the vault, with its imports.
const premierDessin = () => new Set([...fermeture('app.js'), ...fermeture('js/ecrans-espace.js')]);

test("the start page's module preloads are exactly the first drawing's imports", () => {
  const page = lire('index.html');
  const liens = [...page.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((r) => r[1]);
  assert.equal(new Set(liens).size, liens.length, 'un module préchargé deux fois');
  const attendus = [...premierDessin()].filter((m) => m !== 'app.js');
  assert.deepEqual([...liens].sort(), attendus.sort());
  // the shell itself is the page's one script
  assert.equal([...page.matchAll(/<script\b/g)].length, 1);
  assert.match(page, /<script type="module" src="app.js"><\/script>/);
});

test('the first drawing carries no screen it does not draw', () => {
  const premiers = premierDessin();
  for (const m of ['js/ecrans-plus.js', 'js/vocal.js', 'js/ecrans-app.js', 'js/ecrans-gestion.js', 'js/demo.js', 'js/notifs.js', 'js/file.js',
    'js/ecrans-messages.js', 'js/ecrans-agenda.js', 'js/ecrans-vues.js', 'js/gestes.js', 'js/lots.js']) {
    assert.ok(!premiers.has(m), `${m} arrive avec le premier dessin`);
  }
  // the shell itself waits for no screen table
  assert.ok(!fermeture('app.js').has('js/ecrans-espace.js'), "l'écran de l'espace arrive avec la coquille");
});
