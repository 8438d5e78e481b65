// The main road of a real person, end to end against the test site: fresh start,
// link the site, protect the app, choose a layout, arrive home; then a locked start.
import { test, expect } from './outils.js';
import { authentificateur } from './aides-app.js';

const ecranCourant = (page) => page.evaluate(() => window.__tilve?.etatCourant?.ecran ?? null);
// The page leaves for the site and starts again on its return: slow on a loaded machine.
const LENT = { timeout: 20_000 };
const prefsGardees = (page) => page.evaluate(() => window.__tilve.S.lire('kv', 'prefs'));

async function relierDepuisBienvenue(page, site) {
  await expect(page.getByRole('heading', { name: 'Vos espaces, dans la poche.' })).toBeVisible(LENT);
  await page.getByRole('button', { name: 'Relier mon espace' }).click();
  await page.getByLabel("Adresse de l'espace de gestion").fill(site.gestion + '/');
  await page.getByRole('button', { name: 'Continuer sur mon site' }).click();
}

async function choisirPuisContinuer(page, nom) {
  await expect(page.getByRole('heading', { name: 'Comment voulez-vous voir votre journée ?' })).toBeVisible(LENT);
  await page.getByRole('radio', { name: nom }).click();
  await page.getByRole('button', { name: 'Continuer' }).click();
  await expect.poll(() => ecranCourant(page), LENT).toBe('accueil');
}

test.describe('route principale', () => {
  test('premier lancement, reliure, protection, disposition, accueil, puis ouverture verrouillée', async ({ page, appliLocal, site, erreursPage }) => {
    test.slow();
    await authentificateur(page);
    await page.goto(appliLocal);
    await relierDepuisBienvenue(page, site);

    // The site's linking page answered; the lock is proposed where it is possible.
    await expect(page.getByRole('heading', { name: "Protéger l'app ?" })).toBeVisible(LENT);
    expect(site.reliures).toEqual([{ retour: new URL(appliLocal).origin, etat: expect.stringMatching(/^[\w-]{32}$/) }]);
    expect(new URL(page.url()).hash).toBe('');
    await page.getByRole('button', { name: 'Protéger maintenant' }).click();
    await expect(page.locator('[data-toast]')).toHaveText('Verrou activé.');

    await expect(page.getByRole('button', { name: 'Continuer' })).toBeVisible();
    await choisirPuisContinuer(page, 'Blocs par sujet');
    await expect(page).toHaveTitle(`${site.donnees.espace.nom} · TILVER`);
    expect(await prefsGardees(page)).toMatchObject({ disposition: 'blocs', verrouPropose: true, courant: site.origine });
    expect(await page.evaluate(async () => {
      const { S } = window.__tilve;
      return { verrou: !!(await S.verrou()), jeton: S.jetons[(await S.tous('espaces'))[0].id] };
    })).toEqual({ verrou: true, jeton: site.jeton });

    // Next start: the lock screen, nothing opens by itself; the unlock leads home.
    await page.reload();
    await expect(page.getByRole('heading', { name: 'Bon retour' })).toBeVisible(LENT);
    expect(await page.evaluate(() => window.__tilve.S.cleOuverte())).toBe(false);
    await page.getByRole('button', { name: 'Ouvrir avec Face ID, empreinte ou code' }).click();
    await expect.poll(() => ecranCourant(page), LENT).toBe('accueil');
    expect(await page.evaluate(() => Object.values(window.__tilve.S.jetons))).toEqual([site.jeton]);
    expect(erreursPage).toEqual([]);
  });

  test('sans WebAuthn, la proposition est sautée', async ({ page, appliLocal, site, erreursPage }) => {
    test.slow();
    await page.addInitScript(() => {
      delete window.PublicKeyCredential;
    });
    await page.goto(appliLocal);
    await relierDepuisBienvenue(page, site);
    await choisirPuisContinuer(page, 'Essentiel');
    const prefs = await prefsGardees(page);
    expect(prefs).toMatchObject({ disposition: 'essentiel', courant: site.origine });
    expect(prefs.verrouPropose).toBeUndefined();
    expect(erreursPage).toEqual([]);
  });
});
