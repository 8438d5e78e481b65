// What the network itself does to the app's calls: redirects to another origin, a site
// that stays silent while the device is online, a site that asks to wait.
import { test, expect, sansPassesPourLeFichier, lignesFile } from './outils.js';
import { relier } from './relier.js';
import { demarrerSite } from '../site/site.js';

test.slow();
test.use({ viewport: { width: 390, height: 800 } });
sansPassesPourLeFichier();

const contenu = (page) => page.locator('[data-contenu]');
const toast = (page) => page.locator('[data-toast]');
const bandeau = (page) => page.locator('[data-bandeau]');
const envoyerFile = (page) => page.evaluate(async () => (await import('./js/file.js')).envoyerFile(window.__tilve));
const envois = (site, action) => site.appels(action).filter((a) => a.methode === 'POST');
const cleesGardees = (page, action) => page.evaluate(async (a) => (await window.__tilve.S.cles('kv'))
  .filter((k) => String(k).startsWith('cache:') && String(k).includes(`:${a}`)), action);
const TACHE = 'Marquer « Commander le carrelage » comme faite';

// A stranger's site on another origin: it admits any origin and answers whatever the token.
async function ailleurs(action, reglage = {}) {
  const autre = await demarrerSite();
  autre.toutesOrigines = true;
  autre.regler(action, { sansJeton: true, ...reglage });
  return autre;
}

test.describe('renvois vers une autre adresse', () => {
  test('une lecture renvoyée vers une autre origine n’est ni montrée ni gardée ; vers la même, elle l’est', async ({ page, appli, site }) => {
    const autre = await ailleurs('messages');
    try {
      for (const m of autre.donnees.messages) m.objet = 'Écrit par un autre site';
      site.regler('messages', { statut: 302, entetes: { Location: `${autre.origine}/api/app/v1/messages` } });
      await relier(page, appli, site, {}, { ecran: 'messages', p: {}, n: 0 });
      // the site answered: it is not said to be silent
      await expect(contenu(page).locator('.encadre strong')).toHaveText('Atelier Test renvoie vers une autre adresse.');
      await expect(contenu(page)).toContainText("Rien n'est montré ni gardé : l'app ne suit pas un renvoi hors du site.");
      await expect(contenu(page)).not.toContainText('ne répond pas');
      await expect.poll(() => autre.appels('messages').length).toBeGreaterThan(0);
      await expect(contenu(page)).not.toContainText('Écrit par un autre site');
      expect(await cleesGardees(page, 'messages')).toEqual([]);

      // a redirect within the site's own origin is followed as before
      site.regler('messages', (appel) => (appel.params.suivi ? null
        : { statut: 307, entetes: { Location: `/api/app/v1/messages?${appel.requete}&suivi=1` } }));
      await contenu(page).getByRole('button', { name: 'Réessayer' }).click();
      await expect(contenu(page)).toContainText('Devis pour une salle de bains');
      await expect.poll(() => cleesGardees(page, 'messages')).not.toEqual([]);
    } finally {
      await autre.fermer();
    }
  });

  test('une écriture renvoyée ailleurs n’est jamais suivie ni dite faite', async ({ page, appli, site }) => {
    const autre = await ailleurs('tache', { corps: { ok: true } });
    try {
      await relier(page, appli, site, { disposition: 'blocs' });
      const boite = contenu(page).getByRole('checkbox', { name: TACHE });
      await expect(boite).toBeVisible();
      site.regler('tache', { statut: 307, entetes: { Location: `${autre.origine}/api/app/v1/tache` } });
      await boite.click();
      await expect(toast(page)).toHaveText("Le site renvoie vers une autre adresse : rien n'est confirmé.");
      await expect(boite).toHaveAttribute('aria-checked', 'false');
      expect(envois(site, 'tache')).toHaveLength(1);
      expect(autre.journal).toEqual([]);
      expect(await lignesFile(page)).toEqual([]);
    } finally {
      await autre.fermer();
    }
  });
});

test.describe('un site muet, l’appareil en ligne', () => {
  test('sur une copie gardée, le bandeau nomme l’espace avec « Réessayer » ; sans copie, le bloc aussi', async ({ page, appli, site }) => {
    await page.clock.install();
    await relier(page, appli, site, { disposition: 'blocs' });
    await expect(contenu(page).getByRole('checkbox', { name: TACHE })).toBeVisible();
    await expect.poll(async () => (await cleesGardees(page, 'aujourdhui')).length).toBe(1);
    const limite = await page.evaluate(async () => (await import('./js/api.js')).DELAI_LECTURE);
    for (const action of ['aujourdhui', 'agenda', 'messages']) site.regler(action, { sansFin: true });
    const avant = site.appels('aujourdhui').length;
    await page.evaluate(() => window.__tilve.redessiner());
    await expect.poll(() => site.appels('aujourdhui').length).toBe(avant + 1);
    await page.clock.runFor(limite);
    await expect(bandeau(page)).toHaveText("Atelier Test ne répond pas pour l'instant : vous voyez les dernières données gardées sur cet appareil.Réessayer");
    await expect(contenu(page).getByRole('checkbox', { name: TACHE })).toBeVisible();
    // tried again while it is still silent: the banner stays over the kept copy, saying so, until the reads end
    await bandeau(page).getByRole('button', { name: 'Réessayer' }).click();
    await expect.poll(() => site.appels('aujourdhui').length).toBe(avant + 2);
    await expect(bandeau(page)).toHaveText("Atelier Test ne répond pas pour l'instant : vous voyez les dernières données gardées sur cet appareil. Nouvel essai en cours…");
    await expect(contenu(page).getByRole('checkbox', { name: TACHE })).toBeVisible();
    await page.clock.runFor(limite);
    await expect(bandeau(page)).toHaveText("Atelier Test ne répond pas pour l'instant : vous voyez les dernières données gardées sur cet appareil.Réessayer");
    // the site answers again
    for (const action of ['aujourdhui', 'agenda', 'messages']) site.regler(action, null);
    await bandeau(page).getByRole('button', { name: 'Réessayer' }).click();
    await expect(bandeau(page)).toBeHidden();

    // a screen with nothing kept: the space's block, worded as the site's, not the connection's
    site.regler('projets', { sansFin: true });
    await page.evaluate(() => window.__tilve.aller('projets'));
    await expect.poll(() => site.appels('projets').length).toBe(1);
    await page.clock.runFor(limite);
    const bloc = contenu(page).locator('.encadre');
    await expect(bloc).toHaveText("Atelier Test ne répond pas pour l'instant.Réessayez dans un moment.Réessayer");
    site.regler('projets', null);
    await bloc.getByRole('button', { name: 'Réessayer' }).click();
    await expect(contenu(page).locator('.encadre')).toHaveCount(0);
  });

  test('sur une copie gardée, le bandeau reste pendant les lectures d’un nouveau dessin, quoi qu’il l’ait lancé', async ({ page, appli, site }) => {
    await page.clock.install();
    await relier(page, appli, site, { disposition: 'blocs' });
    await expect.poll(async () => (await cleesGardees(page, 'aujourdhui')).length).toBe(1);
    const limite = await page.evaluate(async () => (await import('./js/api.js')).DELAI_LECTURE);
    for (const action of ['aujourdhui', 'agenda', 'messages']) site.regler(action, { sansFin: true });
    const texte = "Atelier Test ne répond pas pour l'instant : vous voyez les dernières données gardées sur cet appareil.Réessayer";
    const redessiner = () => page.evaluate(() => { window.__tilve.redessiner(); });
    const DESSINS = [
      ['un dessin de nouveau', redessiner],
      // the refresh every two minutes: one tick, its reads then out
      ['le rafraîchissement', () => page.clock.fastForward(120_000)],
      ['le retour sur l’onglet', () => page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')))],
    ];
    // the first drawing beside the silent site finds no banner yet
    for (const [nom, dessiner, avecBandeau] of [['premier', redessiner, false], ...DESSINS.map((d) => [...d, true])]) {
      const avant = site.appels('aujourdhui').length;
      await dessiner();
      await expect.poll(() => site.appels('aujourdhui').length, nom).toBe(avant + 1);
      await expect(contenu(page).getByRole('checkbox', { name: TACHE }), nom).toBeVisible();
      if (avecBandeau) await expect(bandeau(page), nom).toHaveText(texte);
      await page.clock.runFor(limite);
      await expect(bandeau(page), nom).toHaveText(texte);
    }
  });
});

test.describe('un site qui demande d’attendre', () => {
  test('429 avec Retry-After : la coche garde le délai dit en mots et part seule une fois passé ; sans délai lisible, plus tard', async ({ page, appli, site }) => {
    await page.clock.install();
    await relier(page, appli, site, { disposition: 'blocs' });
    const boite = contenu(page).getByRole('checkbox', { name: TACHE });
    await expect(boite).toBeVisible();
    site.regler('tache', { statut: 429, entetes: { 'Retry-After': '120' }, corps: { ok: false } });
    await boite.click();
    await expect(toast(page)).toHaveText("Le site demande d'attendre 2 min. Gardé sur cet appareil, envoyé une fois ce délai passé.");
    await expect(contenu(page).getByRole('checkbox', { name: /Commander le carrelage/ })).toHaveAttribute('aria-checked', 'true');
    await expect(contenu(page).locator('[data-file]')).toHaveText('1 tâche cochée attend le délai demandé par le site');
    site.regler('tache', null);
    // neither a send nor a read reaches the site before the wait has passed
    const lectures = site.appels('aujourdhui').length;
    expect(await envoyerFile(page)).toMatchObject({ envoyes: 0, reste: 1 });
    await page.evaluate(() => window.__tilve.redessiner());
    await expect(bandeau(page)).toHaveText(/^Le site demande d'attendre (2|1) min\. Vous voyez les dernières données gardées sur cet appareil\.$/);
    expect(envois(site, 'tache')).toHaveLength(1);
    expect(site.appels('aujourdhui')).toHaveLength(lectures);
    await page.clock.runFor(121_000);
    await expect.poll(() => envois(site, 'tache').length).toBe(2);
    await expect.poll(() => lignesFile(page)).toEqual([]);

    // no wait this page can read: said so, and kept all the same
    site.regler('tache', { statut: 503, corps: { ok: false } });
    await page.evaluate(() => window.__tilve.redessiner());
    // the site's list does not keep the tick: the box is to tick again
    await contenu(page).getByRole('checkbox', { name: TACHE }).click();
    await expect(toast(page)).toHaveText('Le site demande de réessayer plus tard. Gardé sur cet appareil, envoyé plus tard.');
    expect(await lignesFile(page)).toEqual([['tache', 'attente']]);
    site.regler('tache', null);
    expect(await envoyerFile(page)).toMatchObject({ envoyes: 1, reste: 0 });
    expect(envois(site, 'tache').map((a) => a.corps.fait)).toEqual([true, true, true, true]);
  });

  test('429 sur une lecture : la copie gardée reste, et rien n’est relu avant le délai', async ({ page, appli, site }) => {
    await page.clock.install();
    await relier(page, appli, site, {}, { ecran: 'messages', p: {}, n: 0 });
    await expect(contenu(page)).toContainText('Devis pour une salle de bains');
    await expect.poll(() => cleesGardees(page, 'messages')).not.toEqual([]);
    // the start-up's counts read its messages too: done before the site asks to wait
    await expect.poll(() => site.appels('messages').some((a) => !a.params?.tri)).toBe(true);
    site.regler('messages', { statut: 429, entetes: { 'Retry-After': '60' } });
    await page.evaluate(() => window.__tilve.redessiner());
    await expect(bandeau(page)).toHaveText("Le site demande d'attendre 1 min. Vous voyez les dernières données gardées sur cet appareil.");
    await expect(contenu(page)).toContainText('Devis pour une salle de bains');
    const lus = site.appels('messages').length;
    await page.evaluate(() => window.__tilve.redessiner());
    await expect(bandeau(page)).toContainText("Le site demande d'attendre");
    expect(site.appels('messages')).toHaveLength(lus);
    site.regler('messages', null);
    await page.clock.runFor(61_000);
    await page.evaluate(() => window.__tilve.redessiner());
    await expect.poll(() => site.appels('messages').length).toBe(lus + 1);
    await expect(bandeau(page)).toBeHidden();
  });
});
