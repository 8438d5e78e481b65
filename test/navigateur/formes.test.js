// Answers of the wrong shape, fed by the test site to every read a screen makes:
// each screen draws its content or its error block, never the error page.
import { test, expect } from './outils.js';
import { relier } from './relier.js';
import { ACTIONS } from '../site/donnees.js';
import { demarrerSite } from '../site/site.js';

const contenu = (page) => page.locator('[data-contenu]');
const MEGA = 'A'.repeat(1_000_000);
const PROFOND = 10_000;

// The site's own answer to a read, as a starting point for the wrong ones.
const bonneReponse = (site, action, params) => structuredClone(ACTIONS[action].repondre(site.donnees, { params, corps: {}, origine: site.origine }));

// JSON text of `v` whose texts (the first `n`) are written by `ecrire` as raw JSON.
function textesEn(v, ecrire, n = Infinity) {
  const bruts = [];
  const texte = JSON.stringify(v, (_k, x) => {
    if (typeof x !== 'string' || bruts.length >= n) return x;
    bruts.push(ecrire(x));
    return `@@${bruts.length - 1}@@`;
  });
  return texte.replace(/"@@(\d+)@@"/g, (_m, i) => bruts[Number(i)]);
}

// Every object also carries "__proto__", "constructor" and "toString" of its own; every text names a built-in.
function avecPrototype(v) {
  const texte = JSON.stringify(v, (_k, x) => {
    if (typeof x === 'string') return ['constructor', 'toString', '__proto__'][x.length % 3];
    if (x && typeof x === 'object' && !Array.isArray(x)) return { '@@P@@': 1, constructor: 'x', toString: 'y', ...x };
    return x;
  });
  return texte.replaceAll('"@@P@@":1', '"__proto__":{"pollue":true}');
}

// A handful of wrong shapes around a good answer: the root, each member, the texts.
// Each is [name, JSON text, heavy]; the heavy ones are tried on the first screen of a read.
function reponsesFausses(bon) {
  const cas = [['un tableau', '[1,2]'], ['un texte', '"bonjour"'], ['null', 'null']];
  for (const [k, v] of Object.entries(bon)) {
    if (v === null || typeof v !== 'object') continue;
    cas.push([`${k} : un objet pour une liste`, JSON.stringify({ ...bon, [k]: Array.isArray(v) ? { a: 1 } : [v] })]);
    cas.push([`${k} : un texte`, JSON.stringify({ ...bon, [k]: 'abc' })]);
    if (Array.isArray(v) && v.length) {
      cas.push([`${k} : des entrées nulles`, JSON.stringify({ ...bon, [k]: [null, 7, 'x', [], ...v] })]);
      cas.push([`${k} : 10 000 entrées`, JSON.stringify({ ...bon, [k]: Array.from({ length: 10_000 }, (_, i) => v[i % v.length]) }), true]);
    }
  }
  cas.push(['des clés du prototype', avecPrototype(bon)]);
  cas.push(['des textes de 1 Mo', textesEn(bon, () => JSON.stringify(MEGA), 4), true]);
  cas.push(['des textes dans 10 000 tableaux', textesEn(bon, (t) => '['.repeat(PROFOND) + JSON.stringify(t) + ']'.repeat(PROFOND)), true]);
  return cas;
}

// Nothing kept, nothing memoised: the drawing seen is the one of the fresh answer.
async function ouvrir(page, { ecran, p = {}, large = false }) {
  await page.setViewportSize(large ? { width: 1280, height: 800 } : { width: 390, height: 844 });
  await page.evaluate(async ({ ecran, p }) => {
    const A = window.__tilve;
    await A.S.cacheVider('');
    A.menus = {};
    A.plans = {};
    A.ajouts = {};
    if (ecran === 'ajout') {
      await A.aller('accueil', {}, { remplacer: true });
      return A.ouvrirAjout();
    }
    return A.aller(ecran, p, { remplacer: true });
  }, { ecran, p });
}

// Waits for a state only; a 10,000-row drawing takes long on a loaded machine.
const LONG = { timeout: 60_000 };

async function verifierDessin(page, ecran, cas) {
  if (ecran === 'ajout') {
    await expect(page.locator('.grille-ajout .ajout:not(.squelette-ajout)').first(), cas).toBeVisible(LONG);
    await page.evaluate(() => window.__tilve.fermerFeuille());
    return;
  }
  await expect(contenu(page).locator('.squelette'), cas).toHaveCount(0, LONG);
  await expect(contenu(page), cas).not.toContainText("Quelque chose s'est mal passé.");
  await expect(contenu(page), cas).not.toContainText('[native code]');
  expect(await page.evaluate(() => window.__tilve.etatCourant.ecran), cas).toBe(ecran);
}

const LECTURES = [
  { action: 'aujourdhui', ecrans: [{ ecran: 'accueil' }, { ecran: 'accueil', p: { disposition: 'blocs' } }, { ecran: 'accueil', p: { disposition: 'essentiel' } }] },
  { action: 'agenda', params: { jours: 14 }, ecrans: [{ ecran: 'agenda' }, { ecran: 'accueil', large: true }] },
  { action: 'messages', params: { filtre: 'a_traiter' }, ecrans: [{ ecran: 'messages' }, { ecran: 'accueil', p: { disposition: 'blocs' } }, { ecran: 'messages', large: true }] },
  { action: 'message', params: { id: 1 }, ecrans: [{ ecran: 'message', p: { id: 1 } }] },
  { action: 'menu', ecrans: [{ ecran: 'menu' }, { ecran: 'ajout' }] },
  { action: 'ajouts', ecrans: [{ ecran: 'ajout' }] },
];

for (const { action, params = {}, ecrans } of LECTURES) {
  test(`des réponses « ${action} » de travers : chaque écran dessine son contenu ou son bloc d'erreur`, async ({ page, appli, site, erreursPage }) => {
    test.setTimeout(300_000);
    const pagesErreur = [];
    page.on('console', (m) => {
      if (m.text().startsWith('TILVER :')) pagesErreur.push(m.text());
    });
    await relier(page, appli, site);
    for (const [nom, brut, lourd] of reponsesFausses(bonneReponse(site, action, params))) {
      site.regler(action, { brut, type: 'application/json' });
      for (const ecran of lourd ? ecrans.slice(0, 1) : ecrans) {
        const cas = `${nom} sur ${ecran.ecran}${ecran.large ? ' (large)' : ''}`;
        await ouvrir(page, ecran);
        await verifierDessin(page, ecran.ecran, cas);
        expect(erreursPage, cas).toEqual([]);
        expect(pagesErreur, cas).toEqual([]);
      }
    }
    // The site mended, the Home tab draws the home.
    site.regler(action, null);
    await ouvrir(page, { ecran: 'agenda' });
    await page.locator('[data-barre] .onglet').filter({ hasText: 'Accueil' }).click();
    await expect(contenu(page).locator('.salut h1')).toBeVisible();
    await expect(contenu(page).locator('.squelette')).toHaveCount(0);
    expect(await page.evaluate(() => window.__tilve.etatCourant.ecran)).toBe('accueil');
  });
}

test('la vue d’ensemble et ses listes : un espace aux réponses de travers n’empêche pas l’autre', async ({ page, appli, site, erreursPage }) => {
  test.setTimeout(120_000);
  const autre = await demarrerSite({ nom: 'Boutique Test' });
  try {
    await relier(page, appli, site, { courant: 'ensemble' });
    await page.evaluate(async ({ origine, gestion, jeton }) => {
      const { S } = window.__tilve;
      await S.ecrire('espaces', { id: origine, site: origine, admin: gestion, nom: 'Boutique Test', ajoute: Date.now(), jeton: await S.chiffrer(jeton) });
    }, { origine: autre.origine, gestion: autre.gestion, jeton: autre.jeton });
    await page.reload();
    await page.waitForFunction(() => window.__tilve?.espaces?.length === 2 && window.__tilve.etatCourant);
    const faux = [
      ['aujourdhui', '{"ok":true,"taches":{"a":1},"votes":[null]}'],
      ['messages', '{"ok":true,"messages":[null,{"id":{"x":1},"personne":[["Claire"]],"recu_le":[[["2026-03-05"]]]}],"compteurs":[3]}'],
      ['agenda', '{"ok":true,"jours":{"0":{"date":"2026-03-05"}}}'],
      ['agenda', '{"ok":true,"jours":[null,{"date":"5","elements":[{"titre":"x"}]},{"date":"2026-03-05","elements":[null,{"type":"constructor","titre":"toString"}]}]}'],
    ];
    for (const [action, brut] of faux) {
      site.regler(action, { brut, type: 'application/json' });
      for (const ecran of ['ensemble', 'messages', 'agenda']) {
        const cas = `${action} ${brut.slice(0, 40)} sur ${ecran}`;
        await ouvrir(page, { ecran });
        await verifierDessin(page, ecran, cas);
        await expect(contenu(page), cas).toContainText('Boutique Test');
        expect(erreursPage, cas).toEqual([]);
      }
      site.regler(action, null);
    }
  } finally {
    await autre.fermer();
  }
});

test('le Menu et l’accueil se remettent dès que le site est réparé, sans recharger', async ({ page, appli, site, erreursPage }) => {
  await relier(page, appli, site);
  const [bonMenu, bonnesTaches] = [site.donnees.menu, site.donnees.aujourdhui.taches];
  site.donnees.menu = [null, ...bonMenu];
  site.donnees.entrees = [null];
  site.donnees.aujourdhui.taches = [null, { titre: null }];
  // The broken answers are kept on the device and drawn first at the next opening.
  for (const ecran of ['menu', 'accueil']) {
    await ouvrir(page, { ecran });
    await verifierDessin(page, ecran, ecran);
  }
  site.donnees.menu = bonMenu;
  site.donnees.entrees = null;
  site.donnees.aujourdhui.taches = bonnesTaches;
  await page.evaluate(() => window.__tilve.aller('menu', {}, { remplacer: true }));
  await expect(contenu(page).locator('section.groupe button.ligne').first()).toBeVisible();
  await page.locator('[data-barre] .onglet').filter({ hasText: 'Accueil' }).click();
  await expect(contenu(page)).toContainText(bonnesTaches[0].titre);
  expect(erreursPage).toEqual([]);
});

test('un mot de 3 000 lettres se coupe dans sa boîte : la page ne s’élargit jamais', async ({ page, appli, site, erreursPage }) => {
  const mot = 'Anticonstitutionnellement'.repeat(120);
  site.donnees.aujourdhui.taches[0].titre = mot;
  Object.assign(site.donnees.messages[0], { objet: mot, apercu: mot, texte: mot });
  site.donnees.messages[0].personne.nom = mot;
  site.donnees.menu[0].nom = mot;
  site.donnees.aujourdhui.points = { [mot]: [mot] };
  await relier(page, appli, site);
  await page.evaluate(async (nom) => {
    const A = window.__tilve;
    await A.S.ecrire('espaces', { ...(await A.S.lire('espaces', A.espace().id)), nom });
    await A.recharger();
  }, mot);
  const ecrans = [
    { ecran: 'accueil' }, { ecran: 'accueil', p: { disposition: 'blocs' } }, { ecran: 'accueil', p: { disposition: 'essentiel' } },
    { ecran: 'messages' }, { ecran: 'message', p: { id: 1 } }, { ecran: 'menu' }, { ecran: 'agenda' },
  ];
  for (const e of ecrans) {
    await ouvrir(page, e);
    await verifierDessin(page, e.ecran, e.ecran);
    expect(await page.evaluate(() => document.documentElement.scrollWidth), `${e.ecran} ${e.p?.disposition || ''}`).toBeLessThanOrEqual(390);
  }
  expect(erreursPage).toEqual([]);
});

test('un formulaire de 20 000 choix s’ouvre, un choix ne reconstruit pas la liste ; les clés du prototype restent des champs', async ({ page, appli, site }) => {
  const options = Array.from({ length: 20_000 }, (_, i) => ({ v: `o${i}`, t: `Article ${i}` }));
  site.donnees.ajouts = [{
    cle: 'commande', nom: 'Commande', icone: 'colis', champs: [
      { cle: 'sens', nom: 'Sens', type: 'segments', options: [{ v: 'entree', t: 'Entrée' }, { v: 'sortie', t: 'Sortie' }], defaut: 'entree' },
      { cle: 'article', nom: 'Article', type: 'choix', options },
      { cle: 'constructor', nom: 'Référence', type: 'toString' },
      { cle: 'toString', nom: 'Note', type: 'constructor' },
    ],
  }];
  await relier(page, appli, site);
  await ouvrir(page, { ecran: 'ajout' });
  await page.locator('[data-ajout="commande"]').waitFor();
  // the form is there with its first choices at once, the rest arriving after
  const dAbord = await page.evaluate(() => {
    document.querySelector('[data-ajout="commande"]').click();
    return document.querySelector('select.champ-texte')?.options.length;
  });
  expect(dAbord).toBeGreaterThan(0);
  expect(dAbord).toBeLessThan(20_000);
  const choix = page.locator('select.champ-texte');
  await expect(choix.locator('option')).toHaveCount(20_000, { timeout: 30_000 });
  await expect(page.getByLabel('Référence (facultatif)')).toHaveValue('');
  await expect(page.getByLabel('Note (facultatif)')).toHaveValue('');
  await page.evaluate(() => { window.premiere = document.querySelector('select.champ-texte').options[0]; });
  await page.getByRole('radio', { name: 'Sortie' }).click();
  await expect(page.getByRole('radio', { name: 'Sortie' })).toHaveAttribute('aria-checked', 'true');
  expect(await page.evaluate(() => document.querySelector('select.champ-texte').options[0] === window.premiere)).toBe(true);
  await choix.selectOption('o19999');
  await page.getByRole('button', { name: 'Ajouter', exact: true }).click();
  await expect.poll(() => site.appels('creer').map((x) => x.corps)).toEqual([
    { type: 'commande', valeurs: { sens: 'sortie', article: 'o19999', constructor: '', toString: '' } },
  ]);
});

test('un site sans ajouts : des types rapides de travers gardés avec l’espace n’empêchent pas la feuille', async ({ page, appli, site, erreursPage }) => {
  site.regler('ajouts', { statut: 404, corps: { ok: false, erreur: 'Action inconnue.' } });
  await relier(page, appli, site);
  await page.evaluate(async () => {
    const A = window.__tilve;
    await A.S.ecrire('espaces', { ...(await A.S.lire('espaces', A.espace().id)), rapides: [null, 'x', { nom: 'Sans clé' }, { cle: 'tache', nom: 'Tâche' }] });
    await A.recharger();
  });
  await ouvrir(page, { ecran: 'ajout' });
  await expect(page.locator('.grille-ajout [data-ajout="tache"]')).toHaveText('Tâche');
  // the good quick type, the voice note and the web addition
  await expect(page.locator('.grille-ajout .ajout:not(.squelette-ajout)')).toHaveText([/Tâche/, /Note vocale/, /Facture/]);
  expect(erreursPage).toEqual([]);
});

test('une adresse d’essai qui nomme un écran inconnu ouvre l’accueil', async ({ page, erreursPage }) => {
  await page.goto('/?demo&espace=atelier&ecran=inexistant');
  await expect(contenu(page).locator('.salut h1')).toBeVisible();
  expect(await page.evaluate(() => window.__tilve.etatCourant.ecran)).toBe('accueil');
  expect(erreursPage).toEqual([]);
});

test('après la création d’un projet, « Voir » n’est offert que si l’écran du projet existe', async ({ page, appli, site }) => {
  site.regler('creer', { corps: { ok: true, message: 'Projet créé.', projet: 7 } });
  await relier(page, appli, site);
  const toast = page.locator('[data-toast]');
  for (const avecEcran of [false, true]) {
    await page.evaluate(async (avec) => {
      const A = window.__tilve;
      // every table in place first, so that none comes back behind the test
      await (await import('./js/ecrans.js')).chargerTables();
      if (avec) A.ecrans.projet ||= { rendu: () => {}, titre: 'Projet' };
      else delete A.ecrans.projet;
    }, avecEcran);
    await ouvrir(page, { ecran: 'ajout' });
    await page.locator('[data-ajout="projet"]').click();
    await page.getByLabel('Nom').fill(`Chantier ${avecEcran}`);
    await page.getByRole('button', { name: 'Créer le projet' }).click();
    await expect(toast).toContainText('Projet créé.');
    await expect(toast.getByRole('button', { name: 'Voir' })).toHaveCount(avecEcran ? 1 : 0);
  }
});
