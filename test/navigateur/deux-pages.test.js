// Two pages of the app open at once: settings saved member by member and taken by
// the other page at once; a lock activation sends the other page to the lock screen.
import { test, expect, sansPasses } from './outils.js';
import { authentificateur } from './aides-app.js';

test.slow();
// The worker would serve the real passes' module past the route that holds them back.
test.use({ serviceWorkers: 'block' });

const pret = (page) => page.waitForFunction(() => window.__tilve?.S.cleOuverte() && window.__tilve.etatCourant);

async function deuxPages(context, page, adresse) {
  const autre = await context.newPage();
  for (const p of [page, autre]) {
    await sansPasses(p);
    await p.goto(adresse);
    await pret(p);
  }
  return autre;
}

test('un réglage changé dans une page n\'est pas remis par l\'autre, qui le prend aussitôt', async ({ page, context, appli }) => {
  const autre = await deuxPages(context, page, appli);
  // the other page's passes hold its notification settings: they must see the change in place
  await autre.evaluate(() => { window.reglagesTenus = window.__tilve.prefs.notifs; });
  await page.evaluate(async () => {
    const A = window.__tilve;
    A.prefs.notifs.matin = '07:00';
    A.prefs.notifs.espaces = { 'https://a.example': { muet: true } };
    await A.sauverPrefs();
  });
  await expect.poll(() => autre.evaluate(() => [window.__tilve.prefs.notifs.matin, window.reglagesTenus.matin])).toEqual(['07:00', '07:00']);

  // a save from the other page writes its own change only
  await autre.evaluate(async () => {
    const A = window.__tilve;
    A.prefs.plusVues = true;
    A.prefs.notifs.espaces['https://b.example'] = { muet: false };
    await A.sauverPrefs();
  });
  const stocke = await page.evaluate(() => window.__tilve.S.lire('kv', 'prefs'));
  expect(stocke).toMatchObject({ plusVues: true, notifs: { matin: '07:00', espaces: { 'https://a.example': { muet: true }, 'https://b.example': { muet: false } } } });
  await expect.poll(() => page.evaluate(() => window.__tilve.prefs.plusVues)).toBe(true);

  // a change made here but not saved yet outlives the other page's news, then is saved
  await page.evaluate(() => { window.__tilve.prefs.notifs.soir = '19:30'; });
  await autre.evaluate(async () => {
    window.__tilve.prefs.notifs.seuilMessages = 1;
    await window.__tilve.sauverPrefs();
  });
  await expect.poll(() => page.evaluate(() => window.__tilve.prefs.notifs.seuilMessages)).toBe(1);
  expect(await page.evaluate(() => window.__tilve.prefs.notifs.soir)).toBe('19:30');
  await page.evaluate(() => window.__tilve.sauverPrefs());
  expect((await page.evaluate(() => window.__tilve.S.lire('kv', 'prefs'))).notifs).toMatchObject({ soir: '19:30', seuilMessages: 1, matin: '07:00' });
});

test('activer le verrou dans une page ramène l\'autre à l\'écran du verrou ; sa file reste lisible', async ({ page, context, appliLocal }) => {
  await authentificateur(page, { prf: false });
  const autre = await deuxPages(context, page, appliLocal);
  await autre.evaluate(async () => {
    const F = await import('./js/file.js');
    await F.mettreEnFile({ id: 'https://a.example', nom: 'A' }, 'tache', { id: 4, fait: true }, 'Cocher : 4');
  });
  await page.bringToFront();
  await page.evaluate(() => window.__tilve.S.activerVerrou());
  await expect(autre.getByRole('heading', { name: 'Bon retour' })).toBeVisible({ timeout: 20_000 });
  // the page that activated it reads the queue under the new key, nothing set aside
  const vu = await page.evaluate(async () => {
    const F = await import('./js/file.js');
    const cles = (await window.__tilve.S.cles('kv')).filter((k) => k.startsWith('file:'));
    return { libelles: (await F.lireFile()).map((l) => l.libelle), cles };
  });
  expect(vu).toEqual({ libelles: ['Cocher : 4'], cles: ['file:attente'] });
});
