// The interface's modules form layers: the shell above the screen registry, the
// registry above the screen modules, these above the pieces they share. No module
// reaches, statically or through import(), one that reaches it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { importsDe, importsDynamiques, cible, modules, lire } from './imports.js';

// The first circle of `arcs` (module → the modules it imports), as the path that closes it, or null.
function premierCercle(arcs) {
  const etat = new Map();
  const chemin = [];
  const visiter = (m) => {
    etat.set(m, 'ouvert');
    chemin.push(m);
    for (const suivant of arcs.get(m) || []) {
      if (etat.get(suivant) === 'ouvert') return [...chemin.slice(chemin.indexOf(suivant)), suivant];
      if (!etat.has(suivant)) {
        const cercle = visiter(suivant);
        if (cercle) return cercle;
      }
    }
    chemin.pop();
    etat.set(m, 'ferme');
    return null;
  };
  for (const m of arcs.keys()) {
    if (etat.has(m)) continue;
    const cercle = visiter(m);
    if (cercle) return cercle;
  }
  return null;
}

test('a circle is found, through any number of modules, and a layered graph has none', () => {
  const graphe = (o) => new Map(Object.entries(o));
  assert.deepEqual(premierCercle(graphe({ a: ['b'], b: ['c'], c: ['a'] })), ['a', 'b', 'c', 'a']);
  assert.deepEqual(premierCercle(graphe({ a: ['a'] })), ['a', 'a']);
  assert.deepEqual(premierCercle(graphe({ h: ['a', 'b'], a: ['c'], b: ['c', 'd'], d: ['b'], c: [] })), ['b', 'd', 'b']);
  assert.equal(premierCercle(graphe({ h: ['a', 'b'], a: ['c'], b: ['c'], c: [] })), null);
});

test('dynamic imports are read with static ones', () => {
  const source = "import { x } from './x.js';\nconst y = () => import('./y.js');\n// arrives with import(): nothing\nawait import(\"./z.js\").catch(() => null);";
  assert.deepEqual(importsDynamiques(source), ['./y.js', './z.js']);
  assert.deepEqual(importsDe(source), ['./x.js']);
});

test("no module of the interface imports another in a circle, import() included", () => {
  const arcs = new Map(modules().map((m) => {
    const source = lire(m);
    return [m, [...importsDe(source), ...importsDynamiques(source)].map((chemin) => cible(m, chemin))];
  }));
  assert.ok(arcs.has('js/ecrans.js') && arcs.get('app.js').includes('js/ecrans.js'), 'les modules sont lus');
  const cercle = premierCercle(arcs);
  assert.equal(cercle, null, `modules en cercle : ${cercle?.join(' → ')}`);
});
