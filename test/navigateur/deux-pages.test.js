// Two pages of the app open at once: settings saved member by member and taken by
// the other page at once; a lock activation sends the other page to the lock screen;
// a space removed in one page is gone from the other at once, and from the device once reopened.
import { test, expect, sansPasses } from './outils.js';
import { authentificateur } from './aides-app.js';
import { relierTous } from './relier.js';
import { demarrerSite } from '../site/site.js';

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

test('un espace retiré dans une page quitte l\'autre aussitôt : ni appel ni lecture gardée pour lui, rien qui le nomme une fois l\'app rouverte', async ({ page, context, appli, site }) => {
  const asso = await demarrerSite({ nom: 'Asso Test' });
  try {
    await sansPasses(page);
    await relierTous(page, appli, [{ site, nom: 'Atelier Test' }, { site: asso, nom: 'Asso Test' }], { courant: 0 });
    // the other page shows the same space, one of its reads held on its way
    const autre = await context.newPage();
    await sansPasses(autre);
    let retenue = null;
    await autre.route((u) => u.origin === site.origine && u.pathname.endsWith('/aujourdhui'), (route) => { retenue = route; });
    await autre.goto(appli);
    await pret(autre);
    await expect.poll(() => retenue !== null).toBe(true);

    await page.evaluate(() => window.__tilve.aller('reglages'));
    await page.getByRole('button', { name: 'Retirer Atelier Test de cet appareil' }).click();
    const avantRetrait = Date.now();
    await page.getByRole('button', { name: 'Retirer de cet appareil' }).click();
    await expect.poll(() => autre.evaluate(() => {
      const A = window.__tilve;
      return [A.espaces.map((e) => e.nom), A.etatCourant?.ecran, A.prefs.courant === A.espaces[0]?.id];
    })).toEqual([['Asso Test'], 'accueil', true]);
    await expect(autre.locator('[data-contenu]')).not.toContainText('Atelier Test');
    expect(await autre.evaluate((id) => import('./js/api.js')
      .then((m) => m.api({ id, site: id }, 'aujourdhui')).then(() => 'envoyé', (err) => err.genre), site.origine)).toBe('relier');

    // the read held until now lands after the removal, with news (the same text would not be
    // kept again), for the start-up counts that joined it: nothing is kept for the space gone
    site.donnees.aujourdhui.taches[0].titre = 'Commander la faïence';
    const reponse = autre.waitForResponse((r) => r.url().startsWith(site.origine) && r.url().includes('/aujourdhui'));
    await retenue.continue();
    await reponse;
    const depuis = Date.now();
    // a new answer of the remaining space, kept once drawn: by then the late one would have been
    asso.donnees.aujourdhui.taches[0].titre = 'Relancer le devis';
    await autre.evaluate(() => window.__tilve.redessiner());
    const lectures = (id) => autre.evaluate(async (id) => {
      const S = window.__tilve.S;
      const debut = 'cache:' + S.prefixeEspace(id);
      const cles = (await S.cles('kv')).filter((k) => k.startsWith(debut));
      return Promise.all(cles.map(async (k) => [k.slice(debut.length), (await S.lire('kv', k)).le]));
    }, id);
    await expect.poll(async () => (await lectures(asso.origine)).some(([k, le]) => k === 'aujourdhui' && le >= depuis)).toBe(true);
    expect(await lectures(site.origine)).toEqual([]);
    expect(site.journal.filter((a) => a.recu >= avantRetrait && a.methode !== 'OPTIONS').map((a) => a.action)).toEqual(['aujourdhui']);

    // reopened, the device holds no kept read that names the space gone, nor its emptying's moment
    await autre.close();
    await page.reload();
    await pret(page);
    const clesKv = () => page.evaluate(() => new Promise((fin, echec) => {
      const ouverture = indexedDB.open('tilver-app');
      ouverture.onerror = () => echec(ouverture.error);
      ouverture.onsuccess = () => {
        const db = ouverture.result;
        const demande = db.transaction('kv').objectStore('kv').getAllKeys();
        demande.onsuccess = () => {
          db.close();
          fin(demande.result);
        };
      };
    }));
    const nommant = async (origine) => (await clesKv()).filter((k) => k.includes(encodeURIComponent(origine) + ':'));
    await expect.poll(() => nommant(site.origine)).toEqual([]);
    expect(await nommant(asso.origine)).toContain(`cache:${encodeURIComponent(asso.origine)}:aujourdhui`);
  } finally {
    await asso.fermer();
  }
});

test('une réponse lue avant qu’une autre page vide les lectures gardées n’est pas gardée après, même au repos', async ({ page, context, appli, site }) => {
  await sansPasses(page);
  await relierTous(page, appli, [{ site, nom: 'Atelier Test' }], { courant: 0 });
  // the other page's keep, in idle time, held until released; its writes followed to their end
  const autre = await context.newPage();
  await autre.addInitScript(() => {
    window.auRepos = [];
    window.requestIdleCallback = (f) => window.auRepos.push(f);
    window.ecritures = [];
    const transaction = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function (magasins, mode, ...reste) {
      const tx = transaction.call(this, magasins, mode, ...reste);
      if (mode === 'readwrite' && [].concat(magasins).includes('espaces')) {
        window.ecritures.push(new Promise((fin) => { tx.addEventListener('complete', fin); tx.addEventListener('abort', fin); }));
      }
      return tx;
    };
  });
  await sansPasses(autre);
  site.donnees.aujourdhui.taches[0].titre = 'Commander le carrelage rouge';
  await autre.goto(appli);
  await pret(autre);
  await expect(autre.locator('[data-contenu]')).toContainText('Commander le carrelage rouge');
  await autre.waitForFunction(() => window.auRepos.length > 0);

  // a write in this page empties the space's kept reads after that answer came
  await page.evaluate(() => window.__tilve.S.cacheVider(window.__tilve.S.prefixeEspace(window.__tilve.espaces[0].id)));
  const avant = await autre.evaluate(() => window.ecritures.length);
  await autre.evaluate(() => { for (const f of window.auRepos.splice(0)) f(); });
  await autre.waitForFunction((n) => window.ecritures.length > n, avant);
  const garde = await autre.evaluate(async () => {
    await Promise.all(window.ecritures);
    const S = window.__tilve.S;
    return (await S.cacheLireTexte(S.prefixeEspace(window.__tilve.espaces[0].id) + 'aujourdhui'))?.texte || '';
  });
  expect(garde).not.toContain('Commander le carrelage rouge');
});
