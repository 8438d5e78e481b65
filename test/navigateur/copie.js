// A private copy of the interface on its own server, for the tests that stop the
// server, change a file, or serve two versions of the interface in turn on one origin.
import { cp, mkdtemp, readFile, rm, writeFile, access } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect } from '@playwright/test';
import { demarrerServeur } from '../../outils/serveur.js';
import { coquilleDe, ecrireEmpreinte } from '../../outils/empreinte.js';

export const APPLI = fileURLToPath(new URL('../../app-tilve/', import.meta.url));

// Files of the offline shell that are not written yet get an empty stand-in, so the worker can install.
export async function copieServie() {
  const racine = await mkdtemp(path.join(tmpdir(), 'tilver-hl-'));
  await cp(APPLI, racine, { recursive: true });
  const sw = await readFile(path.join(racine, 'sw.js'), 'utf8');
  const coquille = coquilleDe(sw);
  const manquants = [];
  for (const f of coquille.slice(1)) {
    await access(path.join(racine, f)).catch(async () => {
      manquants.push(f);
      await writeFile(path.join(racine, f), '// (à venir)\n');
    });
  }
  let serveur = await demarrerServeur({ port: 0, racine });
  const port = serveur.port;
  const autres = [];
  return {
    racine,
    manquants,
    coquille,
    url: serveur.url,
    fichier: (f) => path.join(racine, f),
    arreter: async () => { await serveur?.fermer(); serveur = null; },
    relancer: async () => { serveur ??= await demarrerServeur({ port, racine }); },
    // Another version of the copy, beside it, as a deploy makes it: its worker names the cache of
    // version `v` and of its files' fingerprint, and `changements` maps a file's path in the copy to
    // a function that rewrites its text.
    async version(v, changements = {}) {
      const dossier = await mkdtemp(path.join(tmpdir(), 'tilver-v-'));
      await cp(racine, dossier, { recursive: true });
      autres.push(dossier);
      const remplacer = async (f, faire) => {
        const chemin = path.join(dossier, f);
        await writeFile(chemin, faire(await readFile(chemin, 'utf8')));
      };
      await remplacer('sw.js', (t) => t.replace(/tilver-app-[\d.]+/, `tilver-app-${v}`));
      for (const [f, faire] of Object.entries(changements)) await remplacer(f, faire);
      await ecrireEmpreinte(dossier + path.sep);
      return dossier;
    },
    // From the next request on, the server serves that folder (the copy itself by default).
    servir: (dossier = racine) => serveur.servir(dossier),
    fin: async () => {
      await serveur?.fermer();
      for (const d of [racine, ...autres]) await rm(d, { recursive: true, force: true });
    },
  };
}

// Registers the worker as the shell does and waits until it controls the page.
export async function installer(page) {
  await page.evaluate(async () => {
    await navigator.serviceWorker.register('sw.js');
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((fin) => navigator.serviceWorker.addEventListener('controllerchange', fin, { once: true }));
    }
  });
}

// Asks for the worker file again and follows the new worker until it waits, is in charge, or fails.
export const mettreAJourWorker = (page) => page.evaluate(async () => {
  const reg = await navigator.serviceWorker.getRegistration();
  const trouve = new Promise((fin) => reg.addEventListener('updatefound', () => fin(reg.installing), { once: true }));
  await reg.update();
  const nouveau = await trouve;
  return new Promise((fin) => {
    const voir = () => ['installed', 'activated', 'redundant'].includes(nouveau.state) && fin(nouveau.state);
    nouveau.addEventListener('statechange', voir);
    voir();
  });
});

// Starts the page again until `vu()` gives `attendu`: the new version comes at a start with no
// page of the old one open, and a page just closed may take a moment to leave the browser's list.
export async function relancerJusqua(page, vu, attendu) {
  await expect.poll(async () => {
    const v = await vu();
    if (JSON.stringify(v) !== JSON.stringify(attendu)) await page.reload().catch(() => {});
    return v;
  }, { timeout: 30_000 }).toEqual(attendu);
}

// The caches' names, their files' fingerprint left out (null while the page is between two loads).
export const nomsCaches = (page, { empreintes = false } = {}) => page.evaluate(() => caches.keys()).then((noms) => noms
  .map((n) => (empreintes ? n : n.replace(/-[0-9a-f]{12}$/, ''))).sort(), () => null);

// The one cache of version `v`, by its full name.
export const cacheDe = (page, v) => page.evaluate((debut) => caches.keys().then((noms) => noms.find((n) => n.startsWith(debut))), `tilver-app-${v}-`);
