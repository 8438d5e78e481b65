// The error page, shown in the charter colours when a drawing throws, and the
// offline page that a failed read shows while the device is offline.
import { test, expect } from './outils.js';

// Each test goes through several start-ups, slow on a loaded machine.
test.beforeEach(() => test.slow());

// A start-up takes seconds on a loaded machine.
const LENT = { timeout: 20_000 };
const contexte = (page, f, arg) => page.evaluate(f, arg);
const pret = (page) => page.waitForFunction(() => window.__tilve?.S.cleOuverte() && window.__tilve.etatCourant);
// The accent as the page draws it (the token holds both themes' values), written #RRGGBB.
const racine = (page) => contexte(page, () => {
  const sonde = document.createElement('i');
  sonde.style.color = 'var(--accent)';
  document.body.append(sonde);
  const canaux = getComputedStyle(sonde).color.match(/\d+/g).slice(0, 3);
  sonde.remove();
  return {
    dansEspace: document.documentElement.classList.contains('dans-espace'),
    accent: '#' + canaux.map((c) => Number(c).toString(16).padStart(2, '0').toUpperCase()).join(''),
  };
});

// One linked space of the test site, in its own colour, as the current space.
async function avecEspace(page, site) {
  await page.goto('/');
  await pret(page);
  await contexte(page, async ({ origine, gestion, jeton }) => {
    const { S } = window.__tilve;
    await S.ecrire('espaces', {
      id: origine, site: origine, admin: gestion, nom: 'Atelier Test', couleur: '#0A7F5A', ajoute: 1, jeton: await S.chiffrer(jeton),
    });
    await S.ecrire('kv', { disposition: 'fil', courant: origine }, 'prefs');
  }, { origine: site.origine, gestion: site.gestion, jeton: site.jeton });
  await page.reload();
  await pret(page);
}

test.describe('page d’erreur', () => {
  test('un dessin qui lève : couleurs de la charte, détail coupé, signalement, retour à l’accueil', async ({ page, site, erreursPage }) => {
    await avecEspace(page, site);
    await expect.poll(() => racine(page)).toMatchObject({ dansEspace: true });
    // A screen of the test's own whose drawing throws.
    await contexte(page, () => {
      window.__tilve.ecrans['agenda-essai'] = { titre: 'Essai', rendu: () => { throw new Error('a'.repeat(150) + 'b'.repeat(150)); } };
      return window.__tilve.aller('agenda-essai');
    });

    const erreur = page.locator('[data-contenu] .plein.filigrane');
    await expect(erreur.getByRole('heading', { name: "Quelque chose s'est mal passé." })).toBeVisible(LENT);
    await expect(erreur).toContainText("L'app n'a pas pu afficher cet écran. Vos données ne sont pas touchées.");
    await expect(erreur.locator('.code')).toHaveText("Détail pour l'assistance : " + 'a'.repeat(120));
    expect(await racine(page)).toEqual({ dansEspace: false, accent: '#4B176F' });

    const fenetre = page.waitForEvent('popup');
    await erreur.getByRole('button', { name: 'Signaler ce problème' }).click();
    await (await fenetre).waitForURL(/\/signaler/);
    expect(site.appels('ouvrir').map((a) => a.corps)).toEqual([{ chemin: '/signaler?page=app-agenda-essai' }]);

    await erreur.getByRole('button', { name: "Revenir à l'accueil" }).click();
    await expect.poll(() => contexte(page, () => window.__tilve.etatCourant.ecran), LENT).toBe('accueil');
    expect(erreursPage).toEqual([]);
  });

  test('le signalement nomme l’écran, ou « demarrage » ; un espace d’exemple n’en a pas', async ({ page }) => {
    await page.goto('/?demo&espace=atelier&ecran=erreur');
    await expect(page.getByRole('heading', { name: "Quelque chose s'est mal passé." })).toBeVisible(LENT);
    await expect(page.getByRole('button', { name: 'Signaler ce problème' })).toHaveCount(0);
    await expect(page.locator('.plein .code')).toHaveCount(0);
    const liens = await contexte(page, async () => {
      const { construireErreur } = await import('./js/ecrans-app.js');
      const espace = { id: 'https://site.example', admin: 'https://site.example/gestion' };
      return [null, { ecran: 'agenda', p: {} }].map((etatCourant) => {
        let lien = null;
        const A = { espace: () => espace, espaces: [espace], prefs: {}, etatCourant, ouvrir: (e, l) => { lien = [e.id, l]; } };
        [...construireErreur(A, null).querySelectorAll('button')].find((b) => b.textContent === 'Signaler ce problème').click();
        return lien;
      });
    });
    expect(liens).toEqual([
      ['https://site.example', 'https://site.example/gestion/signaler?page=app-demarrage'],
      ['https://site.example', 'https://site.example/gestion/signaler?page=app-agenda'],
    ]);
  });

  test('sans espace relié, « Revenir à l’accueil » recharge la page ; un démarrage qui échoue la montre', async ({ page, erreursPage }) => {
    await page.goto('/#ajouter=%E0%A4%A');
    await expect(page.getByRole('heading', { name: "Quelque chose s'est mal passé." })).toBeVisible(LENT);
    await expect(page.locator('.plein .code')).toHaveText(/^Détail pour l'assistance : URI/);
    await contexte(page, () => { window.__avantRechargement = true; });
    await page.getByRole('button', { name: "Revenir à l'accueil" }).click();
    await expect(page.getByRole('heading', { name: 'Vos espaces, dans la poche.' })).toBeVisible(LENT);
    expect(await contexte(page, () => window.__avantRechargement ?? false)).toBe(false);
    expect(erreursPage).toEqual([]);
  });
});

test.describe('page hors ligne', () => {
  test('une lecture sans réseau la montre ; « Réessayer » redessine ; le retour du réseau lit', async ({ page, context, site, erreursPage }) => {
    await avecEspace(page, site);
    // A screen of the test's own that reads the site and shows the shared error block.
    await contexte(page, async () => {
      const [{ api }, { blocErreur }] = await Promise.all([import('./js/api.js'), import('./js/communs.js')]);
      window.__rendus = 0;
      window.__tilve.ecrans.lecture = {
        titre: 'Lecture',
        async rendu(A, p, zone, vivant) {
          window.__rendus += 1;
          const e = A.espace();
          try {
            const d = await api(e, 'espace');
            if (vivant()) zone.append('Lu : ' + d.nom);
          } catch (err) {
            if (vivant()) zone.append(blocErreur(A, e, err));
          }
        },
      };
    });
    // The app draws its screen again once it hears the network has gone, a while later on a
    // loaded machine: done before the test's screen opens, so that each drawing of it counted
    // below is the test's own.
    await contexte(page, () => {
      const A = window.__tilve;
      const redessiner = A.redessiner;
      window.__redessins = 0;
      A.redessiner = (...args) => { window.__redessins += 1; return redessiner(...args); };
    });
    await context.setOffline(true);
    await expect.poll(() => contexte(page, () => window.__redessins)).toBeGreaterThan(0);
    await contexte(page, () => window.__tilve.aller('lecture'));
    const horsLigne = page.locator('[data-contenu] .hors-ligne');
    await expect(horsLigne.getByRole('heading', { name: 'Pas de connexion' })).toBeVisible(LENT);
    await expect(horsLigne).toContainText('Ce qui a déjà été ouvert sur cet appareil reste lisible. Le reste revient dès que le réseau est là.');
    await expect(horsLigne.getByRole('img')).toHaveAttribute('width', '88');
    const avant = await contexte(page, () => window.__rendus);

    await horsLigne.getByRole('button', { name: 'Réessayer' }).click();
    await expect.poll(() => contexte(page, () => window.__rendus)).toBe(avant + 1);
    await expect(horsLigne.getByRole('heading', { name: 'Pas de connexion' })).toBeVisible();

    await context.setOffline(false);
    await expect(page.locator('[data-contenu]')).toHaveText('Lu : ' + site.donnees.espace.nom, LENT);
    expect(erreursPage).toEqual([]);
  });
});
