// Sheets, toasts, the banner and the loading overlay, driven through the context A.
import { test, expect } from './outils.js';

// Opens a sheet from a button put in the page, so the focus has somewhere to return.
async function ouvrirFeuille(page, { titre = 'Actions', sous, label, boutons = ['Un', 'Deux', 'Trois'] } = {}) {
  await page.evaluate(({ titre, sous, label, boutons }) => {
    const A = window.__tilve;
    window.fermetures = window.fermetures || [];
    const ouvreur = document.createElement('button');
    ouvreur.textContent = 'Ouvrir';
    ouvreur.dataset.ouvreur = '';
    document.querySelector('[data-contenu]').append(ouvreur);
    ouvreur.focus();
    A.feuille({
      titre, sous, label,
      fermeture: () => window.fermetures.push(titre || label),
      contenu: (zone, fermer) => {
        window.fermerPremiere = window.fermerPremiere || fermer;
        for (const b of boutons) {
          const n = document.createElement('button');
          n.textContent = b;
          zone.append(n);
        }
      },
    });
  }, { titre, sous, label, boutons });
  await expect(page.locator('[data-feuille]')).toHaveClass(/visible/);
}

const feuille = (page) => page.locator('[data-feuille]');
const longueurHistorique = (page) => page.evaluate(() => history.length);

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  // The first screen is drawn: start-up's own navigation no longer closes a sheet.
  await page.waitForFunction(() => window.__tilve?.feuille && window.__tilve.etatCourant);
});

test.describe('feuilles', () => {
  test('une feuille nomme son dialogue, garde le focus et rend la main à son ouvreur', async ({ page, erreursPage }) => {
    const avant = await longueurHistorique(page);
    await ouvrirFeuille(page, { titre: 'Actions', sous: 'Trois choix' });
    const f = feuille(page);
    await expect(page.getByRole('dialog', { name: 'Actions' })).toBeVisible();
    await expect(f).toHaveAttribute('aria-labelledby', 'feuille-titre');
    await expect(f.locator('.petit.doux')).toHaveText('Trois choix');
    await expect(f.locator('[data-poignee]')).toHaveAttribute('aria-hidden', 'true');
    expect(await longueurHistorique(page)).toBe(avant + 1);
    expect(await page.evaluate(() => history.state?.feuille)).toBe(1);
    await expect(page.locator('html')).toHaveCSS('overflow', 'hidden');

    // Tab from the last button goes back to the close button, Shift+Tab the other way round.
    await f.getByRole('button', { name: 'Trois' }).focus();
    await page.keyboard.press('Tab');
    await expect(f.getByRole('button', { name: 'Fermer' })).toBeFocused();
    await page.keyboard.press('Shift+Tab');
    await expect(f.getByRole('button', { name: 'Trois' })).toBeFocused();
    // From outside the sheet, Tab comes back in.
    await page.locator('[data-ouvreur]').focus();
    await page.keyboard.press('Tab');
    await expect(f.getByRole('button', { name: 'Fermer' })).toBeFocused();

    await f.getByRole('button', { name: 'Fermer' }).click();
    await expect(f).toBeHidden();
    await expect(page.locator('[data-voile]')).toBeHidden();
    await expect(page.locator('[data-ouvreur]')).toBeFocused();
    await expect.poll(() => page.evaluate(() => history.state?.feuille)).toBeUndefined();
    expect(await page.evaluate(() => window.fermetures)).toEqual(['Actions']);
    expect(await page.evaluate(() => document.documentElement.style.overflow)).toBe('');
    expect(erreursPage).toEqual([]);
  });

  test('sans titre, le dialogue prend son label, sinon « Feuille »', async ({ page }) => {
    await ouvrirFeuille(page, { titre: '', label: 'Confirmer' });
    await expect(page.getByRole('dialog', { name: 'Confirmer' })).toBeVisible();
    await expect(feuille(page)).not.toHaveAttribute('aria-labelledby', /.*/);
    await ouvrirFeuille(page, { titre: '' });
    await expect(page.getByRole('dialog', { name: 'Feuille' })).toBeVisible();
  });

  test('Échap, le voile et la fonction donnée au contenu ferment la feuille', async ({ page }) => {
    await ouvrirFeuille(page);
    await page.keyboard.press('Escape');
    await expect(feuille(page)).toBeHidden();

    await ouvrirFeuille(page);
    await page.locator('[data-voile]').dispatchEvent('click');
    await expect(feuille(page)).toBeHidden();

    await page.evaluate(() => { window.fermerPremiere = null; });
    await ouvrirFeuille(page);
    await page.evaluate(() => window.fermerPremiere());
    await expect(feuille(page)).toBeHidden();
  });

  test('une feuille ouverte depuis une autre la remplace et reprend son entrée', async ({ page }) => {
    const avant = await longueurHistorique(page);
    await ouvrirFeuille(page, { titre: 'Menu' });
    await ouvrirFeuille(page, { titre: 'Confirmation', boutons: ['Oui'] });
    expect(await page.evaluate(() => window.fermetures)).toEqual(['Menu']);
    expect(await longueurHistorique(page)).toBe(avant + 1);
    await expect(page.getByRole('dialog', { name: 'Confirmation' })).toBeVisible();

    // The first sheet's close function belongs to a sheet that is gone: it does nothing.
    await page.evaluate(() => window.fermerPremiere());
    await expect(page.getByRole('dialog', { name: 'Confirmation' })).toBeVisible();

    await page.keyboard.press('Escape');
    await expect(feuille(page)).toBeHidden();
    await expect.poll(() => page.evaluate(() => history.state?.feuille)).toBeUndefined();
    expect(await page.evaluate(() => window.fermetures)).toEqual(['Menu', 'Confirmation']);
  });

  test('une feuille ouverte pendant le pas en arrière de la précédente garde son entrée', async ({ page }) => {
    const avant = await longueurHistorique(page);
    const etat = await page.evaluate(() => history.state);
    await ouvrirFeuille(page, { titre: 'Menu' });
    // closed, then another opened before the step back has landed
    await page.evaluate(() => {
      window.__tilve.fermerFeuille();
      window.__tilve.feuille({ titre: 'Priorité', contenu: () => {} });
    });
    await expect(page.getByRole('dialog', { name: 'Priorité' })).toBeVisible();
    await expect.poll(() => page.evaluate(() => [window.__tilve.ignorerPop, history.state?.feuille])).toEqual([false, 1]);
    expect(await longueurHistorique(page)).toBe(avant + 1);
    await page.goBack();
    await expect(feuille(page)).toBeHidden();
    expect(await page.evaluate(() => history.state)).toEqual(etat);
  });

  test('le retour du navigateur ferme la feuille sans quitter l’écran', async ({ page }) => {
    await page.evaluate(() => {
      const p = document.createElement('p');
      p.textContent = 'Écran du dessous';
      document.querySelector('[data-contenu]').append(p);
    });
    const url = page.url();
    await ouvrirFeuille(page);
    await page.goBack();
    await expect(feuille(page)).toBeHidden();
    expect(page.url()).toBe(url);
    await expect(page.getByText('Écran du dessous')).toBeVisible();
    expect(await page.evaluate(() => window.__tilve.feuilleOuverte)).toBeFalsy();
    expect(await page.evaluate(() => window.fermetures)).toEqual(['Actions']);
  });
});

test.describe('toasts', () => {
  const toast = (page) => page.locator('[data-toast]');

  test('durées, remplacement et action', async ({ page }) => {
    await page.clock.install({ time: new Date('2026-03-05T10:00:00') });
    await page.goto('/');
    await page.waitForFunction(() => window.__tilve?.toast);
    await page.clock.pauseAt(new Date('2026-03-05T10:01:00'));

    await page.evaluate(() => window.__tilve.toast('Enregistré.'));
    await page.clock.runFor(20);
    await expect(toast(page)).toHaveClass(/visible/);
    await page.clock.runFor(4080);
    await expect(toast(page)).toHaveClass(/visible/);
    await page.clock.runFor(400);
    await expect(toast(page)).toBeHidden();

    await page.evaluate(() => {
      window.annule = 0;
      window.__tilve.toast('Message marqué géré.', { label: 'Annuler', faire: () => { window.annule += 1; } });
    });
    await page.clock.runFor(5800);
    await expect(toast(page).getByRole('button', { name: 'Annuler' })).toBeVisible();
    await page.clock.runFor(500);
    await expect(toast(page)).toBeHidden();

    // A second toast 3 s after the first replaces it and stays its own full time.
    await page.evaluate(() => window.__tilve.toast('Premier.'));
    await page.clock.runFor(3000);
    await page.evaluate(() => window.__tilve.toast('Second.'));
    await expect(toast(page)).toHaveText('Second.');
    await page.clock.runFor(4000);
    await expect(toast(page)).toHaveText('Second.');
    await expect(toast(page)).toBeVisible();
    await page.clock.runFor(500);
    await expect(toast(page)).toBeHidden();

    await page.evaluate(() => window.__tilve.toast('Voir la suite', { label: 'Voir', faire: () => { window.annule += 10; } }));
    await page.clock.runFor(50);
    await toast(page).getByRole('button', { name: 'Voir' }).click();
    expect(await page.evaluate(() => window.annule)).toBe(10);
    await page.clock.runFor(300);
    await expect(toast(page)).toBeHidden();
  });

  test('les emoji de tête sont retirés, séquences entières comprises', async ({ page }) => {
    const cas = [
      ['🎉 Bravo', 'Bravo'],
      ['  ✅️  Fait.', 'Fait.'],
      ['👩‍👩‍👧 Famille', 'Famille'],
      ['👍🏽 Merci', 'Merci'],
      ['🇫🇷 Bonjour', 'Bonjour'],
      ['1️⃣ Premier', 'Premier'],
      ['🏴󠁧󠁢󠁳󠁣󠁴󠁿 Salut', 'Salut'],
      ['2 nouvelles tâches', '2 nouvelles tâches'],
      ['Bravo 🎉', 'Bravo 🎉'],
      ['', ''],
      [null, ''],
    ];
    const vus = await page.evaluate((cas) => cas.map(([t]) => {
      window.__tilve.toast(t);
      return document.querySelector('[data-toast] span').textContent;
    }), cas);
    expect(vus).toEqual(cas.map(([, attendu]) => attendu));
  });
});

test.describe('bandeau et chargement', () => {
  test('le bandeau se montre avec son texte et se cache sans texte', async ({ page }) => {
    const b = page.locator('[data-bandeau]');
    const texte = 'Hors ligne : vous voyez les dernières données gardées sur cet appareil.';
    await page.evaluate((t) => window.__tilve.bandeau(t), texte);
    await expect(b).toBeVisible();
    await expect(b).toHaveText(texte);
    await expect(b.locator('svg.ic')).toHaveCount(1);
    await page.evaluate(() => window.__tilve.bandeau(''));
    await expect(b).toBeHidden();
  });

  test('le chargement s’efface puis quitte la page, une seule fois', async ({ page }) => {
    await page.clock.install({ time: new Date('2026-03-05T10:00:00') });
    await page.goto('/');
    await page.waitForFunction(() => window.__tilve?.finChargement);
    await page.clock.pauseAt(new Date('2026-03-05T10:01:00'));
    // A fresh overlay, whatever start-up did with the page's own.
    await page.evaluate(() => {
      document.querySelector('[data-chargement]')?.remove();
      const n = document.createElement('div');
      n.dataset.chargement = '';
      document.body.append(n);
    });
    const c = page.locator('[data-chargement]');
    await page.evaluate(() => { window.__tilve.finChargement(); window.__tilve.finChargement(); });
    await expect(c).toHaveClass(/sort/);
    await page.clock.runFor(200);
    await expect(c).toHaveCount(1);
    await page.clock.runFor(100);
    await expect(c).toHaveCount(0);
  });
});
