// The overview across the example spaces: its home and its Messages list; a
// space no longer linked among linked ones.
import { test, expect, aParis } from './outils.js';
import { relierTous } from './relier.js';
import { demarrerSite } from '../site/site.js';
import { jour, messagesEnNombre } from '../site/donnees.js';

const contenu = (page) => page.locator('[data-contenu]');

test('la vue d\'ensemble : une section par espace, trois lignes au plus, le total', async ({ page, erreursPage }) => {
  await page.goto('/?demo');
  const sections = contenu(page).locator('section.groupe-espace');
  await expect(sections).toHaveCount(3);
  await expect(contenu(page).locator('.salut .date')).toHaveText(/^\d+ choses à traiter dans 3 espaces$/);
  for (let i = 0; i < 3; i++) {
    await expect(sections.nth(i).locator('button.ligne').first()).toBeVisible();
    expect(await sections.nth(i).locator('button.ligne').count()).toBeLessThanOrEqual(3);
  }
  await sections.first().getByRole('button', { name: 'Ouvrir' }).click();
  await expect(contenu(page).getByRole('heading', { level: 1 })).toHaveText(/^Bo(njour|n après-midi|nsoir)/);
  expect(erreursPage).toEqual([]);
});

test('les messages de la vue d\'ensemble : quatre par espace, comme dans l’espace, et le pied au-delà', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto('/?demo&ecran=messages');
  const sections = contenu(page).locator('section.groupe-espace');
  await expect(sections).toHaveCount(3);
  const lignes = sections.first().locator('button.msg');
  await expect(lignes).toHaveCount(4);
  // the space's own look: unread dot, avatar with its channel, name and time, then the stars under the subject
  await expect(lignes.first().locator('.point')).toHaveCount(1);
  await expect(lignes.first().locator('.avatar .source')).toHaveCount(1);
  await expect(lignes.first().locator('.msg-tete .msg-quand')).not.toBeEmpty();
  const [nom, etoiles] = await Promise.all([lignes.first().locator('.msg-nom').boundingBox(), lignes.first().locator('.etoiles').boundingBox()]);
  expect(Math.abs(etoiles.x - nom.x)).toBeLessThan(20);
  await expect(sections.first().getByRole('button', { name: /^Voir les \d+ messages à traiter$/ })).toBeVisible();
  await expect(contenu(page).getByRole('heading', { level: 1 })).toHaveCount(1);
  // a row opens its message in its own space (on a wide window, beside the list)
  await lignes.first().click();
  await expect.poll(() => page.evaluate(() => [window.__tilve.prefs.courant, window.__tilve.etatCourant.ecran])).toEqual(['demo:atelier', 'messages']);
});

// Handled offline in its space: the overview's list follows the space's own rule, the row gone
// from "À traiter", its footer and the tab's badge one less, the same after the network is back.
test('les messages de la vue d’ensemble hors ligne : un message géré en attente n’est plus à traiter', async ({ page, context, appli, site, erreursPage }) => {
  // two sites linked, both lists read before the network goes: long on a busy machine
  test.slow();
  await page.setViewportSize({ width: 390, height: 844 });
  const autre = await demarrerSite({ nom: 'Jardin Test' });
  try {
    site.donnees.messages = messagesEnNombre(6);
    await relierTous(page, appli, [{ site, nom: 'Atelier Test' }, { site: autre, nom: 'Jardin Test' }]);
    const barre = page.locator('[data-barre]');
    const badge = barre.locator('.onglet[data-cible="messages"] .badge');
    const atelier = contenu(page).locator('section.groupe-espace', { hasText: 'Atelier Test' });
    const ensembleMessages = async () => {
      await page.evaluate(() => window.__tilve.choisirEspace('ensemble'));
      await barre.getByRole('button', { name: /^Messages/ }).click();
      await page.waitForFunction(() => window.__tilve.etatCourant?.ecran === 'messages');
      await expect(contenu(page).locator('section.groupe-espace:not(:has(.squelette))')).toHaveCount(2);
    };
    await ensembleMessages();
    await expect(atelier.locator('button.msg')).toHaveCount(4);
    await expect(atelier.locator('button.msg[data-id="1"]')).toBeVisible();
    await expect(atelier.getByRole('button', { name: 'Voir les 6 messages à traiter' })).toBeVisible();
    await expect(badge).toHaveText('9');

    // the space's own list read too, then handled there without network
    await page.evaluate((id) => window.__tilve.choisirEspace(id), site.origine);
    await barre.getByRole('button', { name: /^Messages/ }).click();
    await page.locator('.liste-messages:not(:has(.squelette))').waitFor();
    await context.setOffline(true);
    await contenu(page).locator('.msg[data-id="1"]').click({ button: 'right' });
    await page.locator('[data-feuille]').getByRole('button', { name: 'Marquer géré' }).click();
    await expect(page.locator('[data-toast]')).toHaveText('Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.');
    await expect(badge).toHaveText('5');

    await ensembleMessages();
    await expect(badge).toHaveText('8');
    await expect(atelier.locator('button.msg')).toHaveCount(4);
    await expect(atelier.locator('button.msg[data-id="1"]')).toHaveCount(0);
    await expect(atelier.getByText("En attente d'envoi")).toHaveCount(0);
    await expect(atelier.getByRole('button', { name: 'Voir les 5 messages à traiter' })).toBeVisible();

    // the network back: sent once, and the site's list says the same
    await context.setOffline(false);
    await expect.poll(() => site.appels('message-action').length).toBe(1);
    await page.evaluate(() => window.__tilve.redessiner());
    await expect(atelier.getByRole('button', { name: 'Voir les 5 messages à traiter' })).toBeVisible();
    await expect(atelier.locator('button.msg[data-id="1"]')).toHaveCount(0);
    await expect(badge).toHaveText('8');
    expect(erreursPage).toEqual([]);
  } finally {
    await autre.fermer();
  }
});

test('l’agenda de la vue d’ensemble : un élément en retard dans la couleur du retard, sa seconde ligne gardée', async ({ page, appli, site, erreursPage }) => {
  const autre = await demarrerSite({ nom: 'Jardin Test' });
  try {
    site.donnees.agenda = { 0: [
      { type: 'tache', titre: 'Relancer la mairie', sous: 'Chantiers', heure: null, retard: true },
      { type: 'rdv', titre: 'Visite chez Mme Dubois', sous: 'Nantes', heure: '10:30' },
    ] };
    await relierTous(page, appli, [{ site, nom: 'Atelier Test' }, { site: autre, nom: 'Jardin Test' }]);
    await page.evaluate(() => window.__tilve.aller('agenda'));
    const aujourdhui = contenu(page).getByRole('region', { name: "Aujourd'hui" });
    const retard = aujourdhui.locator('.ligne', { hasText: 'Relancer la mairie' });
    const alheure = aujourdhui.locator('.ligne', { hasText: 'Visite chez Mme Dubois' }).first();
    await expect(retard.locator('.ligne-sous')).toHaveText('En retard, chantiers');
    await expect(retard).toHaveClass(/en-retard/);
    await expect(alheure.locator('.ligne-sous')).toHaveText('Nantes');
    const couleur = (n) => n.locator('.ligne-sous').evaluate((x) => getComputedStyle(x).color);
    expect(await couleur(retard)).not.toBe(await couleur(alheure));
    // the colour the space's own agenda gives a late item
    const attendue = await page.evaluate(() => {
      const n = document.createElement('div');
      n.className = 'ligne en-retard';
      n.innerHTML = '<span class="ligne-corps"><span class="ligne-sous">x</span></span>';
      document.querySelector('[data-contenu]').append(n);
      const c = getComputedStyle(n.querySelector('.ligne-sous')).color;
      n.remove();
      return c;
    });
    expect(await couleur(retard)).toBe(attendue);
    expect(erreursPage).toEqual([]);
  } finally {
    await autre.fermer();
  }
});

test('les règles de la vue d\'ensemble', async ({ page }) => {
  await page.goto('/');
  const r = await page.evaluate(async () => {
    const m = await import('./js/ecrans-espace.js');
    const f = {
      maintenant: [{ titre: 'a', prio: 3 }, { titre: 'b', prio: 4 }],
      plusTard: [{ titre: 'c', prio: 2, retard: true }, { titre: 'd', prio: 4 }],
    };
    return {
      ordre: m.troisPremiers(f).map((x) => x.titre),
      lignes: [[3, 1], [1, 1], [0, 0]].map(([n, k]) => m.ligneEnsemble(n, k)),
    };
  });
  expect(r.ordre).toEqual(['c', 'b', 'd']);
  expect(r.lignes).toEqual(['3 choses à traiter dans 1 espace', '1 chose à traiter dans 1 espace', "Rien d'urgent dans vos espaces"]);
});

test.describe('un espace délié parmi cinq', () => {
  test.use({ viewport: { width: 1280, height: 900 } });

  test('il ne compte plus rien nulle part ; son menu et ses notifications disent de le relier', async ({ page, appli }) => {
    const sites = await Promise.all(['Atelier', 'Asso', 'Boutique', 'Cabinet', 'Ferme'].map((nom) => demarrerSite({ nom })));
    try {
      await relierTous(page, appli, sites.map((site) => ({ site, nom: site.donnees.espace.nom })));
      const total = contenu(page).locator('.salut .date');
      await expect(total).toHaveText(/^\d+ choses à traiter dans 5 espaces$/);
      await expect(contenu(page).locator('.groupe-espace:not(:has(.squelette))')).toHaveCount(5);
      const avant = await page.evaluate(() => ({ ...window.__tilve.nb }));
      const delie = sites[2];
      const reste = Object.entries(avant).filter(([id]) => id !== delie.origine).reduce((t, [, n]) => t + n, 0);
      expect(avant[delie.origine]).toBeGreaterThan(0);

      // the site forgets the device while the page runs: the next drawing learns it
      delie.jeton = 'retire';
      await page.evaluate(() => import('./js/api.js').then((m) => m.oublierLectures()));
      await page.evaluate(() => window.__tilve.redessiner());
      await expect(contenu(page).getByRole('button', { name: 'Relier de nouveau' })).toBeVisible();
      await expect(total).toHaveText(`${reste} choses à traiter dans 4 espaces`);
      const panneau = page.locator('[data-nav-bureau]');
      await expect(panneau.getByRole('button', { name: /^Vue d'ensemble/ }).locator('.badge')).toHaveText(String(reste));
      await expect(panneau.getByRole('button', { name: 'Boutique' }).locator('.badge')).toHaveCount(0);
      const messages = await page.evaluate(() => Object.values(window.__tilve.nbMsg).reduce((t, n) => t + n, 0));
      await expect(panneau.getByRole('button', { name: /^Messages/ }).locator('.badge')).toHaveText(String(messages));
      expect(await page.evaluate((id) => [id in window.__tilve.nb, id in window.__tilve.nbMsg], delie.origine)).toEqual([false, false]);
      await page.evaluate(() => window.__tilve.ouvrirSelecteur(null));
      const selecteur = page.locator('[data-selecteur]');
      await expect(selecteur.getByRole('button', { name: /^Boutique/ })).toBeVisible();
      await expect(selecteur.getByRole('button', { name: /^Boutique/ }).locator('.badge')).toHaveCount(0);
      await expect(selecteur.getByRole('button', { name: /^Vue d'ensemble/ }).locator('.badge')).toHaveText(String(reste));
      await page.evaluate(() => window.__tilve.fermerSelecteur());

      // its own screens, the menu and the notifications among them, say the same
      await page.evaluate((id) => window.__tilve.choisirEspace(id), delie.origine);
      for (const ecran of ['menu', 'notifsEspace']) {
        await page.evaluate((x) => window.__tilve.aller(x), ecran);
        const boite = contenu(page).locator('.encadre');
        await expect(boite, ecran).toContainText("Cet appareil n'est plus relié à Boutique.");
        await expect(boite.getByRole('button', { name: 'Relier de nouveau' }), ecran).toBeVisible();
      }
      await expect(panneau.locator('.nav-partie .badge')).toHaveCount(0);
    } finally {
      await Promise.all(sites.map((s) => s.fermer()));
    }
  });
});

// Each space's count as the side panel shows it: [name, count], the overview first (run in the page).
const comptesPanneau = () => [...document.querySelectorAll('[data-nav-bureau] .nav-espace')].map((b) => {
  const badge = b.querySelector('.badge')?.textContent ?? '';
  return [b.textContent.slice(0, b.textContent.length - badge.length), Number(badge)];
});

test.describe('un compte par espace, le même partout', () => {
  test.use({ viewport: { width: 1280, height: 900 } });

  // Three spaces read at 20:00 and kept; the next morning offline, then the network back after a
  // space not on screen changed. Each space: its messages, a visit at 10:30 and a late task today,
  // a reminder and a deadline tomorrow; the first also a task due today, late the next morning.
  test('hors ligne le lendemain, puis au retour du réseau : l\'accueil, la vue d\'ensemble et le sélecteur disent les mêmes nombres', async ({ page, context, appli, site }) => {
    // several sites linked, the app started more than once: long on a busy machine
    test.slow();
    const autres = await Promise.all(['Jardin Test', 'Cave Test'].map((nom) => demarrerSite({ nom })));
    const sites = [site, ...autres];
    const noms = ['Atelier Test', 'Jardin Test', 'Cave Test'];
    try {
      sites.forEach((s, i) => {
        s.donnees.messages = messagesEnNombre(i + 1);
        s.donnees.aujourdhui = { ...s.donnees.aujourdhui, taches: [], reunion: null, votes: [] };
        if (i === 0) s.donnees.aujourdhui.taches = [{ id: 71, titre: 'Commander le carrelage', echeance: `${jour(0)} 12:00`, retard: false }];
        s.donnees.agenda = {
          0: [{ type: 'rdv', titre: 'Visite chez Mme Dubois', heure: '10:30' }, { type: 'tache', titre: 'Relancer la mairie', retard: true }],
          1: [{ type: 'rappel', titre: 'Appeler le plâtrier', heure: '9:00' }, { type: 'echeance', titre: 'Déclaration de TVA', heure: null }],
        };
      });
      await page.clock.install({ time: aParis(jour(0), '20:00') });
      await relierTous(page, appli, sites.map((s, i) => ({ site: s, nom: noms[i] })), { courant: 0 });
      const selecteur = async () => {
        await page.evaluate(() => window.__tilve.ouvrirSelecteur(null));
        const lignes = await page.locator('[data-selecteur] button.ligne:has(.ligne-titre:not(.etiquette-lien))').evaluateAll((bs) => bs.map((b) => [
          b.querySelector('.ligne-titre').textContent, Number(b.querySelector('.badge')?.textContent ?? 0)]));
        await page.evaluate(() => window.__tilve.fermerSelecteur());
        return lignes;
      };
      const partout = async (nombres) => {
        const attendus = [["Vue d'ensemble", nombres.reduce((a, b) => a + b, 0)], ...noms.map((nom, i) => [nom, nombres[i]])];
        await expect.poll(() => page.evaluate(comptesPanneau), { message: 'le panneau' }).toEqual(attendus);
        expect(await selecteur(), 'le sélecteur').toEqual(attendus);
      };
      const ecran = (nom) => page.waitForFunction((x) => window.__tilve.etatCourant?.ecran === x, nom);
      const date = contenu(page).locator('.salut .date');
      // the evening: messages, the visit, the late task and the first space's task of the day
      await partout([4, 4, 5]);
      await expect(date).toContainText(', 4 choses à traiter');

      await context.setOffline(true);
      await page.clock.setSystemTime(aParis(jour(1), '07:40'));
      // the page's own refresh, every two minutes
      await page.clock.fastForward(120_000);
      // the morning: messages, the late tasks (yesterday's not done among them), the reminder and the deadline
      await partout([5, 5, 6]);
      await expect(date).toContainText(', 5 choses à traiter');
      await page.evaluate(() => window.__tilve.choisirEspace('ensemble'));
      await ecran('ensemble');
      await expect(contenu(page).locator('.groupe-espace:not(:has(.squelette))')).toHaveCount(3);
      await expect(date).toHaveText('16 choses à traiter dans 3 espaces');
      await partout([5, 5, 6]);

      // a late task more in a space not on screen, the network back on another
      sites[1].donnees.agenda[0].push({ type: 'tache', titre: 'Payer le loyer', retard: true });
      await page.evaluate((id) => window.__tilve.choisirEspace(id), site.origine);
      await ecran('accueil');
      await context.setOffline(false);
      await partout([5, 6, 6]);
      await page.evaluate(() => window.__tilve.choisirEspace('ensemble'));
      await ecran('ensemble');
      await expect(date).toHaveText('17 choses à traiter dans 3 espaces');
      await partout([5, 6, 6]);
    } finally {
      await Promise.all(autres.map((s) => s.fermer()));
    }
  });
});
