// The page-error net itself: a page that throws, or breaks the content-security policy,
// fails its test unless the test declared that error.
import { test } from './outils.js';

test.describe('le filet des erreurs de page', () => {
  test('une erreur non déclarée fait échouer le test', async ({ page, appli }) => {
    test.fail();
    await page.goto(`${appli}?demo`);
    const vue = page.waitForEvent('pageerror');
    await page.evaluate(() => setTimeout(() => { throw new Error('erreur plantée par le test'); }));
    await vue;
  });

  test('une violation de la politique de sécurité dans une autre page du contexte aussi', async ({ page, context, appli }) => {
    test.fail();
    await page.goto(`${appli}?demo`);
    const autre = await context.newPage();
    await autre.goto(`${appli}?demo`);
    const vue = autre.waitForEvent('console', (m) => /Content Security Policy/i.test(m.text()));
    await autre.evaluate(() => { const s = document.createElement('script'); s.textContent = '1'; document.head.append(s); });
    await vue;
  });

  test('une erreur déclarée passe, et elle doit arriver', async ({ page, appli, erreursPage }) => {
    erreursPage.attendre(/erreur voulue/);
    await page.goto(`${appli}?demo`);
    const vue = page.waitForEvent('pageerror');
    await page.evaluate(() => setTimeout(() => { throw new Error('erreur voulue'); }));
    await vue;
  });
});
