// Reading site answers: only the shapes the screens expect, own keys only,
// bounded depth and length.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fiche, fiches, borne, formeReponse, formeEnLots, formeLot, texte, textes, ident, propre, phraseSite, TEXTE_MAX, PROFONDEUR_MAX } from '../../app-tilve/js/outils.js';

const profond = (n, v) => {
  let x = v;
  for (let i = 0; i < n; i++) x = [x];
  return x;
};

test('records keep the members read, of their kind; the rest reads as absent', () => {
  const lecteurs = { titre: texte, id: ident, tags: textes };
  const cas = [
    [{ titre: 'Visite', id: 3, tags: ['a', 2, null, 'b'], autre: 1 }, { titre: 'Visite', id: 3, tags: ['a', 'b'] }],
    [{ titre: ['Visite'], id: { n: 3 }, tags: 'a' }, { tags: [] }],
    [{ titre: 'x'.repeat(TEXTE_MAX + 10), id: '' }, { titre: 'x'.repeat(TEXTE_MAX - 1) + '…', tags: [] }],
    [null, null], [[{ titre: 'x' }], null], ['texte', null],
  ];
  for (const [entree, attendu] of cas) assert.deepEqual(fiche(entree, lecteurs), attendu, JSON.stringify(entree)?.slice(0, 60));
  assert.deepEqual(fiches([null, 1, 'x', [], { titre: 'a' }], { titre: texte }), [{ titre: 'a' }]);
  assert.deepEqual(fiches({ 0: { titre: 'a' } }, { titre: texte }), []);
});

test('a key named after a built-in never reads one', () => {
  const table = { tache: 'Tâche' };
  for (const cle of ['constructor', 'toString', '__proto__', 'hasOwnProperty', 5, null]) assert.equal(propre(table, cle), undefined, String(cle));
  const lu = fiche(JSON.parse('{"__proto__": {"titre": "piège"}, "constructor": "x"}'), { titre: texte, constructor: texte });
  assert.deepEqual(lu, { constructor: 'x' });
  assert.equal(Object.getPrototypeOf(borne(JSON.parse('{"__proto__": {"pollue": true}}'))), Object.prototype);
  assert.equal(borne(JSON.parse('{"__proto__": {"pollue": true}}')).pollue, undefined);
});

test('depth and length are bounded before anything copies or words an answer', () => {
  const coupe = borne({ a: profond(10_000, 'x'), t: 'y'.repeat(300_000), n: 4, b: true, vide: null });
  assert.equal(coupe.n, 4);
  assert.equal(coupe.b, true);
  assert.equal(coupe.vide, null);
  assert.ok(coupe.t.length <= 200_000);
  let x = coupe.a;
  let niveaux = 0;
  while (Array.isArray(x)) {
    x = x[0];
    niveaux++;
  }
  assert.ok(niveaux < PROFONDEUR_MAX && x === null);
  assert.doesNotThrow(() => structuredClone(coupe));
});

test('answer shapes: lists that are not lists are empty, bad entries and unreadable days are skipped', () => {
  const element = { type: 'rdv', titre: 'Visite', heure: '9:30', retard: 'oui', tache: 'x' };
  const agenda = formeReponse('agenda', {
    ok: true,
    jours: [
      { date: '2026-03-05', elements: [element, null, 'x'] },
      { date: '2026-02-31', elements: [element] },
      { date: '5', elements: [element] },
      { elements: [element] },
      { date: ['2026-03-06'], elements: [element] },
      { date: '2026-03-07', elements: { 0: element } },
      null,
    ],
  });
  assert.deepEqual(agenda, {
    ok: true,
    jours: [
      { date: '2026-03-05', elements: [{ type: 'rdv', titre: 'Visite', heure: '9:30', tache: 'x' }] },
      { date: '2026-03-07', elements: [] },
    ],
  });
  const cas = [
    ['aujourdhui', { taches: { a: 1 }, votes: 'x', points: { Argent: ['12 €', 3], Vide: [], Faux: 'x' } },
      { votes: [], taches: [], points: { Argent: ['12 €'] } }],
    ['messages', { messages: [null, { id: 1, personne: 'Claire', compteurs: 3 }], categories: [null, { nom: 'Sans clé' }, { cle: 'a' }], compteurs: { a_traiter: '3' } },
      { messages: [{ id: 1 }], categories: [{ cle: 'a' }], compteurs: {} }],
    ['menu', { parties: [null], entrees: [null, { nom: 'Sans clé' }, { cle: 'site', volets: { a: 1 }, resume: 'x' }] },
      { parties: [], entrees: [{ cle: 'site', resume: [], volets: [] }] }],
    ['ajouts', { ajouts: [null, { cle: 'tache', champs: [null, { cle: 'titre', options: [null, { v: 2, t: 'Deux' }, { t: 'Sans valeur' }], defaut: {} }] }] },
      { ajouts: [{ cle: 'tache', champs: [{ cle: 'titre', options: [{ v: '2', t: 'Deux' }] }] }] }],
    ['espace', { nom: ['Atelier'], rapides: [null, { cle: 'tache', nom: 'Tâche' }] }, { rapides: [{ cle: 'tache', nom: 'Tâche' }] }],
  ];
  for (const [action, brut, attendu] of cas) assert.deepEqual(formeReponse(action, brut), attendu, action);
  assert.deepEqual(formeReponse('menu', [1, 2]), {});
  assert.deepEqual(formeReponse('inconnue', { a: [1] }), { a: [1] });
});

test('a refusal speaks in the site\'s own text, never in an object shown as text', () => {
  const cas = [
    [{ ok: false, erreur: 'Fermé.', message: 'Autre' }, 'Fermé.'],
    [{ ok: false, message: 'En travaux.' }, 'En travaux.'],
    [{ ok: false, erreur: { code: 3 }, message: { id: 1 } }, 'Le site a refusé.'],
    [{ ok: false, erreur: '' }, 'Le site a refusé.'],
    [null, 'Le site a refusé.'],
  ];
  for (const [r, attendu] of cas) assert.equal(phraseSite(r), attendu, JSON.stringify(r));
  assert.equal(phraseSite({}, 'Pas enregistré.'), 'Pas enregistré.');
});

test('a box shaped a record at a time gives the records the whole answer gives, in order', () => {
  const profond = { a: { b: { c: { d: { e: { f: { g: { h: { i: { j: { k: { l: 1 } } } } } } } } } } } };
  const brut = {
    ok: true, compteurs: { a_traiter: 3, tout: 'x' }, categories: [{ cle: 'devis', nom: 'Devis', nb: 2 }, { nom: 'sans clé' }], suite: 'page-2',
    messages: [
      { id: 7, personne: { nom: 'Léa', avatar: 'https://x/a.png', autre: 1 }, objet: 'x'.repeat(TEXTE_MAX + 5), contexte: profond, inconnu: true },
      'pas un message', null, [1, 2],
      { id: 'a'.repeat(300), statut: 'gere', priorite: '4', assigne: { id: 2, nom: 'Paul' }, equipe: [{ id: 1, nom: 'Zoé' }, 3] },
    ],
  };
  const entier = formeReponse('messages', borne(JSON.parse(JSON.stringify(brut))));
  const parLots = formeEnLots('messages', JSON.parse(JSON.stringify(brut)));
  assert.equal(parLots.messages.length, 2, 'only the records that are objects');
  assert.deepEqual(parLots.messages.map((m) => formeLot('messages', m)), entier.messages);
  assert.deepEqual({ ...parLots, messages: entier.messages }, entier);
  // another answer has no long list: shaped whole
  assert.deepEqual(formeEnLots('agenda', { jours: [{ date: '2026-03-05', elements: [] }] }), formeReponse('agenda', { jours: [{ date: '2026-03-05', elements: [] }] }));
  assert.deepEqual(formeEnLots('messages', [1]), {});
});
