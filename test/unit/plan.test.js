// A space's plan: entries sent by the site, or parts sorted into the fixed entries; pane routing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planDe, natif, cheminDe } from '../../app-tilve/js/plan.js';

const G = 'https://atelier.example/gestion';

test('les entrées du site sont le plan ; une liste vide laisse place aux parties', () => {
  const entrees = [{ cle: 'x', nom: 'X', volets: [] }];
  assert.equal(planDe({ entrees, parties: [] }), entrees);
  assert.deepEqual(planDe({ entrees: [], parties: [] }), []);
  assert.deepEqual(planDe(null), []);
});

test('les parties vont dans leur entrée, dans l\'ordre fixe, badges additionnés', () => {
  const plan = planDe({
    parties: [
      { cle: 'a', nom: 'Options', lien: `${G}/options`, groupe: 'RÉGLAGES', badge: 2 },
      { cle: 'b', nom: 'Pages', lien: `${G}/pages`, groupe: 'Divers' },
      { cle: 'c', nom: 'Moi', lien: `${G}/gestion/moi`, groupe: 'reglages', badge: null },
      { cle: 'd', nom: 'Compte', lien: `${G}/compte?x=1`, groupe: 'Réglages', badge: 3 },
      { cle: 'e', nom: 'Accueil', lien: G },
    ],
  });
  assert.deepEqual(plan.map((x) => [x.cle, x.badge, x.volets.map((v) => v.chemin)]), [
    ['site', null, ['/pages', '/']],
    ['reglages', 5, ['/options', '/gestion/moi', '/compte']],
  ]);
});

test('chemins et routes natives', () => {
  const cas = [
    [{ chemin: '/aujourdhui' }, { ecran: 'accueil', p: {} }],
    [{ chemin: '/aujourdhui', site: true }, null],
    [{ chemin: '/x', site: true, action: 'nouveau-projet' }, { ajout: 'projet' }],
    [{ chemin: cheminDe(`${G}/gestion/projets/7?onglet=taches`) }, { ecran: 'projet', p: { id: '7' } }],
    [{ chemin: '/gestion/projets/7/' }, null],
    [{ chemin: '/gestion/projets/abc' }, null],
    [{ chemin: '/aide' }, { assistant: true, p: {} }],
    [{ chemin: '' }, null],
  ];
  for (const [v, attendu] of cas) assert.deepEqual(natif(v), attendu, JSON.stringify(v));
  assert.equal(cheminDe('pas une adresse'), '');
});
