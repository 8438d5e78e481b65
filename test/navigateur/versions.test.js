// Two versions of the interface served in turn on one origin: each page runs one
// version whole, the new one comes at a start with no page of the old one open; a
// version that raises the database version never hangs behind an older page.
import { test, expect } from './outils.js';
import { relier } from './relier.js';
import { copieServie, installer, mettreAJourWorker, nomsCaches, relancerJusqua } from './copie.js';

test.describe.configure({ timeout: 90_000 });

const PHRASE = "Une autre fenêtre de l'app TILVER utilise une version plus ancienne : fermez-la pour continuer.";
const pret = (page) => page.waitForFunction(() => window.__tilve?.etatCourant);
// null while the page is between two loads
const version = (page) => page.evaluate(() => window.__tilve?.version).catch(() => null);
// The example spaces' names, from the module as this page imports it now.
const nomsExemple = (page) => page.evaluate(async () => (await import('./js/demo.js')).espacesDemo().map((e) => e.nom));
const ANCIEN = 'Morel Plomberie Chauffage';
const NOUVEAU = 'Morel Plomberie (nouvelle version)';

test('deux versions servies tour à tour : une page garde la sienne, la nouvelle vient au démarrage suivant sans page ancienne', async ({ page, context }) => {
  const copie = await copieServie();
  try {
    await page.goto(copie.url);
    await installer(page);
    copie.servir(await copie.version('2.1.2', {
      'app.js': (t) => t.replace("VERSION = '2.1.1'", "VERSION = '2.1.2'"),
      'js/demo.js': (t) => t.replace(`'${ANCIEN}'`, `'${NOUVEAU}'`),
    }));
    const autre = await context.newPage();
    await autre.goto(copie.url);
    await pret(autre);
    // Found while both pages run the old version: it waits.
    expect(await mettreAJourWorker(page)).toBe('installed');
    // A module imported later is the page's own version's.
    expect(await nomsExemple(page)).toContain(ANCIEN);

    // Started again while another page runs the old version: the old one still, whole.
    await page.reload();
    await pret(page);
    expect(await version(page)).toBe('2.1.1');
    expect(await nomsExemple(page)).toContain(ANCIEN);

    // No other page of the old version: a start takes the new one, and the old cache goes.
    await autre.close();
    await relancerJusqua(page, () => version(page), '2.1.2');
    expect(await nomsExemple(page)).toContain(NOUVEAU);
    await expect.poll(() => nomsCaches(page)).toEqual(['tilver-app-2.1.2', 'tilver-pages']);
  } finally {
    await copie.fin();
  }
});

test('deux déploiements sous une même version : chacun son cache, une page ouverte garde ses fichiers', async ({ page }) => {
  const copie = await copieServie();
  try {
    await page.goto(copie.url);
    await installer(page);
    // the second deploy changes a module and, as every deploy may, the worker file, not the version
    copie.servir(await copie.version('2.1.1', {
      'js/demo.js': (t) => t.replace(`'${ANCIEN}'`, `'${NOUVEAU}'`),
      'sw.js': (t) => `${t}\n// déploiement suivant\n`,
    }));
    expect(await mettreAJourWorker(page)).toBe('installed');
    // a module this page imports later is still its own deploy's
    expect(await nomsExemple(page)).toContain(ANCIEN);
    const noms = await nomsCaches(page, { empreintes: true });
    expect(noms.filter((n) => n.startsWith('tilver-app-2.1.1-'))).toHaveLength(2);
  } finally {
    await copie.fin();
  }
});

test('des pages plus anciennes que la base se rechargent une fois du réseau, tous leurs fichiers de la version nouvelle', async ({ page, context }) => {
  const copie = await copieServie();
  try {
    await page.goto(copie.url);
    await installer(page);
    // two pages of the old version: neither lets the new worker take over
    const vieille = await context.newPage();
    await vieille.goto(copie.url);
    await pret(vieille);
    copie.servir(await copie.version('2.1.2', {
      'app.js': (t) => t.replace("VERSION = '2.1.1'", "VERSION = '2.1.2'"),
      'js/demo.js': (t) => t.replace(`'${ANCIEN}'`, `'${NOUVEAU}'`),
      'js/securite.js': (t) => t.replace('const VERSION_BASE = 1;', 'const VERSION_BASE = 2;'),
    }));
    expect(await mettreAJourWorker(page)).toBe('installed');
    // A page of the new version (here a stand-in) raises the database version.
    const autre = await context.newPage();
    await autre.goto(copie.url + 'manifest.webmanifest');
    await autre.evaluate(() => new Promise((fin) => {
      const d = indexedDB.open('tilver-app', 2);
      d.onsuccess = () => { d.result.close(); fin(); };
    }));
    // Each old page let go, started again on its kept version, found the base newer, and
    // loaded once more from the network: the new version, whole.
    for (const p of [page, vieille]) {
      await expect.poll(() => version(p)).toBe('2.1.2');
      await pret(p);
      expect(await nomsExemple(p)).toContain(NOUVEAU);
    }
  } finally {
    await copie.fin();
  }
});

test.describe('version de la base', () => {
  test.use({ serviceWorkers: 'block' });

  test('une version de base relevée par un autre onglet : la réponse et le formulaire en cours reviennent après le rechargement', async ({ page, context, site }) => {
    const copie = await copieServie();
    try {
      await relier(page, copie.url, site, {}, { ecran: 'message', p: { id: 1 }, n: 1 });
      const reponse = page.locator('[data-contenu]').getByRole('textbox', { name: 'Votre réponse' });
      await reponse.fill('Bonjour, je passe jeudi.');
      await page.evaluate(() => window.__tilve.ouvrirAjout('tache'));
      const feuille = page.locator('[data-feuille]');
      await feuille.getByRole('textbox', { name: 'Titre' }).fill('Poser la faïence');
      await page.evaluate(() => { window.avant = true; });

      copie.servir(await copie.version('2.1.2', {
        'js/securite.js': (t) => t.replace('const VERSION_BASE = 1;', 'const VERSION_BASE = 2;'),
      }));
      const nouvelle = await context.newPage();
      await nouvelle.goto(copie.url);
      await expect.poll(() => page.evaluate(() => window.avant ?? false).catch(() => null)).toBe(false);
      // loaded again on the new version: the form open as it was, over the message and its reply
      await expect(feuille.getByRole('textbox', { name: 'Titre' })).toHaveValue('Poser la faïence');
      await feuille.getByRole('button', { name: 'Fermer' }).click();
      await expect(reponse).toHaveValue('Bonjour, je passe jeudi.');
      // kept encrypted, and only for that start
      expect(await page.evaluate(() => sessionStorage.getItem('tilver-brouillons'))).toBeNull();
    } finally {
      await copie.fin();
    }
  });

  test('deux onglets et une version de base relevée : l\'ancien cède, le nouveau attend en le disant puis démarre seul', async ({ page, context, site }) => {
    const copie = await copieServie();
    try {
      await relier(page, copie.url, site);
      await page.evaluate(() => { window.avant = true; });
      // A page of an older version that never lets go of the database.
      const tenue = await context.newPage();
      await tenue.goto(copie.url + 'manifest.webmanifest');
      await tenue.evaluate(() => new Promise((fin) => {
        const d = indexedDB.open('tilver-app');
        d.onsuccess = () => { window.base = d.result; fin(); };
      }));

      copie.servir(await copie.version('2.1.2', {
        'js/securite.js': (t) => t.replace('const VERSION_BASE = 1;', 'const VERSION_BASE = 2;'),
      }));
      const nouvelle = await context.newPage();
      await nouvelle.goto(copie.url);
      await expect(nouvelle.locator('[data-chargement-texte]')).toHaveText(PHRASE);
      // The page already open let go at once and loaded again.
      await expect.poll(() => page.evaluate(() => window.avant ?? false).catch(() => null)).toBe(false);

      await tenue.close();
      for (const p of [nouvelle, page]) {
        await expect(p.locator('[data-contenu] section.groupe').first()).toBeVisible();
        await expect.poll(() => p.evaluate(() => window.__tilve.espaces.length).catch(() => null)).toBe(1);
      }

      // The database is now newer than the first version: a page of it loads once more from
      // the network, which still serves it here, then says so in French.
      copie.servir();
      const vieille = await context.newPage();
      let chargements = 0;
      vieille.on('framenavigated', (cadre) => { if (cadre === vieille.mainFrame()) chargements += 1; });
      await vieille.goto(copie.url);
      await expect(vieille.locator('[data-chargement-texte]')).toHaveText(PHRASE);
      expect(chargements).toBe(2);
      await expect(vieille.locator('body')).not.toContainText(/requested|less than/i);
    } finally {
      await copie.fin();
    }
  });
});
