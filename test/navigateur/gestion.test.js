// Projects, options with requests, and preferences: in the example tour and against the test site.
import { test, expect, sansPassesPourLeFichier, lignesFile } from './outils.js';
import { relier } from './relier.js';

test.slow();
sansPassesPourLeFichier();

const contenu = (page) => page.locator('[data-contenu]');
const feuille = (page) => page.locator('[data-feuille]');
const toast = (page) => page.locator('[data-toast]');
const ouvrir = (page, appli, site, ecran, p = {}) => relier(page, appli, site, {}, { ecran, p, n: 0 });

test.describe('dans l\'exemple', () => {
  test('les lignes du plan ouvrent les écrans de l\'app, pas l\'espace web', async ({ page, erreursPage }) => {
    for (const [cle, ligne, titre] of [
      ['projets', 'Projets et tâches', 'Projets'],
      ['reglages', 'Mes options', 'Mes options'],
      ['reglages', 'Mes préférences', 'Mes préférences'],
    ]) {
      await page.goto(`/?demo&espace=atelier&ecran=partie&p.cle=${cle}`);
      const rangee = contenu(page).getByRole('button', { name: ligne, exact: true });
      await expect(rangee.locator('.externe')).toHaveCount(0);
      await rangee.click();
      await expect(contenu(page).getByRole('heading', { level: 1, name: titre })).toBeVisible();
    }
    expect(erreursPage).toEqual([]);
  });

  test('les projets, un projet, une tâche cochée puis « Annuler »', async ({ page, erreursPage }) => {
    await page.goto('/?demo&espace=asso&ecran=projets');
    const lignes = contenu(page).locator('.groupe button.ligne');
    await expect(lignes).toHaveCount(2);
    await expect(lignes.nth(0).locator('.ligne-sous')).toHaveText('2 tâches faites sur 3');
    await expect(lignes.nth(1).locator('.ligne-sous')).toHaveText('2 tâches faites sur 3, 1 en retard');
    await expect(lignes.nth(1).getByRole('img', { name: '67 % fait' })).toBeVisible();
    await expect(contenu(page).getByRole('button', { name: 'Nouveau projet' })).toBeVisible();
    await lignes.nth(1).click();
    await expect(page).toHaveTitle(/ · TILVER$/);
    const boite = contenu(page).getByRole('checkbox').first();
    await expect(contenu(page).locator('.salut .date')).toHaveText('2 tâches faites sur 3');
    await expect(contenu(page).locator('.ligne-tache.en-retard .ligne-sous')).toContainText('En retard · Urgente · À faire');
    await boite.click();
    await expect(boite).toHaveAttribute('aria-checked', 'true');
    await expect(contenu(page).locator('.ligne-tache.tache-faite')).toHaveCount(1);
    await expect(toast(page)).toContainText('Exemple : Tâche faite.');
    await toast(page).getByRole('button', { name: 'Annuler' }).click();
    await expect(toast(page)).toContainText('Exemple : Tâche de nouveau à faire.');
    await expect(boite).toHaveAttribute('aria-checked', 'false');
    // the second project is one of the task form's choices
    await contenu(page).getByRole('button', { name: 'Ajouter une tâche' }).click();
    await expect(feuille(page).locator('form.formulaire-ajout')).toBeVisible();
    await expect(feuille(page).getByRole('combobox', { name: 'Projet' })).toHaveValue('2');
    expect(erreursPage).toEqual([]);
  });

  test('une option à confirmer, annulée puis allumée ; une demande transmise', async ({ page, erreursPage }) => {
    await page.goto('/?demo&espace=atelier&ecran=options');
    const gestion = contenu(page).locator('details.repli').filter({ hasText: 'Gestion' });
    await expect(gestion.locator('.compte')).toHaveText('2 allumées sur 3');
    await gestion.locator('summary').click();
    const votes = gestion.getByRole('switch', { name: 'Votes' });
    await votes.click();
    await expect(feuille(page).getByRole('heading', { name: 'Allumer « Votes » ?' })).toBeVisible();
    await expect(feuille(page)).toContainText("Allumer « Votes » allume aussi : Membres. Rien n'est supprimé.");
    await feuille(page).getByRole('button', { name: 'Annuler' }).click();
    await expect(votes).toHaveAttribute('aria-checked', 'false');
    await votes.click();
    await feuille(page).getByRole('button', { name: 'Allumer', exact: true }).click();
    await expect(toast(page)).toContainText('Exemple : rien ne change vraiment.');
    // read again: folded again, and the example changes nothing
    await expect(gestion).not.toHaveAttribute('open', '');
    await expect(gestion.locator('.compte')).toHaveText('2 allumées sur 3');

    await contenu(page).getByRole('button', { name: 'Faire une demande' }).click();
    await expect(feuille(page).getByRole('radio', { name: 'Sur mesure' })).toHaveAttribute('aria-checked', 'true');
    await expect(page.locator('#dem-titre')).toBeFocused();
    await feuille(page).getByRole('button', { name: 'Envoyer la demande' }).click();
    await expect(feuille(page).locator('.message-champ.erreur')).toHaveText('Donne un titre à ta demande.');
    await page.locator('#dem-titre').fill('Un agenda partagé');
    await feuille(page).getByRole('button', { name: 'Envoyer la demande' }).click();
    await expect(toast(page)).toContainText('Demande transmise.');
    await expect(feuille(page)).toBeHidden();
    expect(erreursPage).toEqual([]);
  });

  test('les préférences : le canal, les sujets et une routine', async ({ page, erreursPage }) => {
    await page.goto('/?demo&espace=boutique&ecran=preferences');
    await expect(contenu(page).getByRole('radio', { name: 'Telegram' })).toHaveAttribute('aria-checked', 'true');
    await expect(contenu(page).getByText('Relié', { exact: true })).toBeVisible();
    await expect(contenu(page).getByRole('combobox', { name: 'Le bilan du soir : heure' })).toHaveValue('');
    await contenu(page).getByRole('combobox', { name: 'Le point du matin : heure' }).selectOption('7');
    await expect(toast(page)).toContainText("Exemple : rien n'est enregistré.");
    // the example keeps its answer: the drawing follows the answer, not the choice
    await expect(contenu(page).getByRole('combobox', { name: 'Le point du matin : heure' })).toHaveValue('8');
    expect(erreursPage).toEqual([]);
  });
});

test.describe('contre le site', () => {
  test('la liste des projets : lignes, couleur, avancement borné', async ({ page, appli, site }) => {
    site.donnees.projets.push(
      { id: 3, nom: 'Trop', couleur: '#abc', nb: 2, faits: 1, avancement: 130 },
      { id: 4, nom: 'Moins', couleur: 'red', nb: 2, faits: 0, avancement: -5 },
    );
    site.donnees.peutCreerProjet = false;
    await ouvrir(page, appli, site, 'projets');
    const lignes = contenu(page).locator('.groupe button.ligne');
    await expect(lignes).toHaveCount(4);
    await expect(lignes.locator('.ligne-sous')).toHaveText(['3 tâches faites sur 6, 1 en retard', '1 tâche faite sur 4', '1 tâche faite sur 2', '0 tâche faite sur 2']);
    await expect(lignes.nth(0).locator('.rond-ic')).toHaveClass(/rond-projet/);
    await expect(lignes.nth(2).locator('.rond-ic')).not.toHaveClass(/rond-projet/);
    await expect(lignes.nth(3).locator('.rond-ic')).not.toHaveClass(/rond-projet/);
    await expect(lignes.nth(2).getByRole('img', { name: '130 % fait' })).toBeVisible();
    const largeurs = await lignes.locator('.avancement-barre i').evaluateAll((n) => n.map((x) => x.style.width));
    expect(largeurs).toEqual(['50%', '25%', '100%', '0%']);
    await expect(contenu(page).getByRole('button', { name: 'Nouveau projet' })).toHaveCount(0);
    await lignes.nth(1).click();
    await expect(contenu(page).getByRole('heading', { level: 1, name: 'Atelier' })).toBeVisible();
    await expect(contenu(page).locator('.salut .date')).toHaveText('1 tâche faite sur 4');
  });

  test('les refus de la liste des projets disent la phrase du site', async ({ page, appli, site }) => {
    const cas = [
      [{ statut: 403, corps: { ok: false, erreur: 'Réservé aux chefs de chantier.' } }, ['Pas de projets ici', 'Réservé aux chefs de chantier.', "Ouvrir dans l'espace web"]],
      [{ statut: 200, corps: { ok: false, message: 'Projets fermés ce mois-ci.' } }, ['Atelier Test ne répond pas pour l\'instant.', 'Projets fermés ce mois-ci.', 'Réessayer']],
      [{ statut: 404, corps: { ok: false, erreur: 'Action inconnue.' } }, ["Les projets arrivent dans l'app avec la prochaine mise à jour d'Atelier Test", "Ouvrir dans l'espace web"]],
    ];
    await ouvrir(page, appli, site, 'menu');
    for (const [reponse, textes] of cas) {
      site.regler('projets', reponse);
      await page.evaluate(() => window.__tilve.aller('projets'));
      for (const t of textes) await expect(contenu(page).getByText(t, { exact: true })).toBeVisible();
      await expect(contenu(page).getByText('Aucun projet pour l\'instant')).toHaveCount(0);
    }
  });

  test('un projet : refus, réponse sans projet, droits, coche puis « Annuler »', async ({ page, appli, site }) => {
    site.regler('projet', { statut: 200, corps: { ok: true, groupes: [] } });
    await ouvrir(page, appli, site, 'projet', { id: '1' });
    await expect(contenu(page).locator('.encadre')).toContainText("La réponse de l'espace est illisible.");
    site.regler('projet', { statut: 200, corps: { ok: false, erreur: 'Ce projet est archivé.' } });
    await contenu(page).getByRole('button', { name: 'Réessayer' }).click();
    await expect(contenu(page).locator('.encadre')).toContainText('Ce projet est archivé.');

    site.regler('projet', { statut: 200, corps: { ok: true, peut_modifier: false, projet: { id: 1, nom: 'Chantiers', nb: 2, faits: 1, taches: true, lien: '' }, groupes: [{ nom: 'À faire', taches: [{ id: 71, titre: 'Poser', lien: '' }] }] } });
    await contenu(page).getByRole('button', { name: 'Réessayer' }).click();
    await expect(contenu(page).getByRole('heading', { level: 1, name: 'Chantiers' })).toBeVisible();
    await expect(contenu(page).getByRole('checkbox')).toHaveCount(0);
    await expect(contenu(page).getByRole('button', { name: 'Ajouter une tâche' })).toHaveCount(0);
    await expect(contenu(page).getByRole('button', { name: "Kanban et frise dans l'espace web" })).toBeVisible();

    site.regler('projet', { statut: 200, corps: { ok: true, peut_modifier: true, projet: { id: 1, nom: 'Chantiers', nb: 2, faits: 1, taches: true }, groupes: [{ nom: 'À faire', taches: [{ id: 71, titre: 'Poser', fini: true, statut_nom: 'En cours', priorite_nom: 'Basse' }, { id: 72, titre: 'Peindre' }] }] } });
    await page.reload();
    const faite = contenu(page).getByRole('checkbox', { name: 'Rouvrir « Poser »' });
    await expect(faite).toHaveAttribute('aria-checked', 'true');
    await expect(contenu(page).locator('.ligne-tache.tache-faite .ligne-sous')).toHaveText('Basse');
    await faite.click();
    await expect(contenu(page).getByRole('checkbox', { name: 'Marquer « Poser » comme faite' })).toHaveAttribute('aria-checked', 'false');
    await expect(toast(page)).toContainText('Tâche de nouveau à faire.');
    await contenu(page).getByRole('checkbox', { name: 'Marquer « Peindre » comme faite' }).click();
    await toast(page).getByRole('button', { name: 'Annuler' }).click();
    await expect(toast(page)).toContainText('Tâche de nouveau à faire.');
    expect(site.appels('tache').map((x) => x.corps)).toEqual([{ id: 71, fait: false }, { id: 72, fait: true }, { id: 72, fait: false }]);
  });

  test('les lectures des options et des préférences : refus, réponse illisible, partie absente', async ({ page, appli, site }) => {
    const illisible = "La réponse de l'espace est illisible.";
    const cas = [
      ['options', { statut: 403, corps: { ok: false, erreur: 'Seule Claire peut les voir.' } }, ["Réservé à l'administrateur principal", 'Seule Claire peut les voir.']],
      ['options', { statut: 200, corps: { ok: false, message: 'Options en travaux.' } }, ['Options en travaux.', 'Réessayer']],
      ['options', { statut: 200, corps: { ok: true } }, [illisible]],
      ['options', { statut: 404, corps: { ok: false, erreur: 'Action inconnue.' } }, ["Mes options arrivent dans l'app avec la prochaine mise à jour d'Atelier Test", "Ouvrir dans l'espace web"]],
      ['preferences', { statut: 200, corps: { ok: false, erreur: 'Préférences fermées.' } }, ['Préférences fermées.', 'Réessayer']],
      // a page that is not JSON: the site's failure sentence, as for every read
      ['preferences', { statut: 200, brut: '<p>Bonjour</p>' }, ["Le site n'a pas pu répondre (200).", 'Réessayer']],
      ['preferences', { statut: 404, corps: { ok: false, erreur: 'Action inconnue.' } }, ["Mes préférences arrivent dans l'app avec la prochaine mise à jour d'Atelier Test", "Ouvrir dans l'espace web"]],
    ];
    await ouvrir(page, appli, site, 'menu');
    for (const [action, reponse, textes] of cas) {
      site.regler(action, reponse);
      await page.evaluate((ecran) => window.__tilve.aller(ecran), action);
      for (const t of textes) await expect(contenu(page).getByText(t, { exact: true })).toBeVisible();
      site.regler(action, null);
    }
  });

  test('une option allumée, refusée, en échec : l\'interrupteur revient et les menus restent', async ({ page, appli, site }) => {
    await ouvrir(page, appli, site, 'options');
    await page.evaluate(() => { window.__tilve.menus = { garde: [] }; });
    const gestion = contenu(page).locator('details.repli').filter({ hasText: 'Gestion' });
    await gestion.locator('summary').click();
    const projets = gestion.getByRole('switch', { name: 'Projets' });
    for (const [reponse, phrase] of [
      [{ statut: 200, corps: { ok: false, message: 'Pas ce mois-ci.' } }, 'Pas ce mois-ci.'],
      [{ statut: 500, corps: { ok: false, erreur: 'Panne du site.' } }, 'Panne du site.'],
    ]) {
      site.regler('option', reponse);
      await projets.click();
      await expect(toast(page)).toContainText(phrase);
      await expect(projets).toHaveAttribute('aria-checked', 'true');
      await expect(projets).toBeEnabled();
    }
    expect(await page.evaluate(() => window.__tilve.menus)).toHaveProperty('garde');
    site.regler('option', null);
    await projets.click();
    await expect(toast(page)).toContainText('Projets : éteint.');
    await expect(gestion.locator('.compte')).toHaveText('0 allumée sur 2');
    expect(await page.evaluate(() => window.__tilve.menus)).not.toHaveProperty('garde');
    expect(site.appels('option').map((x) => x.corps)).toEqual(Array(3).fill({ cle: 'gestion.projets', actif: false }));
  });

  test('un projet que les formulaires gardés ne connaissent pas : relus une fois, sinon aucun choix et rien ne part', async ({ page, appli, site }) => {
    await ouvrir(page, appli, site, 'projet', { id: '2' });
    // the forms kept from an earlier opening, from before the project existed
    await page.evaluate(() => window.__tilve.ouvrirAjout());
    await feuille(page).locator('button.ajout[data-ajout=tache]').waitFor();
    await feuille(page).getByRole('button', { name: 'Fermer' }).click();
    const lus = site.appels('ajouts').length;
    await contenu(page).getByRole('button', { name: 'Ajouter une tâche' }).click();
    const projet = feuille(page).getByRole('combobox', { name: 'Projet' });
    await expect(projet).toBeVisible();
    expect(site.appels('ajouts')).toHaveLength(lus + 1);
    expect(await projet.evaluate((s) => s.selectedIndex)).toBe(-1);
    await feuille(page).getByRole('textbox', { name: 'Titre' }).fill('Poser la faïence');
    await feuille(page).getByRole('button', { name: 'Ajouter la tâche' }).click();
    await expect(feuille(page).locator('.message-champ.erreur')).toHaveText('À choisir : projet.');
    await expect(projet).toBeFocused();
    expect(site.appels('creer')).toEqual([]);
    await feuille(page).getByRole('button', { name: 'Fermer' }).click();

    // the site offers it now: read again, it is chosen
    site.donnees.ajouts[0].champs[1].options.push({ v: '2', t: 'Atelier' });
    await contenu(page).getByRole('button', { name: 'Ajouter une tâche' }).click();
    await expect(projet).toHaveValue('2');
    await feuille(page).getByRole('textbox', { name: 'Titre' }).fill('Poser la faïence');
    await feuille(page).getByRole('button', { name: 'Ajouter la tâche' }).click();
    await expect.poll(() => site.appels('creer').map((a) => a.corps.valeurs.projet)).toEqual(['2']);
  });

  test('une demande coupée par un rechargement : l’écran le dit, la feuille rend son texte ; renvoyée, la file l’oublie', async ({ page, appli, site }) => {
    await ouvrir(page, appli, site, 'options');
    site.regler('demande', { sansFin: true });
    await contenu(page).getByRole('button', { name: 'Faire une demande' }).click();
    await page.locator('#dem-titre').fill('Un agenda partagé');
    await page.locator('#dem-desc').fill('Pour toute l’équipe');
    await feuille(page).getByRole('button', { name: 'Envoyer la demande' }).click();
    await expect.poll(() => site.appels('demande').length).toBe(1);
    await page.reload();
    await page.waitForFunction(() => window.__tilve?.etatCourant);
    await page.evaluate(() => window.__tilve.aller('options'));
    await expect(contenu(page).locator('.encadre[role="status"]')).toHaveText('Une demande est peut-être déjà partie : vérifie dans la liste ci-dessous avant de la renvoyer.« Un agenda partagé »');
    site.regler('demande', null);
    await contenu(page).getByRole('button', { name: 'Faire une demande' }).click();
    await expect(page.locator('#dem-titre')).toHaveValue('Un agenda partagé');
    await expect(page.locator('#dem-desc')).toHaveValue('Pour toute l’équipe');
    await feuille(page).getByRole('button', { name: 'Envoyer la demande' }).click();
    await expect(toast(page)).toContainText('Demande transmise.');
    await expect.poll(() => lignesFile(page)).toEqual([]);
    await expect(contenu(page).locator('.encadre[role="status"]')).toBeHidden();
  });

  test('une demande refusée ou sans réseau garde le texte, puis part', async ({ page, context, appli, site }) => {
    await ouvrir(page, appli, site, 'options');
    await contenu(page).getByRole('button', { name: 'Faire une demande' }).click();
    await feuille(page).getByRole('radio', { name: 'L’assistant' }).click();
    await expect(feuille(page)).toContainText('Une première réponse tout de suite.');
    await page.locator('#dem-titre').fill('  Un agenda partagé ');
    await page.locator('#dem-desc').fill('Pour toute l’équipe');
    site.regler('demande', { statut: 200, corps: { ok: false, erreur: 'Trop de demandes ce mois-ci.' } });
    await feuille(page).getByRole('button', { name: 'Envoyer la demande' }).click();
    await expect(feuille(page).locator('.message-champ.erreur')).toHaveText('Trop de demandes ce mois-ci.');
    await expect(page.locator('#dem-titre')).toHaveValue('  Un agenda partagé ');
    await expect(page.locator('#dem-desc')).toHaveValue('Pour toute l’équipe');
    await expect(feuille(page).getByRole('radio', { name: 'L’assistant' })).toHaveAttribute('aria-checked', 'true');
    await expect(feuille(page).getByRole('button', { name: 'Envoyer la demande' })).toBeEnabled();

    site.regler('demande', null);
    await context.setOffline(true);
    await feuille(page).getByRole('button', { name: 'Envoyer la demande' }).click();
    // Sent at once, never queued: the sheet keeps what was typed.
    await expect(feuille(page).locator('.message-champ.erreur')).toHaveText('Pas de connexion pour l\'instant.');
    await expect(page.locator('#dem-titre')).toHaveValue('  Un agenda partagé ');
    await expect(feuille(page).getByRole('button', { name: 'Envoyer la demande' })).toBeEnabled();
    expect(await page.evaluate(async () => (await import('./js/file.js')).lireFile())).toEqual([]);
    await context.setOffline(false);
    await feuille(page).getByRole('button', { name: 'Envoyer la demande' }).click();
    await expect(toast(page)).toContainText('Demande transmise.');
    await expect(feuille(page)).toBeHidden();
    expect(site.appels('demande').map((x) => x.corps)).toEqual(Array(2).fill({ titre: 'Un agenda partagé', description: 'Pour toute l’équipe', demarche: 'claude' }));
    expect(site.donnees.demandes.map((x) => x.titre)).toEqual(['Un agenda partagé']);
  });

  test('le texte pour Claude, puis « Terminé » montre la demande', async ({ page, appli, site }) => {
    site.regler('demande', { statut: 200, corps: (appel) => {
      site.donnees.demandes.push({ titre: appel.corps.titre, statut_nom: 'Reçue', reponse: 'On regarde', le: '2026-01-05 08:00:00' });
      return { ok: true, texte_claude: 'Bonjour Claude, voici le besoin.' };
    } });
    await ouvrir(page, appli, site, 'options');
    await contenu(page).getByRole('button', { name: 'Faire une demande' }).click();
    await page.locator('#dem-titre').fill('Des relances');
    await feuille(page).getByRole('button', { name: 'Envoyer la demande' }).click();
    await expect(feuille(page).getByRole('textbox', { name: 'Texte pour Claude' })).toHaveValue('Bonjour Claude, voici le besoin.');
    await feuille(page).getByRole('button', { name: 'Terminé' }).click();
    await expect(contenu(page).locator('button.ligne, div.ligne').filter({ hasText: 'Des relances' })).toContainText('Reçue : On regarde');
  });

  test('les préférences : un changement, un refus, deux réponses à rebours', async ({ page, appli, site }) => {
    site.donnees.preferences.telegram = { relie: false, lien: '' };
    site.donnees.preferences.lien = '';
    site.donnees.preferences.sujets.push({ cle: 'vide', nom: 'Vide', canaux: [] }, { cle: 'autre', nom: 'Autre', canaux: ['sms'] });
    await ouvrir(page, appli, site, 'preferences');
    const matin = contenu(page).getByRole('combobox', { name: 'Le point du matin : heure' });
    await expect(matin).toHaveValue('8');
    await expect(contenu(page).getByText('Pas encore relié', { exact: true })).toBeVisible();
    const sujets = contenu(page).locator('details.repli');
    await sujets.locator('summary').click();
    await expect(sujets.locator('.reglage-desc')).toHaveText(['Espace, Telegram', 'Espace', 'Nulle part', 'sms']);

    // a subject: one channel off, one on, then saved
    await sujets.getByRole('button', { name: /^Tâches/ }).click();
    await feuille(page).getByRole('switch', { name: 'Espace' }).click();
    await feuille(page).getByRole('switch', { name: 'Mail' }).click();
    await feuille(page).getByRole('button', { name: 'Enregistrer' }).click();
    await expect(toast(page)).toContainText('C’est enregistré.');
    await expect(sujets.locator('.reglage-desc').first()).toHaveText('Telegram, Mail');
    await expect(sujets).toHaveAttribute('open', '');

    // Telegram without its page, and an empty page for the rest, open the space's default web page
    await contenu(page).getByRole('button', { name: 'Relier' }).click();
    await expect.poll(() => site.appels('ouvrir').map((x) => x.corps)).toEqual([{ chemin: '/aujourdhui' }]);
    await contenu(page).getByRole('button', { name: "Le reste dans l'espace web" }).click();
    await expect.poll(() => site.appels('ouvrir').map((x) => x.corps)).toEqual([{ chemin: '/aujourdhui' }, { chemin: '/aujourdhui' }]);

    site.regler('preferences', { statut: 200, corps: { ok: false, message: 'Réglage verrouillé.' } });
    await matin.selectOption('');
    await expect(toast(page)).toContainText('Réglage verrouillé.');
    await expect(matin).toHaveValue('8');
    site.regler('preferences', null);

    // the first answer is held back until the second is drawn
    site.regler('preferences', { statut: 200, corps: ({ corps }) => {
      const r = site.donnees.preferences.routines.find((x) => x.cle === corps.routine);
      r.heure = corps.heure;
      return { ok: true, ...site.donnees.preferences, message: `${r.nom} : ${corps.heure} h.` };
    } });
    let retenue = null;
    await page.route('**/api/app/v1/preferences', async (route) => {
      if (route.request().method() !== 'POST') return route.continue();
      const reponse = await route.fetch();
      if (retenue) return route.fulfill({ response: reponse });
      retenue = () => route.fulfill({ response: reponse });
      return undefined;
    });
    const soir = contenu(page).getByRole('combobox', { name: 'Le bilan du soir : heure' });
    await matin.selectOption('7');
    await expect.poll(() => retenue !== null).toBe(true);
    await soir.selectOption('19');
    await expect(toast(page)).toContainText('Le bilan du soir : 19 h.');
    // the older change's late answer no longer speaks: the screen shows the latest
    // The page has read the late answer's body: all that follows it in the app is synchronous.
    await page.evaluate(() => {
      const lire = Response.prototype.text;
      window.corpsLus = 0;
      Response.prototype.text = function text() {
        const vu = this.url.endsWith('/preferences');
        return lire.call(this).finally(() => { if (vu) window.corpsLus += 1; });
      };
    });
    await retenue();
    await expect.poll(() => page.evaluate(() => window.corpsLus), { message: 'la page a lu la réponse en retard' }).toBe(1);
    await expect(toast(page)).toContainText('Le bilan du soir : 19 h.');
    await expect(soir).toHaveValue('19');
    await expect(matin).toHaveValue('7');
    expect(site.appels('preferences').filter((x) => x.methode === 'POST').map((x) => x.corps)).toEqual([
      { sujet: 'taches', canaux: ['telegram', 'email'] },
      { routine: 'matin', heure: null },
      { routine: 'matin', heure: 7 },
      { routine: 'soir', heure: 19 },
    ]);
  });
});
