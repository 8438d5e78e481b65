// The frame around every screen, in the example tour: header, bottom bar and its
// badges, side panel, space selector and the space colours.
import { test, expect } from './outils.js';
import { relier } from './relier.js';

// The example tour on a space (or the overview), on a screen of the test's own
// that loads nothing (so the counts stay the test's), with small screens for
// the keys the frame navigates to when the registry lacks them.
async function ouvrir(page, { espace = 'boutique', largeur = 390 } = {}) {
  await page.setViewportSize({ width: largeur, height: 820 });
  await page.goto(`/?demo&ecran=essai${espace ? `&espace=${espace}` : ''}`);
  // The start-up's own first screen begins (it waits for the screen tables, and would land
  // over ours) and the tour's background counts settle, so that a test sets its own.
  await expect.poll(() => page.evaluate(() => Boolean(window.__tilve?.demo && window.__tilve.etatCourant
    && Object.keys(window.__tilve.nbMsg).length === 3)), { message: "l'exemple a ouvert son premier écran et compté ses trois espaces" })
    .toBe(true);
  await page.evaluate(async () => {
    const A = window.__tilve;
    const ecran = (cle, def) => {
      A.ecrans[cle] ||= { titre: cle, rendu: (_A, _p, zone) => zone.append(`écran ${cle}`), ...def };
    };
    ecran('accueil', { titre: 'Accueil', racine: true, onglet: 'accueil', entete: 'espace' });
    ecran('ensemble', { titre: "Vue d'ensemble", racine: true, onglet: 'accueil', entete: 'espace', espace: false });
    for (const cle of ['messages', 'agenda', 'menu']) ecran(cle, { racine: true, onglet: cle, entete: 'espace' });
    ecran('partie', { onglet: 'menu', parent: 'menu', titreEntete: '' });
    ecran('reglages', { onglet: 'menu', parent: 'menu', espace: false, titreEntete: '', outils: () => [null, null] });
    ecran('notifications', { onglet: 'menu', parent: 'reglages', sansBarre: true, espace: false });
    ecran('relier', { parent: 'bienvenue', sansBarre: true, titreEntete: '', outils: () => [null, null] });
    ecran('essai-plein', { plein: true });
    // the header's search and assistant buttons need the views screen's assistant
    ecran('vues', { ouvrirAssistant: () => {} });
    ecran('essai', { titre: 'Essai', racine: true, onglet: 'accueil', entete: 'espace' });
    await A.aller('essai', {}, { remplacer: true });
  });
  await expect(page.locator('[data-contenu]'), "l'écran d'essai est dessiné").toHaveText('écran essai');
}

const evaluer = (page, f, arg) => page.evaluate(f, arg);
const onglet = (page, nom) => page.locator('[data-barre] .onglet', { hasText: nom });

test.describe('cadre', () => {
  test('header, bottom bar and the Messages badge of a space', async ({ page, erreursPage }) => {
    await ouvrir(page);
    const entete = page.locator('[data-entete]');
    await expect(entete.locator('[data-selecteur-bouton]')).toHaveText('La Bobine Verte');
    await expect(entete.locator('[data-selecteur-bouton]')).toHaveAttribute('aria-expanded', 'false');
    await expect(entete.getByRole('button', { name: 'Rechercher' })).toBeVisible();
    await expect(entete.getByRole('button', { name: 'Assistant : poser une question' })).toBeVisible();
    await expect(entete.getByRole('button', { name: 'Retour' })).toHaveCount(0);
    await expect(page.locator('[data-barre] > *')).toHaveCount(6);
    await expect(onglet(page, 'Accueil')).toHaveAttribute('aria-current', 'page');
    await expect(page.locator('[data-plus]')).toHaveAttribute('aria-label', 'Ajouter (appui long : voir autrement)');
    await evaluer(page, () => {
      const A = window.__tilve;
      A.nbMsg['demo:boutique'] = 150;
      A.nbMsg['demo:asso'] = 7;
      A.majBadges();
    });
    const badge = onglet(page, 'Messages').locator('.badge');
    await expect(badge).toHaveText('99+');
    await expect(badge).toHaveAttribute('aria-label', '150 à traiter');
    await expect(page.locator('[data-nav-bureau] .nav-partie', { hasText: 'Messages' }).locator('.badge')).toHaveText('150');
    await evaluer(page, () => { window.__tilve.nbMsg['demo:boutique'] = 0; window.__tilve.majBadges(); });
    await expect(badge).toHaveCount(0);
    expect(erreursPage).toEqual([]);
  });

  test('tabs light up; a detail shows the back button', async ({ page, erreursPage }) => {
    await ouvrir(page);
    const entete = page.locator('[data-entete]');
    await onglet(page, 'Messages').click();
    await expect(onglet(page, 'Messages')).toHaveAttribute('aria-current', 'page');
    await evaluer(page, () => window.__tilve.aller('partie', { cle: 'site' }));
    await expect(entete.getByRole('button', { name: 'Retour' })).toBeVisible();
    expect(erreursPage).toEqual([]);
  });

  test('the space colours, corrected, and the charter colours outside', async ({ page }) => {
    await ouvrir(page);
    const couleurs = await evaluer(page, async () => {
      const { couleursClient } = await import('./js/outils.js');
      const racine = document.documentElement;
      const lire = (p) => racine.style.getPropertyValue(p);
      const attendu = couleursClient('#B4433F');
      return {
        dans: racine.classList.contains('dans-espace'),
        lues: ['--c-accent', '--c-texte', '--c-contraste', '--cs-accent', '--cs-texte', '--cs-contraste'].map(lire),
        attendues: [attendu.clair.accent, attendu.clair.texte, attendu.clair.contraste, attendu.sombre.accent, attendu.sombre.texte, attendu.sombre.contraste],
        pastille: document.querySelector('[data-entete] .pastille').style.getPropertyValue('--pastille'),
      };
    });
    expect(couleurs.dans).toBe(true);
    expect(couleurs.lues).toEqual(couleurs.attendues);
    expect(couleurs.pastille).toBe('#B4433F');
    await evaluer(page, () => window.__tilve.aller('reglages'));
    await expect(page.locator('html')).not.toHaveClass(/dans-espace/);
    await evaluer(page, () => window.__tilve.choisirEspace('ensemble'));
    await expect(page.locator('[data-entete] [data-selecteur-bouton]')).toHaveText("Vue d'ensemble");
    await expect(page.locator('[data-entete] .pastille')).toHaveClass(/pastille-tilve/);
    await expect(page.locator('html')).not.toHaveClass(/dans-espace/);
  });

  test('the overview: Messages badge summed, Accueil opens the overview', async ({ page }) => {
    await ouvrir(page, { espace: '' });
    await evaluer(page, () => {
      const A = window.__tilve;
      A.nbMsg = { 'demo:atelier': 60, 'demo:asso': 30, 'demo:boutique': 20 };
      A.majBadges();
    });
    await expect(onglet(page, 'Messages').locator('.badge')).toHaveText('99+');
    await expect(onglet(page, 'Messages').locator('.badge')).toHaveAttribute('aria-label', '110 à traiter');
    await onglet(page, 'Agenda').click();
    await onglet(page, 'Accueil').click();
    await expect.poll(() => evaluer(page, () => window.__tilve.etatCourant.ecran)).toBe('ensemble');
  });

  test('hidden pieces on screens without bar and on full pages', async ({ page }) => {
    await ouvrir(page);
    // A long page: the header gets its hairline once scrolled.
    await evaluer(page, () => {
      const bas = Object.assign(document.createElement('div'), { textContent: 'bas' });
      bas.style.height = '3000px';
      document.querySelector('[data-contenu]').append(bas);
      scrollTo(0, 200);
    });
    await expect(page.locator('[data-entete]')).toHaveClass(/defile/);
    await evaluer(page, () => window.__tilve.aller('reglages'));
    // no empty slot for the buttons the screen does not show
    await expect(page.locator('[data-entete] > .entete-bouton')).toHaveCount(1);
    await expect(page.locator('[data-entete] span.entete-bouton')).toHaveCount(0);
    await expect(page.locator('[data-entete] .entete-titre')).toHaveText('');
    await evaluer(page, () => window.__tilve.aller('notifications'));
    await expect(page.locator('[data-barre]')).toBeHidden();
    await expect(page.locator('[data-entete]')).toBeVisible();
    await evaluer(page, () => window.__tilve.aller('essai-plein'));
    await expect(page.locator('[data-entete]')).toBeHidden();
    await expect(page.locator('[data-nav-bureau]')).toBeHidden();
  });

  test('the bar hollow at 375 px', async ({ page }) => {
    await ouvrir(page, { largeur: 375 });
    await expect(page.locator('[data-barre] .barre-fond path')).toHaveAttribute('d', /^M0 0 L123\.5 0 C141\.5 0 145\.5 28 187\.5 28 C229\.5 28 233\.5 0 251\.5 0 L375 0 L375 \d+(\.\d+)? L0 \d+(\.\d+)? Z$/);
    await expect(page.locator('[data-barre] .barre-fond')).toHaveAttribute('viewBox', /^0 0 375 /);
  });
});

test.describe('sélecteur', () => {
  test('lines, current space, toggling, Escape and the focus', async ({ page }) => {
    await ouvrir(page);
    const bouton = page.locator('[data-entete] [data-selecteur-bouton]');
    const selecteur = page.locator('[data-selecteur]');
    await evaluer(page, () => { window.__tilve.nb = { 'demo:asso': 12 }; });
    await bouton.click();
    await expect(selecteur).toBeVisible();
    await expect(selecteur).toHaveClass(/visible/);
    await expect(selecteur).toBeFocused();
    await expect(bouton).toHaveAttribute('aria-expanded', 'true');
    const lignes = selecteur.locator('button.ligne');
    await expect(lignes).toHaveText([
      "Vue d'ensembleVos 3 espaces, sans mélange12",
      'Morel Plomberie ChauffagePlomberie · Chauffage · Dépannage',
      'Les Jardins du CoteauAssociation · 23 membres12',
      'La Bobine VerteMercerie en ligne',
      'Relier mon vrai espace',
    ]);
    await expect(lignes.nth(3)).toHaveAttribute('aria-current', 'true');
    await expect(lignes.nth(3).locator('svg.ic')).toHaveCount(1);
    await expect(lignes.nth(2).locator('.badge')).toHaveAttribute('aria-label', '12 à traiter');
    // A second tap closes it.
    await bouton.click();
    await expect(selecteur).toBeHidden();
    await expect(bouton).toHaveAttribute('aria-expanded', 'false');
    // Escape closes it and gives the focus back to the space button.
    await bouton.click();
    await expect(selecteur).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(selecteur).toBeHidden();
    await expect(bouton).toBeFocused();
    // So does a tap on the veil.
    await bouton.click();
    await expect(selecteur).toBeFocused();
    await page.locator('[data-voile]').click({ position: { x: 20, y: 700 } });
    await expect(selecteur).toBeHidden();
    await expect(bouton).toBeFocused();
    // A sheet opened over it keeps the focus.
    await bouton.click();
    await expect(selecteur).toBeFocused();
    await evaluer(page, () => window.__tilve.feuille({ titre: 'Essai', contenu: (z) => z.append('contenu') }));
    // the selector's way out ends by hiding it, where a close by the person would take the focus back
    await expect(selecteur, 'le sélecteur a fini de sortir').toHaveJSProperty('hidden', true);
    await expect.poll(() => evaluer(page, () => !!document.activeElement.closest('[data-feuille]')),
      { message: 'le focus est dans la feuille' }).toBe(true);
    await evaluer(page, () => window.__tilve.fermerFeuille());
    await expect(page.locator('[data-voile]')).toBeHidden();
  });

  test('choosing a space or the overview from the selector', async ({ page }) => {
    await ouvrir(page);
    const bouton = page.locator('[data-entete] [data-selecteur-bouton]');
    await bouton.click();
    await page.locator('[data-selecteur] button.ligne', { hasText: 'Les Jardins du Coteau' }).click();
    await expect(bouton).toHaveText('Les Jardins du Coteau');
    expect(await evaluer(page, () => [window.__tilve.prefs.courant, window.__tilve.etatCourant.ecran])).toEqual(['demo:asso', 'accueil']);
    await expect(page.locator('[data-selecteur]')).toBeHidden();
    await expect(page.locator('[data-voile]')).toBeHidden();
    await bouton.click();
    await page.locator('[data-selecteur] button.ligne', { hasText: "Vue d'ensemble" }).click();
    await expect(bouton).toHaveText("Vue d'ensemble");
    expect(await evaluer(page, () => window.__tilve.etatCourant.ecran)).toBe('ensemble');
  });

  test('with one space linked, no overview is offered', async ({ page }) => {
    await ouvrir(page, { largeur: 1280 });
    await evaluer(page, () => {
      const A = window.__tilve;
      A.espaces = A.espaces.slice(2);
      A.nb = {};
      A.prefs.courant = A.espaces[0].id;
      return A.redessiner();
    });
    await expect(page.locator('[data-nav-bureau] .nav-espace')).toHaveText(['La Bobine Verte']);
    await evaluer(page, () => window.__tilve.ouvrirSelecteur(document.querySelector('[data-selecteur-bouton]')));
    await expect(page.locator('[data-selecteur] button.ligne')).toHaveText(['La Bobine VerteMercerie en ligne', 'Relier mon vrai espace']);
  });
});

test.describe('panneau latéral', () => {
  test('at 1280 px: spaces, parts of the space, Ajouter and the settings', async ({ page }) => {
    await ouvrir(page, { largeur: 1280 });
    const panneau = page.locator('[data-nav-bureau]');
    await expect(panneau).toBeVisible();
    // the space's own menu read, still on its way, would write its plan over this one
    await evaluer(page, async () => (await import('./js/communs.js')).chargerMenu(window.__tilve, window.__tilve.espace()));
    await evaluer(page, () => {
      const A = window.__tilve;
      A.nb = { 'demo:atelier': 4, 'demo:boutique': 3 };
      A.nbMsg = {};
      A.plans = { 'demo:boutique': [
        { cle: 'accueil', nom: 'Accueil', icone: 'maison' },
        { cle: 'boutique', nom: 'Boutique', icone: 'boutique', badge: 2 },
        { cle: 'reglages', nom: 'Réglages', icone: 'reglages' },
      ] };
      A.prefs.plusVues = true;
      window.traces = [];
      A.ouvrirAjout = () => window.traces.push('ajout');
      return A.redessiner();
    });
    await expect(panneau.locator('.marque')).toHaveText('TILVER');
    await expect(panneau.locator('.marque strong')).toHaveCSS('font-family', /^"Gilda Display"/);
    await expect(panneau.locator('.nav-espace')).toHaveText(["Vue d'ensemble7", 'Morel Plomberie Chauffage4', 'Les Jardins du Coteau', 'La Bobine Verte3']);
    await expect(panneau.locator('.nav-espace').nth(3)).toHaveAttribute('aria-current', 'true');
    await expect(panneau.locator('.nav-espace').nth(3).locator('.badge')).toHaveClass('badge');
    await expect(panneau.locator('.nav-espace').nth(1).locator('.badge')).toHaveClass('badge badge-doux');
    await expect(panneau.locator('.nav-titre')).toHaveText(['La Bobine Verte', 'Parties']);
    await expect(panneau.locator('.nav-partie')).toHaveText(['Accueil', 'Messages', 'Agenda', 'Boutique2', 'Réglages', 'Toutes les parties', 'Voir autrement', 'Ajouter', "Réglages de l'app"]);
    await expect(panneau.locator('.nav-partie').first()).toHaveAttribute('aria-current', 'page');
    await panneau.locator('.nav-partie', { hasText: 'Boutique' }).click();
    expect(await evaluer(page, () => window.__tilve.etatCourant)).toEqual({ ecran: 'partie', p: { cle: 'boutique' } });
    await expect(panneau.locator('.nav-partie', { hasText: 'Boutique' })).toHaveAttribute('aria-current', 'page');
    await panneau.getByRole('button', { name: 'Ajouter' }).click();
    expect(await evaluer(page, () => [window.traces, window.__tilve.etatCourant.ecran])).toEqual([['ajout'], 'partie']);
    await panneau.getByRole('button', { name: "Réglages de l'app" }).click();
    await expect(panneau.getByRole('button', { name: "Réglages de l'app" })).toHaveAttribute('aria-current', 'page');
    await evaluer(page, () => window.__tilve.aller('notifications'));
    await expect(panneau.getByRole('button', { name: "Réglages de l'app" })).toHaveAttribute('aria-current', 'page');
    // one entry only is the current page, on the settings as on the menu
    await expect(panneau.locator('[aria-current="page"]')).toHaveCount(1);
    await evaluer(page, () => window.__tilve.aller('menu'));
    await expect(panneau.locator('[aria-current="page"]')).toHaveText(['Toutes les parties']);
  });

  test('the overview in the panel', async ({ page }) => {
    await ouvrir(page, { espace: '', largeur: 1280 });
    await evaluer(page, () => { window.__tilve.nbMsg = { 'demo:asso': 5 }; window.__tilve.majBadges(); });
    const panneau = page.locator('[data-nav-bureau]');
    await expect(panneau.locator('.nav-espace').first()).toHaveAttribute('aria-current', 'true');
    await expect(panneau.locator('.nav-titre')).toHaveText(['Tous les espaces']);
    await expect(panneau.locator('.nav-partie')).toHaveText(['Accueil', 'Messages5', 'Agenda', 'Menu', "Réglages de l'app"]);
    await panneau.locator('.nav-espace', { hasText: 'Morel' }).click();
    await expect(panneau.locator('.nav-titre').first()).toHaveText('Morel Plomberie Chauffage');
    // the space's parts: its plan once the home has read the menu, else the whole menu
    await expect(panneau.locator('.nav-titre', { hasText: 'Parties' }).or(panneau.locator('.nav-partie', { hasText: 'Toutes les parties' })).first()).toBeVisible();
  });

  test('at 1280 px the frame is in place before the first screen: nothing moves when the panel and the header arrive', async ({ page }) => {
    await page.setViewportSize({ width: 1280, height: 820 });
    const boite = () => page.locator('[data-contenu]').boundingBox();
    await page.route('**/app.js', (r) => r.abort());
    await page.goto('/');
    const avant = await boite();
    expect(avant).toMatchObject({ x: 264, y: 64 });
    await page.unroute('**/app.js');
    await ouvrir(page, { largeur: 1280 });
    await expect(page.locator('[data-nav-bureau] .marque')).toBeVisible();
    await expect(page.locator('[data-entete]')).toBeVisible();
    expect(await boite()).toMatchObject({ x: avant.x, y: avant.y });
    // a full page has neither: the reserved places go with them
    await evaluer(page, () => window.__tilve.aller('essai-plein'));
    await expect(page.locator('[data-entete]')).toBeHidden();
    const plein = await boite();
    expect(plein.y).toBe(0);
    expect(plein.x * 2 + plein.width).toBe(1280);
  });

  test('at 1280 px every screen of a space lists the same rows, one of them current: its own, else its parent’s', async ({ page }) => {
    await page.setViewportSize({ width: 1280, height: 820 });
    await page.goto('/?demo&espace=atelier&ecran=messages');
    const panneau = page.locator('[data-nav-bureau]');
    const rangees = panneau.locator('.nav-partie');
    // the plan is read by the panel itself, on a screen other than the home
    const attendues = ['Accueil', 'Messages', 'Agenda', 'Mon site', 'Messages et contacts', 'Projets', 'Réglages',
      'Toutes les parties', 'Voir autrement', 'Ajouter', "Réglages de l'app"];
    await expect(rangees).toHaveText(attendues.map((t) => new RegExp(`^${t}\\d*$`)));
    const cas = [
      ['accueil', {}, 'Accueil'], ['messages', {}, 'Messages'], ['message', { id: 101 }, 'Messages'],
      ['agenda', {}, 'Agenda'], ['vues', {}, 'Voir autrement'], ['menu', {}, 'Toutes les parties'],
      ['partie', { cle: 'site' }, 'Mon site'], ['partie', { cle: 'projets' }, 'Projets'],
      ['projets', {}, 'Projets'], ['projet', { id: '1' }, 'Projets'], ['options', {}, 'Réglages'],
      ['preferences', {}, 'Réglages'], ['notifsEspace', {}, 'Toutes les parties'], ['vocales', {}, 'Toutes les parties'],
      ['reglages', {}, "Réglages de l'app"], ['notifications', {}, "Réglages de l'app"],
      // a screen no row stands for keeps the row of the screen it was opened from
      ['disposition', {}, "Réglages de l'app"], ['menu', {}, 'Toutes les parties'], ['relier', {}, 'Toutes les parties'],
    ];
    for (const [ecran, p, courante] of cas) {
      await page.evaluate(([cle, params]) => window.__tilve.aller(cle, params), [ecran, p]);
      await expect(panneau.locator('[aria-current="page"]'), `${ecran} ${JSON.stringify(p)}`).toHaveText([new RegExp(`^${courante}\\d*$`)]);
      await expect(rangees).toHaveCount(attendues.length);
    }
    // the overview: its own four rows, one current on each of its screens
    await page.evaluate(() => window.__tilve.choisirEspace('ensemble'));
    for (const [ecran, courante] of [['ensemble', 'Accueil'], ['messages', 'Messages'], ['agenda', 'Agenda'], ['menu', 'Menu'], ['reglages', "Réglages de l'app"]]) {
      await page.evaluate((cle) => window.__tilve.aller(cle), ecran);
      await expect(panneau.locator('[aria-current="page"]'), ecran).toHaveText([new RegExp(`^${courante}\\d*$`)]);
      await expect(rangees).toHaveText(['Accueil', 'Messages', 'Agenda', 'Menu', "Réglages de l'app"].map((t) => new RegExp(`^${t}\\d*$`)));
    }
  });

  test('beside a site that does not answer, the parts stay without their counts', async ({ page, appli, site }) => {
    await page.setViewportSize({ width: 1280, height: 820 });
    await relier(page, appli, site);
    const partie = page.locator('[data-nav-bureau] .nav-partie', { hasText: 'Messages et contacts' });
    await expect(partie).toHaveText('Messages et contacts3');
    // the menu read kept on the device, then a site that fails on every read
    await expect.poll(() => page.evaluate(async () => typeof await (await import('./js/api.js')).lireCacheTexte(window.__tilve.espace(), 'menu'))).toBe('string');
    for (const action of ['menu', 'aujourdhui', 'agenda', 'messages']) site.regler(action, { statut: 500, corps: { ok: false, erreur: 'Erreur interne du site.' } });
    await page.evaluate(() => { window.__tilve.menus = {}; window.__tilve.plans = {}; return window.__tilve.redessiner(); });
    await expect(page.locator('[data-contenu] .encadre')).toContainText('ne répond pas');
    await expect(partie).toHaveText('Messages et contacts');
  });

  test('the panel from 1024 px; the bar and the space button below', async ({ page }) => {
    await ouvrir(page, { largeur: 1280 });
    const panneau = page.locator('[data-nav-bureau]');
    await expect(panneau).toBeVisible();
    await expect(page.locator('[data-barre]')).toBeHidden();
    await expect(page.locator('[data-entete] [data-selecteur-bouton]')).toBeHidden();
    await page.setViewportSize({ width: 390, height: 820 });
    await expect(panneau).toBeHidden();
    await expect(page.locator('[data-barre]')).toBeVisible();
    await expect(page.locator('[data-entete] [data-selecteur-bouton]')).toBeVisible();
  });
});
