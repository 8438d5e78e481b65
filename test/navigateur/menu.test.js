// The Menu tab and an entry of the plan, in the example tour.
import { test, expect } from './outils.js';
import { relierTous } from './relier.js';
import { demarrerSite } from '../site/site.js';

const contenu = (page) => page.locator('[data-contenu]');

test('le menu d\'un espace : ses entrées, les raccourcis, l\'app ; une entrée ouvre ses volets', async ({ page, erreursPage }) => {
  await page.goto('/?demo&espace=atelier&ecran=menu');
  await expect(contenu(page).getByRole('heading', { level: 1, name: 'Menu' })).toBeVisible();
  for (const texte of ['Raccourcis', "L'app", "Ouvrir l'espace complet", 'Relier mon vrai espace', "Quitter l'exemple", "Changer d'espace"]) {
    await expect(contenu(page).getByText(texte, { exact: true })).toBeVisible();
  }
  const entree = contenu(page).locator('button.ligne').filter({ hasText: 'Réglages' }).first();
  await entree.click();
  await expect(page).toHaveTitle(/ · TILVER$/);
  await expect(contenu(page).locator('button.ligne').first()).toBeVisible();
  await expect(contenu(page).locator('.legende-externe, button.ligne .chevron').first()).toBeVisible();
  await page.goBack();
  await expect(contenu(page).getByRole('heading', { level: 1, name: 'Menu' })).toBeVisible();
  expect(erreursPage).toEqual([]);
});

test('la vue d\'ensemble liste vos espaces sans rien lire', async ({ page }) => {
  await page.goto('/?demo&ecran=menu');
  const groupe = contenu(page).locator('section.groupe').filter({ hasText: 'Vos espaces' });
  await expect(groupe.locator('.compte')).toHaveText('3');
  await expect(groupe.locator('button.ligne')).toHaveCount(3);
  await groupe.locator('button.ligne').first().click();
  await expect(contenu(page).locator('.titre-pastille')).toBeVisible();
});

test('une entrée inconnue renvoie au menu sans ajouter d\'entrée d\'historique', async ({ page }) => {
  await page.goto('/?demo&espace=atelier&ecran=partie&p.cle=disparue');
  await expect(contenu(page).getByRole('heading', { level: 1, name: 'Menu' })).toBeVisible();
  expect(await page.evaluate(() => [history.state?.ecran, window.__tilve.pile])).toEqual(['menu', 0]);
});

test.describe('le menu de la vue d\'ensemble sur grand écran', () => {
  test.use({ viewport: { width: 1280, height: 900 } });

  // The app started on this very menu, before any space was counted; then the counts move.
  test('« Vos espaces » dit les nombres du panneau, au démarrage comme après un changement', async ({ page, context, appli, site }) => {
    // several sites linked, the app started more than once: long on a busy machine
    test.slow();
    const autre = await demarrerSite({ nom: 'Jardin Test' });
    try {
      await relierTous(page, appli, [{ site, nom: 'Atelier Test' }, { site: autre, nom: 'Jardin Test' }]);
      await page.evaluate(() => history.replaceState({ ecran: 'menu', p: {}, n: 0 }, ''));
      await page.reload();
      const groupe = contenu(page).locator('section.groupe').filter({ hasText: 'Vos espaces' });
      await expect(groupe.locator('button.ligne')).toHaveCount(2);
      const lus = () => page.evaluate(() => {
        const nombre = (n) => (n && !n.hidden ? Number(n.textContent) : 0);
        return {
          menu: [...document.querySelectorAll('[data-contenu] section.groupe button.ligne:has(.pastille)')]
            .map((b) => [b.querySelector('.ligne-titre').textContent, nombre(b.querySelector('.badge'))]),
          panneau: [...document.querySelectorAll('[data-nav-bureau] .nav-espace:has(.pastille)')]
            .map((b) => [b.querySelector('span:not(.pastille):not(.badge)').textContent, nombre(b.querySelector('.badge'))]),
        };
      });
      const pareils = async () => {
        let vus;
        await expect.poll(async () => {
          vus = await lus();
          return vus.panneau.every(([, n]) => n > 0) && JSON.stringify(vus.menu) === JSON.stringify(vus.panneau);
        }, { message: 'le menu et le panneau' }).toBe(true);
        return vus.panneau;
      };
      const avant = await pareils();
      // a message more in one space while the network is gone; back, every space is counted again
      autre.donnees.messages.push({ ...structuredClone(autre.donnees.messages[0]), id: 90, objet: 'Une de plus' });
      await context.setOffline(true);
      await context.setOffline(false);
      await expect.poll(async () => (await lus()).panneau[1][1]).toBe(avant[1][1] + 1);
      expect(await pareils()).toEqual([avant[0], ['Jardin Test', avant[1][1] + 1]]);
    } finally {
      await autre.fermer();
    }
  });
});
