// What a careful look at whole screens checks: the focus kept in the open selector, a toast
// that never lies over the control a person is about to use, content left on a page zoomed
// to 400 %, and counts that say the same wherever one screen shows them.
import { test, expect, boite } from './outils.js';

const contenu = (page) => page.locator('[data-contenu]');
const toast = (page) => page.locator('[data-toast]');

const seCoupent = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// The toast, shown and in place.
async function montrerToast(page, texte = 'Tâche ajoutée.') {
  await page.evaluate((t) => window.__tilve.toast(t), texte);
  await expect(toast(page)).toHaveClass(/visible/);
  await expect(toast(page)).toHaveCSS('opacity', '1');
  return toast(page).boundingBox();
}

// Boxes of the visible buttons and fields inside `selecteur`.
const boites = (page, selecteur) => page.locator(`${selecteur} :is(button, input, textarea, select)`).filter({ visible: true })
  .evaluateAll((ns) => ns.map((n) => {
    const r = n.getBoundingClientRect();
    return { nom: n.getAttribute('aria-label') || n.textContent.trim(), x: r.x, y: r.y, width: r.width, height: r.height };
  }));

test.beforeEach(async ({ page }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
});

for (const taille of [{ width: 390, height: 844 }, { width: 1280, height: 800 }]) {
  test(`at ${taille.width} px Tab and Shift+Tab stay inside the open selector`, async ({ page }) => {
    await page.setViewportSize(taille);
    await page.goto('/?demo&espace=atelier&feuille=selecteur');
    const selecteur = page.locator('.menu-deroulant');
    await expect(selecteur).toBeFocused();
    const dedans = () => page.evaluate(() => !!document.activeElement?.closest('.menu-deroulant'));
    const lignes = await selecteur.locator('button').count();
    for (const touche of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i <= lignes; i++) {
        await page.keyboard.press(touche);
        expect(await dedans(), `${touche} × ${i + 1}`).toBe(true);
      }
    }
    await page.keyboard.press('Escape');
    await expect(selecteur).toBeHidden();
  });
}

test.describe('the toast never covers what is to be used', () => {
  test('on a phone it stands above the "+"', async ({ page }) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto('/?demo&espace=atelier');
    await expect(contenu(page).locator('.salut')).toBeVisible();
    const t = await montrerToast(page);
    expect(seCoupent(t, await boite(page.locator('[data-plus]'), 'le « + »'))).toBe(false);
  });

  for (const taille of [{ width: 390, height: 844 }, { width: 1280, height: 800 }]) {
    for (const feuille of ['ajout', 'assistant']) {
      test(`at ${taille.width} px it leaves the buttons of the open sheet "${feuille}" free`, async ({ page }) => {
        await page.setViewportSize(taille);
        await page.goto(`/?demo&espace=atelier&feuille=${feuille}`);
        await expect(page.locator('[data-feuille]')).toHaveClass(/visible/);
        await expect(page.locator('[data-feuille] .ajout:not(.squelette-ajout), [data-feuille] input').first()).toBeVisible();
        const t = await montrerToast(page);
        const couvertes = (await boites(page, '[data-feuille]')).filter((b) => seCoupent(t, b)).map((b) => b.nom);
        expect(couvertes).toEqual([]);
      });
    }
  }

  test('on a phone it leaves the reply bar of a message free', async ({ page }) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto('/?demo&espace=atelier&ecran=message&p.id=101');
    const barre = contenu(page).locator('.reponse');
    await expect(barre.locator('textarea')).toBeVisible();
    const t = await montrerToast(page, 'La réponse n’est pas partie.');
    const bord = await barre.boundingBox();
    expect(seCoupent(t, bord)).toBe(false);
    expect((await boites(page, '[data-entete]')).filter((b) => seCoupent(t, b)).map((b) => b.nom)).toEqual([]);
    // just above the bar, clear of the sender and the date at the top
    expect(bord.y - (t.y + t.height)).toBeGreaterThanOrEqual(0);
    expect(bord.y - (t.y + t.height)).toBeLessThan(24);
    expect(seCoupent(t, await contenu(page).locator('.detail-tete').boundingBox())).toBe(false);
    // a field grown by a long reply lifts it with the bar
    await barre.locator('textarea').fill('Une ligne.\nDeux.\nTrois.\nQuatre.\nCinq.');
    const haute = await barre.boundingBox();
    await expect.poll(async () => haute.y - ((await toast(page).boundingBox()).y + t.height)).toBeGreaterThanOrEqual(0);
  });

  test('at the end of the settings their last button stays free', async ({ page }) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto('/?demo&ecran=notifications');
    const derniers = contenu(page).locator('button').filter({ visible: true });
    await expect(derniers.last()).toBeVisible();
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    const t = await montrerToast(page, 'Notification de test envoyée.');
    expect(seCoupent(t, await derniers.last().boundingBox())).toBe(false);
  });
});

test.describe('a page zoomed to 400 % keeps some of its content in view', () => {
  test.use({ viewport: { width: 320, height: 200 } });

  test('the message detail shows the first line of the message', async ({ page }) => {
    await page.goto('/?demo&espace=atelier&ecran=message&p.id=101');
    const corps = contenu(page).locator('.detail-corps');
    await expect(corps).toBeVisible();
    const b = await corps.boundingBox();
    expect(b.y + 20).toBeLessThanOrEqual(200);
    const vu = await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest('.detail-corps'), [b.x + 8, b.y + 10]);
    expect(vu).toBe(true);
  });

  for (const ecran of ['accueil', 'messages', 'agenda', 'menu', 'vues']) {
    test(`the ${ecran} screen: content, not bars, at the bottom of the window`, async ({ page }) => {
      await page.goto(`/?demo&espace=atelier&ecran=${ecran}`);
      await expect(contenu(page).locator('h1').first()).toBeVisible();
      await expect(contenu(page).locator('.squelette')).toHaveCount(0);
      const ou = await page.evaluate(() => [40, 100, 160].map((x) => {
        const n = document.elementFromPoint(x, 190);
        return n?.closest('[data-contenu]') ? 'contenu' : n?.closest('.barre, .entete, .reponse')?.className ?? n?.tagName;
      }));
      expect(ou).toEqual(['contenu', 'contenu', 'contenu']);
    });
  }
});

test.describe('counts on one screen agree', () => {
  const nombre = async (loc) => Number((await loc.textContent()).match(/\d+/)[0]);

  test('the home, the side panel and the menu count the same things', async ({ page }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto('/?demo&espace=atelier&disposition=blocs');
    const panneau = page.locator('[data-nav-bureau]');
    await expect(panneau.locator('.nav-sous')).toBeVisible();
    await expect(contenu(page).locator('.bloc').first()).toBeVisible();
    // the space's things to handle: its badge and the day's line
    const date = await contenu(page).locator('.salut .date').textContent();
    const espace = await nombre(panneau.locator('.nav-espace[aria-current="true"] .badge'));
    expect(date).toContain(`${espace} choses à traiter`);
    // messages to handle: the Messages block, the Messages entry and the messages part
    const bloc = await nombre(contenu(page).locator('.bloc-pied button', { hasText: 'messages à traiter' }));
    const onglet = await nombre(panneau.locator('.nav-partie', { hasText: /^Messages\d/ }).locator('.badge'));
    const partie = await nombre(panneau.locator('.nav-partie', { hasText: 'Messages et contacts' }).locator('.badge'));
    expect([onglet, partie]).toEqual([bloc, bloc]);
  });

  test('counts that arrive while the selector is open show in it, the focus kept', async ({ page }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto('/?demo&espace=atelier&feuille=selecteur');
    const selecteur = page.locator('[data-selecteur]');
    const ligne = selecteur.getByRole('button', { name: /^La Bobine Verte/ });
    await ligne.focus();
    await page.evaluate(() => {
      const A = window.__tilve;
      A.nb['demo:boutique'] = 42;
      A.majBadges();
    });
    await expect(ligne.locator('.badge')).toHaveText('42');
    await expect(ligne).toBeFocused();
    await expect(selecteur.getByRole('button', { name: /^Vue d'ensemble/ }).locator('.badge')).toHaveText(String(await page.evaluate(() => Object.values(window.__tilve.nb).reduce((a, b) => a + b, 0))));
  });

  test('the Agenda block never says nothing is planned beside a card of today', async ({ page }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    for (const espace of ['atelier', 'asso', 'boutique']) {
      await page.goto(`/?demo&espace=${espace}&disposition=blocs`);
      const bloc = contenu(page).locator('.bloc', { has: page.getByRole('heading', { name: 'Agenda' }) });
      await expect(bloc).toBeVisible();
      const carte = contenu(page).locator('.carte');
      await expect(carte.locator('h3, .jour-titre').first()).toBeVisible();
      const aujourdhui = await carte.getByText("Aujourd'hui", { exact: true }).count();
      if (aujourdhui) await expect(bloc, espace).not.toContainText('Rien de prévu');
    }
  });

  test('a project counts the tasks it opens on', async ({ page }) => {
    await page.goto('/?demo&espace=asso&ecran=projets');
    const lignes = contenu(page).locator('.groupe button.ligne');
    await expect(lignes).toHaveCount(2);
    for (let i = 0; i < 2; i++) {
      await page.goto('/?demo&espace=asso&ecran=projets');
      const sous = await lignes.nth(i).locator('.ligne-sous').textContent();
      const [, faits, nb] = sous.match(/^(\d+) tâches? faites? sur (\d+)/);
      await lignes.nth(i).click();
      const date = contenu(page).locator('.salut .date');
      await expect(date).toHaveText(new RegExp(`^${faits} tâches? faites? sur ${nb}$`));
      await expect(contenu(page).locator('.ligne-tache')).toHaveCount(Number(nb) - Number(faits));
    }
  });
});
