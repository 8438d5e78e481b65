// The shell in the real browser: start page and its security policy, preferences,
// start-up choices, the trial start and history-stack navigation. Screens are
// small probes served in place of the registry, so that only the shell is tested.
import { test, expect } from './outils.js';

const REGISTRE_SONDE = `
const rendus = (window.__rendus = []);
const largeurs = (window.__largeurs = []);
function ecran(cle, extra = {}) {
  return {
    titre: cle,
    ...extra,
    rendu(A, p, zone) {
      rendus.push(cle);
      largeurs.push(innerWidth);
      const n = document.createElement('p');
      n.dataset.sonde = cle;
      n.textContent = cle + ' ' + JSON.stringify(p);
      zone.append(n);
    },
  };
}
export const ECRANS = Object.assign(Object.create(null), {
  accueil: ecran('accueil', { racine: true, entete: 'espace', actualiser: true, titre: 'Accueil',
    titreDoc: (A) => A.espace()?.nom || 'Accueil' }),
  ensemble: ecran('ensemble', { racine: true, onglet: 'accueil', espace: false, titre: "Vue d'ensemble" }),
  messages: ecran('messages', { racine: true, large: true }),
  agenda: ecran('agenda', { racine: true }),
  message: ecran('message', { onglet: 'messages', parent: 'messages', sansBarre: true }),
  menu: ecran('menu', { racine: true }),
  projets: ecran('projets', { parent: 'menu' }),
  projet: ecran('projet', { parent: 'projets' }),
  bienvenue: ecran('bienvenue', { plein: true, titre: 'Bienvenue' }),
  relier: ecran('relier', { parent: 'bienvenue', sansBarre: true }),
  disposition: ecran('disposition', { sansBarre: true, espace: false }),
  verrou: ecran('verrou', { plein: true }),
  erreur: {
    plein: true,
    rendu() {},
    construire(A, err) {
      const n = document.createElement('p');
      n.dataset.sonde = 'erreur';
      n.textContent = 'erreur ' + err.message;
      return n;
    },
  },
  lent: {
    // drawn until the test lets it finish
    async rendu(A, p, zone, vivant) {
      await new Promise((fin) => { window.__finirLent = fin; });
      window.__lentVivant = vivant();
      throw new Error('trop tard');
    },
  },
  casse: { rendu() { throw new Error('cassé'); } },
});
export async function compterEspaces() {
  window.__comptes = (window.__comptes || 0) + 1;
}
`;

const ESPACES = [
  { id: 'https://atelier.example', site: 'https://atelier.example', nom: 'Atelier', couleur: '#1F6F5C', ajoute: 1 },
  { id: 'https://asso.example', site: 'https://asso.example', nom: 'Asso', couleur: '#A33A2B', ajoute: 2 },
  { id: 'https://boutique.example', site: 'https://boutique.example', nom: 'Boutique', couleur: '#2B4FA3', ajoute: 3 },
];

const sonde = (page) => page.locator('[data-contenu] [data-sonde]');
const contexte = (page, f, arg) => page.evaluate(f, arg);
const etat = (page) => contexte(page, () => ({
  ecran: window.__tilve.etatCourant?.ecran,
  p: window.__tilve.etatCourant?.p,
  pile: window.__tilve.pile,
  historique: history.state,
}));

async function demarre(page) {
  await page.waitForFunction(() => window.__tilve?.etatCourant);
}

// The offline worker would serve the real registry past the probe.
test.use({ serviceWorkers: 'block' });

test.beforeEach(async ({ page }) => {
  // Most cases load the page twice or more: room for a busy machine.
  test.slow();
  await page.route('**/js/ecrans.js', (route) => route.fulfill({
    contentType: 'text/javascript; charset=utf-8',
    body: REGISTRE_SONDE,
  }));
});

// The given records written to the vault from a light page of the same origin,
// then the app opened once.
async function avecDonnees(page, { espaces = [], prefs, verrou, chemin = '/' } = {}) {
  await page.goto('/favicon-32.png');
  await page.evaluate(async ({ espaces, prefs, verrou }) => {
    const S = await import('/js/securite.js');
    await S.ouvrirSansVerrou();
    for (const e of espaces) await S.ecrire('espaces', { ...e, jeton: await S.chiffrer('jeton-' + e.nom) });
    if (prefs) await S.ecrire('kv', prefs, 'prefs');
    if (verrou) await S.ecrire('kv', verrou, 'verrou');
  }, { espaces, prefs, verrou });
  await page.goto(chemin);
  await demarre(page);
}

test.describe('page de départ', () => {
  test('la politique de sécurité est en vigueur : ni script ni style en ligne', async ({ page, erreursPage }) => {
    const violations = [];
    page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) violations.push(m.text()); });
    await page.goto('/');
    await demarre(page);
    const politique = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');
    const directives = Object.fromEntries(politique.split(';').map((d) => d.trim().split(/\s+/)).map(([n, ...v]) => [n, v]));
    expect(directives).toEqual({
      'default-src': ["'self'"],
      'connect-src': ["'self'", 'https:', 'http://127.0.0.1:*', 'http://localhost:*'],
      'img-src': ["'self'", 'https:', 'data:', 'blob:', 'http://127.0.0.1:*', 'http://localhost:*'],
      'style-src': ["'self'"],
      'script-src': ["'self'"],
      'font-src': ["'self'"],
      'media-src': ["'self'", 'blob:'],
      'object-src': ["'none'"],
      'base-uri': ["'none'"],
      'form-action': ["'none'"],
    });
    const resultat = await page.evaluate(async () => {
      const s = document.createElement('script');
      s.textContent = 'window.__enLigne = true;';
      document.body.append(s);
      const st = document.createElement('style');
      st.textContent = 'body { outline: 7px solid red; }';
      document.head.append(st);
      // an allowed inline script runs as it is inserted, a style applies when read
      return { script: window.__enLigne === true, style: getComputedStyle(document.body).outlineStyle };
    });
    expect(resultat).toEqual({ script: false, style: 'none' });
    await expect.poll(() => violations.length).toBeGreaterThanOrEqual(2);
    expect(erreursPage.some((e) => /script-src/.test(e))).toBe(true);
    erreursPage.length = 0;
    expect(await page.getAttribute('meta[name="referrer"]', 'content')).toBe('no-referrer');
  });

  test('le squelette de la page et les éléments de la boîte à outils', async ({ page }) => {
    await page.goto('/');
    await demarre(page);
    for (const crochet of ['data-coquille', 'data-nav-bureau', 'data-entete', 'data-bandeau', 'data-contenu',
      'data-barre', 'data-voile', 'data-selecteur', 'data-feuille', 'data-toast']) {
      await expect(page.locator(`[${crochet}]`)).toHaveCount(1);
    }
    await expect(page.locator('#contenu')).toHaveAttribute('tabindex', '-1');
    await expect(page.locator('a.sauter')).toHaveAttribute('href', '#contenu');
    const r = await page.evaluate(async () => {
      const { el, remplir, etoiles, $, $$ } = await import('/js/outils.js');
      const clic = [];
      const b = el('button', { classe: 'a b', hidden: true, disabled: false, 'data-x': 3, onclick: () => clic.push(1) },
        0, ['<b>x</b>', [null, false, undefined, el('i', { texte: '<i>' })]], 'fin');
      b.click();
      const zone = el('div', null, el('span'), 'x');
      document.body.append(zone);
      remplir(zone, [el('em', { texte: 'un' }), [el('em', { texte: 'deux' })]], null);
      const apres = $$('em', zone).map((n) => n.textContent);
      remplir(zone);
      const e7 = etoiles(7);
      const eNon = etoiles('beaucoup');
      return {
        html: b.outerHTML,
        clic: clic.length,
        apres,
        vide: zone.childNodes.length,
        premier: $('em', document) === null,
        e7: [e7.getAttribute('aria-label'), e7.querySelectorAll('.pleine').length, e7.children.length, e7.getAttribute('role')],
        eNon: [eNon.getAttribute('aria-label'), eNon.querySelectorAll('.pleine').length],
      };
    });
    expect(r).toEqual({
      html: '<button class="a b" hidden="" data-x="3">0&lt;b&gt;x&lt;/b&gt;<i>&lt;i&gt;</i>fin</button>',
      clic: 1,
      apres: ['un', 'deux'],
      vide: 0,
      premier: true,
      e7: ['priorité 4 sur 4', 4, 4, 'img'],
      eNon: ['priorité 0 sur 4', 0],
    });
  });
});

test.describe('démarrage et préférences', () => {
  test('premier démarrage : préférences par défaut et accueil de bienvenue', async ({ page }) => {
    await page.goto('/');
    await demarre(page);
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'bienvenue');
    await expect(page.locator('[data-chargement]')).toHaveCount(0);
    const r = await contexte(page, async () => {
      const { PREFS_DEFAUT } = await import('/app.js');
      const A = window.__tilve;
      return { prefs: A.prefs, defaut: PREFS_DEFAUT, version: A.version, historique: history.state, espaces: A.espaces };
    });
    expect(r.prefs).toEqual(r.defaut);
    expect(r.prefs.notifs).toMatchObject({ app: true, matin: '08:00', soir: '18:30', seuilMessages: 3, espaces: {} });
    expect(r.version).toBe('2.1.1');
    expect(r.historique).toEqual({ ecran: 'bienvenue', p: {}, n: 0 });
    expect(r.espaces).toEqual([]);
    await expect(page).toHaveTitle('Bienvenue · TILVER');
    expect(await page.evaluate(() => document.body.classList.contains('sans-barre'))).toBe(true);
    await expect(page.locator('[data-contenu]')).toHaveClass('contenu sans-barre plein-cadre');
  });

  test('des préférences anciennes sans notifs.app reçoivent app et gardent le reste', async ({ page }) => {
    await avecDonnees(page, {
      espaces: ESPACES.slice(0, 1),
      prefs: {
        disposition: 'blocs', courant: ESPACES[0].id, usage: { 'x:tache': 4 }, verrouPropose: true,
        notifs: { urgent: false, matin: '07:15', espaces: { [ESPACES[0].id]: { messages: false } } },
      },
    });
    const prefs = await contexte(page, () => window.__tilve.prefs);
    expect(prefs).toMatchObject({
      disposition: 'blocs', courant: ESPACES[0].id, usage: { 'x:tache': 4 }, verrouPropose: true,
      plusVues: false, ordreBlocs: [],
    });
    expect(prefs.notifs).toEqual({
      urgent: false, matinActif: true, matin: '07:15', soirActif: true, soir: '18:30', calme: true,
      calmeDebut: '22:00', calmeFin: '07:00', seuilMessages: 3, rappelAgenda: '1h', argentDirect: true,
      app: true, espaces: { [ESPACES[0].id]: { messages: false } },
    });
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'accueil');
    await expect(page).toHaveTitle('Atelier · TILVER');
    // Unreadable or odd records count as none.
    const fusions = await contexte(page, async () => {
      const { fusionnerPrefs } = await import('/app.js');
      return [null, 'texte', [1], { notifs: 'x', courant: 'c' }].map((v) => fusionnerPrefs(v));
    });
    for (const f of fusions) expect(f.notifs.app).toBe(true);
    expect(fusions[3].courant).toBe('c');
    expect(fusions[3].notifs.matin).toBe('08:00');
  });

  const corrections = [
    ['un espace courant disparu avec trois espaces : la vue d’ensemble', 3, 'https://parti.example', 'ensemble', 'ensemble'],
    ['un espace courant disparu avec un espace : son accueil', 1, 'https://parti.example', 'accueil', ESPACES[0].id],
    ['« ensemble » avec un seul espace : son accueil', 1, 'ensemble', 'accueil', ESPACES[0].id],
    ['aucun espace courant avec deux espaces : la vue d’ensemble', 2, null, 'ensemble', 'ensemble'],
  ];
  for (const [nom, combien, courant, ecran, attendu] of corrections) {
    test(`correction au démarrage : ${nom}`, async ({ page }) => {
      await avecDonnees(page, { espaces: ESPACES.slice(0, combien), prefs: { disposition: 'fil', courant } });
      await expect(sonde(page)).toHaveAttribute('data-sonde', ecran);
      expect(await contexte(page, () => window.__tilve.prefs.courant)).toBe(attendu);
      const stocke = await contexte(page, () => window.__tilve.S.lire('kv', 'prefs'));
      expect(stocke.courant).toBe(courant);
    });
  }

  test('sans disposition choisie, le choix de la disposition s’ouvre', async ({ page }) => {
    await avecDonnees(page, { espaces: ESPACES.slice(0, 1) });
    await expect(sonde(page)).toHaveText('disposition {"premier":true}');
    await expect.poll(() => contexte(page, () => window.__comptes)).toBe(1);
  });

  const deuxEspaces = { espaces: ESPACES.slice(0, 2), prefs: { disposition: 'fil', courant: ESPACES[1].id } };

  test('un rechargement sur un écran à la profondeur 1 le montre de nouveau', async ({ page }) => {
    await avecDonnees(page, deuxEspaces);
    await contexte(page, () => window.__tilve.aller('messages', { filtre: 'a_traiter' }));
    await page.reload();
    await demarre(page);
    await expect(sonde(page)).toHaveText('messages {"filtre":"a_traiter"}');
    expect(await etat(page)).toMatchObject({ ecran: 'messages', pile: 1, historique: { ecran: 'messages', n: 1 } });
    await page.goBack();
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'accueil');
    expect((await etat(page)).pile).toBe(0);
  });

  for (const [nom, entree] of [
    ['une feuille', { ecran: 'messages', p: {}, n: 1, feuille: 1 }],
    ['une page pleine', { ecran: 'bienvenue', p: {}, n: 2 }],
    ['un écran inconnu', { ecran: 'disparu', p: {}, n: 1 }],
  ]) {
    test(`un rechargement sur ${nom} montre l’accueil`, async ({ page }) => {
      await avecDonnees(page, deuxEspaces);
      await contexte(page, (e) => history.replaceState(e, ''), entree);
      await page.reload();
      await demarre(page);
      expect(await etat(page)).toMatchObject({ ecran: 'accueil', pile: 0, historique: { ecran: 'accueil', n: 0 } });
    });
  }

  test('une réponse de reliure dans l’adresse est retirée de l’adresse au démarrage', async ({ page }) => {
    await page.goto('/#refus');
    await demarre(page);
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'bienvenue');
    expect(await page.evaluate(() => location.hash)).toBe('');
  });

  test('une demande « #ajouter= » ouvre le formulaire de reliure avec l’adresse décodée', async ({ page }) => {
    await page.goto('/#ajouter=' + encodeURIComponent('https://mon-site.example/gestion'));
    await demarre(page);
    await expect(sonde(page)).toHaveText('relier {"adresse":"https://mon-site.example/gestion"}');
    expect(await page.evaluate(() => location.hash)).toBe('');
    await expect(page.locator('[data-chargement]')).toHaveCount(0);
  });

  test('un encodage « #ajouter= » malformé montre la page d’erreur', async ({ page }) => {
    await page.goto('/#ajouter=%E0%A4%A');
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'erreur');
    await expect(page.locator('[data-chargement]')).toHaveCount(0);
  });
});

test.describe('essais locaux', () => {
  test('écran, paramètres « p. » et espace d’exemple', async ({ page }) => {
    await page.goto('/?demo&ecran=message&p.id=102&p.lu=true&espace=asso&theme=dark&plusvues');
    await demarre(page);
    await expect(sonde(page)).toHaveText('message {"id":"102","lu":"true"}');
    const r = await contexte(page, () => {
      const A = window.__tilve;
      return {
        demo: A.demo, courant: A.prefs.courant, disposition: A.prefs.disposition, plusVues: A.prefs.plusVues,
        ids: A.espaces.map((e) => e.id), theme: document.documentElement.dataset.theme, cle: A.S.cleOuverte(),
      };
    });
    expect(r).toEqual({
      demo: true, courant: 'demo:asso', disposition: 'fil', plusVues: true,
      ids: ['demo:atelier', 'demo:asso', 'demo:boutique'], theme: 'dark', cle: false,
    });
    await expect(page.locator('[data-chargement]')).toHaveCount(0);
  });

  test('sans écran : la vue d’ensemble, ou l’écran que nomme « demo »', async ({ page }) => {
    await page.goto('/?demo&disposition=essentiel');
    await demarre(page);
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'ensemble');
    expect(await contexte(page, () => window.__tilve.prefs.disposition)).toBe('essentiel');
    await page.goto('/?demo=bienvenue');
    await demarre(page);
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'bienvenue');
    await page.goto('/?demo=constructor&espace=atelier');
    await demarre(page);
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'accueil');
  });

  test('« demo=chargement » garde l’écran de chargement avec sa phrase', async ({ page }) => {
    await page.clock.install();
    await page.goto('/?demo=chargement');
    await page.waitForFunction(() => window.__tilve?.demo);
    await expect(page.locator('[data-chargement-texte]')).toHaveText('Ouverture de vos espaces…');
    // every timer of the start-up and of the screen's way out has had its turn
    await page.clock.runFor(5000);
    await expect(page.locator('[data-chargement]')).toBeVisible();
    await expect(page.locator('[data-chargement]')).not.toHaveClass(/sort/);
  });

  test('quitter l’exemple revient aux espaces reliés avec les mêmes corrections', async ({ page }) => {
    await avecDonnees(page, { espaces: ESPACES.slice(0, 1), prefs: { disposition: 'fil', courant: 'ensemble' } });
    await contexte(page, async () => {
      const A = window.__tilve;
      await A.entrerDemo('demo:atelier');
      await A.aller('agenda');
    });
    expect(await contexte(page, () => [window.__tilve.demo, window.__tilve.prefs.disposition])).toEqual([true, 'fil']);
    await contexte(page, () => window.__tilve.quitterDemo());
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'accueil');
    expect(await contexte(page, () => [window.__tilve.demo, window.__tilve.prefs.courant, window.__tilve.espaces.length]))
      .toEqual([false, ESPACES[0].id, 1]);
  });
});

test.describe('navigation', () => {
  test.beforeEach(async ({ page }) => {
    await avecDonnees(page, { espaces: ESPACES.slice(0, 2), prefs: { disposition: 'fil', courant: ESPACES[0].id } });
  });

  test('onglets, détails, retour et rembobinage de la pile', async ({ page }) => {
    const aller = (ecran, p) => contexte(page, ([e, q]) => window.__tilve.aller(e, q), [ecran, p]);
    const longueur = () => page.evaluate(() => history.length);
    const depart = await longueur();
    await aller('messages');
    expect(await etat(page)).toMatchObject({ ecran: 'messages', pile: 1 });
    await aller('agenda');
    expect(await etat(page)).toMatchObject({ ecran: 'agenda', pile: 1, historique: { ecran: 'agenda', n: 1 } });
    expect(await longueur()).toBe(depart + 1);
    await contexte(page, () => window.__tilve.retour());
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'accueil');
    expect((await etat(page)).pile).toBe(0);

    await aller('menu');
    await aller('projets');
    await aller('projet', { id: 7 });
    expect(await etat(page)).toMatchObject({ ecran: 'projet', p: { id: 7 }, pile: 3 });
    await aller('accueil');
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'accueil');
    expect(await etat(page)).toMatchObject({ pile: 0, historique: { ecran: 'accueil', n: 0 } });
    expect(await contexte(page, () => window.__tilve.cible)).toBeNull();
    await expect(page).toHaveTitle('Atelier · TILVER');

    // Parent when the history is empty, and a key the registry lacks.
    await contexte(page, () => window.__tilve.aller('message', { id: 3 }, { remplacer: true }));
    const avant = await etat(page);
    const longueurAvant = await longueur();
    expect(await contexte(page, () => window.__tilve.aller('inconnu', {}))).toBeUndefined();
    expect(await contexte(page, () => window.__tilve.aller('toString', {}))).toBeUndefined();
    expect(await etat(page)).toEqual(avant);
    expect(await longueur()).toBe(longueurAvant);
    await contexte(page, () => window.__tilve.retour());
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'messages');
    // The linking form goes back to the welcome page even with spaces linked.
    await contexte(page, () => window.__tilve.aller('relier', {}, { remplacer: true }));
    expect((await etat(page)).pile).toBe(0);
    await contexte(page, () => window.__tilve.retour());
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'bienvenue');
  });

  test('le lien « Aller au contenu » déplace le focus sans entrée d’historique', async ({ page }) => {
    await page.setViewportSize({ width: 390, height: 800 });
    const onglet = (nom) => page.locator('[data-barre]').getByRole('button', { name: nom });
    await onglet('Messages').click();
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'messages');
    const longueur = await page.evaluate(() => history.length);
    await page.locator('a.sauter').focus();
    await page.keyboard.press('Enter');
    await expect(page.locator('#contenu')).toBeFocused();
    expect(await page.evaluate(() => [history.length, location.hash])).toEqual([longueur, '']);
    await onglet('Accueil').click();
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'accueil');
    expect(await etat(page)).toMatchObject({ pile: 0, historique: { ecran: 'accueil', n: 0 } });
    await onglet('Messages').click();
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'messages');
    await page.goBack();
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'accueil');
    expect((await etat(page)).pile).toBe(0);
  });

  test('un écran dépassé ne touche plus la page ; une erreur de dessin montre la page d’erreur', async ({ page }) => {
    await contexte(page, () => { window.__tilve.aller('lent'); });
    await page.waitForFunction(() => window.__finirLent);
    await contexte(page, () => window.__tilve.aller('agenda'));
    await contexte(page, () => window.__finirLent());
    await page.waitForFunction(() => window.__lentVivant === false);
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'agenda');
    await contexte(page, () => window.__tilve.aller('casse'));
    await expect(sonde(page)).toHaveText('erreur cassé');
  });

  test('historique refusé : les écrans et le retour marchent toujours', async ({ page }) => {
    await page.addInitScript(() => {
      const refus = () => { throw new DOMException('refusé', 'SecurityError'); };
      History.prototype.pushState = refus;
      History.prototype.replaceState = refus;
    });
    await page.reload();
    await demarre(page);
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'accueil');
    const suivre = async (faire, ecran) => {
      await contexte(page, faire);
      await expect(sonde(page)).toHaveAttribute('data-sonde', ecran);
      expect((await etat(page)).pile).toBe(0);
    };
    await suivre(() => window.__tilve.aller('messages'), 'messages');
    await suivre(() => window.__tilve.aller('message', { id: 1 }), 'message');
    await suivre(() => window.__tilve.retour(), 'messages');
    await suivre(() => window.__tilve.retour(), 'accueil');
    await suivre(() => window.__tilve.aller('projet'), 'projet');
    await suivre(() => window.__tilve.aller('accueil'), 'accueil');
  });

  test('un ajout refusé une fois : l’entrée courante suit toujours l’écran montré', async ({ page }) => {
    await contexte(page, () => window.__tilve.aller('messages'));
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'messages');
    await contexte(page, () => {
      const ajouter = History.prototype.pushState;
      History.prototype.pushState = function refuserUneFois() {
        History.prototype.pushState = ajouter;
        throw new DOMException('refusé', 'SecurityError');
      };
    });
    const suivre = async (faire, ecran) => {
      await contexte(page, faire);
      await expect(sonde(page)).toHaveAttribute('data-sonde', ecran);
      expect(await etat(page)).toMatchObject({ ecran, pile: 0, historique: { ecran } });
    };
    await suivre(() => window.__tilve.aller('message', { id: 1 }), 'message');
    await suivre(() => window.__tilve.aller('agenda'), 'agenda');
    // the browser's own back still draws the entry it lands on
    await suivre(() => history.back(), 'accueil');
    await suivre(() => window.__tilve.aller('messages'), 'messages');
    await suivre(() => window.__tilve.retour(), 'accueil');
  });

  test('passer la largeur de 1024 px redessine une fois, sans toucher la pile', async ({ page }) => {
    // A listener of the test's own on the same query hears each crossing after the shell's.
    await contexte(page, () => {
      window.__bureau = [];
      matchMedia('(min-width: 1024px)').addEventListener('change', (e) => window.__bureau.push(e.matches));
    });
    const largeur = async (width) => {
      const traverse = await contexte(page, (w) => matchMedia('(min-width: 1024px)').matches !== (w >= 1024), width);
      const vus = await contexte(page, () => window.__bureau.length);
      await page.setViewportSize({ width, height: 700 });
      await page.waitForFunction((w) => innerWidth === w, width);
      if (traverse) await page.waitForFunction((n) => window.__bureau.length > n, vus);
    };
    await largeur(800);
    await contexte(page, () => window.__tilve.aller('messages'));
    const avant = await contexte(page, () => window.__rendus.length);
    const largeurs = () => contexte(page, (n) => window.__largeurs.slice(n), avant);
    await largeur(1100);
    await expect.poll(largeurs, { message: 'un redessin à 1100 px' }).toEqual([1100]);
    await largeur(1300);
    // crossing back redraws after anything the 1300 px step could have drawn
    await largeur(800);
    await expect.poll(largeurs, { message: 'un redessin à 800 px' }).toContain(800);
    expect(await largeurs()).toEqual([1100, 800]);
    expect((await etat(page)).pile).toBe(1);
  });
});

test.describe('redessins et feuilles', () => {
  test('réseau revenu, page de nouveau visible et rafraîchissement de 2 minutes', async ({ page }) => {
    await page.clock.install();
    await avecDonnees(page, { espaces: ESPACES.slice(0, 1), prefs: { disposition: 'fil', courant: ESPACES[0].id } });
    const rendus = () => contexte(page, () => window.__rendus.join(' '));
    await expect.poll(rendus).toBe('accueil');
    await contexte(page, () => {
      window.__tilve.bandeau('Hors ligne');
      window.dispatchEvent(new Event('online'));
    });
    await expect(page.locator('[data-bandeau]')).toBeHidden();
    await contexte(page, () => document.dispatchEvent(new Event('visibilitychange')));
    await page.clock.fastForward(120000);
    await expect.poll(rendus).toBe('accueil accueil accueil accueil');
    // A screen without periodic refresh, or an open sheet, is left alone.
    await contexte(page, () => window.__tilve.aller('messages'));
    await contexte(page, () => document.dispatchEvent(new Event('visibilitychange')));
    await page.clock.fastForward(120000);
    await contexte(page, () => window.__tilve.retour());
    await expect.poll(rendus).toBe('accueil accueil accueil accueil messages accueil');
    await contexte(page, () => window.__tilve.feuille({ titre: 'Essai', contenu: () => {} }));
    await page.clock.fastForward(120000);
    await page.clock.fastForward(120000);
    expect(await rendus()).toBe('accueil accueil accueil accueil messages accueil');
  });

  test('une navigation lancée depuis une feuille la ferme d’abord, sans laisser son entrée', async ({ page }) => {
    await avecDonnees(page, { espaces: ESPACES.slice(0, 1), prefs: { disposition: 'fil', courant: ESPACES[0].id } });
    const longueur = await page.evaluate(() => history.length);
    await contexte(page, () => window.__tilve.feuille({ titre: 'Ajouter', contenu: () => {} }));
    await expect(page.locator('[data-feuille]')).toBeVisible();
    expect(await contexte(page, () => history.state.feuille)).toBe(1);
    await contexte(page, () => window.__tilve.aller('agenda'));
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'agenda');
    await expect(page.locator('[data-feuille]')).toBeHidden();
    expect(await etat(page)).toMatchObject({ ecran: 'agenda', pile: 1, historique: { ecran: 'agenda', n: 1 } });
    expect(await page.evaluate(() => history.length)).toBe(longueur + 1);
    // The back gesture with a sheet open closes the sheet only.
    await contexte(page, () => window.__tilve.feuille({ titre: 'Actions', contenu: () => {} }));
    await page.goBack();
    await expect(page.locator('[data-feuille]')).toBeHidden();
    expect(await etat(page)).toMatchObject({ ecran: 'agenda', pile: 1, historique: { ecran: 'agenda', n: 1 } });
    expect(await contexte(page, () => window.__rendus.join(' '))).toBe('accueil agenda');
  });
});

test.describe('verrou', () => {
  test('tant que la clé est fermée, ni A.aller ni l’historique ne montrent autre chose que le verrou', async ({ page }) => {
    await avecDonnees(page, {
      espaces: ESPACES.slice(0, 1),
      prefs: { disposition: 'fil', courant: ESPACES[0].id },
      verrou: { credId: 'AAAA', prf: false, sel: 'BBBB' },
    });
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'verrou');
    await contexte(page, () => window.__tilve.aller('messages'));
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'verrou');
    await contexte(page, () => {
      history.pushState({ ecran: 'messages', p: {}, n: 1 }, '');
      history.pushState({ ecran: 'agenda', p: {}, n: 2 }, '');
    });
    await page.goBack();
    await page.waitForFunction(() => window.__rendus.length >= 3);
    await expect(sonde(page)).toHaveAttribute('data-sonde', 'verrou');
    expect(await contexte(page, () => window.__rendus.every((r) => r === 'verrou'))).toBe(true);
  });
});
