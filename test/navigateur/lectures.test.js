// Reads on a bad day: every bad answer, on every read screen, gives the error block
// with its button and never a line saying that nothing is to do.
import { test, expect } from './outils.js';
import { relier } from './relier.js';
import { demarrerSite } from '../site/site.js';

test.slow();

const contenu = (page) => page.locator('[data-contenu]');
const bandeau = (page) => page.locator('[data-bandeau]');
const TOUT_VA_BIEN = /rien d'urgent|rien à faire|rien de prévu|tout est traité|aucun message|rien à traiter|aucune tâche|rien aujourd'hui/i;

const ACTIONS = ['aujourdhui', 'agenda', 'messages', 'menu', 'options', 'preferences', 'notifications', 'projets'];
// Each read screen.
const ECRANS = ['accueil', 'messages', 'agenda', 'vues', 'menu', 'options', 'preferences', 'notifsEspace', 'projets'];

const MAUVAISES = [
  ['500 avec message', { statut: 500, corps: { message: 'Server Error' } }],
  ['500 en HTML', { statut: 500, brut: '<h1>Internal Server Error</h1>' }],
  ['200 en HTML', { brut: '<h1>Maintenance</h1>' }],
  ['200 vide', { statut: 200 }],
  ['200 tableau', { corps: [] }],
  ['jamais', { sansFin: true }],
  ['appareil délié', null],
];

test.describe('lectures ratées', () => {
  test.use({ viewport: { width: 1280, height: 900 } });

  for (const [nom, reponse] of MAUVAISES) {
    test(`${nom} : le bloc d'erreur sur chaque écran, jamais « rien à faire »`, async ({ page, appli, site, erreursPage }) => {
      const jamais = reponse?.sansFin;
      if (jamais) await page.clock.install();
      for (const action of ACTIONS) if (reponse) site.regler(action, reponse);
      await relier(page, appli, site);
      if (!reponse) site.jeton = 'retire';
      // a start-up read still on its way left with the old token: the screens below read anew
      await page.evaluate(() => import('./js/api.js').then((m) => m.oublierLectures()));
      const relie = !reponse;
      for (const ecran of ECRANS) {
        // not waiting for the drawing: it ends only once the reads have
        await page.evaluate((x) => { window.__tilve.aller(x, {}, { remplacer: true }); }, ecran);
        const bouton = contenu(page).getByRole('button', { name: relie && ecran !== 'notifsEspace' ? 'Relier de nouveau' : 'Réessayer' });
        if (jamais) {
          // past the time limit of the screen's read, whether it is a new one or joined one in flight
          await expect.poll(async () => {
            await page.clock.fastForward(20000);
            return bouton.isVisible();
          }, ecran).toBe(true);
        }
        await expect(bouton, ecran).toBeVisible();
        await expect(contenu(page).locator('.squelette'), ecran).toHaveCount(0);
        await expect(contenu(page), ecran).not.toContainText(TOUT_VA_BIEN);
      }
      expect(erreursPage).toEqual([]);
    });
  }

  test('une liste gardée vide, hors ligne : ni « Tout est traité » ni jour vide', async ({ page, appli, site, context }) => {
    site.donnees.messages = [];
    await relier(page, appli, site, {}, { ecran: 'messages', p: {}, n: 0 });
    await expect(contenu(page).getByText('Tout est traité')).toBeVisible();
    await context.setOffline(true);
    await page.evaluate(() => window.__tilve.redessiner());
    // the offline page, or the space's own block where the failure came before the browser knew
    await expect(contenu(page).getByRole('button', { name: 'Réessayer' })).toBeVisible({ timeout: 20_000 });
    await expect(contenu(page)).not.toContainText(TOUT_VA_BIEN);
  });
});

test('vue d’ensemble : le bandeau reste tant qu’un espace ne répond pas, même si un autre répond en dernier', async ({ page, appli, site }) => {
  const autre = await demarrerSite({ nom: 'Asso Test' });
  try {
    await relier(page, appli, site);
    await page.evaluate(async ({ origine, gestion, jeton }) => {
      const A = window.__tilve;
      await A.S.ecrire('espaces', {
        id: origine, site: origine, admin: gestion, nom: 'Asso Test', couleur: '#A33A2B', ajoute: Date.now(), jeton: await A.S.chiffrer(jeton),
      });
      await A.S.ecrire('kv', { ...A.prefs, courant: 'ensemble' }, 'prefs');
    }, { origine: autre.origine, gestion: autre.gestion, jeton: autre.jeton });
    await page.reload();
    await expect(contenu(page).locator('.groupe-espace:not(:has(.squelette))')).toHaveCount(2);
    // kept answers of both; then the first space gives no answer and the other answers last
    await page.evaluate(() => {
      const A = window.__tilve;
      const montrer = A.bandeau;
      window.__bandeaux = [];
      A.bandeau = (texte) => {
        window.__bandeaux.push(texte);
        return montrer(texte);
      };
    });
    site.sansCors = true;
    autre.regler('aujourdhui', { delai: 1500 });
    await page.evaluate(() => window.__tilve.redessiner());
    // the frame hides it, then each space's load has its say
    await expect.poll(() => page.evaluate(() => window.__bandeaux.length)).toBe(3);
    // the device is online: the silent space is named, never "Hors ligne"
    const muet = "Atelier Test ne répond pas pour l'instant : vous voyez les dernières données gardées sur cet appareil.";
    expect(await page.evaluate(() => window.__bandeaux.slice(1))).toEqual([muet, muet]);
    await expect(bandeau(page)).toContainText(muet);
  } finally {
    await autre.fermer();
  }
});
