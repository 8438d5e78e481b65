// Wording of the project rows and of a project's task rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sousProjet, sousTache } from '../../app-tilve/js/ecrans-gestion.js';
import { jourIso } from '../../app-tilve/js/outils.js';

test('la ligne d\'un projet : faites sur le total, puis les retards', () => {
  const cas = [
    [{ faits: 1, nb: 6, retards: 0 }, '1 tâche faite sur 6'],
    [{ faits: 0, nb: 6 }, '0 tâche faite sur 6'],
    [{ faits: 3, nb: 6, retards: 2 }, '3 tâches faites sur 6, 2 en retard'],
    [{ faits: 2, nb: 5, retards: 1 }, '2 tâches faites sur 5, 1 en retard'],
    [{ faits: '3', nb: null }, '0 tâche faite sur 0'],
  ];
  for (const [x, attendu] of cas) assert.equal(sousProjet(x), attendu, JSON.stringify(x));
});

test('la ligne d\'une tâche : échéance ou retard, priorité, état tant que non faite, sous-tâches', () => {
  const maintenant = new Date(2026, 9, 14, 9, 0);
  const auj = jourIso(maintenant);
  const cas = [
    [{ echeance: auj, priorite_nom: 'Haute', statut_nom: 'À faire' }, "Pour aujourd'hui · Haute · À faire"],
    [{ echeance: '2026-10-15' }, 'Pour demain'],
    [{ echeance: '2026-10-16 12:00' }, 'Pour vendredi 16 octobre'],
    [{ echeance: '2026-10-12', retard: true, priorite_nom: 'Urgente' }, 'En retard · Urgente'],
    [{ fini: true, statut_nom: 'En cours', priorite_nom: 'Basse' }, 'Basse'],
    [{ sous: 5, sous_faites: 2 }, '2/5 sous-tâches'],
    [{ sous: 0, sous_faites: 0, echeance: null }, ''],
  ];
  for (const [t, attendu] of cas) assert.equal(sousTache(t, maintenant), attendu, JSON.stringify(t));
});
