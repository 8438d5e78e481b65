// Shared fixtures of the browser tests.
// `appli`: the interface served on 127.0.0.1 (one static server per worker);
// `appliLocal`: the same on http://localhost (a secure context for WebAuthn);
// `site`: a fresh test site speaking the app API (see test/site/site.js).
import { test as base, expect } from '@playwright/test';
import { demarrerServeur } from '../../outils/serveur.js';
import { DRAPEAUX_CHROMIUM } from '../../playwright.config.js';

export const test = base.extend({
  serveurAppli: [async ({}, utiliser) => { // eslint-disable-line no-empty-pattern
    const serveur = await demarrerServeur({ port: 0 });
    await utiliser(serveur);
    await serveur.fermer();
  }, { scope: 'worker' }],
  appli: async ({ serveurAppli }, utiliser) => {
    await utiliser(`http://127.0.0.1:${serveurAppli.port}/`);
  },
  appliLocal: async ({ serveurAppli }, utiliser) => {
    await utiliser(`http://localhost:${serveurAppli.port}/`);
  },
  baseURL: async ({ serveurAppli }, utiliser) => {
    await utiliser(`http://127.0.0.1:${serveurAppli.port}/`);
  },
  site: async ({}, utiliser) => { // eslint-disable-line no-empty-pattern
    const { demarrerSite } = await import('../site/site.js');
    const site = await demarrerSite();
    await utiliser(site);
    await site.fermer();
  },
  // Fails the test on any uncaught error or CSP violation of any page of its context.
  // A test that provokes one on purpose says so with `erreursPage.attendre(/motif/)`
  // (each expected error must then happen), or empties the list once it has checked it.
  erreursPage: [async ({ context }, utiliser, infos) => {
    const erreurs = [];
    const attendues = [];
    Object.defineProperty(erreurs, 'attendre', { value: (motif) => attendues.push({ motif, vue: false }) });
    const noter = (texte) => {
      const attendue = attendues.find((a) => a.motif.test(texte));
      if (attendue) attendue.vue = true;
      else erreurs.push(texte);
    };
    const suivre = (page) => {
      page.on('pageerror', (e) => noter(`${e.name}: ${e.message}\n${e.stack || ''}`));
      page.on('console', (m) => {
        if (m.type() === 'error' && /Content Security Policy/i.test(m.text())) noter(m.text());
      });
    };
    context.pages().forEach(suivre);
    context.on('page', suivre);
    await utiliser(erreurs);
    // a test that already failed keeps its own reason
    if (infos.status !== 'passed') return;
    expect(erreurs, 'erreurs de la page (une erreur voulue se déclare avec erreursPage.attendre)').toEqual([]);
    const manquees = attendues.filter((a) => !a.vue).map((a) => String(a.motif));
    expect(manquees, 'erreurs de la page attendues mais jamais vues').toEqual([]);
  }, { auto: true }],
});

export { expect };

// The notification passes held back (they send the queue too), so that a test alone sends it.
export const sansPasses = (page) => page.route('**/js/notifs.js', (r) => r.fulfill({ contentType: 'text/javascript', body: 'export function demarrerNotifs() {}' }));

// Chromium's fake camera and microphone, their permission granted without asking.
export const MEDIAS_FACTICES = {
  launchOptions: {
    executablePath: '/usr/bin/chromium',
    args: [...DRAPEAUX_CHROMIUM, '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
  },
};
