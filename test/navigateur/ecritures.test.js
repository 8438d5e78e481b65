// Every write from the screens against a site that answers badly or too late: done
// only for a 2xx JSON object without `ok` false; otherwise nothing changes, what was
// typed stays, and the site's sentence (or what is known) is shown.
import { test, expect, sansPassesPourLeFichier, lignesFile } from './outils.js';
import { relier } from './relier.js';

test.slow();
test.use({ viewport: { width: 390, height: 800 } });
sansPassesPourLeFichier();

const contenu = (page) => page.locator('[data-contenu]');
const feuille = (page) => page.locator('[data-feuille]');
const toast = (page) => page.locator('[data-toast]');
const statut = (page) => feuille(page).locator('.message-champ.erreur');
const ouvrir = (page, appli, site, ecran, p = {}) => relier(page, appli, site, { disposition: 'blocs' }, { ecran, p, n: 0 });

const ILLISIBLE = "Réponse du site illisible : rien n'est confirmé.";
const MAUVAISES = [
  { cas: '500 avec message', r: { statut: 500, corps: { message: 'Server Error' } }, phrase: 'Server Error' },
  { cas: '500 en HTML', r: { statut: 500, brut: '<h1>Erreur</h1>' }, phrase: "Le site n'a pas pu répondre (500)." },
  { cas: '200 en HTML', r: { statut: 200, brut: '<p>Bienvenue</p>' }, phrase: ILLISIBLE },
  { cas: '200 vide', r: { statut: 200 }, phrase: ILLISIBLE },
  { cas: '200 avec une liste', r: { statut: 200, corps: [] }, phrase: ILLISIBLE },
];

// Each write: where it is made, how, where its sentence shows, and what must not have moved.
// `creation`: left unanswered it waits in the queue sheet (the sheet it came from then
// closes: `tardive` says where its sentence shows); otherwise it is not queued at all,
// or queued to go again (`renvoi`).
const ECRITURES = [
  {
    nom: '« En faire une tâche »', action: 'rapide', creation: true,
    async ouvrir(page, appli, site) {
      await ouvrir(page, appli, site, 'message', { id: 1 });
      await page.evaluate(() => { window.__tilve.espaces[0].rapides = [{ cle: 'tache', nom: 'Tâche' }]; });
    },
    async faire(page) {
      await page.getByRole('button', { name: "Plus d'actions" }).click();
      await feuille(page).getByRole('button', { name: 'En faire une tâche' }).click();
    },
    phrase: toast,
    reste: async (page) => expect(toast(page)).not.toContainText('Tâche notée.'),
  },
  {
    nom: 'une demande', action: 'demande', creation: true,
    async ouvrir(page, appli, site) {
      await ouvrir(page, appli, site, 'options');
      await contenu(page).getByRole('button', { name: 'Faire une demande' }).click();
      await page.locator('#dem-titre').fill('Un agenda partagé');
    },
    faire: (page) => feuille(page).getByRole('button', { name: 'Envoyer la demande' }).click(),
    phrase: statut,
    tardive: toast,
    async reste(page) {
      await expect(page.locator('#dem-titre')).toHaveValue('Un agenda partagé');
      await expect(feuille(page).getByRole('button', { name: 'Envoyer la demande' })).toBeEnabled();
    },
  },
  {
    nom: 'un ajout', action: 'creer', creation: true,
    async ouvrir(page, appli, site) {
      await ouvrir(page, appli, site, 'accueil');
      await page.evaluate(() => window.__tilve.ouvrirAjout('tache'));
      await feuille(page).getByRole('textbox', { name: 'Titre' }).fill('Rappeler Mme Roux');
    },
    faire: (page) => feuille(page).getByRole('button', { name: 'Ajouter la tâche' }).click(),
    phrase: statut,
    tardive: toast,
    async reste(page) {
      await expect(feuille(page).getByRole('textbox', { name: 'Titre' })).toHaveValue('Rappeler Mme Roux');
      await expect(feuille(page).getByRole('button', { name: 'Ajouter la tâche' })).toBeEnabled();
    },
  },
  {
    nom: 'une réponse', action: 'message-repondre', creation: true,
    async ouvrir(page, appli, site) {
      await ouvrir(page, appli, site, 'message', { id: 1 });
      await contenu(page).getByRole('textbox', { name: 'Votre réponse' }).fill('Merci, à jeudi.');
    },
    // the toast of the last try lies over the reply bar on a phone: the keyboard reaches it
    faire: (page) => contenu(page).getByRole('button', { name: 'Envoyer la réponse' }).press('Enter'),
    phrase: toast,
    reste: (page) => expect(contenu(page).getByRole('textbox', { name: 'Votre réponse' })).toHaveValue('Merci, à jeudi.'),
  },
  {
    nom: '« Tout marquer comme lu »', action: 'lues',
    async ouvrir(page, appli, site) {
      await ouvrir(page, appli, site, 'notifsEspace');
      await expect(contenu(page).locator('.liste-notifs > .ligne:not(.lue)')).toHaveCount(1);
    },
    faire: (page) => contenu(page).getByRole('button', { name: 'Tout marquer comme lu' }).click(),
    phrase: toast,
    async reste(page) {
      await expect(contenu(page).locator('.liste-notifs > .ligne:not(.lue)')).toHaveCount(1);
      await expect(contenu(page).getByRole('button', { name: 'Tout marquer comme lu' })).not.toHaveClass(/occupe/);
    },
  },
  {
    nom: 'une option', action: 'option',
    async ouvrir(page, appli, site) {
      await ouvrir(page, appli, site, 'options');
      await contenu(page).locator('details.repli').filter({ hasText: 'Gestion' }).locator('summary').click();
    },
    faire: (page) => contenu(page).getByRole('switch', { name: 'Projets' }).click(),
    phrase: toast,
    async reste(page) {
      const projets = contenu(page).getByRole('switch', { name: 'Projets' });
      await expect(projets).toHaveAttribute('aria-checked', 'true');
      await expect(projets).toBeEnabled();
    },
  },
  {
    nom: 'une préférence', action: 'preferences',
    async ouvrir(page, appli, site) {
      await ouvrir(page, appli, site, 'preferences');
      // read before the site goes wrong: the setting applies to the read too
      await expect(contenu(page).getByRole('combobox', { name: 'Le point du matin : heure' })).toHaveValue('8');
    },
    faire: (page) => contenu(page).getByRole('combobox', { name: 'Le point du matin : heure' }).selectOption('7'),
    phrase: toast,
    reste: (page) => expect(contenu(page).getByRole('combobox', { name: 'Le point du matin : heure' })).toHaveValue('8'),
  },
  {
    nom: 'une coche', action: 'tache', renvoi: true,
    ouvrir: (page, appli, site) => ouvrir(page, appli, site, 'accueil'),
    // by the keyboard: a click held past half a second on a loaded machine is a long press on
    // the home's block, which sets the blocks in order instead of ticking
    faire: (page) => contenu(page).getByRole('checkbox', { name: 'Marquer « Commander le carrelage » comme faite' }).press('Enter'),
    phrase: toast,
    reste: (page) => expect(contenu(page).getByRole('checkbox', { name: /Commander le carrelage/ })).toHaveAttribute('aria-checked', 'false'),
  },
];

for (const w of ECRITURES) {
  test(`${w.nom} : une mauvaise réponse ne fait rien, une réponse trop tardive n'est ni « pas fait » ni « pas de réseau »`, async ({ page, appli, site }) => {
    await page.clock.install();
    await w.ouvrir(page, appli, site);
    for (const { cas, r, phrase } of MAUVAISES) {
      site.regler(w.action, r);
      const avant = site.appels(w.action).length;
      await w.faire(page);
      await expect.poll(() => site.appels(w.action).length, cas).toBe(avant + 1);
      // the outcome written: a creation's line on its way is gone (two tries in a row may show
      // the same sentence, so the sentence alone says nothing of this try)
      await expect.poll(() => lignesFile(page), cas).toEqual([]);
      await expect(w.phrase(page), cas).toHaveText(phrase);
      await w.reste(page);
    }

    // no answer within the limit: the outcome is unknown, and the app says so
    site.regler(w.action, { sansFin: true });
    const avant = site.appels(w.action).length;
    await w.faire(page);
    await expect.poll(() => site.appels(w.action).length).toBe(avant + 1);
    await page.clock.runFor(await page.evaluate(async () => (await import('./js/api.js')).DELAI_ECRITURE));
    const tardive = (w.tardive || w.phrase)(page);
    await expect(tardive).toContainText("sans réponse : vérifiez dans l'espace");
    await expect(tardive).not.toContainText('Pas de réseau');
    const attendu = w.creation ? [[w.action, 'sans-reponse']] : w.renvoi ? [[w.action, 'attente']] : [];
    await expect.poll(() => lignesFile(page)).toEqual(attendu);
    // the site answers again: nothing sends a creation again on its own
    site.regler(w.action, null);
    await page.evaluate(async () => (await import('./js/file.js')).envoyerFile(window.__tilve));
    expect(site.appels(w.action)).toHaveLength(avant + 1 + (w.renvoi ? 1 : 0));
  });
}

// The connection reset once the site has handled the call: the outcome is unknown, as for a
// missed deadline; only a device known to be offline before the call says "Pas de réseau".
for (const w of ECRITURES) {
  test(`${w.nom} : une connexion coupée après l'appel est « sans réponse », jamais renvoyée seule`, async ({ page, appli, site }) => {
    // The browser may send a cut call again by itself: what counts is what the page sent.
    await page.addInitScript((chemin) => {
      const envoyer = window.fetch;
      window.__envois = 0;
      window.fetch = (adresse, reglages) => {
        if (reglages?.method === 'POST' && String(adresse).endsWith(chemin)) window.__envois += 1;
        return envoyer(adresse, reglages);
      };
    }, `/api/app/v1/${w.action}`);
    await w.ouvrir(page, appli, site);
    const envois = () => page.evaluate(() => window.__envois);
    site.regler(w.action, { coupure: true });
    await w.faire(page);
    await expect.poll(() => site.appels(w.action).length, 'le site a reçu l’écriture').toBeGreaterThan(0);
    await expect.poll(envois).toBe(1);
    const tardive = (w.tardive || w.phrase)(page);
    await expect(tardive).toContainText("sans réponse : vérifiez dans l'espace");
    await expect(tardive).not.toContainText(/Pas de réseau|ne répond pas/);
    const attendu = w.creation ? [[w.action, 'sans-reponse']] : w.renvoi ? [[w.action, 'attente']] : [];
    await expect.poll(() => lignesFile(page)).toEqual(attendu);
    site.regler(w.action, null);
    await page.evaluate(async () => (await import('./js/file.js')).envoyerFile(window.__tilve));
    expect(await envois()).toBe(1 + (w.renvoi ? 1 : 0));
  });
}
