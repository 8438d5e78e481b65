// The lock screen, the lock proposal and the layout choice, with Chromium's
// virtual WebAuthn authenticator on http://localhost.
import { test, expect } from './outils.js';
import { authentificateur, compterCeremonies, noterAllers } from './aides-app.js';

// Slow steps on a loaded machine: the page leaves for the site and starts again.
// Each test goes through several start-ups, slow on a loaded machine.
test.beforeEach(() => test.slow());

const LENT = { timeout: 20_000 };

const toast = (page) => page.locator('[data-toast]');
const statut = (page) => page.locator('[data-contenu] .message-champ');
const contexte = (page, f, arg) => page.evaluate(f, arg);
const ecran = (page) => contexte(page, () => [window.__tilve.etatCourant?.ecran, window.__tilve.etatCourant?.p]);
const ceremonies = (page) => contexte(page, () => window.__ceremonies);
const pret = (page) => page.waitForFunction(() => window.__tilve?.S.cleOuverte() && window.__tilve.etatCourant);

// Clicks within one task: the later ones arrive while the first ceremony runs.
const appuis = (page, ...noms) => contexte(page, (liste) => {
  const boutons = [...document.querySelectorAll('[data-contenu] button')];
  for (const n of liste) boutons.find((x) => x.textContent === n).click();
}, noms);

test.describe('verrou', () => {
  test('annulé : la phrase et le verrou restent ; ouvert : la réponse « #relier= » du chargement est traitée', async ({ page, appliLocal, site, erreursPage }) => {
    const cle = await authentificateur(page, { prf: false });
    await compterCeremonies(page);
    await page.goto(appliLocal);
    await pret(page);
    await contexte(page, () => window.__tilve.S.activerVerrou());

    // The site answers while the app is locked: the lock screen comes first.
    await contexte(page, (a) => window.__tilve.commencerAjout(a), site.gestion);
    await expect(page.getByRole('heading', { name: 'Bon retour' })).toBeVisible(LENT);
    await expect(page).toHaveTitle('Verrouillé · TILVER');
    await expect(page.locator('[data-contenu] .plein')).toContainText('Vos espaces sont verrouillés sur cet appareil.');
    expect(new URL(page.url()).hash).toBe('');
    const ouvrir = page.getByRole('button', { name: 'Ouvrir avec Face ID, empreinte ou code' });
    await expect(ouvrir).toBeVisible();
    // Nothing starts by itself.
    expect(await ceremonies(page)).toEqual([]);

    await cle.retirer();
    await ouvrir.click();
    // a computer's window: a click, not a touch
    await expect(statut(page)).toHaveText('Ouverture annulée. Cliquez sur le bouton pour réessayer.', LENT);
    await expect(ouvrir).not.toHaveClass(/occupe/);
    expect(await ecran(page)).toEqual(['verrou', {}]);
    expect(await contexte(page, () => window.__tilve.S.cleOuverte())).toBe(false);

    await cle.remettre();
    await appuis(page, 'Ouvrir avec Face ID, empreinte ou code', 'Ouvrir avec Face ID, empreinte ou code');
    await expect(toast(page)).toHaveText(`Espace « ${site.donnees.espace.nom} » relié.`, LENT);
    // A lock is set: no proposal, the layout choice of the first launch follows.
    await expect.poll(() => ecran(page), LENT).toEqual(['disposition', { premier: true }]);
    expect(await ceremonies(page)).toEqual(['get', 'get']);
    expect(await contexte(page, async () => (await window.__tilve.S.tous('espaces')).map((e) => e.id))).toEqual([site.origine]);
    expect(erreursPage).toEqual([]);
  });

  test('une clé PRF qui ne revient pas : le message de l’appareil, le verrou reste', async ({ page, appliLocal }) => {
    const cle = await authentificateur(page);
    await page.goto(appliLocal);
    await pret(page);
    await contexte(page, () => window.__tilve.S.activerVerrou());
    await page.reload();
    await expect(page.getByRole('heading', { name: 'Bon retour' })).toBeVisible(LENT);
    // The credential given back has lost its PRF secret.
    await cle.retirer();
    await cle.remettre();
    await page.getByRole('button', { name: 'Ouvrir avec Face ID, empreinte ou code' }).click();
    await expect(statut(page)).toHaveText("Cet appareil n'a pas renvoyé la clé attendue.", LENT);
    expect(await ecran(page)).toEqual(['verrou', {}]);
  });
});

test('une clé d\'accès disparue : après l\'échec, retirer les espaces (confirmé) repart de zéro', async ({ page, appliLocal, site, erreursPage }) => {
  const cle = await authentificateur(page, { prf: false });
  await page.goto(appliLocal);
  await pret(page);
  await contexte(page, async ({ origine, gestion }) => {
    const { S } = window.__tilve;
    await S.ecrire('espaces', { id: origine, site: origine, admin: gestion, nom: 'Atelier Test', ajoute: Date.now(), jeton: await S.chiffrer('x') });
    await S.activerVerrou();
  }, { origine: site.origine, gestion: site.gestion });
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Bon retour' })).toBeVisible(LENT);
  const repartir = page.getByRole('button', { name: 'Retirer les espaces de cet appareil' });
  // Nothing but the opening until it has failed once.
  await expect(repartir).toBeHidden();
  // A new phone, another password manager: the passkey is gone for good.
  await cle.retirer();
  await page.getByRole('button', { name: 'Ouvrir avec Face ID, empreinte ou code' }).click();
  await expect(statut(page)).toHaveText('Ouverture annulée. Cliquez sur le bouton pour réessayer.', LENT);
  // a window narrowed below the desktop width draws the screen again: the way on stays
  await page.setViewportSize({ width: 390, height: 800 });
  await expect(statut(page)).toHaveText('');
  await expect(repartir).toBeVisible();
  await repartir.click();
  const feuille = page.locator('[data-feuille]');
  await expect(feuille).toContainText('Retirer les espaces de cet appareil ?');
  await expect(feuille).toContainText('reliez ensuite chacun de nouveau depuis son site');
  // Kept: nothing goes.
  await feuille.getByRole('button', { name: 'Garder' }).click();
  await expect(feuille).toBeHidden();
  expect(await contexte(page, async () => (await window.__tilve.S.tous('espaces')).length)).toBe(1);
  await repartir.click();
  await feuille.getByRole('button', { name: 'Tout retirer de cet appareil' }).click();
  await pret(page);
  await expect.poll(() => ecran(page).then(([e]) => e), LENT).toBe('bienvenue');
  expect(await contexte(page, async () => [(await window.__tilve.S.tous('espaces')).length, await window.__tilve.S.verrou() ?? null])).toEqual([0, null]);
  expect(erreursPage).toEqual([]);
});

test('un verrou illisible le dit ; retirer les espaces repart de zéro', async ({ page, appli, site, erreursPage }) => {
  await page.goto(appli);
  await pret(page);
  await contexte(page, async ({ origine, gestion }) => {
    const { S } = window.__tilve;
    await S.ecrire('espaces', { id: origine, site: origine, admin: gestion, nom: 'Atelier Test', ajoute: Date.now(), jeton: await S.chiffrer('x') });
    await S.ecrire('kv', { credId: '%%% pas du base64 %%%', prf: true }, 'verrou');
  }, { origine: site.origine, gestion: site.gestion });
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Verrou illisible' })).toBeVisible(LENT);
  await expect(page.locator('[data-contenu] .plein')).toContainText('Le verrou de cet appareil ne peut pas être lu.');
  await page.getByRole('button', { name: 'Retirer les espaces de cet appareil' }).click();
  await page.locator('[data-feuille]').getByRole('button', { name: 'Tout retirer de cet appareil' }).click();
  await pret(page);
  await expect.poll(() => ecran(page).then(([e]) => e), LENT).toBe('bienvenue');
  expect(await contexte(page, async () => [window.__tilve.espaces.length, await window.__tilve.S.verrou() ?? null])).toEqual([0, null]);
  expect(erreursPage).toEqual([]);
});

test.describe('proteger', () => {
  async function surProposition(page, adresse) {
    await page.goto(adresse);
    await pret(page);
    await contexte(page, () => window.__tilve.aller('proteger', {}, { remplacer: true }));
    await expect(page.getByRole('heading', { name: "Protéger l'app ?" })).toBeVisible(LENT);
  }

  test('annulée, puis « Plus tard » : la proposition ne revient plus', async ({ page, appliLocal }) => {
    const { verifier } = await authentificateur(page);
    await surProposition(page, appliLocal);
    await verifier(false);
    await page.getByRole('button', { name: 'Protéger maintenant' }).click();
    await expect(statut(page)).toHaveText('Activation annulée. Vous pourrez le faire plus tard dans les réglages.', LENT);
    await expect(page.getByRole('button', { name: 'Protéger maintenant' })).not.toHaveClass(/occupe/);
    expect(await contexte(page, () => window.__tilve.S.verrou())).toBeUndefined();
    await expect(toast(page)).toBeHidden();

    await page.getByRole('button', { name: 'Plus tard' }).click();
    await expect.poll(() => ecran(page)).toEqual(['disposition', { premier: true }]);
    expect(await contexte(page, () => window.__tilve.S.lire('kv', 'prefs'))).toMatchObject({ verrouPropose: true });
  });

  test('un seul appui compte pendant l’activation ; réussie, elle mène à la suite', async ({ page, appliLocal, erreursPage }) => {
    await authentificateur(page, { prf: false });
    await compterCeremonies(page);
    await surProposition(page, appliLocal);
    await contexte(page, () => { window.__tilve.prefs.disposition = 'fil'; });
    await noterAllers(page);
    // A second press, and "Plus tard" pressed meanwhile, are ignored.
    await appuis(page, 'Protéger maintenant', 'Protéger maintenant', 'Plus tard');
    await expect(toast(page)).toHaveText('Verrou activé.', LENT);
    await expect.poll(() => contexte(page, () => window.__allers[0])).toEqual(['accueil', {}, { remplacer: true }]);
    expect(await ceremonies(page)).toEqual(['create']);
    expect(await contexte(page, async () => !!(await window.__tilve.S.verrou()))).toBe(true);
    expect(erreursPage).toEqual([]);
  });

  test('sans WebAuthn, l’activation dit pourquoi et la page reste', async ({ page, appli }) => {
    await surProposition(page, appli);
    await contexte(page, () => { delete window.PublicKeyCredential; });
    await page.getByRole('button', { name: 'Protéger maintenant' }).click();
    await expect(statut(page)).toHaveText('Cet appareil ne propose pas Face ID, empreinte ou code pour les sites.');
    expect(await ecran(page)).toEqual(['proteger', {}]);
  });
});

test.describe('disposition', () => {
  const choisie = (page) => contexte(page, () => {
    const options = [...document.querySelectorAll('.option')];
    return {
      cochee: options.filter((o) => o.getAttribute('aria-checked') === 'true').map((o) => o.dataset.k),
      tabulables: options.filter((o) => o.tabIndex === 0).map((o) => o.dataset.k),
      focus: document.activeElement?.dataset?.k ?? null,
    };
  });

  test('depuis les réglages : départ sur le choix gardé, flèches en boucle, « Enregistrer » revient', async ({ page, erreursPage }) => {
    await page.goto('/');
    await pret(page);
    await contexte(page, () => {
      window.__tilve.prefs.disposition = 'blocs';
      return window.__tilve.aller('disposition');
    });
    await expect(page.getByRole('radiogroup', { name: "Disposition de l'accueil" })).toBeVisible(LENT);
    await expect(page.locator('.option .option-nom')).toHaveText(['Fil du jour', 'Blocs par sujet', 'Essentiel']);
    await expect(page.locator('.option .croquis')).toHaveCount(3);
    await expect(page.getByRole('button', { name: 'Enregistrer' })).toBeVisible();
    expect(await choisie(page)).toEqual({ cochee: ['blocs'], tabulables: ['blocs'], focus: null });

    await page.getByRole('radio', { name: 'Blocs par sujet' }).focus();
    for (const [touche, attendu] of [
      ['ArrowUp', 'fil'], ['ArrowUp', 'essentiel'], ['ArrowRight', 'fil'], ['ArrowDown', 'blocs'],
      ['ArrowLeft', 'fil'], ['ArrowLeft', 'essentiel'], ['a', 'essentiel'],
    ]) {
      await page.keyboard.press(touche);
      expect(await choisie(page), touche).toEqual({ cochee: [attendu], tabulables: [attendu], focus: attendu });
    }
    await page.getByRole('radio', { name: 'Fil du jour' }).click();
    expect(await choisie(page)).toEqual({ cochee: ['fil'], tabulables: ['fil'], focus: 'fil' });
    // Nothing is kept before the confirm button.
    expect(await contexte(page, () => window.__tilve.prefs.disposition)).toBe('blocs');

    await page.getByRole('radio', { name: 'Essentiel' }).click();
    await page.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(toast(page)).toHaveText('Accueil : Essentiel.');
    await expect.poll(() => ecran(page)).toEqual(['bienvenue', {}]);
    expect(await contexte(page, () => window.__tilve.S.lire('kv', 'prefs'))).toMatchObject({ disposition: 'essentiel' });

    // Leaving without confirming changes nothing.
    await contexte(page, () => window.__tilve.aller('disposition'));
    await page.getByRole('radio', { name: 'Fil du jour' }).click();
    await page.goBack();
    await expect.poll(() => ecran(page)).toEqual(['bienvenue', {}]);
    expect(await contexte(page, () => window.__tilve.prefs.disposition)).toBe('essentiel');
    expect(erreursPage).toEqual([]);
  });

  test('au premier lancement, « Continuer » mène à la vue d’ensemble quand elle est l’espace courant', async ({ page }) => {
    await page.goto('/');
    await pret(page);
    await noterAllers(page);
    await contexte(page, () => {
      window.__tilve.prefs.courant = 'ensemble';
      return window.__tilve.aller('disposition', { premier: true }, { remplacer: true });
    });
    await page.getByRole('button', { name: 'Continuer' }).click();
    // The first navigation after the test's own; a screen may go on from there.
    await expect.poll(() => contexte(page, () => window.__allers[1])).toEqual(['ensemble', {}, { remplacer: true }]);
    expect(await contexte(page, () => window.__tilve.prefs.disposition)).toBe('fil');
  });
});
