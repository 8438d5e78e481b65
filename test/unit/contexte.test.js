// The shell's own rules over plain data: which home, the current space's fallback, a space's name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ecranAccueil, courantCorrige, nomEspace } from '../../app-tilve/js/outils.js';
import { modules, lire } from './imports.js';

test('l’accueil du choix courant', () => {
  const cas = [['ensemble', 'ensemble'], ['https://a.example', 'accueil'], [null, 'accueil'], ['demo:asso', 'accueil']];
  for (const [courant, attendu] of cas) assert.equal(ecranAccueil(courant), attendu, String(courant));
});

test('le choix courant une fois les espaces reliés connus', () => {
  const [a, b, c] = ['https://a.example', 'https://b.example', 'https://c.example'];
  const cas = [
    // [choix, espaces reliés, choix corrigé]
    [a, [a, b], a],
    ['ensemble', [a, b], 'ensemble'],
    // a space no longer linked: the overview with two spaces or more, else the first
    [c, [a, b], 'ensemble'],
    [c, [b], b],
    [null, [a, b, c], 'ensemble'],
    [undefined, [a], a],
    // the overview with fewer than two spaces
    ['ensemble', [b], b],
    ['ensemble', [], null],
    [a, [], null],
  ];
  for (const [courant, ids, attendu] of cas) assert.equal(courantCorrige(courant, ids), attendu, `${courant} parmi ${ids}`);
});

test('le nom d’un espace : son nom, sinon l’adresse de son site', () => {
  const site = 'https://a.example';
  const cas = [
    [{ nom: 'Atelier', site }, 'Atelier'],
    [{ nom: '', site }, site],
    [{ nom: '   ', site }, site],
    [{ nom: 12, site }, site],
    [{ site }, site],
    [{ nom: 'Atelier' }, 'Atelier'],
    [{}, ''],
    [null, ''],
  ];
  for (const [e, attendu] of cas) assert.equal(nomEspace(e), attendu, JSON.stringify(e));
});

// The members of the context's one literal, each with whether it starts empty (null or undefined).
function membres() {
  const source = lire('app.js');
  const corps = source.slice(source.indexOf('export const A = sceller({'), source.indexOf('\n});', source.indexOf('export const A = sceller({')));
  return [...corps.matchAll(/^ {2}(\w+)(?:: ([^,\n]+))?,/gm)].map(([, nom, valeur]) => ({ nom, vide: valeur === 'null' || valeur === 'undefined' }));
}

test('a member the context always has is used without `?.`', () => {
  const toujours = membres().filter((m) => !m.vide).map((m) => m.nom);
  assert.ok(['bandeau', 'horsLigne', 'plans', 'ecrans'].every((m) => toujours.includes(m)), 'le littéral est lu');
  assert.ok(!toujours.includes('etatCourant') && !toujours.includes('notifsTour'), 'un membre vide au départ garde son `?.`');
  const usages = modules().flatMap((f) => [...lire(f).matchAll(/\bA\.(\w+)\?\./g)]
    .filter(([, nom]) => toujours.includes(nom)).map(([texte]) => `${f} : ${texte}`));
  assert.deepEqual(usages, []);
});
