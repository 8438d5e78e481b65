// The address a scanned code carries, and the layout table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { adresseDuCode, DISPOSITIONS, nomDisposition } from '../../app-tilve/js/ecrans-app.js';

test('adresse lue dans un code QR', () => {
  const cas = [
    ['https://tilver.example/app#ajouter=https%3A%2F%2Fmonsite.fr%2Fgestion', 'https://monsite.fr/gestion'],
    ['https://tilver.example/#ajouter=monsite.fr%2Fgestion&source=affiche', 'monsite.fr/gestion'],
    ['monsite.fr/gestion', 'monsite.fr/gestion'],
    ['https://monsite.fr/gestion#haut', 'https://monsite.fr/gestion#haut'],
    // Nothing after the key: the whole text, which the linking then refuses.
    ['https://tilver.example/#ajouter=&x', 'https://tilver.example/#ajouter=&x'],
  ];
  for (const [texte, attendu] of cas) assert.equal(adresseDuCode(texte), attendu, texte);
  assert.throws(() => adresseDuCode('https://tilver.example/#ajouter=%E0%A4%A'), URIError);
});

test('les trois dispositions, dans l’ordre', () => {
  assert.deepEqual(DISPOSITIONS.map((d) => [d.cle, d.nom, d.icone]), [
    ['fil', 'Fil du jour', 'fil'], ['blocs', 'Blocs par sujet', 'blocs'], ['essentiel', 'Essentiel', 'essentiel'],
  ]);
  assert.equal(nomDisposition('essentiel'), 'Essentiel');
  assert.equal(nomDisposition('autre'), '');
});
