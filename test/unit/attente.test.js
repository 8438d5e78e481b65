// A site that asks to wait: `Retry-After` read as a wait, and that wait in words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { delaiDemande, motsAttente } from '../../app-tilve/js/api.js';

test('Retry-After : des secondes ou une date ; illisible, passé ou nul, aucun délai', () => {
  const maintenant = Date.UTC(2026, 2, 27, 10, 0, 0);
  const cas = [
    ['120', 120_000], [' 5 ', 5000], ['0', null], ['', null], [null, null], ['-3', null], ['1.5', null], ['demain', null],
    ['Fri, 27 Mar 2026 10:02:00 GMT', 120_000], ['Fri, 27 Mar 2026 09:00:00 GMT', null],
    // never more than a day
    ['999999999', 24 * 3600 * 1000],
  ];
  for (const [valeur, attendu] of cas) assert.equal(delaiDemande(valeur, maintenant), attendu, String(valeur));
});

test('le délai en mots', () => {
  const cas = [
    [null, 'Le site demande de réessayer plus tard.'], [400, "Le site demande d'attendre 1 s."], [45_000, "Le site demande d'attendre 45 s."],
    [60_000, "Le site demande d'attendre 1 min."], [61_000, "Le site demande d'attendre 2 min."], [120_000, "Le site demande d'attendre 2 min."],
    [3_600_000, "Le site demande d'attendre 1 h."], [5_400_000, "Le site demande d'attendre 2 h."],
  ];
  for (const [ms, phrase] of cas) assert.equal(motsAttente(ms), phrase, String(ms));
});
