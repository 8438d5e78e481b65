// The interface's imports as its source writes them, for the tests that hold its module graph.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const APPLI = fileURLToPath(new URL('../../app-tilve/', import.meta.url));
export const lire = (f) => readFileSync(path.join(APPLI, f), 'utf8');

// Static imports and re-exports: what a module needs before it runs.
export function importsDe(source) {
  const motifs = [/^\s*(?:import|export)\b[^;'"`()]*?\bfrom\s*(['"])([^'"]+)\1/gm, /^\s*import\s*(['"])([^'"]+)\1/gm];
  return motifs.flatMap((m) => [...source.matchAll(m)].map((r) => r[2]));
}

// import() of a written path: what a module loads on first need.
export const importsDynamiques = (source) => [...source.matchAll(/\bimport\(\s*(['"])([^'"]+)\1\s*\)/g)].map((r) => r[2]);

// A path imported by `depuis`, relative to the interface's folder.
export const cible = (depuis, chemin) => path.posix.normalize(path.posix.join(path.posix.dirname(depuis), chemin));

// Every script of the interface, as paths relative to its folder.
export const modules = () => readdirSync(APPLI, { recursive: true })
  .map((f) => f.split(path.sep).join('/'))
  .filter((f) => f.endsWith('.js'));

// Every module reached from `entree` by static imports.
export function fermeture(entree) {
  const vus = new Set([entree]);
  const file = [entree];
  while (file.length) {
    const courant = file.shift();
    for (const chemin of importsDe(lire(courant))) {
      const relatif = cible(courant, chemin);
      if (!vus.has(relatif)) {
        vus.add(relatif);
        file.push(relatif);
      }
    }
  }
  return vus;
}
