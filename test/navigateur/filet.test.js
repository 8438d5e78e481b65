// The page-error net itself: a page that throws, or breaks the content-security policy,
// fails its test with the net's own message unless the test declared that error. Each case
// asks for the net's verdict as the test's end gives it, then empties what it has checked.
import { test, expect } from './outils.js';

const FILET = /erreurs de la page \(une erreur voulue se déclare avec erreursPage\.attendre\)/;

test.describe('le filet des erreurs de page', () => {
  test('une erreur non déclarée fait échouer le test, avec le message du filet', async ({ page, appli, erreursPage }) => {
    await page.goto(`${appli}?demo`);
    const vue = page.waitForEvent('pageerror');
    await page.evaluate(() => setTimeout(() => { throw new Error('erreur plantée par le test'); }));
    await vue;
    expect(() => erreursPage.bilan()).toThrow(FILET);
    expect(() => erreursPage.bilan()).toThrow(/erreur plantée par le test/);
    erreursPage.splice(0);
    expect(() => erreursPage.bilan()).not.toThrow();
  });

  test('une violation de la politique de sécurité dans une autre page du contexte aussi', async ({ page, context, appli, erreursPage }) => {
    await page.goto(`${appli}?demo`);
    const autre = await context.newPage();
    await autre.goto(`${appli}?demo`);
    const vue = autre.waitForEvent('console', (m) => /Content Security Policy/i.test(m.text()));
    await autre.evaluate(() => { const s = document.createElement('script'); s.textContent = '1'; document.head.append(s); });
    await vue;
    expect(() => erreursPage.bilan()).toThrow(FILET);
    expect(() => erreursPage.bilan()).toThrow(/Content Security Policy/);
    erreursPage.splice(0);
  });

  test('une erreur déclarée passe, et elle doit arriver', async ({ page, appli, erreursPage }) => {
    erreursPage.attendre(/erreur voulue/);
    await page.goto(`${appli}?demo`);
    expect(() => erreursPage.bilan()).toThrow(/erreurs de la page attendues mais jamais vues/);
    const vue = page.waitForEvent('pageerror');
    await page.evaluate(() => setTimeout(() => { throw new Error('erreur voulue'); }));
    await vue;
    expect(() => erreursPage.bilan()).not.toThrow();
  });
});
