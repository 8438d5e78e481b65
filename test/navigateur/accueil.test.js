// The home of a space: greeting, the three dispositions, block order, failures, desktop card.
import { test, expect, aParis } from './outils.js';
import { relier } from './relier.js';
import { jour } from '../site/donnees.js';

const contenu = (page) => page.locator('[data-contenu]');

test.describe('accueil dans l\'exemple', () => {
  test.use({ viewport: { width: 390, height: 844 } });

  const dispositions = [
    { disposition: 'fil', voit: ['À faire maintenant', 'Plus tard', 'Demain'] },
    { disposition: 'blocs', voit: ['Messages', 'Agenda', 'Tâches', 'Voir les 14 prochains jours', 'Maintenez un bloc pour changer l\'ordre.'] },
    { disposition: 'essentiel', voit: ['Voir tout'] },
  ];
  for (const { disposition, voit } of dispositions) {
    test(`disposition « ${disposition} »`, async ({ page, erreursPage }) => {
      await page.goto(`/?demo&espace=atelier&disposition=${disposition}`);
      await expect(contenu(page).getByRole('heading', { level: 1 })).toHaveText(/^(Bonjour|Bon après-midi|Bonsoir) Julien\.$/);
      await expect(contenu(page).locator('.date')).toContainText(/^[A-Z][a-zé]+ \d+ [a-zéû]+, (\d+ choses? à traiter, (dont \d+ maintenant|rien d'urgent)|rien d'urgent)$/);
      for (const texte of voit) await expect(contenu(page).getByText(texte, { exact: true }).first()).toBeVisible();
      await expect(contenu(page)).not.toHaveAttribute('aria-busy', 'true');
      expect(erreursPage).toEqual([]);
    });
  }

  test('« Voir tout » montre le fil entier puis le cache', async ({ page }) => {
    await page.goto('/?demo&espace=atelier&disposition=essentiel');
    const bouton = contenu(page).getByRole('button', { name: 'Voir tout' });
    await expect(bouton).toHaveAttribute('aria-expanded', 'false');
    await expect(contenu(page).getByRole('heading', { name: 'Demain', exact: true })).toBeHidden();
    await bouton.click();
    await expect(contenu(page).getByRole('button', { name: 'Voir moins' })).toHaveAttribute('aria-expanded', 'true');
    await expect(contenu(page).getByRole('heading', { name: 'Demain', exact: true })).toBeVisible();
  });

  test('la carte des prochains jours sur grand écran seulement', async ({ page }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto('/?demo&espace=atelier');
    await expect(contenu(page).getByRole('complementary', { name: 'Prochains jours' })).toBeVisible();
    await expect(contenu(page)).toHaveClass(/accueil-bureau/);
    await page.setViewportSize({ width: 390, height: 800 });
    await expect(contenu(page).getByRole('complementary', { name: 'Prochains jours' })).toHaveCount(0);
  });
});

test.describe('règles de l\'accueil', () => {
  test('salutation, fin de ligne d\'agenda, second ligne des priorités, ordre des blocs', async ({ page }) => {
    await page.goto('/');
    const r = await page.evaluate(async () => {
      const m = await import('./js/ecrans-espace.js');
      const a = (h, mn) => new Date(2026, 11, 16, h, mn);
      const maintenant = a(10, 0);
      return {
        salut: [a(11, 59), a(12, 0), a(17, 59), a(18, 0)].map((d) => m.salutation(d)),
        quand: [
          m.quandAgenda({ jour: '2026-12-16', heure: '18:30' }, '2026-12-16', maintenant),
          m.quandAgenda({ jour: '2026-12-16', heure: '16:59' }, '2026-12-16', maintenant),
          m.quandAgenda({ jour: '2026-12-15', heure: null }, '2026-12-16', maintenant),
          m.quandAgenda({ jour: '2026-12-17', heure: '9:00' }, '2026-12-16', maintenant),
        ],
        sous: [
          m.sousPriorite({ sous: 'Chez Mme Perrin.', heure: '18:30' }),
          m.sousPriorite({ sous: 'RDV à 18:30', heure: '18:30' }),
          m.sousPriorite({ sous: 'Chez Mme Perrin', heure: '18:30' }),
          m.sousPriorite({ sous: '', heure: '18:30' }),
          m.sousPriorite({ sous: ' Devis ', heure: null }),
        ],
        ordre: [
          m.ordonnerBlocs(['messages', 'agenda', 'taches', 'point:Ventes'], ['point:Disparu', 'taches', 'messages']),
          m.ordonnerBlocs(['agenda', 'point:Stock'], []),
        ],
        icones: ['Ventes du jour', 'Stock bas', 'Heures', 'Divers'].map(m.iconePoint),
      };
    });
    expect(r.salut).toEqual(['Bonjour', 'Bon après-midi', 'Bon après-midi', 'Bonsoir']);
    expect(r.quand).toEqual(['ce soir', "aujourd'hui", "aujourd'hui", 'demain']);
    expect(r.sous).toEqual(['Chez Mme Perrin. 18:30', 'RDV à 18:30', 'Chez Mme Perrin, 18:30', '18:30', 'Devis']);
    expect(r.ordre).toEqual([['taches', 'messages', 'agenda', 'point:Ventes'], ['agenda', 'point:Stock']]);
    expect(r.icones).toEqual(['argent', 'colis', 'horloge', 'note']);
  });
});

test.describe('accueil d\'un vrai site', () => {
  test('l\'ordre des blocs se range et survit au rechargement', async ({ page, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    const blocs = contenu(page).locator('section.bloc h2');
    await expect(blocs.first()).toHaveText('Messages');
    await contenu(page).getByRole('button', { name: "Changer l'ordre des blocs" }).first().click();
    await expect(contenu(page).getByRole('button', { name: 'Monter « Messages »' })).toBeDisabled();
    await contenu(page).getByRole('button', { name: 'Descendre « Messages »' }).click();
    await expect(blocs.nth(1)).toHaveText('Messages');
    await contenu(page).getByRole('button', { name: 'Terminé' }).click();
    await expect(page.locator('[data-toast]')).toContainText('Ordre des blocs enregistré.');
    await page.reload();
    await expect(blocs.first()).toHaveText('Agenda');
    await expect(blocs.nth(1)).toHaveText('Messages');
  });

  test('un appareil délié : « Relier de nouveau », puis le reste du jour', async ({ page, appli, site }) => {
    await relier(page, appli, site);
    site.regler('aujourdhui', { statut: 401, corps: { ok: false, erreur: 'Appareil retiré.' } });
    await page.reload();
    await expect(contenu(page).getByRole('button', { name: 'Relier de nouveau' })).toBeVisible();
    await expect(contenu(page).getByRole('heading', { name: 'À faire maintenant' })).toBeVisible();
  });

  test('un refus du site montre sa phrase, jamais un jour vide', async ({ page, appli, site }) => {
    await relier(page, appli, site);
    for (const action of ['aujourdhui', 'agenda', 'messages']) {
      site.regler(action, { statut: 200, corps: { ok: false, erreur: 'Espace en maintenance.' } });
    }
    await page.reload();
    await expect(contenu(page).getByText('Espace en maintenance.')).toBeVisible();
    await expect(contenu(page).getByText('Rien à faire pour l\'instant')).toHaveCount(0);
    await expect(contenu(page).getByRole('button', { name: 'Réessayer' })).toBeVisible();
  });

  // The page keeps what it read in idle time: held, so that nothing is kept yet when the network goes.
  const ecransDessines = [
    { ecran: 'accueil', voit: 'Visite chez Mme Dubois' },
    { ecran: 'agenda', voit: 'Appeler le plâtrier' },
  ];
  for (const { ecran, voit } of ecransDessines) {
    test(`le réseau coupé avant que rien soit gardé : l'écran « ${ecran} » reste, sous le bandeau hors ligne`, async ({ page, context, appli, site }) => {
      await page.addInitScript(() => { window.requestIdleCallback = () => 0; });
      await relier(page, appli, site, {}, { ecran, p: {}, n: 0 });
      await expect(contenu(page).getByText(voit).first()).toBeVisible();
      await context.setOffline(true);
      await expect(page.getByText('Hors ligne : vous voyez les dernières données gardées sur cet appareil.')).toBeVisible();
      await expect(contenu(page).getByText(voit).first()).toBeVisible();
      await expect(contenu(page).getByText('Pas de connexion')).toHaveCount(0);
    });
  }

  // Read at 20:00 and kept; the page left open, the next morning without network: yesterday's
  // visit at 10:30 is past, its task due at 12:00 not done, so late (the site had not marked it
  // so), yesterday's tomorrow is today.
  test('le lendemain matin hors ligne : la veille est passée, sa tâche pas faite est en retard, son lendemain est aujourd\'hui', async ({ page, context, appli, site }) => {
    // a site linked and the app started twice before the day's two drawings: long on a busy machine
    test.slow();
    await page.clock.install({ time: aParis(jour(0), '20:00') });
    await relier(page, appli, site);
    await expect(contenu(page).getByText('Visite chez Mme Dubois').first()).toBeVisible();
    await context.setOffline(true);
    await expect(page.getByText('Hors ligne : vous voyez les dernières données gardées sur cet appareil.')).toBeVisible();
    await page.clock.setSystemTime(aParis(jour(1), '07:40'));
    await page.evaluate(() => window.__tilve.redessiner());
    const date = await page.evaluate(async () => (await import('./js/outils.js')).jourLong(new Date()));
    // three messages, the two late tasks and the reminder of 9:00; late first, then the message of priority 4
    await expect(contenu(page).locator('.salut .date')).toHaveText(`${date}, 6 choses à traiter, dont 3 maintenant`);
    const groupe = (nom) => contenu(page).locator('section.groupe', { has: page.getByRole('heading', { name: nom, exact: true }) });
    await expect(groupe('À faire maintenant').locator('.ligne-titre')).toHaveText(['Commander le carrelage', 'Relancer la mairie', 'Répondre à Claire Dubois']);
    await expect(groupe('Plus tard').locator('.ligne-titre')).toHaveText(['Appeler le plâtrier', 'Répondre à Marc Lefèvre', 'Répondre à Sophie Martin']);
    const tache = groupe('À faire maintenant').locator('.ligne-tache', { hasText: 'Commander le carrelage' });
    await expect(tache.locator('.ligne-sous')).toHaveText('En retard');
    await expect(tache.getByRole('checkbox')).toBeVisible();
    await expect(groupe('À faire maintenant').locator('.ligne.en-retard')).toHaveCount(2);
    await expect(tache.locator('.ligne.en-retard')).toHaveCount(1);
    await expect(contenu(page).getByText('Visite chez Mme Dubois')).toHaveCount(0);
    // the space's own count, the selector's and the side panel's, says the same
    await expect.poll(() => page.evaluate(() => window.__tilve.nb[window.__tilve.prefs.courant])).toBe(6);
  });
});
