// What the add sheet shows, from the space, the forms and the use counts alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sousAjout, vueTuile, usageApres, ajoutsARelire, ordonnerTuiles } from '../../app-tilve/js/ecrans-gestion.js';

const atelier = { id: 'https://atelier.example', site: 'https://atelier.example', nom: 'Atelier' };

test('la ligne sous le titre', () => {
  assert.equal(sousAjout(true, atelier), 'Choisis l\'espace. Les plus utilisés en premier.');
  assert.equal(sousAjout(false, atelier), 'Dans Atelier. Les plus utilisés en premier.');
  assert.equal(sousAjout(false, { ...atelier, nom: '' }), 'Dans https://atelier.example. Les plus utilisés en premier.');
});

test('les tuiles : les plus utilisées d’abord, les quatre premières en avant, l’espace web nommé', () => {
  const tuiles = ['tache', 'idee', 'heures', 'projet', 'vocal', 'facture'].map((cle) => ({ cle, nom: cle, web: cle === 'facture' }));
  const usage = { [`${atelier.id}:facture`]: 3, [`${atelier.id}:vocal`]: 1, 'https://autre.example:idee': 9 };
  const ordre = ordonnerTuiles(tuiles, usage, atelier.id);
  // equal counts keep the base order; another space's counts do not count here
  assert.deepEqual(ordre.map((t) => t.cle), ['facture', 'vocal', 'tache', 'idee', 'heures', 'projet']);
  assert.deepEqual(ordre.map((t, i) => vueTuile(t, i)), [
    { classe: 'ajout frequent', label: "facture (s'ouvre dans l'espace web)" },
    { classe: 'ajout frequent', label: 'vocal' },
    { classe: 'ajout frequent', label: 'tache' },
    { classe: 'ajout frequent', label: 'idee' },
    { classe: 'ajout', label: 'heures' },
    { classe: 'ajout', label: 'projet' },
  ]);
  assert.deepEqual(ordonnerTuiles(tuiles, undefined, atelier.id), tuiles);
});

test('un usage de plus, sans toucher aux autres ni à l’objet donné', () => {
  const usage = { 'a:tache': 2, 'b:tache': 5 };
  const cas = [
    [usage, 'a', 'tache', { 'a:tache': 3, 'b:tache': 5 }],
    [usage, 'a', 'idee', { 'a:tache': 2, 'b:tache': 5, 'a:idee': 1 }],
    [undefined, 'a', 'tache', { 'a:tache': 1 }],
    [{ 'a:tache': 'x' }, 'a', 'tache', { 'a:tache': 1 }],
  ];
  for (const [avant, id, cle, attendu] of cas) assert.deepEqual(usageApres(avant, id, cle), attendu, `${id}:${cle}`);
  assert.deepEqual(usage, { 'a:tache': 2, 'b:tache': 5 });
});

test('les formulaires gardés sont relus quand celui demandé n’offre pas une valeur donnée', () => {
  const projets = { cle: 'heures', champs: [{ cle: 'projet', type: 'choix', options: [{ v: 1, t: 'Site' }] }, { cle: 'duree', type: 'texte' }] };
  const formulaires = [projets, { cle: 'tache', champs: [{ cle: 'texte', type: 'long' }] }];
  const cas = [
    // [type demandé, valeurs, relire]
    ['heures', { projet: 7 }, true],
    ['heures', { projet: 1 }, false],
    ['heures', { projet: '1' }, false],
    ['heures', { duree: '2 h' }, false],
    ['heures', {}, false],
    ['tache', { projet: 7 }, false],
    ['inconnu', { projet: 7 }, false],
    [undefined, { projet: 7 }, false],
  ];
  for (const [type, valeurs, attendu] of cas) assert.equal(ajoutsARelire(formulaires, type, valeurs), attendu, `${type} ${JSON.stringify(valeurs)}`);
  assert.equal(ajoutsARelire(null, 'heures', { projet: 7 }), false);
});
