// The app's settings: the version line, the "+" switch, removing a space, the update group in the host.
import { test, expect } from './outils.js';
import { relier } from './relier.js';
import { installerHote, appelsHote } from './hote-factice.js';

test.slow();

const contenu = (page) => page.locator('[data-contenu]');

test('dans un navigateur : version web, pas de groupe de mises à jour, le verrou indisponible dans l\'exemple', async ({ page, erreursPage }) => {
  await page.goto('/?demo&espace=atelier&ecran=reglages');
  await expect(contenu(page).getByText('App TILVER (version web), version 2.1.1.')).toBeVisible();
  await expect(contenu(page).getByText('Mises à jour')).toHaveCount(0);
  await expect(contenu(page).getByText("Indisponible dans l'exemple.")).toBeVisible();
  await expect(contenu(page).getByRole('button', { name: /^Retirer / })).toHaveCount(0);
  await expect(contenu(page).getByRole('button', { name: "Quitter l'exemple" })).toBeVisible();
  expect(erreursPage).toEqual([]);
});

test('le « + » suit l\'interrupteur quand l\'écran des vues existe', async ({ page }) => {
  await page.goto('/?demo&espace=atelier');
  await page.waitForFunction(() => window.__tilve?.etatCourant);
  await page.evaluate(() => {
    const A = window.__tilve;
    A.ecrans.vues = { titre: 'Vues', rendu: () => {}, ouvrirAssistant: () => {} };
    return A.aller('reglages');
  });
  const bascule = contenu(page).getByRole('switch', { name: 'Le « + » ouvre les vues de l\'espace' });
  await expect(bascule).toHaveAttribute('aria-checked', 'false');
  await bascule.click();
  await expect(bascule).toHaveAttribute('aria-checked', 'true');
  expect(await page.evaluate(() => window.__tilve.prefs.plusVues)).toBe(true);
});

test('retirer le dernier espace mène à l\'accueil de bienvenue', async ({ page, appli, site }) => {
  await relier(page, appli, site);
  await page.evaluate(() => window.__tilve.aller('reglages'));
  await contenu(page).getByRole('button', { name: 'Retirer Atelier Test de cet appareil' }).click();
  await page.locator('[data-feuille]').getByRole('button', { name: 'Retirer de cet appareil' }).click();
  await expect(page.locator('[data-toast]')).toContainText('Espace retiré de cet appareil.');
  expect(await page.evaluate(() => window.__tilve.etatCourant.ecran)).toBe('bienvenue');
});

test('dans l\'hôte : rechercher, trouver, installer, et dire l\'échec avec le texte de l\'hôte', async ({ page }) => {
  await installerHote(page, { reponses: { maj_verifier: { valeur: ['2.2.0', 'Corrections.'] }, maj_installer: { refus: 'Failed to move the new app into place' } } });
  await page.goto('/?demo&ecran=reglages');
  const groupe = contenu(page).locator('section.groupe').filter({ hasText: 'Mises à jour' });
  await groupe.getByRole('button', { name: 'Rechercher' }).click();
  await expect(groupe).toContainText('Version 2.2.0 disponible. Corrections.');
  await groupe.getByRole('button', { name: 'Installer et relancer' }).click();
  await expect(groupe).toContainText('Installation impossible : Failed to move the new app into place');
  // The button is free again: a second press asks the host anew.
  const installer = groupe.getByRole('button', { name: 'Installer et relancer' });
  await expect(installer).not.toHaveClass(/occupe/);
  await installer.click();
  await expect.poll(async () => (await appelsHote(page)).filter((a) => a.commande === 'maj_installer').length).toBe(2);
  await expect(installer).not.toHaveClass(/occupe/);
});

test('un retrait qui échoue le dit dans un toast, sans erreur de page', async ({ page, appli, site, erreursPage }) => {
  await relier(page, appli, site);
  await page.evaluate(() => {
    const A = window.__tilve;
    A.retirerEspace = () => Promise.reject(new Error('Stockage indisponible.'));
    return A.aller('reglages');
  });
  await contenu(page).getByRole('button', { name: 'Retirer Atelier Test de cet appareil' }).click();
  await page.locator('[data-feuille]').getByRole('button', { name: 'Retirer de cet appareil' }).click();
  await expect(page.locator('[data-toast]')).toContainText("L'espace n'a pas pu être retiré : Stockage indisponible.");
  await expect(contenu(page).getByRole('button', { name: 'Retirer Atelier Test de cet appareil' })).toBeVisible();
  expect(erreursPage).toEqual([]);
});

test('dans l\'hôte : une installation qui ne trouve rien de plus récent le dit et rend « Rechercher »', async ({ page }) => {
  await installerHote(page, { reponses: { maj_verifier: { valeur: ['2.2.0', ''] }, maj_installer: { valeur: null } } });
  await page.goto('/?demo&ecran=reglages');
  const groupe = contenu(page).locator('section.groupe').filter({ hasText: 'Mises à jour' });
  await groupe.getByRole('button', { name: 'Rechercher' }).click();
  await groupe.getByRole('button', { name: 'Installer et relancer' }).click();
  await expect(groupe).toContainText('Vous avez la dernière version (2.1.1).');
  await expect(groupe.getByRole('button', { name: 'Rechercher' })).toBeEnabled();
});

test('dans l\'hôte : une version parue entre la recherche et l\'installation est montrée avant d\'être installée', async ({ page }) => {
  await installerHote(page, { reponses: { maj_verifier: { valeur: ['2.2.0', ''] }, maj_installer: { valeur: ['2.3.0', 'Nouveautés.'] } } });
  await page.goto('/?demo&ecran=reglages');
  const groupe = contenu(page).locator('section.groupe').filter({ hasText: 'Mises à jour' });
  await groupe.getByRole('button', { name: 'Rechercher' }).click();
  await expect(groupe).toContainText('Version 2.2.0 disponible.');
  await groupe.getByRole('button', { name: 'Installer et relancer' }).click();
  await expect(groupe).toContainText('Version 2.3.0 disponible. Nouveautés.');
  // The host is told what was shown each time, and installs only that.
  await groupe.getByRole('button', { name: 'Installer et relancer' }).click();
  await expect.poll(async () => (await appelsHote(page)).filter((a) => a.commande === 'maj_installer').map((a) => a.args))
    .toEqual([{ version: '2.2.0' }, { version: '2.3.0' }]);
});

test('dans l\'hôte : une vérification impossible dit la phrase fixe', async ({ page }) => {
  await installerHote(page, { reponses: { maj_verifier: { refus: 'Could not fetch a valid release JSON from the remote' } } });
  await page.goto('/?demo&ecran=reglages');
  const groupe = contenu(page).locator('section.groupe').filter({ hasText: 'Mises à jour' });
  await groupe.getByRole('button', { name: 'Rechercher' }).click();
  await expect(groupe).toContainText("Vérification impossible pour l'instant (pas de réseau, ou aucune version publiée).");
  await expect(groupe).not.toContainText('Could not fetch');
});
