// The assistant and the search: one sheet, the site's `chercher`, in a space and from the overview.
import { test, expect } from './outils.js';
import { relier } from './relier.js';
import { demarrerSite } from '../site/site.js';

const feuille = (page) => page.locator('[data-feuille]');
const resultats = (page) => feuille(page).locator('.resultats');
const champ = (page) => feuille(page).getByRole('searchbox');
const etat = (page) => page.evaluate(() => ({ ecran: window.__tilve.etatCourant?.ecran, courant: window.__tilve.prefs.courant }));

async function chercher(page, texte) {
  await champ(page).fill(texte);
  await champ(page).press('Enter');
}

// Every text the results zone shows, from now on, so that a drawing overwritten at once is still seen.
async function noterResultats(page) {
  await resultats(page).evaluate((zone) => {
    window.__vus = [];
    new MutationObserver(() => window.__vus.push(zone.textContent)).observe(zone, { childList: true, subtree: true });
  });
}

// A second test site linked after the first, then the overview current.
async function deuxEspaces(page, appli, site, autre) {
  await relier(page, appli, site, { courant: 'ensemble' });
  await page.evaluate(async ({ origine, gestion, jeton }) => {
    const A = window.__tilve;
    await A.S.ecrire('espaces', {
      id: origine, site: origine, admin: gestion, nom: 'Jardin Test', couleur: '#4A7A2C', ajoute: Date.now() + 1, jeton: await A.S.chiffrer(jeton),
    });
  }, { origine: autre.origine, gestion: autre.gestion, jeton: autre.jeton });
  await page.reload();
  await page.waitForFunction(() => window.__tilve?.espaces?.length === 2 && window.__tilve.etatCourant?.ecran === 'ensemble');
}

test('les textes de chaque mode, depuis les boutons de l\'en-tête', async ({ page, erreursPage }) => {
  await page.goto('/?demo&espace=atelier');
  const entete = page.locator('[data-entete]');
  for (const m of [
    {
      bouton: 'Assistant : poser une question', titre: 'Assistant', label: 'Votre question', placeholder: 'Votre question…', envoi: 'Demander',
      sous: 'Posez une question sur Morel Plomberie Chauffage, ou cherchez un nom, un mot.',
      indice: 'Exemples : « comment j\'envoie une facture ? », « facture Martin ».Les réponses viennent du guide de l\'espace, jamais inventées.',
    },
    {
      bouton: 'Rechercher', titre: 'Rechercher', label: 'Rechercher', placeholder: 'Une personne, un mot…', envoi: 'Chercher',
      sous: 'Une personne, un message, une page, un document…', indice: 'Les résultats suivent vos droits dans l\'espace.',
    },
  ]) {
    await entete.getByRole('button', { name: m.bouton }).click();
    await expect(feuille(page).getByRole('heading', { name: m.titre })).toBeVisible();
    await expect(feuille(page).locator('.petit.doux').first()).toHaveText(m.sous);
    await expect(champ(page)).toBeFocused();
    await expect(champ(page)).toHaveAttribute('aria-label', m.label);
    await expect(champ(page)).toHaveAttribute('placeholder', m.placeholder);
    expect(await champ(page).evaluate((n) => [n.autocomplete, n.autocapitalize, n.enterKeyHint])).toEqual(['off', 'sentences', 'search']);
    await expect(feuille(page).getByRole('search').getByRole('button')).toHaveText(m.envoi);
    await expect(resultats(page)).toHaveText(m.indice);
    await expect(resultats(page)).toHaveAttribute('aria-live', 'polite');
    await page.keyboard.press('Escape');
    await expect(feuille(page)).toBeHidden();
  }
  expect(erreursPage).toEqual([]);
});

test('dans l\'exemple : le guide, la proposition, les messages trouvés', async ({ page }) => {
  await page.goto('/?demo&espace=atelier&feuille=assistant');
  await chercher(page, 'Comment j\'envoie une facture ?');
  await expect(resultats(page).locator('.guide h3')).toHaveText('Envoyer une facture');
  await expect(resultats(page).locator('.etapes li')).toHaveCount(3);
  await resultats(page).getByRole('button', { name: "Ouvrir dans l'espace" }).click();
  await expect(page.locator('[data-toast]')).toContainText("l'espace web n'existe pas");
  await chercher(page, 'quand passe le facteur');
  await expect(resultats(page).locator('.encadre')).toHaveText(/^Je n'ai pas de réponse sûre à cette question\./);
  await chercher(page, 'devis');
  await expect(resultats(page).locator('.ligne')).not.toHaveCount(0);
  for (const titre of await resultats(page).locator('.ligne-titre').allTextContents()) expect(titre.toLowerCase()).toContain('devis');
});

test('un texte trop court n\'envoie rien et laisse la zone comme elle était', async ({ page, appli, site }) => {
  await relier(page, appli, site);
  await page.getByRole('button', { name: 'Rechercher' }).click();
  const avant = await resultats(page).textContent();
  for (const texte of ['a', '   ', ' b ']) {
    await chercher(page, texte);
    await expect(resultats(page)).toHaveText(avant);
  }
  await chercher(page, 'zz');
  await expect(resultats(page)).toContainText('Rien trouvé pour « zz »');
  expect(site.appels('chercher').map((a) => a.params.q)).toEqual(['zz']);
});

test('les trois parties dans l\'ordre, les icônes par type, et ce qu\'ouvre chaque résultat', async ({ page, appli, site, erreursPage }) => {
  site.regler('chercher', {
    corps: ({ params }) => (params.q === 'rien' ? { ok: true, type: 'mots', reponse: null, resultats: [], proposer: null } : {
      ok: true, type: 'question',
      reponse: { titre: 'Faire un devis', etapes: ['Un', 'Deux'] },
      resultats: [
        { type: 'piece', titre: 'Facture 12', extrait: 'Payée', lien: `${site.gestion}/factures/12` },
        { type: 'inconnu', titre: 'Chose', extrait: 'Autre', lien: `${site.gestion}/chose` },
        { type: 'document', titre: 'Notice', extrait: 'PDF', lien: `${site.gestion}/notice` },
        { type: 'message', titre: 'Boîte', extrait: 'Vos messages', cle: 'messages' },
      ],
      proposer: { texte: 'Pas sûr de la réponse.', action: 'questions' },
    }),
  });
  await relier(page, appli, site);
  await page.getByRole('button', { name: 'Assistant : poser une question' }).click();
  await chercher(page, 'devis ?');
  const parties = resultats(page).locator(':scope > *');
  await expect(parties).toHaveCount(3);
  expect(await parties.evaluateAll((l) => l.map((n) => n.className))).toEqual(['guide', 'resultats-liste', 'encadre note-bas']);
  await expect(resultats(page).getByRole('button', { name: "Ouvrir dans l'espace" })).toHaveCount(0);
  await expect(resultats(page).locator('.encadre')).toHaveText('Pas sûr de la réponse.');
  await expect(resultats(page).locator('.suggestions')).toHaveCount(0);
  const trace = (titre) => resultats(page).getByRole('button', { name: titre }).locator('.rond-ic path').getAttribute('d');
  const icone = (nom) => page.evaluate(async (n) => (await import('./js/outils.js')).ic(n).firstChild.getAttribute('d'), nom);
  expect(await trace('Facture 12')).toBe(await icone('facture'));
  expect(await trace('Chose')).toBe(await trace('Notice'));
  await expect(resultats(page).getByRole('button', { name: 'Facture 12' })).toContainText('Payée');
  const fenetre = page.waitForEvent('popup');
  await resultats(page).getByRole('button', { name: 'Facture 12' }).click();
  await (await fenetre).waitForLoadState();
  // the window opens first, the one-time link is asked for after
  await expect.poll(() => site.appels('ouvrir').map((a) => a.corps.chemin)).toEqual(['/factures/12']);
  await resultats(page).getByRole('button', { name: 'Boîte' }).click();
  await expect.poll(() => etat(page).then((x) => x.ecran)).toBe('messages');
  await expect(feuille(page)).toBeHidden();
  await page.getByRole('button', { name: 'Rechercher' }).click();
  await expect(champ(page)).toHaveValue('');
  await chercher(page, 'rien');
  await expect(resultats(page)).toHaveText('Rien trouvé. Essayez un autre mot.');
  expect(erreursPage).toEqual([]);
});

test('un guide avec lien et une proposition à choix, sur le site de test', async ({ page, appli, site }) => {
  site.donnees.guide.lien = `${site.gestion}/prestations`;
  await relier(page, appli, site);
  await page.getByRole('button', { name: 'Assistant : poser une question' }).click();
  await chercher(page, 'Comment faire un devis ?');
  await expect(resultats(page).locator('.etapes li')).toHaveText(['Ouvrez « Devis et factures ».', 'Choisissez le client et les lignes.', 'Appuyez sur « Envoyer ».']);
  await expect(resultats(page).getByRole('button', { name: "Ouvrir dans l'espace" })).toBeVisible();
  site.regler('chercher', { corps: { ok: true, type: 'mots', reponse: null, resultats: [], proposer: { texte: 'Vouliez-vous dire :', choix: [{ titre: 'Devis', lien: `${site.gestion}/devis` }, { titre: 'Dépannage', lien: `${site.gestion}/depannage` }] } } });
  await chercher(page, 'devs');
  await expect(resultats(page).locator('.suggestions .btn-ligne')).toHaveText(['Devis', 'Dépannage']);
});

test('les refus et les échecs disent leur phrase, jamais « Rien trouvé »', async ({ page, appli, site, context }) => {
  await relier(page, appli, site);
  await page.getByRole('button', { name: 'Rechercher' }).click();
  for (const [reglage, texte] of [
    [{ statut: 404 }, "La recherche n'est pas encore sur Atelier Test : elle arrive avec sa prochaine mise à jour."],
    [{ corps: { ok: false, erreur: 'La recherche est en pause.' } }, 'La recherche est en pause.'],
    [{ statut: 500, corps: { ok: false, erreur: 'Panne du site.' } }, 'Panne du site.'],
  ]) {
    site.regler('chercher', reglage);
    await chercher(page, `essai ${texte.length}`);
    await expect(resultats(page)).toHaveText(texte);
  }
  site.regler('chercher', null);
  await context.setOffline(true);
  await chercher(page, 'hors ligne');
  await expect(resultats(page)).toHaveText("Pas de connexion pour l'instant.");
  await context.setOffline(false);
});

test('seule la réponse au dernier envoi s\'affiche', async ({ page, appli, site }) => {
  await relier(page, appli, site);
  let lacher;
  const retenue = new Promise((r) => { lacher = r; });
  await page.route(/\/api\/app\/v1\/chercher\?q=facture/, async (route) => {
    await retenue;
    await route.continue();
  });
  await page.getByRole('button', { name: 'Rechercher' }).click();
  await noterResultats(page);
  const ancienne = page.waitForResponse(/chercher\?q=facture/);
  await chercher(page, 'facture');
  await chercher(page, 'devis');
  await expect(resultats(page).locator('.ligne-titre')).toHaveText(['Claire Dubois : Devis pour une salle de bains']);
  // once the late answer is in, a last search shows it was never drawn in between
  lacher();
  await (await ancienne).finished();
  await chercher(page, 'chantier');
  await expect(resultats(page).locator('.ligne-titre')).toHaveText(['Paul Girard : Merci pour le chantier']);
  expect((await page.evaluate(() => window.__vus)).some((t) => t.includes('Facture de novembre'))).toBe(false);
});

test('vue d\'ensemble : l\'espace choisi, le nouvel envoi, et les résultats dans l\'espace qui a répondu', async ({ page, appli, site }) => {
  test.slow(); // two sites on a loaded machine
  const autre = await demarrerSite({ nom: 'Jardin Test' });
  try {
    autre.regler('chercher', { corps: { ok: true, type: 'mots', reponse: null, proposer: null, resultats: [{ type: 'message', titre: 'Au jardin', extrait: '', cle: 'messages' }] } });
    await deuxEspaces(page, appli, site, autre);
    await page.getByRole('button', { name: 'Rechercher' }).click();
    await expect(feuille(page).locator('.petit.doux').first()).toHaveText('Une personne, un message, une page, un document…');
    const puces = feuille(page).getByRole('group', { name: 'Chercher dans' }).getByRole('button');
    await expect(puces).toHaveText(['Atelier Test', 'Jardin Test']);
    await expect(puces.nth(0)).toHaveAttribute('aria-pressed', 'true');
    // an empty field: the chip alone changes
    await puces.nth(1).click();
    await expect(puces.nth(1)).toHaveAttribute('aria-pressed', 'true');
    await expect(puces.nth(0)).toHaveAttribute('aria-pressed', 'false');
    expect(autre.appels('chercher')).toEqual([]);
    await puces.nth(0).click();
    // the first space's answer is held while the person turns to the second one
    let lacher;
    const retenue = new Promise((r) => { lacher = r; });
    await page.route(`${site.origine}/api/app/v1/chercher**`, async (route) => {
      await retenue;
      await route.continue();
    });
    await noterResultats(page);
    const ancienne = page.waitForResponse((r) => r.url().startsWith(site.origine) && r.url().includes('chercher'));
    await chercher(page, 'facture');
    await puces.nth(1).click();
    await expect(resultats(page).locator('.ligne-titre')).toHaveText(['Au jardin']);
    expect(autre.appels('chercher').map((a) => a.params.q)).toEqual(['facture']);
    lacher();
    await (await ancienne).finished();
    await puces.nth(1).click();
    await expect.poll(() => autre.appels('chercher').length).toBe(2);
    await expect(resultats(page).locator('.ligne-titre')).toHaveText(['Au jardin']);
    expect((await page.evaluate(() => window.__vus)).some((t) => t.includes('Facture de novembre'))).toBe(false);
    // another chip chosen since, with the field emptied: the results still act on their own space
    await champ(page).fill('');
    await puces.nth(0).click();
    await resultats(page).getByRole('button', { name: 'Au jardin' }).click();
    await expect.poll(() => etat(page)).toEqual({ ecran: 'messages', courant: autre.origine });
  } finally {
    await autre.fermer();
  }
});

test('vue d\'ensemble dans l\'exemple : la ligne de l\'assistant et les trois espaces', async ({ page }) => {
  await page.goto('/?demo&feuille=assistant');
  await expect(feuille(page).locator('.petit.doux').first()).toHaveText('Posez une question sur vos espaces, ou cherchez un nom, un mot.');
  await expect(feuille(page).getByRole('group', { name: 'Chercher dans' }).getByRole('button')).toHaveCount(3);
});
