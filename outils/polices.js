// Copies the interface's fonts and their licences from the pinned npm packages
// into app-tilve/polices (the interface is served as plain files, no build step).
// Run: node outils/polices.js
import { copyFile, mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const RACINE = fileURLToPath(new URL('..', import.meta.url));
export const DOSSIER_POLICES = path.join(RACINE, 'app-tilve', 'polices');

// Each package gives its Latin-subset faces (normal style) and its licence.
export const PAQUETS = [
  { paquet: 'aileron', poids: [300, 400, 600, 700] },
  { paquet: 'gilda-display', poids: [400] },
  { paquet: 'ms-madi', poids: [400] },
];

// The (source, target) pairs, source inside node_modules, target inside polices.
export function copies(racine = RACINE) {
  const liste = [];
  for (const { paquet, poids } of PAQUETS) {
    const base = path.join(racine, 'node_modules', '@fontsource', paquet);
    for (const p of poids) {
      const nom = `${paquet}-latin-${p}-normal.woff2`;
      liste.push({ source: path.join(base, 'files', nom), cible: nom });
    }
    liste.push({ source: path.join(base, 'LICENSE'), cible: `LICENCE-${paquet}.txt` });
  }
  return liste;
}

export async function copierPolices(dossier = DOSSIER_POLICES) {
  await mkdir(dossier, { recursive: true });
  for (const { source, cible } of copies()) await copyFile(source, path.join(dossier, cible));
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  await copierPolices();
  console.log(`Polices copiées dans ${path.relative(process.cwd(), DOSSIER_POLICES) || '.'}`);
}
