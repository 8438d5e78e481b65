// The committed artwork has the sizes the start page, the manifest and the
// screens expect (drawn by outils/images.js from outils/logo.svg).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { IMAGES, svgImage } from '../../outils/images.js';

const appli = (f) => new URL(`../../app-tilve/${f}`, import.meta.url);

// Width and height from a PNG header (IHDR follows the 8-byte signature).
function taillePng(octets) {
  assert.equal(octets.subarray(1, 4).toString('latin1'), 'PNG');
  return [octets.readUInt32BE(16), octets.readUInt32BE(20)];
}

test('every image exists as a PNG of its size', () => {
  const tailles = {
    'img/logo-violet.png': [491, 488], 'img/logo-pastel.png': [491, 488], 'img/logo-blanc.png': [491, 488],
    'favicon-32.png': [32, 32], 'icone-180.png': [180, 180], 'icone-192.png': [192, 192],
    'icone-512.png': [512, 512], 'icone-masquable-512.png': [512, 512],
  };
  assert.deepEqual(IMAGES.map((i) => i.fichier).sort(), Object.keys(tailles).sort());
  for (const [fichier, taille] of Object.entries(tailles)) {
    assert.deepEqual(taillePng(readFileSync(appli(fichier))), taille, fichier);
  }
});

test('application icons put the off-white logo on a violet square, smaller when maskable', () => {
  const largeurLogo = (svg) => Number(svg.match(/<svg x="[\d.]+" y="[\d.]+" width="([\d.]+)"/)[1]);
  const carre = IMAGES.find((i) => i.fichier === 'icone-512.png');
  const masquable = IMAGES.find((i) => i.fichier === 'icone-masquable-512.png');
  const svg = svgImage(carre);
  assert.match(svg, /<rect width="512" height="512" fill="#4B176F"\/>/);
  assert.match(svg, /#FBFAF6/);
  assert.ok(largeurLogo(svgImage(masquable)) < largeurLogo(svg));
  assert.match(svgImage(IMAGES.find((i) => i.fichier === 'img/logo-pastel.png')), /#E8DCF2/);
});
