// Draws the interface's logos and application icons from the SVG master
// outils/logo.svg with Debian's rsvg-convert, then squeezes them with optipng.
// Run: node outils/images.js
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const RACINE = fileURLToPath(new URL('..', import.meta.url));
const APPLI = path.join(RACINE, 'app-tilve');
const MAITRE = path.join(RACINE, 'outils', 'logo.svg');
const VIOLET = '#4B176F';

// What each file shows: the logo alone in one colour, or the off-white logo on a
// violet square where `part` is the logo's share of the side.
export const IMAGES = [
  { fichier: 'img/logo-violet.png', couleur: VIOLET },
  { fichier: 'img/logo-pastel.png', couleur: '#E8DCF2' },
  { fichier: 'img/logo-blanc.png', couleur: '#FBFAF6' },
  { fichier: 'favicon-32.png', couleur: VIOLET, cote: 32 },
  { fichier: 'icone-180.png', cote: 180, part: 0.6 },
  { fichier: 'icone-192.png', cote: 192, part: 0.6 },
  { fichier: 'icone-512.png', cote: 512, part: 0.6 },
  { fichier: 'icone-masquable-512.png', cote: 512, part: 0.49 },
];

function lireMaitre() {
  const texte = readFileSync(MAITRE, 'utf8');
  const racine = texte.match(/<svg\b[^>]*>/)[0];
  const nombre = (nom) => Number(racine.match(new RegExp(`${nom}="([\\d.]+)"`))[1]);
  return {
    texte,
    largeur: nombre('width'),
    hauteur: nombre('height'),
    dessin: nombre('data-largeur-dessin'),
    interieur: texte.slice(texte.indexOf(racine) + racine.length, texte.lastIndexOf('</svg>')),
  };
}

const recolorer = (svg, couleur) => svg.replaceAll(VIOLET, couleur);

// The SVG of one image, in its final pixel size.
export function svgImage(image, maitre = lireMaitre()) {
  if (!image.part) {
    if (!image.cote) return recolorer(maitre.texte, image.couleur);
    // A square of `cote` holding the whole master, centred.
    const s = image.cote;
    const h = (s * maitre.hauteur) / maitre.largeur;
    return `<svg xmlns="http://www.w3.org/2000/svg" width="${s}" height="${s}" viewBox="0 0 ${s} ${s}">`
      + `<svg x="0" y="${(s - h) / 2}" width="${s}" height="${h}" viewBox="0 0 ${maitre.largeur} ${maitre.hauteur}">`
      + `${recolorer(maitre.interieur, image.couleur)}</svg></svg>`;
  }
  const s = image.cote;
  const l = (s * image.part * maitre.largeur) / maitre.dessin;
  const h = (l * maitre.hauteur) / maitre.largeur;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${s}" height="${s}" viewBox="0 0 ${s} ${s}">`
    + `<rect width="${s}" height="${s}" fill="${VIOLET}"/>`
    + `<svg x="${(s - l) / 2}" y="${(s - h) / 2}" width="${l}" height="${h}" viewBox="0 0 ${maitre.largeur} ${maitre.hauteur}">`
    + `${recolorer(maitre.interieur, '#FBFAF6')}</svg></svg>`;
}

export function dessinerImages() {
  const maitre = lireMaitre();
  const tmp = mkdtempSync(path.join(tmpdir(), 'tilver-images-'));
  try {
    for (const image of IMAGES) {
      const source = path.join(tmp, 'image.svg');
      const cible = path.join(APPLI, image.fichier);
      writeFileSync(source, svgImage(image, maitre));
      execFileSync('rsvg-convert', ['--format=png', '--output', cible, source]);
      execFileSync('optipng', ['-quiet', '-o5', '-strip', 'all', cible]);
    }
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  dessinerImages();
  console.log(`${IMAGES.length} images dessinées depuis outils/logo.svg`);
}
