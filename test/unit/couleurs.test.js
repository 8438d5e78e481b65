// Space colours: reading, contrast correction for both themes, the dot's colour.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { couleursClient, couleurValide, contraste } from '../../app-tilve/js/outils.js';

const rvb = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const VIOLET = {
  pastille: '#4B176F',
  clair: { accent: '#4B176F', texte: '#4B176F', contraste: '#FFFFFF' },
  sombre: { accent: '#9374A9', texte: '#B099C0', contraste: '#14081A' },
};

test('corrected colours of known cases', () => {
  const cas = [
    ['#4B176F', VIOLET],
    ['#FFFF00', { pastille: '#FFFF00', clair: { accent: '#7A7A00', texte: '#666600', contraste: '#FFFFFF' },
      sombre: { accent: '#FFFF00', texte: '#FFFF00', contraste: '#14081A' } }],
    ['#FFFFFF', { pastille: '#FFFFFF', clair: { accent: '#707070', texte: '#5C5C5C', contraste: '#FFFFFF' },
      sombre: { accent: '#FFFFFF', texte: '#FFFFFF', contraste: '#14081A' } }],
    ['#000000', { pastille: '#000000', clair: { accent: '#000000', texte: '#000000', contraste: '#FFFFFF' },
      sombre: { accent: '#858585', texte: '#A3A3A3', contraste: '#14081A' } }],
  ];
  for (const [h, attendu] of cas) assert.deepEqual(couleursClient(h), attendu, h);
});

test('reading a colour: spaces, case and "#" do not matter; anything else is the violet', () => {
  assert.deepEqual(couleursClient('  1d6b7b '), couleursClient('#1D6B7B'));
  assert.equal(couleursClient('  1d6b7b ').pastille, '#1D6B7B');
  for (const illisible of ['#abc', 'red', 'rgb(1, 2, 3)', '', null, undefined, '##123456', '#1234567']) {
    assert.deepEqual(couleursClient(illisible), VIOLET, String(illisible));
    assert.equal(couleurValide(illisible), '#4B176F', String(illisible));
  }
  assert.equal(couleurValide('  1d6b7b '), '#1d6b7b');
  assert.equal(couleurValide('#C0FFEE'), '#C0FFEE');
});

test('contrast ratio', () => {
  assert.equal(contraste([0, 0, 0], [255, 255, 255]), 21);
  assert.equal(contraste([255, 255, 255], [0, 0, 0]), 21);
  assert.equal(contraste([75, 23, 111], [75, 23, 111]), 1);
});

// The rounded colour is what is shown, so the minimum is tested on it: #DDADB8
// mixed 28% towards black is #8D6F76 once rounded, 4.4988 on white, below 4.5.
test('every shown colour meets its minimum, also where rounding would lose it', () => {
  const minima = [['clair', 'accent', [255, 255, 255], 4.5], ['clair', 'texte', [251, 250, 246], 5.5],
    ['sombre', 'accent', [27, 15, 34], 4.5], ['sombre', 'texte', [27, 15, 34], 7]];
  const verifier = (h) => {
    const c = couleursClient(h);
    for (const [theme, role, fond, ratio] of minima) {
      assert.ok(contraste(rvb(c[theme][role]), fond) >= ratio, `${h} ${theme}.${role} ${c[theme][role]}`);
    }
    const accent = rvb(c.sombre.accent);
    const prune = contraste(accent, [20, 8, 26]) >= contraste(accent, [255, 255, 255]);
    assert.equal(c.sombre.contraste, prune ? '#14081A' : '#FFFFFF', h);
  };
  for (const h of ['#DDADB8', '#07BDF3', '#42F518', '#DD3380', '#AFDECF']) verifier(h);
  assert.notEqual(couleursClient('#DDADB8').clair.accent, '#8D6F76');
  const pas = [0, 37, 74, 111, 148, 185, 222, 255];
  for (const r of pas) for (const v of pas) for (const b of pas) {
    verifier('#' + [r, v, b].map((x) => x.toString(16).padStart(2, '0')).join(''));
  }
});
