// Voice-note file names and extensions, in the device's local time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nomFichier, extension } from '../../app-tilve/js/vocal.js';

test('extension selon le type du son', () => {
  const cas = [
    ['audio/mp4', 'm4a'], ['audio/aac', 'm4a'], ['audio/x-m4a', 'm4a'],
    ['audio/ogg;codecs=opus', 'ogg'], ['audio/webm;codecs=opus', 'webm'], ['', 'webm'], [undefined, 'webm'],
  ];
  for (const [type, attendu] of cas) assert.equal(extension(type), attendu, String(type));
});

test('nom du fichier : date et heure locales sur deux chiffres', () => {
  assert.equal(nomFichier(new Date(2026, 9, 13, 8, 5).getTime(), 'audio/mp4'), 'Note vocale 2026-10-13 08h05.m4a');
  assert.equal(nomFichier(new Date(2026, 0, 2, 23, 59).getTime(), 'audio/webm'), 'Note vocale 2026-01-02 23h59.webm');
});

test('la feuille d’enregistrement, étape par étape', async () => {
  const { vueVocal, phraseMicro, phraseGardee, phraseNonGardee, duree } = await import('../../app-tilve/js/ecrans-plus.js');
  const etapes = [
    // [étape, bouton, occupé, « Annuler » montré, feuille marquée, temps remis à 0:00]
    ['pret', 'Enregistrer', false, false, false, true],
    ['demande', 'Enregistrer', true, false, false, false],
    ['enregistre', 'Arrêter et garder', false, true, true, true],
    ['garde', 'Arrêter et garder', true, false, false, false],
  ];
  for (const [etape, libelle, occupe, annuler, enregistre, zero] of etapes) {
    assert.deepEqual(vueVocal(etape), { libelle, icone: libelle === 'Enregistrer' ? 'micro' : 'stop', occupe, annuler, enregistre, zero }, etape);
  }
  const phrases = [
    [phraseMicro(new DOMException('non', 'NotAllowedError')), "Le micro est refusé. Autorisez-le dans les réglages de l'appareil."],
    [phraseMicro(new DOMException('absent', 'NotFoundError')), "Le micro n'est pas accessible."],
    [phraseMicro(undefined), "Le micro n'est pas accessible."],
    [phraseGardee({ fichier: 'TILVER/Notes vocales/Note vocale 2026-10-13 08h05.m4a' }), 'Note vocale gardée, et copiée dans TILVER/Notes vocales/Note vocale 2026-10-13 08h05.m4a.'],
    [phraseGardee({ fichier: null }), 'Note vocale gardée sur cet appareil.'],
    // the error's own full stop is not doubled
    [phraseNonGardee(new Error('Appareil plein.')), "La note n'a pas pu être gardée : Appareil plein."],
    [phraseNonGardee(null), "La note n'a pas pu être gardée : erreur inconnue."],
  ];
  for (const [obtenue, attendue] of phrases) assert.equal(obtenue, attendue);
  const durees = [[0, '0:00'], [59.4, '0:59'], [59.6, '1:00'], [3725, '62:05'], [-3, '0:00'], ['x', '0:00']];
  for (const [s, attendu] of durees) assert.equal(duree(s), attendu, String(s));
});
