// The add sheet: tiles in the order of use, a site form checked then sent, the tile order rules.
import { test, expect } from './outils.js';
import { relier } from './relier.js';

test.slow();

const feuille = (page) => page.locator('[data-feuille]');
const toast = (page) => page.locator('[data-toast]');

test('dans l\'exemple : un formulaire du site vérifie puis envoie', async ({ page, erreursPage }) => {
  await page.goto('/?demo&espace=atelier&feuille=ajout');
  await expect(feuille(page).getByRole('heading', { name: 'Ajouter' })).toBeVisible();
  const tuiles = feuille(page).locator('button.ajout');
  await expect(tuiles.first()).toBeVisible();
  await expect(feuille(page).locator('button.ajout.frequent')).toHaveCount(4);
  await tuiles.first().click();
  const form = feuille(page).locator('form.formulaire-ajout');
  await expect(form).toBeVisible();
  await form.getByRole('button', { name: /^(Ajouter|Noter|Créer|Enregistrer)/ }).first().click();
  await expect(form.locator('.message-champ.erreur')).toHaveText(/^À remplir : .+\.$/);
  await form.locator('input.champ-texte, textarea').first().fill('Rappeler M. Fontaine');
  await expect(form.locator('.message-champ')).not.toHaveClass(/erreur/);
  await form.locator('button[type=submit]').click();
  await expect(toast(page)).toContainText(/^Exemple : /);
  await expect(feuille(page)).toBeHidden();
  expect(erreursPage).toEqual([]);
});

test('« Autre chose » revient aux tuiles sans rien relire', async ({ page }) => {
  await page.goto('/?demo&espace=atelier&feuille=ajout');
  await feuille(page).locator('button.ajout').first().click();
  await feuille(page).getByRole('button', { name: 'Autre chose' }).click();
  await expect(feuille(page).locator('form')).toHaveCount(0);
  await expect(feuille(page).locator('button.ajout').first()).toBeVisible();
});

test('un site sans formulaires : les ajouts rapides, envoyés par « rapide » ; un refus garde le texte', async ({ page, appli, site }) => {
  site.regler('ajouts', { statut: 404, corps: { ok: false, erreur: 'Action inconnue.' } });
  await relier(page, appli, site);
  await page.evaluate(async () => {
    const A = window.__tilve;
    const e = A.espaces[0];
    e.rapides = [{ cle: 'note', nom: 'Note', exemple: 'Une idée' }, { cle: 'tache', nom: 'Tâche', exemple: 'À faire' }];
    A.ouvrirAjout();
  });
  await expect(feuille(page).locator('button.ajout').nth(0)).toHaveAttribute('data-ajout', 'note');
  await expect(feuille(page).locator('button.ajout').nth(1)).toHaveAttribute('data-ajout', 'tache');
  await feuille(page).locator('button.ajout[data-ajout=tache]').click();
  site.regler('rapide', { statut: 200, corps: { ok: false, erreur: 'Tâches fermées.' } });
  const champ = feuille(page).locator('textarea');
  await champ.fill('  Poser le ballon  ');
  await feuille(page).getByRole('button', { name: 'Noter' }).click();
  await expect(feuille(page).locator('.message-champ.erreur')).toHaveText('Tâches fermées.');
  await expect(champ).toHaveValue('  Poser le ballon  ');
  expect(site.appels('rapide').map((x) => x.corps)).toEqual([{ type: 'tache', texte: 'Poser le ballon' }]);
});

test('l\'ordre des tuiles suit les usages de l\'espace', async ({ page }) => {
  await page.goto('/');
  const ordre = await page.evaluate(async () => {
    const { ordonnerTuiles } = await import('./js/ecrans-gestion.js');
    const tuiles = ['a', 'b', 'c', 'd'].map((cle) => ({ cle }));
    return ordonnerTuiles(tuiles, { 'x:c': 2, 'x:a': 1, 'y:d': 9 }, 'x').map((t) => t.cle);
  });
  expect(ordre).toEqual(['c', 'a', 'b', 'd']);
});

test('hors ligne, ce qui demande le réseau reste à sa place, inactif, et une ligne dit qu’il revient avec lui', async ({ page, context, appli, site }) => {
  await relier(page, appli, site);
  // the space's plan read (it shows the web additions), its forms not yet
  await page.waitForFunction(() => window.__tilve.plans?.[window.__tilve.espaces[0].id]?.length > 0);
  const tuile = (cle) => feuille(page).locator(`button.ajout[data-ajout="${cle}"]`);
  const note = feuille(page).locator('.note-ajout');
  // nothing of the site's forms kept yet: the note and the web tile wait for the network
  await context.setOffline(true);
  await page.evaluate(() => window.__tilve.ouvrirAjout());
  await expect(tuile('facture')).toBeDisabled();
  await expect(tuile('vocal')).toBeEnabled();
  await expect(feuille(page).locator('button.ajout:not(.squelette-ajout)')).toHaveCount(2);
  await expect(note).toHaveText('Hors ligne : les autres ajouts reviennent avec le réseau.');
  // the network back, the sheet open: the site's forms come, the web tile wakes, the line goes
  await context.setOffline(false);
  await expect(tuile('tache')).toBeEnabled();
  await expect(tuile('facture')).toBeEnabled();
  await expect(note).toBeHidden();
  // offline again, the forms read: they stay and their creations wait in the queue
  await context.setOffline(true);
  await expect(tuile('facture')).toBeDisabled();
  await expect(note).toHaveText("Hors ligne : les ajouts dans l'espace web reviennent avec le réseau.");
  await tuile('tache').click();
  await expect(note).toBeHidden();
  await feuille(page).getByRole('textbox', { name: 'Titre' }).fill('Rappeler le fournisseur');
  await feuille(page).getByRole('button', { name: 'Ajouter la tâche' }).click();
  await expect(toast(page)).toContainText('Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.');
  expect(site.appels('ouvrir')).toEqual([]);
});
