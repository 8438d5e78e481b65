// The Menu tab and an entry of the plan, in the example tour.
import { test, expect } from './outils.js';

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
