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
