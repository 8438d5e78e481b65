// What the messages list shows, from the screen's parameters and the site's answer alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parametresListe, vueListe, cleDesPuces } from '../../app-tilve/js/ecrans-messages.js';
import { resteApresEnvoi } from '../../app-tilve/js/brouillons.js';

test('les paramètres de la liste et de sa lecture', () => {
  const cas = [
    [{}, { filtre: 'a_traiter', categorie: null, lecture: { filtre: 'a_traiter', tri: 'priorite' } }],
    [undefined, { filtre: 'a_traiter', categorie: null, lecture: { filtre: 'a_traiter', tri: 'priorite' } }],
    [{ filtre: 'tout' }, { filtre: 'tout', categorie: null, lecture: { filtre: 'tout', tri: 'priorite' } }],
    [{ filtre: 'gere', categorie: 'devis', id: 4 },
      { filtre: 'gere', categorie: 'devis', lecture: { filtre: 'gere', categorie: 'devis', tri: 'priorite' } }],
    [{ filtre: '', categorie: '' }, { filtre: 'a_traiter', categorie: null, lecture: { filtre: 'a_traiter', tri: 'priorite' } }],
  ];
  for (const [p, attendu] of cas) assert.deepEqual(parametresListe(p), attendu, JSON.stringify(p));
});

test('ce que montre la liste selon la réponse et l’erreur de lecture', () => {
  const reseau = { genre: 'reseau' };
  const absente = { genre: 'absente' };
  const deux = [{ id: 1 }, { id: 2 }];
  const cas = [
    // [cas, réponse, erreur, filtre, attendu]
    ['rien lu, rien su', null, null, 'a_traiter', { genre: 'rien' }],
    ['pas de boîte sur le site', null, absente, 'a_traiter', { genre: 'absente' }],
    ['lecture échouée sans réponse gardée', null, reseau, 'tout', { genre: 'erreur' }],
    ['une liste gardée vide ne dit rien tant que le site ne répond pas', { messages: [] }, reseau, 'a_traiter', { genre: 'erreur', statut: '' }],
    ['tout est traité', { messages: [] }, null, 'a_traiter',
      { genre: 'vide', statut: 'Aucun message', titre: 'Tout est traité', sous: 'Les nouveaux messages arriveront ici, du plus important au moins important.' }],
    ['un autre filtre vide', { messages: [] }, null, 'gere', { genre: 'vide', statut: 'Aucun message', titre: 'Aucun message ici' }],
    ['messages absents de la réponse', {}, null, 'tout', { genre: 'vide', statut: 'Aucun message', titre: 'Aucun message ici' }],
    ['une page', { messages: deux }, null, 'a_traiter', { genre: 'liste', statut: '2 messages', messages: deux, suite: null }],
    ['une page gardée quand le site ne répond pas', { messages: deux, suite: 'x' }, reseau, 'a_traiter',
      { genre: 'liste', statut: '2 messages', messages: deux, suite: 'x' }],
    ['un seul message', { messages: [{ id: 3 }], suite: 0 }, null, 'tout', { genre: 'liste', statut: '1 message', messages: [{ id: 3 }], suite: 0 }],
  ];
  for (const [nom, r, erreur, filtre, attendu] of cas) assert.deepEqual(vueListe(r, erreur, filtre), attendu, nom);
});

test('les puces ne changent que si ce qu’elles montrent change', () => {
  const r = { compteurs: { a_traiter: 2 }, categories: [{ cle: 'devis', nom: 'Devis' }], messages: [{ id: 1, categorie: 'avis', categorie_nom: 'Avis' }] };
  assert.equal(cleDesPuces(r, null), cleDesPuces({ ...r, messages: [] }, null));
  assert.notEqual(cleDesPuces(r, null), cleDesPuces({ ...r, compteurs: { a_traiter: 1 } }, null));
  // a chosen category that the answer no longer lists keeps the label a message gives it
  assert.equal(cleDesPuces(r, 'avis'), JSON.stringify([r.compteurs, r.categories, 'Avis']));
  assert.equal(cleDesPuces(r, 'autre'), JSON.stringify([r.compteurs, r.categories, null]));
});

test('ce qui reste dans le champ une fois la réponse partie', () => {
  const cas = [
    // [envoyé (nettoyé), champ à l'arrivée de la réponse, reste]
    ['Je passe demain.', 'Je passe demain.', ''],
    ['Je passe demain.', 'Je passe demain. Apportez le devis.', 'Apportez le devis.'],
    ['Je passe demain.', '  Je passe demain.  \n', ''],
    ['Je passe demain.', 'Je passe demain', 'Je passe demain'],
    ['Je passe demain.', 'Bonjour, je passe demain.', 'Bonjour, je passe demain.'],
    ['Je passe demain.', '', ''],
    ['Je passe demain.', undefined, ''],
  ];
  for (const [envoye, actuel, reste] of cas) assert.equal(resteApresEnvoi(envoye, actuel), reste, JSON.stringify(actuel));
});
