// The offline cache is named after the version and a fingerprint of the shell's files, so that two
// deploys whose files differ never share a cache, whatever the version says. This writes that
// fingerprint into the worker file; run it before each deploy (a unit test checks it is in step).
// Run: node outils/empreinte.js [folder]
import { createHash } from 'node:crypto';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const APPLI = fileURLToPath(new URL('../app-tilve/', import.meta.url));
const LIGNE = /const EMPREINTE = '([0-9a-f]*)';/;

// The worker's file list, read from its text.
export const coquilleDe = (sw) => JSON.parse(sw.match(/const COQUILLE = (\[[^\]]*\])/)[1].replace(/'/g, '"').replace(/,\s*\]/, ']'));

const lireSw = (dossier) => readFile(path.join(dossier, 'sw.js'), 'utf8');

// The first 12 hex digits of a SHA-256 over each listed file's name and bytes ("./" is index.html).
export async function empreinte(dossier = APPLI) {
  const h = createHash('sha256');
  for (const f of coquilleDe(await lireSw(dossier)).filter((x) => x !== './')) {
    h.update(`${f}\0`);
    h.update(await readFile(path.join(dossier, f)));
    h.update('\0');
  }
  return h.digest('hex').slice(0, 12);
}

// What the worker file says now, or null when it carries none.
export const empreinteEcrite = async (dossier = APPLI) => (await lireSw(dossier)).match(LIGNE)?.[1] ?? null;

// Writes the fingerprint of the folder's files into its worker; resolves with it.
export async function ecrireEmpreinte(dossier = APPLI) {
  const sw = await lireSw(dossier);
  if (!LIGNE.test(sw)) throw new Error(`${dossier}sw.js ne porte pas d'empreinte`);
  const valeur = await empreinte(dossier);
  await writeFile(path.join(dossier, 'sw.js'), sw.replace(LIGNE, `const EMPREINTE = '${valeur}';`));
  return valeur;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dossier = process.argv[2] ? path.resolve(process.argv[2]) + path.sep : APPLI;
  console.log(await ecrireEmpreinte(dossier));
}
