// Reads on a bad day: every bad answer, on every read screen, gives the error block
// with its button and never a line saying that nothing is to do.
import { test, expect, sansPasses } from './outils.js';
import { relier, relierTous } from './relier.js';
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
        const bouton = contenu(page).getByRole('button', { name: relie ? 'Relier de nouveau' : 'Réessayer' });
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
    // kept answers of both (written in idle time); then the first space gives no answer and the other answers last
    await expect.poll(() => page.evaluate(async (origines) => {
      const { S } = window.__tilve;
      const cles = await S.cles('kv');
      return origines.every((o) => cles.some((k) => String(k).startsWith(`cache:${S.prefixeEspace(o)}aujourdhui`)));
    }, [site.origine, autre.origine])).toBe(true);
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

test.describe('lectures gardées par espace', () => {
  // The passes would keep the other space's reads again meanwhile; the worker would serve their module past the route.
  test.use({ serviceWorkers: 'block' });
  test('deux espaces sur un même hôte, avec et sans port : ajouter, envoyer la file ou retirer l\'un laisse les lectures gardées de l\'autre', async ({ page, appli, site }) => {
    await sansPasses(page);
    // Every deletion the page asks of the database, a key or a range of keys.
    await page.addInitScript(() => {
      const effacer = IDBObjectStore.prototype.delete;
      window.__effacements = [];
      IDBObjectStore.prototype.delete = function (cle) {
        window.__effacements.push(cle);
        return effacer.call(this, cle);
      };
    });
    const avecPort = await demarrerSite({ nom: 'Avec port' });
    try {
      const [SANS, AVEC] = ['https://a.fr', 'https://a.fr:8443'];
      await relierTous(page, appli, [{ site, nom: 'Sans port', id: SANS }, { site: avecPort, nom: 'Avec port', id: AVEC }]);
      // Each kept read of a space with the time it was kept.
      const gardees = (id) => page.evaluate(async (id) => {
        const S = window.__tilve.S;
        const debut = 'cache:' + encodeURIComponent(id) + ':';
        const cles = (await S.cles('kv')).filter((k) => k.startsWith(debut)).sort();
        return Promise.all(cles.map(async (k) => [k.slice(debut.length), (await S.lire('kv', k)).le]));
      }, id);
      // Dropped since `depuis`: gone, or kept again afterwards.
      const videesDepuis = async (id, depuis) => (await gardees(id)).every(([, le]) => le >= depuis);
      // The other space's reads are all still there and no deletion ever reached one of them
      // (its screens may keep them again meanwhile: only a deletion would be the fault).
      const intactes = async (id) => page.evaluate(async (id) => {
        const debut = 'cache:' + encodeURIComponent(id) + ':';
        const cles = (await window.__tilve.S.cles('kv')).filter((k) => k.startsWith(debut)).sort();
        const atteinte = (k) => window.__effacements.some((x) => (x instanceof IDBKeyRange ? x.includes(k) : x === k));
        return { cles: cles.map((k) => k.slice(debut.length)), atteintes: cles.filter(atteinte) };
      }, id);
      await expect.poll(async () => (await gardees(SANS)).length).toBe(3);
      await expect.poll(async () => (await gardees(AVEC)).length).toBe(3);
      const avant = { cles: (await gardees(AVEC)).map(([k]) => k), atteintes: [] };

      // an addition from the add sheet drops the space's own reads only
      await page.evaluate((id) => window.__tilve.choisirEspace(id), SANS);
      await page.evaluate(() => window.__tilve.ouvrirAjout('idee'));
      await page.locator('[data-feuille] textarea').fill('Une idée');
      let depuis = Date.now();
      await page.locator('[data-feuille] button[type=submit]').click();
      await expect.poll(() => site.appels('creer').length).toBe(1);
      await expect.poll(() => videesDepuis(SANS, depuis)).toBe(true);
      expect(await intactes(AVEC)).toEqual(avant);

      // so does a sent queue line
      depuis = Date.now();
      await page.evaluate(async (id) => {
        const F = await import('./js/file.js');
        await F.mettreEnFile(window.__tilve.espaces.find((e) => e.id === id), 'tache', { id: 4, fait: true }, 'Cocher : 4');
        await F.envoyerFile(window.__tilve);
      }, SANS);
      expect(site.appels('tache')).toHaveLength(1);
      expect(await videesDepuis(SANS, depuis)).toBe(true);
      expect(await intactes(AVEC)).toEqual(avant);

      // and removing it from the device
      await page.evaluate(() => window.__tilve.aller('reglages'));
      await page.getByRole('button', { name: 'Retirer Sans port de cet appareil' }).click();
      await page.getByRole('button', { name: 'Retirer de cet appareil' }).click();
      await expect.poll(() => page.evaluate(() => window.__tilve.espaces.length)).toBe(1);
      expect(await gardees(SANS)).toEqual([]);
      expect(await intactes(AVEC)).toEqual(avant);
    } finally {
      await avecPort.fermer();
    }
  });
});
