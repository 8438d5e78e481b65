// The queue in the person's hands: the task checkbox, the home's banner and the queue sheet.
import { test, expect, sansPasses } from './outils.js';
import { relier } from './relier.js';

// The worker would serve the real passes' module past the route that holds them back.
test.use({ serviceWorkers: 'block' });

const contenu = (page) => page.locator('[data-contenu]');
const toast = (page) => page.locator('[data-toast]');

test.describe('case de tâche', () => {
  test.slow();
  test.beforeEach(async ({ page }) => {
    await sansPasses(page);
  });
  test('cocher puis « Annuler » envoie fait vrai puis faux ; le clic n\'ouvre pas la ligne', async ({ page, appli, site, erreursPage }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    const boite = contenu(page).getByRole('checkbox', { name: 'Marquer « Commander le carrelage » comme faite' });
    await boite.click();
    await expect(contenu(page).getByRole('checkbox', { name: 'Rouvrir « Commander le carrelage »' })).toHaveAttribute('aria-checked', 'true');
    await expect(toast(page)).toContainText('Tâche faite.');
    await toast(page).getByRole('button', { name: 'Annuler' }).click();
    await expect(toast(page)).toContainText('Tâche de nouveau à faire.');
    await expect(toast(page).getByRole('button')).toHaveCount(0);
    expect(site.appels('tache').map((x) => x.corps)).toEqual([{ id: 71, fait: true }, { id: 71, fait: false }]);
    // the row behind the box opens the web space only through its own target, never on a tick
    expect(site.appels('ouvrir')).toEqual([]);
    expect(erreursPage).toEqual([]);
  });

  test('un refus remet la case et montre la phrase du site', async ({ page, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    site.regler('tache', { statut: 200, corps: { ok: false, erreur: 'Tâche verrouillée.' } });
    const boite = contenu(page).getByRole('checkbox', { name: 'Marquer « Commander le carrelage » comme faite' });
    await boite.click();
    await expect(toast(page)).toContainText('Tâche verrouillée.');
    await expect(boite).toHaveAttribute('aria-checked', 'false');
  });

  test('sans réseau la coche attend dans la file, le bandeau et la feuille la montrent', async ({ page, context, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    const boite = contenu(page).getByRole('checkbox', { name: 'Marquer « Commander le carrelage » comme faite' });
    // the fresh answers are drawn (and kept) before the network goes
    await expect(boite).toBeVisible();
    await expect(contenu(page).locator('[data-file]')).toHaveCount(0);
    await context.setOffline(true);
    await boite.click();
    await expect(toast(page)).toContainText('Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.');
    await expect(toast(page).getByRole('button')).toHaveCount(0);
    const bandeau = contenu(page).locator('[data-file]');
    // the home is redrawn once the write is queued: its banner says what waits, and the box stays ticked
    await expect(bandeau).toHaveText('1 tâche cochée attend le réseau');
    const cochee = contenu(page).getByRole('checkbox', { name: 'Rouvrir « Commander le carrelage »' });
    await expect(cochee).toHaveAttribute('aria-checked', 'true');
    await expect(contenu(page).locator('.ligne-tache.tache-faite')).toHaveCount(1);

    await bandeau.click();
    const feuille = page.locator('[data-feuille]');
    await expect(feuille.getByRole('heading', { name: "En attente d'envoi" })).toBeVisible();
    await expect(feuille).toContainText('Cocher : Commander le carrelage');
    await expect(feuille).toContainText('Atelier Test · en attente depuis');
    // offline the send says it waits for the network, and offers nothing that would fail
    await expect(feuille.getByRole('button', { name: 'Envoi au retour du réseau' })).toBeDisabled();
    await expect(feuille.getByRole('button', { name: 'Envoyer maintenant' })).toHaveCount(0);

    // the network is back, the site does not answer: the tick waits for the site now
    site.sansCors = true;
    await context.setOffline(false);
    await expect(feuille.getByRole('button', { name: 'Envoi au retour du réseau' })).toHaveCount(0);
    await feuille.getByRole('button', { name: 'Envoyer maintenant' }).click();
    await expect(toast(page)).toContainText("Rien n'est parti : le site ne répond pas.");
    await expect(feuille).toContainText("Atelier Test · en attente depuis");
    await expect(feuille).toContainText("le site n'a pas répondu");

    site.sansCors = false;
    site.regler('tache', { statut: 200, corps: { ok: false, message: 'Tâche supprimée sur le site.' } });
    await feuille.getByRole('button', { name: 'Envoyer maintenant' }).click();
    await expect(toast(page)).toContainText('Le site a refusé : la raison est indiquée.');
    await expect(feuille).toContainText('Refusé : Tâche supprimée sur le site.');

    site.regler('tache', null);
    await feuille.getByRole('button', { name: 'Renvoyer' }).click();
    await expect(toast(page)).toContainText('1 envoi fait.');
    await expect(feuille).toContainText("Plus rien n'attend : tout est parti.");
    await feuille.getByRole('button', { name: 'Fermer' }).click();
    await expect(contenu(page).locator('[data-file]')).toHaveCount(0);
  });

  test('le bandeau dit les refus en premier', async ({ page, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    await page.evaluate(async () => {
      const F = await import('./js/file.js');
      const e = window.__tilve.espaces[0];
      for (const id of [1, 2, 3]) await F.mettreEnFile(e, 'tache', { id, fait: true }, `Cocher : ${id}`);
      const [premiere] = await F.lireFile();
      // a refused line, as a send leaves it
      const S = window.__tilve.S;
      const lignes = (await F.lireFile()).map((l) => (l.id === premiere.id ? { ...l, etat: 'refus', raison: 'Non.' } : l));
      await S.ecrire('kv', await S.chiffrer(JSON.stringify(lignes)), 'file:attente');
    });
    await page.evaluate(() => window.__tilve.redessiner());
    await expect(contenu(page).locator('[data-file]')).toHaveText('1 envoi refusé : à regarder');
    await expect(contenu(page).locator('[data-file]')).toHaveClass(/refus/);
  });
});

test.describe('écritures sans réponse, appareil plein, exemple', () => {
  test.slow();
  test.beforeEach(async ({ page }) => {
    await sansPasses(page);
  });

  test('un site muet : la coche occupée ne part qu\'une fois et attend ; un ajout sans réponse attend la personne, jamais renvoyé seul', async ({ page, appli, site }) => {
    await page.clock.install();
    await relier(page, appli, site, { disposition: 'blocs' });
    const limite = await page.evaluate(async () => (await import('./js/api.js')).DELAI_ECRITURE);
    const boite = contenu(page).getByRole('checkbox', { name: 'Marquer « Commander le carrelage » comme faite' });
    await expect(boite).toBeVisible();
    site.regler('tache', { sansFin: true });
    await boite.click();
    const cochee = contenu(page).getByRole('checkbox', { name: 'Rouvrir « Commander le carrelage »' });
    await expect(cochee).toHaveAttribute('aria-busy', 'true');
    await cochee.click();
    await expect.poll(() => site.appels('tache').length).toBe(1);
    await page.clock.runFor(limite);
    // a silent site is no missing network; a tick may go again
    await expect(toast(page)).toContainText("Le site est resté sans réponse : vérifiez dans l'espace. Gardé sur cet appareil, envoyé de nouveau plus tard.");
    await expect(toast(page)).not.toContainText('Pas de réseau');
    expect(site.appels('tache')).toHaveLength(1);

    // a quick addition to the same silent site
    site.regler('ajouts', { statut: 404, corps: { ok: false, erreur: 'Action inconnue.' } });
    site.regler('rapide', { sansFin: true });
    await page.evaluate(() => {
      window.__tilve.espaces[0].rapides = [{ cle: 'note', nom: 'Note', exemple: 'Une idée' }];
      window.__tilve.ouvrirAjout();
    });
    await page.locator('[data-feuille] button.ajout[data-ajout=note]').click();
    await page.locator('[data-feuille] textarea').fill('Rappeler Mme Roux');
    await page.locator('[data-feuille]').getByRole('button', { name: 'Noter' }).click();
    await expect.poll(() => site.appels('rapide').length).toBe(1);
    await page.clock.runFor(limite);
    await expect(toast(page)).toContainText("Le site est resté sans réponse : vérifiez dans l'espace. Gardé dans « En attente d'envoi » : renvoyez-le ou retirez-le.");
    const file = () => page.evaluate(async () => (await (await import('./js/file.js')).lireFile()).map((l) => [l.libelle, l.etat]));
    await expect.poll(file).toEqual([['Cocher : Commander le carrelage', 'attente'], ['Note : Rappeler Mme Roux', 'sans-reponse']]);

    // the page opened anew, its held calls to the silent site dropped with it; the site answers again
    site.regler('tache', null);
    site.regler('rapide', null);
    await page.goto(appli);
    const bandeau = contenu(page).locator('[data-file]');
    await expect(bandeau).toHaveText('1 envoi sans réponse : à vérifier');
    await bandeau.click();
    const feuille = page.locator('[data-feuille]');
    const note = feuille.locator('.ligne-file[data-etat="sans-reponse"]');
    await expect(note).toContainText("Atelier Test · Sans réponse : vérifiez dans l'espace avant de renvoyer");
    await feuille.getByRole('button', { name: 'Envoyer maintenant' }).click();
    await expect(toast(page)).toContainText('1 envoi fait.');
    // the tick went again; the addition the site may hold already did not
    expect(site.appels('tache')).toHaveLength(2);
    expect(site.appels('rapide')).toHaveLength(1);
    // the banner under the open sheet follows each send, not only once the sheet closes
    await expect(bandeau).toHaveText('1 envoi sans réponse : à vérifier');
    await note.getByRole('button', { name: 'Renvoyer' }).click();
    await expect(feuille).toContainText("Plus rien n'attend : tout est parti.");
    await expect(feuille).toBeVisible();
    await expect(bandeau).toHaveCount(0);
    expect(site.appels('rapide')).toHaveLength(2);
  });

  test('appareil plein : la coche revient et le dit en français ; un choix non gardé n\'est pas annoncé', async ({ page, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    const boite = contenu(page).getByRole('checkbox', { name: 'Marquer « Commander le carrelage » comme faite' });
    await expect(boite).toBeVisible();
    site.sansCors = true;
    await page.evaluate(() => {
      IDBObjectStore.prototype.put = function () { throw new DOMException('Quota exceeded.', 'QuotaExceededError'); };
    });
    await boite.click();
    await expect(toast(page)).toContainText('Plus de place sur cet appareil');
    await expect(boite).toHaveAttribute('aria-checked', 'false');

    await page.evaluate(() => window.__tilve.aller('disposition'));
    await page.getByRole('radio').last().click();
    await page.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(toast(page)).toContainText('Plus de place sur cet appareil');
    await expect(toast(page)).not.toContainText('Accueil : ');
  });

  test('la visite d\'exemple ne montre, ne compte ni n\'envoie la vraie file ; la feuille dit ce qui s\'est passé', async ({ page, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    await page.evaluate(async () => {
      const F = await import('./js/file.js');
      await F.mettreEnFile(window.__tilve.espaces[0], 'tache', { id: 71, fait: true }, 'Cocher : Commander le carrelage');
      await window.__tilve.redessiner();
    });
    const bandeau = contenu(page).locator('[data-file]');
    await expect(bandeau).toHaveText('1 tâche cochée attend le réseau');

    // sent meanwhile by another road: the open sheet follows, and says that nothing is left
    await bandeau.click();
    const feuille = page.locator('[data-feuille]');
    await expect(feuille).toContainText('Cocher : Commander le carrelage');
    await page.evaluate(async () => {
      const F = await import('./js/file.js');
      await F.envoyerFile(window.__tilve);
    });
    await expect(feuille).toContainText("Plus rien n'attend : tout est parti.");
    await expect(feuille.getByRole('button', { name: 'Envoyer maintenant' })).toHaveCount(0);
    await feuille.getByRole('button', { name: 'Fermer' }).click();

    await page.evaluate(async () => {
      const F = await import('./js/file.js');
      await F.mettreEnFile(window.__tilve.espaces[0], 'tache', { id: 72, fait: true }, 'Cocher : Poser');
    });
    await page.goto(`${appli}?demo&espace=atelier`);
    await page.waitForFunction(() => window.__tilve?.demo && window.__tilve.etatCourant?.ecran === 'accueil');
    await expect(contenu(page).locator('.ligne').first()).toBeVisible();
    await expect(contenu(page).locator('[data-file]')).toHaveCount(0);
    const envoi = await page.evaluate(async () => (await import('./js/file.js')).envoyerFile(window.__tilve));
    expect(envoi).toEqual({ envoyes: 0, refus: 0, sansReponse: 0, reste: 0 });
    expect(site.appels('tache')).toHaveLength(1);
  });
});

test.describe('une création coupée par un rechargement, une file illisible', () => {
  test.slow();
  test.beforeEach(async ({ page }) => {
    await sansPasses(page);
  });

  const feuille = (page) => page.locator('[data-feuille]');
  const lignes = (p) => p.evaluate(async () => (await (await import('./js/file.js')).lireFile()).map((l) => [l.libelle, l.etat]));
  const ajouter = async (page, titre) => {
    await page.evaluate(() => window.__tilve.ouvrirAjout('tache'));
    await feuille(page).getByRole('textbox', { name: 'Titre' }).fill(titre);
    await feuille(page).getByRole('button', { name: 'Ajouter la tâche' }).click();
  };

  test('rechargée pendant un ajout lent : l’ajout est « sans réponse », jamais renvoyé seul', async ({ page, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    site.regler('creer', { delai: 1500 });
    await ajouter(page, 'Rappeler Mme Roux');
    await expect.poll(() => site.appels('creer').length).toBe(1);
    // written down before it left
    expect(await lignes(page)).toEqual([['Tâche : Rappeler Mme Roux', 'envoi']]);
    await page.reload();
    await expect.poll(() => site.donnees.crees.length).toBe(1);
    const bandeau = contenu(page).locator('[data-file]');
    await expect(bandeau).toHaveText('1 envoi sans réponse : à vérifier');
    site.regler('creer', null);
    await page.evaluate(async () => (await import('./js/file.js')).envoyerFile(window.__tilve));
    expect(site.appels('creer')).toHaveLength(1);
    await bandeau.click();
    const ligne = feuille(page).locator('.ligne-file[data-etat="sans-reponse"]');
    await expect(ligne).toContainText('Tâche : Rappeler Mme Roux');
    await expect(ligne).toContainText("Atelier Test · Sans réponse : vérifiez dans l'espace avant de renvoyer");
    await expect(ligne.getByRole('button', { name: 'Renvoyer' })).toBeVisible();
    await ligne.getByRole('button', { name: 'Retirer' }).click();
    await expect(feuille(page)).toContainText("Plus rien n'attend : tout est parti.");
    expect(site.appels('creer')).toHaveLength(1);
  });

  test('un double appui sur « Renvoyer », « Envoyer maintenant » ou « Retirer » n’agit qu’une fois', async ({ page, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    await page.evaluate(() => {
      const A = window.__tilve;
      const montrer = A.toast;
      A.toast = (texte, action) => {
        window.toasts.push(texte);
        return montrer(texte, action);
      };
    });
    // the site takes its time: the second press comes while the first one's call is out
    site.regler('tache', { delai: 300 });
    const CAS = [
      ['Renvoyer', { etat: 'refus', raison: 'Non.' }, 1, '1 envoi fait.'],
      ['Envoyer maintenant', {}, 1, '1 envoi fait.'],
      ['Retirer', {}, 0, 'Retiré de la file.'],
    ];
    for (const [bouton, champs, appels, dit] of CAS) {
      await page.evaluate(async (champs) => {
        const F = await import('./js/file.js');
        await F.mettreEnFile(window.__tilve.espaces[0], 'tache', { id: 7, fait: true }, 'Cocher : Poser la faïence', champs);
        window.toasts = [];
        await window.__tilve.redessiner();
      }, champs);
      const avant = site.appels('tache').length;
      await contenu(page).locator('[data-file]').click();
      await feuille(page).getByRole('button', { name: bouton }).dblclick();
      await expect(feuille(page), bouton).toContainText("Plus rien n'attend : tout est parti.");
      expect(site.appels('tache').length - avant, bouton).toBe(appels);
      expect(await page.evaluate(() => window.toasts), bouton).toEqual([dit]);
      await feuille(page).getByRole('button', { name: 'Fermer' }).click();
    }
  });

  test('pendant « Renvoyer », la ligne dessinée de nouveau n’offre rien à presser à sa place', async ({ page, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    await page.evaluate(async () => {
      const A = window.__tilve;
      const montrer = A.toast;
      window.toasts = [];
      A.toast = (texte, action) => {
        window.toasts.push(texte);
        return montrer(texte, action);
      };
      const F = await import('./js/file.js');
      await F.mettreEnFile(A.espaces[0], 'tache', { id: 7, fait: true }, 'Cocher : Poser la faïence', { etat: 'refus', raison: 'Non.' });
      await A.redessiner();
      // another tab's send runs: this one's waits for it, the line put back meanwhile
      navigator.locks.request('tilver-envoi', () => new Promise((lacher) => { window.lacherEnvoi = lacher; }));
    });
    await contenu(page).locator('[data-file]').click();
    await feuille(page).getByRole('button', { name: 'Renvoyer' }).click();
    const ligne = feuille(page).locator('.ligne-file');
    await expect(ligne).toHaveAttribute('data-etat', 'attente');
    const retirer = ligne.getByRole('button', { name: 'Retirer' });
    await expect(retirer).toHaveAttribute('aria-busy', 'true');
    await retirer.click();
    await page.evaluate(() => window.lacherEnvoi());
    await expect(feuille(page)).toContainText("Plus rien n'attend : tout est parti.");
    expect(await page.evaluate(() => window.toasts)).toEqual(['1 envoi fait.']);
    expect(site.appels('tache')).toHaveLength(1);
  });

  test('« Renvoyer » pressé deux fois puis la page rechargée : la ligne est sans réponse, jamais renvoyée seule', async ({ page, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    await page.evaluate(async () => {
      const F = await import('./js/file.js');
      await F.mettreEnFile(window.__tilve.espaces[0], 'creer', { type: 'tache', valeurs: { titre: 'Rappeler Mme Roux' } }, 'Tâche : Rappeler Mme Roux', { etat: 'sans-reponse' });
      await window.__tilve.redessiner();
    });
    await contenu(page).locator('[data-file]').click();
    site.regler('creer', { sansFin: true });
    const renvoyer = feuille(page).getByRole('button', { name: 'Renvoyer' });
    await renvoyer.click();
    await expect.poll(() => site.appels('creer').length).toBe(1);
    // on its way while its call is out: no second press to make, and a second put-back is refused
    await expect(feuille(page).locator('.ligne-file')).toHaveAttribute('data-etat', 'envoi');
    await expect(renvoyer).toHaveCount(0);
    const deuxieme = await page.evaluate(async () => {
      const F = await import('./js/file.js');
      return F.relancer((await F.lireFile())[0].id).then(() => 'remise', (err) => err.message);
    });
    expect(deuxieme).toBe("Déjà en cours d'envoi : rien n'est renvoyé.");
    expect(await lignes(page)).toEqual([['Tâche : Rappeler Mme Roux', 'envoi']]);
    await page.reload();
    await expect(contenu(page).locator('[data-file]')).toHaveText('1 envoi sans réponse : à vérifier');
    site.regler('creer', null);
    await page.evaluate(async () => (await import('./js/file.js')).envoyerFile(window.__tilve));
    expect(await lignes(page)).toEqual([['Tâche : Rappeler Mme Roux', 'sans-reponse']]);
    expect(site.appels('creer')).toHaveLength(1);
  });

  test('renvoyée, la ligne est dite en cours d’envoi, jamais partie : la feuille dessinée de nouveau et le bandeau de l’accueil', async ({ page, appli, site }) => {
    await page.clock.install();
    await relier(page, appli, site, { disposition: 'blocs' });
    const limite = await page.evaluate(async () => (await import('./js/api.js')).DELAI_FOND);
    await page.evaluate(async () => {
      const F = await import('./js/file.js');
      await F.mettreEnFile(window.__tilve.espaces[0], 'creer', { type: 'tache', valeurs: { titre: 'Rappeler Mme Roux' } }, 'Tâche : Rappeler Mme Roux', { etat: 'sans-reponse' });
      await window.__tilve.redessiner();
    });
    const bandeau = contenu(page).locator('[data-file]');
    await bandeau.click();
    site.regler('creer', { sansFin: true });
    await feuille(page).getByRole('button', { name: 'Renvoyer' }).click();
    await expect.poll(() => site.appels('creer').length).toBe(1);
    // closed and opened again while its call is out
    await feuille(page).getByRole('button', { name: 'Fermer' }).click();
    await expect(bandeau).toHaveText('1 envoi en cours…');
    await bandeau.click();
    const ligne = feuille(page).locator('.ligne-file');
    await expect(ligne).toHaveText("Tâche : Rappeler Mme RouxAtelier Test · En cours d'envoi…");
    await expect(feuille(page).getByRole('button', { name: /Renvoyer|Retirer|Envoyer maintenant/ })).toHaveCount(0);
    // the call runs out: unanswered again, in the sheet and in the banner beneath it
    await page.clock.runFor(limite);
    await expect(ligne).toContainText("Atelier Test · Sans réponse : vérifiez dans l'espace avant de renvoyer");
    await expect(bandeau).toHaveText('1 envoi sans réponse : à vérifier');
    expect(site.appels('creer')).toHaveLength(1);
  });

  test('deux onglets : l’ajout en cours d’un onglet vivant n’est jamais pris pour sans réponse ; fermé, il l’est', async ({ page, context, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    const autre = await context.newPage();
    await autre.goto(appli);
    await autre.waitForFunction(() => window.__tilve?.espaces?.length === 1 && window.__tilve.etatCourant);
    const vue = (p) => p.evaluate(async () => (await (await import('./js/file.js')).etatFile()).lignes.map((l) => [l.libelle, l.etat]));

    site.regler('creer', { delai: 1500 });
    await ajouter(page, 'Rappeler Mme Roux');
    await expect.poll(() => site.appels('creer').length).toBe(1);
    // on its way or already done, never unanswered
    expect((await vue(autre)).filter(([, etat]) => etat !== 'envoi')).toEqual([]);
    await autre.evaluate(() => window.__tilve.redessiner());
    await expect(autre.locator('[data-contenu] .salut')).toBeVisible();
    await expect(autre.locator('[data-contenu] [data-file]', { hasText: 'sans réponse' })).toHaveCount(0);
    await expect(toast(page)).not.toBeEmpty();
    await expect.poll(() => lignes(autre)).toEqual([]);

    // the same, cut by closing its tab
    site.regler('creer', { sansFin: true });
    await ajouter(page, 'Poser la faïence');
    await expect.poll(() => site.appels('creer').length).toBe(2);
    // on its way, never gone
    expect(await vue(autre)).toEqual([['Tâche : Poser la faïence', 'envoi']]);
    await autre.evaluate(() => window.__tilve.redessiner());
    await expect(autre.locator('[data-contenu] [data-file]')).toHaveText('1 envoi en cours…');
    await page.close();
    await expect.poll(() => vue(autre)).toEqual([['Tâche : Poser la faïence', 'sans-reponse']]);
    await autre.evaluate(() => window.__tilve.redessiner());
    await expect(autre.locator('[data-contenu] [data-file]')).toHaveText('1 envoi sans réponse : à vérifier');
  });

  test('une file abîmée est dite, jamais effacée seule ; « Retirer » l’ôte', async ({ page, context, appli, site }) => {
    await relier(page, appli, site, { disposition: 'blocs' });
    await page.evaluate(async () => {
      const F = await import('./js/file.js');
      const A = window.__tilve;
      await F.mettreEnFile(A.espaces[0], 'tache', { id: 71, fait: true }, 'Cocher : Commander le carrelage');
      // one byte of the stored envelope changed
      const stocke = await A.S.lire('kv', 'file:attente');
      const c = stocke.data[5] === 'A' ? 'B' : 'A';
      await A.S.ecrire('kv', { ...stocke, data: stocke.data.slice(0, 5) + c + stocke.data.slice(6) }, 'file:attente');
    });
    await page.reload();
    const bandeau = contenu(page).locator('[data-file]');
    const ILLISIBLE = 'Des envois gardés sur cet appareil ne peuvent plus être lus.';
    await expect(bandeau).toHaveText(ILLISIBLE);
    await expect(bandeau).toHaveClass(/refus/);
    // neither a send nor a new line drops it
    await page.evaluate(async () => (await import('./js/file.js')).envoyerFile(window.__tilve));
    await context.setOffline(true);
    await contenu(page).getByRole('checkbox', { name: 'Marquer « Commander le carrelage » comme faite' }).click();
    await expect(toast(page)).toContainText('Pas de réseau : gardé sur cet appareil');
    await expect(bandeau).toHaveText(ILLISIBLE);
    await bandeau.click();
    const illisible = feuille(page).locator('.ligne-file[data-etat="illisible"]');
    await expect(illisible).toContainText(ILLISIBLE);
    await expect(feuille(page).locator('.ligne-file[data-etat="attente"]')).toContainText('Cocher : Commander le carrelage');
    await illisible.getByRole('button', { name: 'Retirer' }).click();
    await expect(toast(page)).toHaveText('Retiré de la file.');
    await expect(illisible).toHaveCount(0);
    await expect(feuille(page).locator('.ligne-file')).toHaveCount(1);
    expect(await page.evaluate(async () => (await window.__tilve.S.cles('kv')).filter((k) => String(k).startsWith('file:')))).toEqual(['file:attente']);
    await feuille(page).getByRole('button', { name: 'Fermer' }).click();
    await expect(bandeau).toHaveText('1 tâche cochée attend le réseau');
    await context.setOffline(false);
  });
});
