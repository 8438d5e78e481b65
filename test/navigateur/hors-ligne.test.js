// Offline start through the service worker, its version change, and the install
// manifest. Each test serves its own copy of the interface, so that it can stop
// the server or change a file without touching anyone else's.
import { test, expect } from './outils.js';
import { cp, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { relier } from './relier.js';
import { APPLI, cacheDe, copieServie, installer, mettreAJourWorker, nomsCaches, relancerJusqua } from './copie.js';

// Each test installs a worker and fetches the shell's files: give it room on a busy machine.
test.describe.configure({ timeout: 90_000 });

// A new version of the copy: the worker file names another cache.
async function versionnerCopie(copie, v) {
  const f = copie.fichier('sw.js');
  await writeFile(f, (await readFile(f, 'utf8')).replace(/tilver-app-[\d.]+/, `tilver-app-${v}`));
}

// The number of files kept by version `v`.
const entreesCache = async (page, v) => page.evaluate((nom) => caches.open(nom).then((c) => c.keys()).then((k) => k.length), await cacheDe(page, v));
const pageGardee = (page) => page.evaluate(async () => {
  const r = await caches.match(new URL('/index.html', location.href).href);
  return r ? (await r.text()).includes('<title>TILVER</title>') : null;
});

test('offline, the app opens from the cache, files with a query included', async ({ page, erreursPage }) => {
  const copie = await copieServie();
  try {
    await page.goto(copie.url);
    await installer(page);
    expect(await nomsCaches(page)).toEqual(['tilver-app-2.1.1', 'tilver-pages']);
    expect(await entreesCache(page, '2.1.1')).toBe(copie.coquille.length);

    await copie.arreter();
    const echecs = [];
    // A request cut short by the next navigation is no miss of the cache.
    page.on('requestfailed', (r) => {
      if (r.failure()?.errorText !== 'net::ERR_ABORTED') echecs.push(new URL(r.url()).pathname);
    });
    // Any address of the folder opens the start page.
    await page.goto(copie.url + 'une-adresse-quelconque');
    await expect(page).toHaveTitle(/TILVER$/);
    for (const adresse of ['', '?source=app']) {
      await page.goto(copie.url + adresse);
      await expect(page).toHaveTitle(/TILVER$/);
      // The style sheet came from the cache too.
      expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(251, 250, 246)');
    }
    const { statut, debut } = await page.evaluate(async () => {
      const r = await fetch('app.js?v=9');
      return { statut: r.status, debut: (await r.text()).slice(0, 40) };
    });
    expect(statut).toBe(200);
    expect(debut).toBe((await readFile(path.join(APPLI, 'app.js'), 'utf8')).slice(0, 40));
    expect(echecs.filter((f) => !f.endsWith('sw.js'))).toEqual([]);
    // Stand-ins for modules not written yet cannot give the shell its imports.
    const attendues = (e) => copie.manquants.length > 0 && /does not provide an export named/.test(e);
    // Outside the shell nothing is answered offline.
    expect(await page.evaluate(() => fetch('polices/LICENCE-aileron.txt').then(() => 'servi', () => 'échec'))).toBe('échec');
    expect(erreursPage.filter((e) => !attendues(e))).toEqual([]);
  } finally {
    await copie.fin();
  }
});

test('visiting a licence or a missing page never replaces the cached start page', async ({ page }) => {
  const copie = await copieServie();
  try {
    await page.goto(copie.url);
    await installer(page);
    await page.goto(copie.url + 'polices/LICENCE-gilda-display.txt');
    await expect(page.locator('body')).toContainText('SIL Open Font License');
    const absente = await page.goto(copie.url + 'absente.html');
    expect(absente.status()).toBe(404);
    await page.goto(copie.url + 'polices/LICENCE-ms-madi.txt');
    expect(await pageGardee(page)).toBe(true);
    // A POST to a cached address still goes to the network (the file server refuses it).
    expect(await page.evaluate(() => fetch('/app.js', { method: 'POST' }).then((r) => r.status))).toBe(405);

    await copie.arreter();
    await page.goto(copie.url);
    await expect(page).toHaveTitle(/TILVER$/);
    await expect(page.locator('[data-contenu]')).toBeAttached();
  } finally {
    await copie.fin();
  }
});

test('a new version waits while a page runs the old one, then takes over and the other caches go; a broken one changes nothing', async ({ page }) => {
  const copie = await copieServie();
  const versionner = (v) => versionnerCopie(copie, v);
  const mettreAJour = () => mettreAJourWorker(page);
  const entrees = (nom) => entreesCache(page, nom);
  try {
    await page.goto(copie.url);
    await installer(page);

    // A file of the shell is missing: the new worker never installs.
    await versionner('2.1.2');
    await rm(copie.fichier('icone-180.png'));
    expect(await mettreAJour()).toBe('redundant');
    expect(await nomsCaches(page)).toContain('tilver-app-2.1.1');
    expect(await entrees('2.1.1')).toBe(copie.coquille.length);

    await cp(path.join(APPLI, 'icone-180.png'), copie.fichier('icone-180.png'));
    expect(await mettreAJour()).toBe('installed');
    expect(await nomsCaches(page)).toEqual(['tilver-app-2.1.1', 'tilver-app-2.1.2', 'tilver-pages']);
    expect(await entrees('2.1.2')).toBe(copie.coquille.length);
    await page.evaluate(() => caches.open('autre-chose').then((c) => c.put('x', new Response('x'))));
    // The only page starts again: the new version takes over, and the caches no page uses go.
    await relancerJusqua(page, () => nomsCaches(page), ['tilver-app-2.1.2', 'tilver-pages']);
    expect(await pageGardee(page)).toBe(true);
  } finally {
    await copie.fin();
  }
});

test('the install manifest is read with its four icons, each reachable at its size', async ({ page, appli }) => {
  await page.route('**/app.js', (r) => r.abort());
  await page.goto(appli);
  const lien = await page.locator('link[rel="manifest"]').getAttribute('href');
  const { manifeste, icones } = await page.evaluate(async (lien) => {
    const r = await fetch(lien);
    const manifeste = await r.json();
    const icones = await Promise.all(manifeste.icons.map(async (i) => {
      const image = new Image();
      image.src = new URL(i.src, r.url).href;
      await image.decode();
      return [i.src, `${image.naturalWidth}x${image.naturalHeight}`, i.sizes, i.purpose];
    }));
    return { manifeste, icones };
  }, lien);
  expect(manifeste).toMatchObject({ name: 'TILVER', start_url: './?source=app', scope: './', display: 'standalone' });
  for (const [src, reel, annonce] of icones) expect(reel, src).toBe(annonce);
  expect(icones.map((i) => i[3])).toEqual(['any', 'any', 'maskable', 'any']);
  // The start page's own icons exist too.
  for (const selecteur of ['link[rel="icon"]', 'link[rel="apple-touch-icon"]']) {
    const href = await page.locator(selecteur).getAttribute('href');
    expect((await page.request.get(appli + href)).headers()['content-type']).toBe('image/png');
  }
});

test('an update downloads only the files that changed, the others confirmed unchanged', async ({ page }) => {
  const copie = await copieServie();
  try {
    await page.goto(copie.url);
    await installer(page);
    const f = copie.fichier('js/jour.js');
    await writeFile(f, `${await readFile(f, 'utf8')}// changé\n`);
    await versionnerCopie(copie, '2.1.2');
    const reponses = [];
    page.context().on('response', (r) => {
      if (r.request().serviceWorker()) reponses.push([new URL(r.url()).pathname.slice(1), r.status()]);
    });
    expect(await mettreAJourWorker(page)).toBe('installed');
    // the worker's own script comes with the browser's update check, which the context reports or
    // not depending on when the new worker's target appears: only the files it keeps are counted
    const pleines = reponses.filter(([f, statut]) => statut === 200 && f !== 'sw.js').map(([f]) => f);
    expect(pleines).toEqual(['js/jour.js']);
    expect(reponses.filter(([, statut]) => statut === 304)).toHaveLength(copie.coquille.length - 1);
    expect(await page.evaluate((nom) => caches.open(nom)
      .then((c) => c.match('js/jour.js')).then((r) => r.text()), await cacheDe(page, '2.1.2'))).toMatch(/\/\/ changé\n$/);
    expect(await entreesCache(page, '2.1.2')).toBe(copie.coquille.length);
  } finally {
    await copie.fin();
  }
});

test('the start page comes from the kept version, never from the network; the home opens from the kept reads', async ({ page, site }) => {
  const copie = await copieServie();
  try {
    await relier(page, copie.url, site);
    await installer(page);
    await page.waitForFunction(() => window.__tilve.S.cles('kv')
      .then((cles) => cles.some((k) => String(k).startsWith('cache:') && String(k).includes(':aujourdhui'))));
    for (const a of ['espace', 'aujourdhui', 'agenda', 'messages', 'menu']) site.regler(a, { sansFin: true });
    let demandee = false;
    await page.context().route((adresse) => adresse.pathname === '/', (route) => {
      demandee = true;
      return route.continue();
    });
    await page.goto(copie.url, { waitUntil: 'commit' });
    await expect(page.locator('[data-contenu] section.groupe').first()).toBeVisible();
    expect(demandee).toBe(false);
  } finally {
    await copie.fin();
  }
});
