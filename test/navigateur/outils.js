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
  // Whether Chromium counts itself online on this machine: not where the only network is
  // the loopback, and the app then neither reads nor sends as it would.
  machineEnLigne: [async ({ browser }, utiliser) => {
    const page = await browser.newPage();
    const enLigne = await page.evaluate(() => navigator.onLine);
    await page.close();
    await utiliser(enLigne);
  }, { scope: 'worker' }],
  // There, each page of the context is told it is online, and `context.setOffline` goes
  // through the same setting (Playwright's own would hand the page back to the machine).
  enLigne: [async ({ context, page, machineEnLigne }, utiliser) => {
    if (machineEnLigne) return utiliser();
    let horsLigne = false;
    const regler = (p) => reseau(p, !horsLigne);
    context.on('page', (p) => { regler(p).catch(() => {}); });
    context.setOffline = async (v) => {
      horsLigne = v;
      await Promise.all(context.pages().map(regler));
    };
    await regler(page);
    expect(await page.evaluate(() => navigator.onLine), 'Chromium se compte hors ligne sur cette machine, et les essais n\'ont pas pu le dire en ligne').toBe(true);
    return utiliser();
  }, { auto: true }],
  // Fails the test on any uncaught error or CSP violation of any page of its context.
  // A test that provokes one on purpose says so with `erreursPage.attendre(/motif/)`
  // (each expected error must then happen), or empties the list once it has checked it.
  erreursPage: [async ({ context }, utiliser, infos) => {
    const erreurs = [];
    const attendues = [];
    Object.defineProperty(erreurs, 'attendre', { value: (motif) => attendues.push({ motif, vue: false }) });
    // The net's verdict, as the test's end gives it: throws when the page erred, or missed an expected error.
    Object.defineProperty(erreurs, 'bilan', {
      value: () => {
        expect(erreurs, 'erreurs de la page (une erreur voulue se déclare avec erreursPage.attendre)').toEqual([]);
        const manquees = attendues.filter((a) => !a.vue).map((a) => String(a.motif));
        expect(manquees, 'erreurs de la page attendues mais jamais vues').toEqual([]);
      },
    });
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
    erreurs.bilan();
  }, { auto: true }],
});

export { expect };

// The notification passes held back (they send the queue too), so that a test alone sends it.
export const sansPasses = (page) => page.route('**/js/notifs.js', (r) => r.fulfill({ contentType: 'text/javascript', body: 'export function demarrerNotifs() {}' }));

// The same for every test of a file; the worker would serve the real passes' module past the route.
export function sansPassesPourLeFichier() {
  test.use({ serviceWorkers: 'block' });
  test.beforeEach(async ({ page }) => {
    await sansPasses(page);
  });
}

// The stored queue's lines as [action, state], read by the page itself.
export const lignesFile = (page) => page.evaluate(async () => (await (await import('./js/file.js')).lireFile()).map((l) => [l.action, l.etat]));

// An element's box, read again until it stands: the counts arriving redraw the bar and the
// side panel, and an element replaced between being found and measured has none.
export async function boite(l, quoi) {
  let b = null;
  await expect.poll(async () => (b = await l.boundingBox()), { message: `${quoi} à l'écran` }).not.toBeNull();
  return b;
}

// A page told it is online or offline through the DevTools protocol; the setting lasts as
// long as its session, so one session per page is kept open with it.
const sessionsReseau = new WeakMap();
async function reseau(page, enLigne) {
  let cdp = sessionsReseau.get(page);
  if (!cdp) {
    cdp = await page.context().newCDPSession(page);
    await cdp.send('Network.enable');
    sessionsReseau.set(page, cdp);
  }
  await cdp.send('Network.emulateNetworkConditions', enLigne
    ? { offline: false, latency: 0, downloadThroughput: 1e9, uploadThroughput: 1e9 }
    : { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
}

// Chromium's fake camera and microphone, their permission granted without asking.
export const MEDIAS_FACTICES = {
  launchOptions: {
    executablePath: '/usr/bin/chromium',
    args: [...DRAPEAUX_CHROMIUM, '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
  },
};

// The moment `heure` (HH:MM) of day `jour` (YYYY-MM-DD) in Paris, the pages' time zone: for the
// page's clock, set to the days the test site's dates are counted from.
export function aParis(jour, heure) {
  const midi = new Date(`${jour}T12:00:00Z`);
  const decalage = new Intl.DateTimeFormat('en-US', { timeZone: 'Europe/Paris', timeZoneName: 'longOffset' })
    .formatToParts(midi).find((p) => p.type === 'timeZoneName').value.replace('GMT', '');
  return new Date(`${jour}T${heure}:00${decalage || 'Z'}`);
}
