import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sousLigneFile } from '../../app-tilve/js/file-vue.js';
import { heureCourte } from '../../app-tilve/js/outils.js';

test('a line the site asks to wait for gives the end of the wait, unless it is the minute it was kept', () => {
  const minute = new Date();
  minute.setSeconds(0, 0);
  const a = (s) => minute.getTime() + s * 1000;
  const depuis = `en attente depuis ${heureCourte(minute)}`;
  const cas = [
    [{ le: a(1), apres: a(21) }, a(5), `${depuis} · le site demande d'attendre quelques secondes`],
    [{ le: a(1), apres: a(181) }, a(5), `${depuis} · le site demande d'attendre jusqu'à ${heureCourte(a(181))}`],
    [{ le: a(1), apres: a(3) }, a(5), depuis],
    [{ le: a(1), cause: 'site' }, a(5), `${depuis} · le site n'a pas répondu`],
  ];
  for (const [ligne, maintenant, texte] of cas) {
    assert.equal(sousLigneFile({ etat: 'attente', ...ligne }, maintenant), texte);
  }
});
