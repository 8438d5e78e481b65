// "Voir autrement": the four forms of a space, in the example tour and against the test site.
import { test, expect } from './outils.js';
import { relier } from './relier.js';

const contenu = (page) => page.locator('[data-contenu]');
const carte = (page) => contenu(page).locator('.carte-mentale');
const noeuds = (page) => carte(page).locator('.noeud:not(.centre)');
const etat = (page) => page.evaluate(() => ({
  ecran: window.__tilve.etatCourant?.ecran, p: window.__tilve.etatCourant?.p, vue: window.__tilve.prefs.vue,
  longueur: history.length, courant: window.__tilve.prefs.courant,
}));
const toast = (page) => page.locator('[data-toast]');

// The views of the linked test space, once the chosen form is drawn from fresh answers.
async function vuesDuSite(page, appli, site, vue, prefs = {}) {
  await relier(page, appli, site, prefs, { ecran: 'vues', p: vue ? { vue } : {}, n: 0 });
  await contenu(page).locator('.vues:not(:has(.squelette))').waitFor();
}

test.describe('dans l\'exemple', () => {
  test.beforeEach(async ({ page }) => {
    await page.clock.install({ time: new Date('2026-12-16T10:00:00') });
  });

  test('la carte par défaut : nœuds dans l\'ordre, petites lignes, places et tracés', async ({ page, erreursPage }) => {
    await page.goto('/?demo&espace=atelier&ecran=vues');
    await expect(contenu(page).getByRole('heading', { level: 1, name: 'Voir autrement' })).toBeVisible();
    await expect(contenu(page).getByText('Le même espace, sous la forme qui vous parle.')).toBeVisible();
    const puces = contenu(page).getByRole('tablist', { name: "Forme de l'espace" }).getByRole('tab');
    await expect(puces).toHaveText(['Tableau de bord', 'Carte mentale', 'Essentiel', 'Page']);
    await expect(puces.nth(1)).toHaveAttribute('aria-selected', 'true');
    await expect(carte(page)).toHaveAttribute('aria-label', 'Carte de Morel Plomberie Chauffage');
    await expect(noeuds(page)).toHaveText([
      'Messages6 à traiter', 'Agendaentretien 10:30', 'Projets et tâches', 'Devis et factures', 'Heures', 'Contacts',
    ]);
    await expect(carte(page).locator('.noeud.centre')).toHaveText('Morel Plomberie Chauffagemercredi 16 décembre');
    const traces = await carte(page).locator('svg path').evaluateAll((l) => l.map((n) => n.getAttribute('d')));
    expect(traces).toEqual([
      'M50 50 C50 31.5 27 31.5 27 13', 'M50 50 C50 31.5 73 31.5 73 13', 'M50 50 L15 50', 'M50 50 L85 50',
      'M50 50 C50 68.5 26 68.5 26 87', 'M50 50 C50 68.5 74 68.5 74 87',
    ]);
    expect(await carte(page).locator('svg').evaluate((n) => n.namespaceURI)).toBe('http://www.w3.org/2000/svg');
    // each node centred on its place, in percent of the map
    const ecarts = await carte(page).evaluate((c) => {
      const boite = c.getBoundingClientRect();
      return [...c.querySelectorAll('.noeud:not(.centre)')].map((n) => {
        const b = n.getBoundingClientRect();
        return [Math.round(((b.left + b.width / 2 - boite.left) / boite.width) * 100), Math.round(((b.top + b.height / 2 - boite.top) / boite.height) * 100)];
      });
    });
    expect(ecarts).toEqual([[27, 13], [73, 13], [15, 50], [85, 50], [26, 87], [74, 87]]);
    await noeuds(page).filter({ hasText: 'Heures' }).click();
    await expect(toast(page)).toContainText("Dans l'exemple, l'espace web n'existe pas");
    await noeuds(page).filter({ hasText: 'Agenda' }).click();
    await expect.poll(() => etat(page).then((x) => x.ecran)).toBe('agenda');
    expect(erreursPage).toEqual([]);
  });

  test('les parties les plus en attente d\'abord, jamais les réglages', async ({ page }) => {
    await page.goto('/?demo&espace=asso&ecran=vues');
    await expect(noeuds(page)).toHaveText(['Messages5 à traiter', /^Agenda/, 'Votes1 en attente', 'Projets et tâches', 'Réunions', 'Membres']);
  });

  test('une puce garde la forme sans entrée d\'historique ; p.vue passe devant sans la changer', async ({ page }) => {
    await page.goto('/?demo&espace=atelier&ecran=vues&p.vue=page');
    await expect(contenu(page).locator('.vue-page')).toBeVisible();
    expect((await etat(page)).vue).toBeUndefined();
    const avant = await etat(page);
    await contenu(page).getByRole('tab', { name: 'Tableau de bord' }).click();
    await expect(contenu(page).locator('.bande')).toBeVisible();
    await expect(contenu(page).getByRole('tab', { name: 'Tableau de bord' })).toHaveAttribute('aria-selected', 'true');
    const apres = await etat(page);
    expect(apres).toMatchObject({ ecran: 'vues', p: { vue: 'tableau' }, vue: 'tableau', longueur: avant.longueur });
  });

  test('le tableau de bord : ses chiffres et ce que chacun ouvre', async ({ page }) => {
    await page.goto('/?demo&espace=atelier&ecran=vues&p.vue=tableau');
    const chiffres = contenu(page).locator('.bande .chiffre');
    await expect(chiffres).toHaveText(['6messages à traiter', "4dans l'agenda aujourd'hui", '2tâches à votre nom', '6messages et demandes']);
    await expect(contenu(page).locator('.blocs .bloc').first()).toBeVisible();
    for (const [i, attendu] of [[2, 'toast'], [3, 'toast'], [1, 'agenda']]) {
      await chiffres.nth(i).click();
      if (attendu === 'toast') await expect(toast(page)).toContainText("l'espace web n'existe pas");
      else await expect.poll(() => etat(page).then((x) => x.ecran)).toBe(attendu);
    }
    await page.goBack();
    await contenu(page).locator('.bande .chiffre').first().click();
    await expect.poll(() => etat(page).then((x) => x.ecran)).toBe('messages');
  });

  test('l\'essentiel reprend celui de l\'accueil', async ({ page }) => {
    await page.goto('/?demo&espace=atelier&ecran=vues&p.vue=essentiel');
    await expect(contenu(page).locator('.priorites .priorite')).toHaveCount(3);
    await expect(contenu(page).locator('.resume')).toHaveText(/^6 messages attendent une réponse/);
  });

  test('l\'indice suit le « + » : avec plusVues il ramène en arrière', async ({ page }) => {
    await page.setViewportSize({ width: 390, height: 800 });
    for (const [adresse, texte] of [
      ['/?demo&espace=atelier&ecran=vues', 'Un appui long sur le « + » ouvre ces vues ; dans les réglages, le « + » peut les ouvrir directement.'],
      ['/?demo&espace=atelier&plusvues', 'Ici, le « + » referme les vues ; un appui long sur le « + » ouvre l\'ajout rapide.'],
    ]) {
      await page.goto(adresse);
      if (adresse.includes('plusvues')) {
        await expect(contenu(page).locator('.salut')).toBeVisible();
        await page.locator('[data-plus]').click();
      }
      await expect(contenu(page).locator('.note-bas').last()).toHaveText(`Touchez un élément pour l'ouvrir. ${texte}`);
    }
    await page.locator('[data-plus]').click();
    await expect.poll(() => etat(page).then((x) => x.ecran)).toBe('accueil');
  });

  test('sans espace courant, la vue d\'ensemble à la place', async ({ page }) => {
    await page.goto('/?demo&ecran=vues');
    await expect.poll(() => etat(page).then((x) => x.ecran)).toBe('ensemble');
  });
});

test.describe('avec un vrai site', () => {
  test('sans compteurs « boîte » et pas de chiffre ; deux parties, deux traits et deux courbes ; rien aujourd\'hui', async ({ page, appli, site, erreursPage }) => {
    site.regler('messages', { corps: { ok: true, messages: [] } });
    site.donnees.menu = [
      { cle: 'options', nom: 'Mes options', icone: 'cube', badge: 4, groupe: 'Réglages' },
      { cle: 'devis', nom: 'Devis', icone: 'devis', badge: null, groupe: 'Gestion' },
      { cle: 'equipe', nom: 'Équipe', icone: 'membres', badge: 2, groupe: 'Gestion' },
      { cle: 'stock', nom: 'Stock', icone: 'colis', badge: 3, groupe: 'Gestion' },
    ];
    site.donnees.agenda = {};
    site.donnees.aujourdhui.taches = [];
    site.donnees.aujourdhui.reunion = null;
    await vuesDuSite(page, appli, site);
    await expect(noeuds(page)).toHaveText(['Messagesboîte', "Agendarien aujourd'hui", 'Stock3 en attente', 'Devis']);
    const traces = await carte(page).locator('svg path').evaluateAll((l) => l.map((n) => n.getAttribute('d')));
    expect(traces.map((d) => d.split(' ')[2][0])).toEqual(['C', 'C', 'L', 'L']);
    await contenu(page).getByRole('tab', { name: 'Tableau de bord' }).click();
    await expect(contenu(page).locator('.bande .chiffre')).toHaveText([
      "0dans l'agenda aujourd'hui", '0tâches à votre nom', '4mes options', '2équipe',
    ]);
    expect(erreursPage).toEqual([]);
  });

  test('au singulier pour un ; un chiffre de partie ouvre sa page par un lien unique', async ({ page, appli, site }) => {
    site.regler('messages', { corps: { ok: true, messages: [], compteurs: { a_traiter: 1 } } });
    site.donnees.aujourdhui.taches = site.donnees.aujourdhui.taches.slice(0, 1);
    await vuesDuSite(page, appli, site, 'tableau');
    const chiffres = contenu(page).locator('.bande .chiffre');
    await expect(chiffres.nth(0)).toHaveText('1message à traiter');
    await expect(chiffres.nth(2)).toHaveText('1tâche à votre nom');
    await expect(chiffres.nth(3)).toHaveText('3messages et demandes');
    const fenetre = page.waitForEvent('popup');
    await chiffres.nth(3).click();
    await (await fenetre).waitForLoadState();
    await expect.poll(() => site.appels('ouvrir').map((a) => a.corps.chemin)).toEqual(['/messages']);
  });

  test('un menu qui ne répond jamais ne retient l\'ajout et les vues que le temps du délai', async ({ page, appli, site }) => {
    await page.clock.install();
    site.regler('menu', { sansFin: true });
    await relier(page, appli, site);
    // the home warms the menu once drawn: the add sheet joins that read
    await expect.poll(() => site.appels('menu').length).toBe(1);
    await page.evaluate(() => { window.__tilve.ouvrirAjout(); });
    const tuiles = page.locator('[data-feuille] .grille-ajout [data-ajout]');
    await expect(page.locator('[data-feuille] .squelette-ajout').first()).toBeVisible();
    await page.clock.fastForward(20000);
    await expect(tuiles.first()).toBeVisible();
    await page.keyboard.press('Escape');
    // a menu read of their own, then the views are drawn without it
    await page.evaluate(() => {
      window.__tilve.menus = {};
      window.__tilve.aller('vues');
    });
    await expect.poll(() => site.appels('menu').length).toBe(2);
    await page.clock.fastForward(20000);
    await expect(carte(page)).toBeVisible();
    await expect(noeuds(page)).toHaveText([/^Messages/, /^Agenda/]);
  });

  test('sur ordinateur le panneau ouvre les vues ; le « + » ne montre « × » que là où il les referme', async ({ page, appli, site }) => {
    await relier(page, appli, site);
    await page.setViewportSize({ width: 1280, height: 800 });
    const panneau = page.locator('[data-nav-bureau]');
    await panneau.getByRole('button', { name: 'Voir autrement' }).click();
    await expect(carte(page)).toBeVisible();
    await expect(panneau.getByRole('button', { name: 'Voir autrement' })).toHaveAttribute('aria-current', /.+/);
    await page.setViewportSize({ width: 390, height: 800 });
    const plus = page.locator('[data-plus]');
    for (const plusVues of [false, true]) {
      await page.evaluate((v) => {
        window.__tilve.prefs.plusVues = v;
        return window.__tilve.aller('vues', {}, { remplacer: true });
      }, plusVues);
      await expect(plus).toHaveClass(plusVues ? /\bouvert\b/ : /^plus$/);
    }
    // without the "×", a tap on the views opens the add sheet it shows
    await page.evaluate(() => {
      window.__tilve.prefs.plusVues = false;
      return window.__tilve.redessiner();
    });
    await plus.click();
    await expect(page.locator('[data-feuille]').getByRole('heading', { name: 'Ajouter' })).toBeVisible();
  });

  test('la page : groupes dans l\'ordre, « Espace » sans groupe, icône inconnue en document', async ({ page, appli, site }) => {
    site.donnees.menu = [
      { cle: 'pages', nom: 'Pages', icone: 'pas-une-icone', badge: 2, groupe: 'Contenu', lien: `${site.gestion}/pages` },
      { cle: 'devis', nom: 'Devis', icone: 'document', badge: null, groupe: null, lien: `${site.gestion}/devis` },
      { cle: 'avis', nom: 'Avis', icone: 'etoile', badge: null, groupe: 'Contenu', lien: `${site.gestion}/avis` },
    ];
    await vuesDuSite(page, appli, site, 'page');
    const vue = contenu(page).locator('.vue-page');
    await expect(vue.locator('.resume')).toHaveText(/\.$/);
    await expect(vue.locator('h2')).toHaveText(['Contenu', 'Espace']);
    await expect(vue.getByRole('region', { name: 'Contenu' }).locator('.ligne')).toHaveText(['Pages2', 'Avis']);
    const trace = (nom) => vue.getByRole('button', { name: nom }).locator('.rond-ic path').getAttribute('d');
    expect(await trace('Pages')).toBe(await trace('Devis'));
    expect(await trace('Avis')).not.toBe(await trace('Devis'));
  });
});
