// The messages list: filters, categories, pages, row gestures and their actions,
// in the example tour and against the test site.
import { test, expect, sansPasses } from './outils.js';
import { ouvrirMessages, relier } from './relier.js';
import { instant, messagesEnNombre } from '../site/donnees.js';

test.use({ viewport: { width: 390, height: 800 }, hasTouch: true });
// The machine may be shared and slow: room to wait, never a fixed sleep.
test.describe.configure({ timeout: 60_000 });

const contenu = (page) => page.locator('[data-contenu]');
const rangee = (page, id) => contenu(page).locator(`.glisse:has(.msg[data-id="${id}"])`);
const corpsRangee = (page, id) => contenu(page).locator(`.msg[data-id="${id}"]`);
const toast = (page) => page.locator('[data-toast]');
const feuille = (page) => page.locator('[data-feuille]');

// What the chips and the list show, read in one go.
function etat(page) {
  return contenu(page).evaluate((zone) => {
    const puces = (selecteur, attribut) => [...zone.querySelectorAll(`${selecteur} .puce`)].map((b) => [
      b.firstChild.textContent, b.querySelector('.nb')?.textContent ?? null, b.getAttribute(attribut)]);
    return {
      filtres: puces('[aria-label="Filtrer les messages"]', 'aria-selected'),
      categories: puces('[aria-label="Catégories"]', 'aria-pressed').map(([nom, , presse]) => [nom, presse]),
      ids: [...zone.querySelectorAll('.liste-messages .msg[data-id]')].map((b) => Number(b.dataset.id)),
    };
  });
}

const choisirFiltre = (page, nom) => contenu(page).getByRole('tab').filter({ hasText: nom }).click();
const choisirCategorie = (page, nom) => contenu(page).getByRole('group', { name: 'Catégories' }).getByRole('button', { name: nom, exact: true }).click();
const nombre = (page, nom) => contenu(page).getByRole('tab').filter({ hasText: nom }).locator('.nb');

async function toucher(cdp, type, x, y) {
  await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' || type === 'touchCancel' ? [] : [{ x, y }] });
}

// Holds the page's clock, so the timing of a touch is exact whatever the machine's load.
async function figerHorloge(page) {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60_000);
  return page.context().newCDPSession(page);
}

// A real finger moving a row sideways by `dx` px in `duree` ms; the clock runs again after.
async function glisserRangee(page, id, dx, duree = 300) {
  const cdp = await figerHorloge(page);
  const boite = await corpsRangee(page, id).boundingBox();
  const x = boite.x + 60;
  const y = boite.y + boite.height / 2;
  await toucher(cdp, 'touchStart', x, y);
  for (let i = 1; i <= 4; i++) {
    await page.clock.runFor(duree / 4);
    await toucher(cdp, 'touchMove', x + (dx * i) / 4, y);
  }
  await toucher(cdp, 'touchEnd', x + dx, y);
  await page.clock.resume();
}

// Holds the requests to `motif` until `lacher` is called; `arrivee` settles with the first one.
async function retenir(page, motif) {
  let arrive;
  let lacher;
  const arrivee = new Promise((r) => { arrive = r; });
  const relache = new Promise((r) => { lacher = r; });
  await page.route(motif, async (route) => {
    arrive();
    await relache;
    await route.continue();
  });
  return { arrivee, lacher };
}

// The page's work done: two idle periods in a row (the first may start a keeping of its own).
const auRepos = (page) => page.evaluate(() => new Promise((fin) => requestIdleCallback(() => requestIdleCallback(fin))));

// The kept message reads that still list message `id` as to handle.
const gardeesAvec = (page, origine, id) => page.evaluate(async ({ o, n }) => {
  const S = await import('./js/securite.js');
  const avec = [];
  for (const k of await S.cles('kv')) {
    if (!String(k).startsWith(`cache:${S.prefixeEspace(o)}messages`)) continue;
    const garde = await S.cacheLire(k.slice('cache:'.length));
    if ((garde?.donnees?.messages || []).some((m) => m.id === n && m.statut === 'a_traiter')) avec.push(k);
  }
  return avec;
}, { o: origine, n: id });
// Holds the site's answers to `action` until the function returned is called (each call waits,
// then is worked out as it comes: a held write lands only then).
function tenir(site, action) {
  let lacher;
  const tenu = new Promise((r) => { lacher = r; });
  site.regler(action, { delai: tenu });
  return () => {
    site.regler(action, null);
    lacher();
  };
}

// The list and the start-up counts landed: each is kept once drawn.
async function listeEtNombresLus(page, site) {
  await expect.poll(async () => (await gardeesAvec(page, site.origine, 1)).length, 'la liste gardée').toBeGreaterThan(0);
  await expect.poll(async () => (await page.evaluate(() => window.__tilve.S.cles('kv'))).some((k) => /:aujourdhui/.test(String(k))), 'les nombres du démarrage').toBe(true);
}

// A "Géré" of message 1 (swiped from the list on a phone, its detail's button beside the list), and
// a read of the counts crossing it (the screen drawn again, as the refresh does), in one of the two
// orders the site may see them: `avant`, the read reaches the site while the action is held there;
// `apres`, the site works the read out once the action is done. Ends once the crossing read has
// landed; gives the moment the action's answer ended.
async function croiserLecture(page, site, ordre) {
  await listeEtNombresLus(page, site);
  const bureau = await page.evaluate(() => matchMedia('(min-width: 1024px)').matches);
  const gerer = () => (bureau
    ? contenu(page).getByRole('region', { name: 'Message ouvert' }).locator('.actions-rapides').getByRole('button', { name: 'Géré' }).click()
    : glisserRangee(page, 1, 110));
  const listes = () => site.appels('messages').filter((l) => l.params.tri === 'priorite');
  const lues = listes().length;
  if (ordre === 'avant') {
    const lacherAction = tenir(site, 'message-action');
    await gerer();
    await expect.poll(() => site.appels('message-action').length).toBe(1);
    await page.evaluate(() => window.__tilve.redessiner());
    expect(listes().slice(lues).every((a) => a.fini !== null), 'lue avant l\'action').toBe(true);
    lacherAction();
  } else {
    const lacherLecture = tenir(site, 'messages');
    await page.evaluate(() => { window.redessinee = window.__tilve.redessiner(); });
    await expect.poll(() => listes().length).toBe(lues + 1);
    // drawn from the kept list meanwhile
    await expect(corpsRangee(page, 1)).toBeVisible();
    if (bureau) await expect(contenu(page).getByRole('region', { name: 'Message ouvert' })).toContainText('Devis pour une salle de bains');
    await gerer();
    await expect(toast(page)).toContainText('Message marqué géré.');
    expect(listes()[lues].fini, 'la lecture tenue').toBeNull();
    lacherLecture();
    await page.evaluate(() => window.redessinee);
  }
  await expect(toast(page)).toContainText('Message marqué géré.');
  expect(site.donnees.messages[0].statut).toBe('gere');
  await expect.poll(() => site.appels('message-action')[0].fini).not.toBeNull();
  return site.appels('message-action')[0].fini;
}

// The reads of the messages the site received after `depuis`, once the page is at rest.
async function luesApres(page, site, depuis) {
  await auRepos(page);
  return site.appels('messages').filter((a) => a.recu >= depuis).length;
}

const clesMessages = (page, origine) => page.evaluate(async (o) => (await window.__tilve.S.cles('kv'))
  .filter((k) => String(k).startsWith(`cache:${window.__tilve.S.prefixeEspace(o)}messages`)), origine);
// The list's own read is kept apart from the counts' (it is sorted): each in its own idle time.
const listeGardee = async (page, origine) => (await clesMessages(page, origine)).some((k) => k.includes('"tri"'));

test.describe('messages dans l\'exemple', () => {
  test('filtres et compteurs, catégories gardées d\'un filtre à l\'autre', async ({ page, erreursPage }) => {
    await page.goto('/?demo&espace=atelier&ecran=messages');
    await expect(corpsRangee(page, 101)).toBeVisible();
    expect(await etat(page)).toEqual({
      filtres: [['Tout', '7', 'false'], ['À traiter', '6', 'true'], ['Pour moi', '2', 'false'], ['Géré', '1', 'false']],
      categories: [['Toutes', 'true'], ['Dépannage', 'false'], ['Devis', 'false'], ['Avis', 'false'], ['Rendez-vous', 'false']],
      ids: [101, 102, 103, 104, 105, 106],
    });
    await expect(contenu(page).getByText('Glissez vers la droite : géré. Vers la gauche : répondre.')).toBeVisible();

    await choisirCategorie(page, 'Devis');
    await expect.poll(async () => (await etat(page)).ids).toEqual([102, 104]);
    expect((await etat(page)).categories.filter(([, presse]) => presse === 'true')).toEqual([['Devis', 'true']]);

    // another filter keeps the category
    await choisirFiltre(page, 'Tout');
    await expect(contenu(page).getByRole('tab', { selected: true })).toContainText('Tout');
    await expect.poll(async () => (await etat(page)).ids).toEqual([102, 104]);

    // nothing handled in it: the chosen category stays, with "Toutes" to clear it
    await choisirFiltre(page, 'Géré');
    await expect(contenu(page).getByText('Aucun message ici')).toBeVisible();
    expect((await etat(page)).categories).toEqual([['Toutes', 'false'], ['Factures', 'false'], ['Devis', 'true']]);
    await choisirCategorie(page, 'Toutes');
    await expect.poll(async () => (await etat(page)).ids).toEqual([107]);
    // one category only: no chips
    expect((await etat(page)).categories).toEqual([]);
    await expect(corpsRangee(page, 107).locator('.point')).toHaveClass(/vide/);
    await expect(corpsRangee(page, 107)).toHaveAccessibleName(/géré$/);
    await expect(rangee(page, 107).locator('.glisse-action.gere')).toHaveText('Rouvrir');
    expect(await page.evaluate(() => window.__tilve.etatCourant.p)).toEqual({ filtre: 'gere' });
    expect(erreursPage).toEqual([]);
  });

  test('un glissement à droite : « Exemple : » devant la confirmation', async ({ page }) => {
    await page.goto('/?demo&espace=atelier&ecran=messages');
    await expect(corpsRangee(page, 101)).toBeVisible();
    await glisserRangee(page, 101, 110);
    await expect(toast(page)).toContainText('Exemple : Message marqué géré.');
    await expect(rangee(page, 101)).toHaveCount(0);
    await expect(nombre(page, 'À traiter')).toHaveText('5');
    await expect(nombre(page, 'Géré')).toHaveText('2');
  });
});

test.describe('messages d\'un vrai site', () => {
  test('les pages plus anciennes gardent filtre, catégorie et tri', async ({ page, appli, site, erreursPage }) => {
    const m = site.donnees.messages;
    const devis = (id, priorite, jours) => ({ ...m[0], id, priorite, recu_le: instant(-jours, '10:00'), objet: `Devis ${id}` });
    m.push(devis(5, 3, 4), devis(6, 2, 5), devis(7, 1, 6));
    site.donnees.parPage = 2;
    await ouvrirMessages(page, appli, site);
    const plus = contenu(page).getByRole('button', { name: 'Voir les messages plus anciens' });
    // the screen's reads (the home's counts in the background send neither)
    const lectures = () => site.appels('messages').map((a) => a.params).filter((q) => q.tri || q.avant);

    expect((await etat(page)).ids).toEqual([1, 2]);
    expect(lectures().at(-1)).toEqual({ filtre: 'a_traiter', tri: 'priorite' });
    await plus.click();
    await expect.poll(async () => (await etat(page)).ids).toEqual([1, 2, 5, 3]);
    expect(lectures().at(-1)).toEqual({ filtre: 'a_traiter', tri: 'priorite', avant: 'page-2' });
    await plus.click();
    await expect.poll(async () => (await etat(page)).ids).toEqual([1, 2, 5, 3, 6, 7]);
    expect(lectures().at(-1)).toEqual({ filtre: 'a_traiter', tri: 'priorite', avant: 'page-4' });
    await expect(plus).toHaveCount(0);

    await choisirCategorie(page, 'Devis');
    await expect.poll(async () => (await etat(page)).ids).toEqual([1, 5]);
    expect(lectures().at(-1)).toEqual({ filtre: 'a_traiter', categorie: 'devis', tri: 'priorite' });
    await plus.click();
    await expect.poll(async () => (await etat(page)).ids).toEqual([1, 5, 6, 7]);
    expect(lectures().at(-1)).toEqual({ filtre: 'a_traiter', categorie: 'devis', tri: 'priorite', avant: 'page-2' });
    await expect(plus).toHaveCount(0);
    expect(erreursPage).toEqual([]);
  });

  test('une page plus ancienne refusée ou en échec : la phrase du site, la liste telle quelle', async ({ page, appli, site }) => {
    site.donnees.parPage = 2;
    await ouvrirMessages(page, appli, site);
    const plus = contenu(page).getByRole('button', { name: 'Voir les messages plus anciens' });
    for (const reglage of [
      { statut: 200, corps: { ok: false, erreur: 'Trop de demandes, réessayez.' } },
      { statut: 500, corps: { ok: false, erreur: 'Base en maintenance.' } },
    ]) {
      site.regler('messages', reglage);
      await plus.click();
      await expect(toast(page)).toContainText(reglage.corps.erreur);
      await expect(plus).not.toHaveClass(/occupe/);
      expect((await etat(page)).ids).toEqual([1, 2]);
    }
    site.regler('messages', null);
    await plus.click();
    await expect.poll(async () => (await etat(page)).ids).toEqual([1, 2, 3]);
  });

  test('la ligne : avatar, source, étiquettes, rappel et libellé', async ({ page, appli, site }) => {
    await page.route('https://avatars.test/**', (r) => r.fulfill({ status: 204 }));
    const base = site.donnees.messages[1];
    site.donnees.messages = [
      {
        ...base, id: 11, personne: { id: 1, nom: 'Ana Lopes', initiales: 'AL', avatar: 'https://avatars.test/ana.png' },
        source: 'whatsapp', source_nom: 'WhatsApp', objet: 'Devis cuisine', priorite: 3, lu: false,
        categorie_nom: 'Devis', assigne: { id: 12, nom: 'Léa Bernard' }, rappel_le: instant(1, '09:00'),
      },
      {
        ...base, id: 12, personne: { id: 2, nom: 'Bruno Roy', avatar: 'http://avatars.test/bruno.png' },
        source: 'pigeon', source_nom: '', objet: 'Question', apercu: '', priorite: 0, lu: true, categorie_nom: '', genre: 'avis',
      },
      { ...base, id: 13, personne: { id: 3, nom: '' }, objet: 'Sans nom', statut: 'gere', lu: false, categorie_nom: '', genre: 'message' },
    ];
    await ouvrirMessages(page, appli, site, { filtre: 'tout' });
    const lignes = await contenu(page).evaluate((zone) => Object.fromEntries([...zone.querySelectorAll('.msg[data-id]')].map((b) => [b.dataset.id, {
      lu: b.classList.contains('lu'),
      point: b.querySelector('.point').className,
      photo: b.querySelector('.avatar img')?.getAttribute('src') ?? null,
      lettres: b.querySelector('.avatar > span:not(.source)')?.textContent ?? null,
      source: b.querySelector('.avatar .source').getAttribute('title'),
      nom: b.querySelector('.msg-nom').textContent,
      quand: b.querySelector('.msg-quand').textContent,
      etiquettes: [...b.querySelectorAll('.msg-meta .etiquette')].map((x) => [x.textContent, x.className]),
      derriere: b.closest('.glisse').querySelector('.glisse-action.gere').textContent,
    }])));
    const quand11 = lignes[11].quand;
    const rappel = await page.evaluate(async (r) => (await import('./js/outils.js')).quandCourt(r), instant(1, '09:00'));
    expect(lignes[11]).toMatchObject({
      lu: false, point: 'point', photo: 'https://avatars.test/ana.png', lettres: null, source: 'WhatsApp', nom: 'Ana Lopes',
      etiquettes: [['Devis', 'etiquette'], ['Léa Bernard', 'etiquette'], [rappel, 'etiquette etiquette-or']],
      quand: quand11, derriere: 'Géré',
    });
    expect(lignes[12]).toMatchObject({
      lu: true, point: 'point vide', photo: null, lettres: 'BR', source: 'pigeon', etiquettes: [['Avis', 'etiquette']],
    });
    expect(lignes[13]).toMatchObject({
      lu: true, point: 'point vide', nom: 'Inconnu', etiquettes: [], derriere: 'Rouvrir',
    });
    // a row is named by what it shows, the handled state said last
    for (const [id, nom] of [[11, /Ana Lopes .*Devis cuisine .*priorité 3 sur 4 .*Devis/], [12, /Bruno Roy .*Question .*priorité 0 sur 4/], [13, /Inconnu .*Sans nom .*priorité 3 sur 4.*géré$/]]) {
      await expect(corpsRangee(page, id)).toHaveAccessibleName(nom);
    }
    await expect(corpsRangee(page, 11)).not.toHaveAccessibleName(/géré$/);
  });

  const glissements = [
    { nom: 'à traiter : la ligne part, les puces suivent', filtre: 'a_traiter', id: 1, action: 'gerer', part: true, compte: ['2', '2'] },
    { nom: 'géré : rouvrir, la ligne part', filtre: 'gere', id: 4, action: 'rouvrir', part: true, compte: ['4', '0'] },
    { nom: 'tout : l\'écran se redessine, la ligne reste', filtre: 'tout', id: 1, action: 'gerer', part: false, compte: ['2', '2'] },
  ];
  for (const g of glissements) {
    test(`glisser à droite, ${g.nom}`, async ({ page, appli, site, erreursPage }) => {
      await ouvrirMessages(page, appli, site, { filtre: g.filtre });
      await glisserRangee(page, g.id, 110);
      await expect(toast(page)).toContainText(g.action === 'gerer' ? 'Message marqué géré.' : 'Message rouvert.');
      await expect(toast(page).getByRole('button', { name: 'Annuler' })).toBeVisible();
      expect(site.appels('message-action').map((a) => a.corps)).toEqual([{ id: g.id, action: g.action }]);
      if (g.part) {
        await expect(rangee(page, g.id)).toHaveCount(0);
      } else {
        await expect(corpsRangee(page, g.id)).toHaveAccessibleName(/géré$/);
        await expect(rangee(page, g.id)).not.toHaveClass(/sortie/);
      }
      await expect(nombre(page, 'À traiter')).toHaveText(g.compte[0]);
      await expect(nombre(page, 'Géré')).toHaveText(g.compte[1]);
      expect(erreursPage).toEqual([]);
    });
  }

  test('géré sans réseau depuis la feuille : la ligne dit qu’il attend, les nombres suivent, à l’aller comme au retour, puis envoyé au retour du réseau', async ({ page, context, appli, site, erreursPage }) => {
    // two lists, the home and the list again, offline then online: long on a busy machine
    test.slow();
    await relier(page, appli, site);
    const barre = page.locator('[data-barre]');
    await barre.getByRole('button', { name: /^Messages/ }).click();
    await page.locator('.liste-messages:not(:has(.squelette))').waitFor();
    await choisirFiltre(page, 'Tout');
    await expect(corpsRangee(page, 4)).toBeVisible();
    await choisirFiltre(page, 'À traiter');
    // the home's and the two lists' reads kept before the network goes
    await expect.poll(async () => (await page.evaluate(async () => (await window.__tilve.S.cles('kv'))
      .filter((k) => /^cache:.*:(aujourdhui|agenda|messages)/.test(String(k))))).length).toBe(5);
    await context.setOffline(true);
    await corpsRangee(page, 1).click({ button: 'right' });
    await feuille(page).getByRole('button', { name: 'Marquer géré' }).click();
    await expect(toast(page)).toHaveText('Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.');
    // under "À traiter" it is gone, as its chip no longer counts it; under "Tout" it shows, waiting
    const attendre = async ({ sousTout = false } = {}) => {
      await expect(corpsRangee(page, 1)).toHaveCount(0);
      await expect(corpsRangee(page, 2)).not.toContainText("En attente d'envoi");
      await expect(nombre(page, 'À traiter')).toHaveText('2');
      await expect(nombre(page, 'Géré')).toHaveText('2');
      await expect(contenu(page).locator('[data-file]')).toHaveText('1 message attend le réseau');
      await expect(barre.locator('.onglet[data-cible="messages"] .badge')).toHaveText('2');
      if (!sousTout) return;
      await choisirFiltre(page, 'Tout');
      await expect(corpsRangee(page, 1)).toContainText("En attente d'envoi");
      await expect(corpsRangee(page, 1)).toHaveAccessibleName(/géré$/);
      await expect(corpsRangee(page, 1).locator('.point')).toHaveClass(/vide/);
      await choisirFiltre(page, 'À traiter');
    };
    await attendre({ sousTout: true });
    await barre.getByRole('button', { name: 'Accueil' }).click();
    await page.waitForFunction(() => window.__tilve.etatCourant?.ecran === 'accueil');
    await expect(barre.locator('.onglet[data-cible="messages"] .badge')).toHaveText('2');
    // the home no longer offers to answer it, and says what waits
    await expect(contenu(page).locator('[data-file]')).toHaveText('1 message attend le réseau');
    await expect(contenu(page).getByText('Répondre à Marc Lefèvre')).toBeVisible();
    await expect(contenu(page).getByText('Répondre à Claire Dubois')).toHaveCount(0);
    await barre.getByRole('button', { name: /^Messages/ }).click();
    await attendre();
    expect(site.appels('message-action')).toEqual([]);
    // the network back: sent, the list read again (the message left it), every count agrees with the site
    await context.setOffline(false);
    await expect.poll(() => site.appels('message-action').length).toBe(1);
    await expect(contenu(page).locator('[data-file]')).toHaveCount(0);
    await expect(corpsRangee(page, 1)).toHaveCount(0);
    await expect(corpsRangee(page, 2)).toBeVisible();
    await expect(contenu(page).getByText("En attente d'envoi")).toHaveCount(0);
    await expect(nombre(page, 'À traiter')).toHaveText('2');
    await expect(barre.locator('.onglet[data-cible="messages"] .badge')).toHaveText('2');
    expect(erreursPage).toEqual([]);
  });

  // "À traiter 2" lists two rows, whichever gesture handled the message, at every drawing.
  const gestesGere = [
    { nom: 'le bouton de la feuille', faire: async (page) => {
      await corpsRangee(page, 1).click({ button: 'right' });
      await feuille(page).getByRole('button', { name: 'Marquer géré' }).click();
    } },
    { nom: 'le glissement', faire: (page) => glisserRangee(page, 1, 110) },
  ];
  for (const { nom, faire } of gestesGere) {
    test(`géré sans réseau par ${nom} : sous « À traiter », la puce et ses lignes disent le même nombre`, async ({ page, context, appli, site }) => {
      await ouvrirMessages(page, appli, site);
      await context.setOffline(true);
      await expect(page.getByText('Hors ligne : vous voyez les dernières données gardées sur cet appareil.')).toBeVisible();
      await faire(page);
      await expect(toast(page)).toHaveText('Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.');
      const pareils = async () => {
        await expect(corpsRangee(page, 1)).toHaveCount(0);
        await expect(nombre(page, 'À traiter')).toHaveText('2');
        expect((await etat(page)).ids).toEqual([2, 3]);
      };
      await pareils();
      await page.evaluate(() => window.__tilve.redessiner());
      await expect(page.getByText('Hors ligne : vous voyez les dernières données gardées sur cet appareil.')).toBeVisible();
      await pareils();
    });
  }

  // Message 1 handled without network from its sheet, then the Agenda shown (a screen that reads
  // no count of its own); gives the Messages tab's badge.
  async function gererHorsLigne(page, context, appli, site) {
    await ouvrirMessages(page, appli, site);
    const badge = page.locator('[data-barre] .onglet[data-cible="messages"] .badge');
    // the list's read kept before the network goes, holding the message as to handle
    await expect.poll(async () => (await gardeesAvec(page, site.origine, 1)).length).toBeGreaterThan(0);
    await context.setOffline(true);
    await corpsRangee(page, 1).click({ button: 'right' });
    await feuille(page).getByRole('button', { name: 'Marquer géré' }).click();
    await expect(badge).toHaveText('2');
    await page.locator('[data-barre]').getByRole('button', { name: 'Agenda' }).click();
    await page.waitForFunction(() => window.__tilve.etatCourant?.ecran === 'agenda');
    return badge;
  }

  test('géré sans réseau, puis le réseau revenu sur un autre écran : l\'onglet et les lectures gardées suivent ce que le site a reçu', async ({ page, context, appli, site }) => {
    const badge = await gererHorsLigne(page, context, appli, site);
    await context.setOffline(false);
    await expect.poll(() => site.appels('message-action').length).toBe(1);
    // the page no longer counts it as waiting: what the tab shows now is the counters alone
    await page.waitForFunction(() => Object.keys(window.__tilve.attentesMsg).length === 0);
    await expect(badge).toHaveText('2');
    // nor do the kept message reads still hold it as to handle
    expect(await gardeesAvec(page, site.origine, 1)).toEqual([]);
  });

  test('géré sans réseau, puis envoyé par la file pendant qu\'une lecture des nombres la croise : l\'onglet finit au nombre du site', async ({ page, context, appli, site, erreursPage }) => {
    const badge = await gererHorsLigne(page, context, appli, site);
    const lacherAction = tenir(site, 'message-action');
    await context.setOffline(false);
    await expect.poll(() => site.appels('message-action').length).toBe(1);
    // the network comes and goes again while the line is out: the counts read, before the site has it
    const lus = site.appels('aujourdhui').length;
    await page.evaluate(() => dispatchEvent(new Event('online')));
    await expect.poll(() => site.appels('aujourdhui').slice(lus).some((a) => a.fini !== null)).toBe(true);
    lacherAction();
    await page.waitForFunction(() => Object.keys(window.__tilve.attentesMsg).length === 0);
    expect(site.donnees.messages[0].statut).toBe('gere');
    await expect(badge).toHaveText('2');
    await auRepos(page);
    await expect(badge).toHaveText('2');
    expect(erreursPage).toEqual([]);
  });

  test('« Annuler » rouvre : badge, lectures gardées, la ligne revient', async ({ page, appli, site }) => {
    await ouvrirMessages(page, appli, site);
    const badge = page.locator('[data-barre] .onglet[aria-current="page"] .badge');
    await expect(badge).toHaveText('3');
    // kept once the list is drawn, in idle time
    await expect.poll(async () => (await gardeesAvec(page, site.origine, 1)).length, 'la liste gardée').toBeGreaterThan(0);
    await glisserRangee(page, 1, 110);
    await expect(rangee(page, 1)).toHaveCount(0);
    await expect(badge).toHaveText('2');
    // what was kept before no longer shows it to handle; a read made since may keep the new list
    await expect.poll(() => gardeesAvec(page, site.origine, 1), 'les lectures gardées oubliées').toEqual([]);
    await toast(page).getByRole('button', { name: 'Annuler' }).click();
    await expect(corpsRangee(page, 1)).toBeVisible();
    await expect.poll(() => site.appels('message-action').map((a) => a.corps.action), 'géré puis rouvert')
      .toEqual(['gerer', 'rouvrir']);
    await expect(badge).toHaveText('3');
    await expect(nombre(page, 'À traiter')).toHaveText('3');
    expect(site.donnees.messages[0].statut).toBe('a_traiter');
  });

  // The tab ends at the site's count, in either order, once one fresh read has followed (the
  // notification passes, which read the messages too, held back).
  test.describe('une lecture des nombres croise « Géré »', () => {
    test.use({ serviceWorkers: 'block' });
    test.beforeEach(({ page }) => sansPasses(page));
    for (const [ordre, nom] of [['avant', 'la lecture arrive au site avant l\'action'], ['apres', 'le site calcule la lecture après l\'action']]) {
      test(`${nom} : l'onglet finit au nombre du site, après une seule lecture de plus`, async ({ page, appli, site, erreursPage }) => {
        await ouvrirMessages(page, appli, site);
        const badge = page.locator('[data-barre] .onglet[data-cible="messages"] .badge');
        await expect(badge).toHaveText('3');
        const repondu = await croiserLecture(page, site, ordre);
        await expect(badge).toHaveText('2');
        await expect.poll(() => luesApres(page, site, repondu)).toBe(1);
        expect(await luesApres(page, site, repondu)).toBe(1);
        await expect(badge).toHaveText('2');
        // the list read again: its rows and its chip say the same
        await expect(nombre(page, 'À traiter')).toHaveText('2');
        expect((await etat(page)).ids).toEqual([2, 3]);
        expect(erreursPage).toEqual([]);
      });
    }
  });

  test('une liste lue avant l\'action et gardée après ne revient pas dans les lectures gardées', async ({ page, appli, site, erreursPage }) => {
    // The page keeps what it read in idle time: held here until the action is done and has emptied the kept reads.
    await page.addInitScript(() => {
      const tenus = [];
      window.requestIdleCallback = (faire) => tenus.push(faire);
      window.lacherRepos = async () => {
        const faits = tenus.splice(0).map((faire) => faire({ didTimeout: false, timeRemaining: () => 50 }));
        await Promise.all(faits);
        return faits.length;
      };
    });
    await ouvrirMessages(page, appli, site);
    expect(await clesMessages(page, site.origine), 'rien de gardé avant le repos').toEqual([]);
    await glisserRangee(page, 1, 110);
    await expect(toast(page)).toContainText('Message marqué géré.');
    expect(site.appels('message-action').map((a) => a.corps)).toEqual([{ id: 1, action: 'gerer' }]);
    // the lists read before the action are kept only now, once every keep has settled
    expect(await page.evaluate(() => window.lacherRepos())).toBeGreaterThan(0);
    expect(await gardeesAvec(page, site.origine, 1)).toEqual([]);
    expect(erreursPage).toEqual([]);
  });

  test('le réseau coupé avant que la liste soit gardée : la liste lue sur cette page reste, sous le bandeau hors ligne', async ({ page, context, appli, site }) => {
    // the page keeps what it read in idle time: held, so that nothing is kept when the network goes
    await page.addInitScript(() => { window.requestIdleCallback = () => 0; });
    await ouvrirMessages(page, appli, site);
    expect(await clesMessages(page, site.origine), 'rien de gardé').toEqual([]);
    await context.setOffline(true);
    await expect(page.getByText('Hors ligne : vous voyez les dernières données gardées sur cet appareil.')).toBeVisible();
    await expect(corpsRangee(page, 1)).toBeVisible();
    await expect(nombre(page, 'À traiter')).toHaveText('3');
    await expect(contenu(page).getByText('Pas de connexion')).toHaveCount(0);
  });

  const echecs = [
    { nom: 'un refus', reglage: { statut: 200, corps: { ok: false, erreur: 'Ce message est verrouillé par Léa.' } }, phrase: 'Ce message est verrouillé par Léa.' },
    { nom: 'une erreur du site', reglage: { statut: 500, corps: { ok: false, erreur: 'Le site est en maintenance.' } }, phrase: 'Le site est en maintenance.' },
    { nom: 'une action inconnue', reglage: { statut: 404, corps: { ok: false, erreur: 'Action inconnue.' } }, phrase: "Cette action arrive avec la prochaine mise à jour d'Atelier Test." },
  ];
  for (const c of echecs) {
    test(`${c.nom} ramène la ligne avec la phrase du site`, async ({ page, appli, site }) => {
      await ouvrirMessages(page, appli, site);
      // the list is kept once drawn, when the page is idle
      await expect.poll(() => listeGardee(page, site.origine)).toBe(true);
      const gardees = await clesMessages(page, site.origine);
      site.regler('message-action', c.reglage);
      const envoi = await retenir(page, '**/api/app/v1/message-action');
      await glisserRangee(page, 1, 110);
      // the answer comes once the row has left
      await envoi.arrivee;
      await expect(rangee(page, 1)).toHaveClass(/sortie/);
      await expect(rangee(page, 1)).toBeHidden();
      envoi.lacher();
      await expect(toast(page)).toContainText(c.phrase);
      await expect(toast(page).getByRole('button')).toHaveCount(0);
      await expect(rangee(page, 1)).toBeVisible();
      await expect(rangee(page, 1)).not.toHaveClass(/sortie/);
      expect(await corpsRangee(page, 1).evaluate((n) => n.style.transform)).toBe('');
      await expect(nombre(page, 'À traiter')).toHaveText('3');
      expect(gardees.length).toBeGreaterThan(0);
      expect(await clesMessages(page, site.origine)).toEqual(expect.arrayContaining(gardees));
    });
  }

  test('un appui long ou un clic droit ouvre la feuille d\'actions', async ({ page, appli, site }) => {
    site.donnees.messages[2].lien = 'https://t.me/sophie';
    await ouvrirMessages(page, appli, site);
    const cdp = await figerHorloge(page);
    const boite = await corpsRangee(page, 2).boundingBox();
    await toucher(cdp, 'touchStart', boite.x + 60, boite.y + 20);
    await page.clock.runFor(499);
    await expect(feuille(page)).toBeHidden();
    await page.clock.runFor(2);
    await page.clock.resume();
    await expect(feuille(page).getByRole('heading', { name: 'Marc Lefèvre' })).toBeVisible();
    // the finger leaves without a tap (the release's click: see the test below)
    await toucher(cdp, 'touchCancel', boite.x + 60, boite.y + 20);
    await expect(feuille(page)).toContainText('Facture de novembre');
    const actions = feuille(page).locator('.liste-actions .ligne');
    await expect(actions.first()).toHaveText('Marquer géré');
    await expect(actions.last()).toHaveText('Archiver');
    await expect(actions.filter({ hasText: 'Ouvrir chez' })).toHaveCount(0);
    await feuille(page).getByRole('button', { name: 'Marquer géré' }).click();
    await expect(rangee(page, 2)).toHaveCount(0);
    expect(site.appels('message-action').map((a) => a.corps)).toEqual([{ id: 2, action: 'gerer' }]);
    expect(await page.evaluate(() => window.__tilve.etatCourant.ecran)).toBe('messages');

    await corpsRangee(page, 3).click({ button: 'right' });
    await expect(feuille(page).getByRole('heading', { name: 'Sophie Martin' })).toBeVisible();
    await expect(actions.filter({ hasText: 'Ouvrir chez Telegram' })).toHaveCount(1);
    await feuille(page).getByRole('button', { name: 'Archiver' }).click();
    await expect(toast(page)).toContainText('Message archivé.');
    await expect(rangee(page, 3)).toHaveCount(0);
    expect(site.appels('message-action').map((a) => a.corps).at(-1)).toEqual({ id: 3, action: 'archiver' });
  });

  // Chromium taps the element under the finger on release: the sheet's backdrop, which must not close it.
  test('le relâchement d\'un appui long laisse la feuille ouverte', async ({ page, appli, site }) => {
    await ouvrirMessages(page, appli, site);
    const cdp = await page.context().newCDPSession(page);
    const boite = await corpsRangee(page, 2).boundingBox();
    await toucher(cdp, 'touchStart', boite.x + 60, boite.y + 20);
    await expect(feuille(page).getByRole('heading', { name: 'Marc Lefèvre' })).toBeVisible();
    await toucher(cdp, 'touchEnd', boite.x + 60, boite.y + 20);
    await expect(feuille(page).getByRole('heading', { name: 'Marc Lefèvre' })).toBeVisible();
    await expect(feuille(page)).not.toHaveClass(/sort/);
  });

  test('sans message : l\'état vide du filtre, les nombres donnés, 0 compris', async ({ page, appli, site }) => {
    site.regler('messages', { corps: { ok: true, messages: [], compteurs: { a_traiter: 0, gere: 3, tout: 3 }, categories: [{ cle: 'a', nom: 'A', nb: 1 }], suite: null } });
    await ouvrirMessages(page, appli, site);
    await expect(contenu(page).getByText('Tout est traité')).toBeVisible();
    await expect(contenu(page).getByText('Les nouveaux messages arriveront ici, du plus important au moins important.')).toBeVisible();
    expect(await etat(page)).toEqual({
      filtres: [['Tout', '3', 'false'], ['À traiter', '0', 'true'], ['Pour moi', null, 'false'], ['Géré', '3', 'false']],
      categories: [],
      ids: [],
    });
    await choisirFiltre(page, 'Géré');
    await expect(contenu(page).getByText('Aucun message ici')).toBeVisible();
    await expect(contenu(page).locator('.vide-etat p')).toHaveCount(0);
  });

  test('la boîte absente du site : sa notice ouvre la partie Messages de l\'espace web', async ({ page, appli, site }) => {
    site.regler('messages', { statut: 404, corps: { ok: false, erreur: 'Action inconnue.' } });
    await ouvrirMessages(page, appli, site);
    await expect(contenu(page).getByText('La boîte Messages n\'est pas encore sur Atelier Test')).toBeVisible();
    await expect(contenu(page).getByText('Elle arrive avec la prochaine mise à jour de l\'espace. En attendant, les messages reçus sont dans l\'espace web.')).toBeVisible();
    expect(await etat(page)).toEqual({ filtres: [], categories: [], ids: [] });
    const fenetre = page.waitForEvent('popup');
    await contenu(page).getByRole('button', { name: 'Ouvrir l\'espace web' }).click();
    await (await fenetre).waitForURL(/lien=unique/);
    expect(site.appels('ouvrir').map((a) => a.corps)).toEqual([{ chemin: '/messages' }]);
  });

  test('une première page refusée : la phrase du site et « Réessayer »', async ({ page, appli, site }) => {
    site.regler('messages', { statut: 200, corps: { ok: false, erreur: 'Espace en maintenance.' } });
    await ouvrirMessages(page, appli, site);
    await expect(contenu(page).getByText('Atelier Test ne répond pas pour l\'instant.')).toBeVisible();
    await expect(contenu(page).getByText('Espace en maintenance.')).toBeVisible();
    site.regler('messages', null);
    await contenu(page).getByRole('button', { name: 'Réessayer' }).click();
    await expect(corpsRangee(page, 1)).toBeVisible();
  });
});

test.describe('une longue liste', () => {
  const ids = (page) => contenu(page).locator('.liste-messages .lignes > .glisse > .msg[data-id]')
    .evaluateAll((l) => l.map((b) => Number(b.dataset.id)));
  const suite = (n, depuis = 1) => Array.from({ length: n }, (_, i) => depuis + i);
  const CLE_LISTE = '{"filtre":"a_traiter","tri":"priorite"}';
  const gardeLe = (page, origine) => page.evaluate(({ o, liste }) => window.__tilve.S.lire('kv', `cache:${window.__tilve.S.prefixeEspace(o)}messages:${liste}`)
    .then((x) => x?.le ?? null), { o: origine, liste: CLE_LISTE });

  test('les premières lignes d\'abord, la suite en défilant ou au clavier, dans l\'ordre', async ({ page, appli, site, erreursPage }) => {
    site.donnees.messages = messagesEnNombre(150);
    await ouvrirMessages(page, appli, site);
    await expect(contenu(page).getByRole('status')).toHaveText('150 messages');
    const premieres = await ids(page);
    expect(premieres.length).toBeGreaterThanOrEqual(8);
    expect(premieres.length).toBeLessThan(100);
    expect(premieres).toEqual(suite(premieres.length));

    // Tab from the last row drawn goes on to the next message, never past the missing ones
    const derniere = premieres.length;
    await corpsRangee(page, derniere).focus();
    await page.keyboard.press('Tab');
    await expect(corpsRangee(page, derniere + 1)).toBeFocused();
    await page.keyboard.press('Shift+Tab');
    await expect(corpsRangee(page, derniere)).toBeFocused();

    // scrolling down draws the rest, up to the hint under the last row
    await expect.poll(async () => {
      await page.evaluate(() => scrollTo(0, document.documentElement.scrollHeight));
      return (await ids(page)).length;
    }, { timeout: 30_000, intervals: [50] }).toBe(150);
    expect(await ids(page)).toEqual(suite(150));
    await page.evaluate(() => scrollTo(0, document.documentElement.scrollHeight));
    await expect(contenu(page).locator('.liste-messages .glisse').last().locator('~ *')).toHaveCount(0);
    await expect(contenu(page).locator('.indice-glisser')).toBeInViewport();
    expect(erreursPage).toEqual([]);
  });

  test('une réponse fraîche égale laisse les lignes ; une autre ne refait que les siennes, défilement et focus gardés', async ({ page, appli, site }) => {
    site.donnees.messages = messagesEnNombre(60);
    await ouvrirMessages(page, appli, site);
    await expect.poll(() => gardeLe(page, site.origine)).not.toBeNull();

    // Opened again with the fresh read held back: the kept rows first, the focus on one of them.
    const rouvrir = async () => {
      const tenu = await retenir(page, '**/api/app/v1/messages?*tri=priorite*');
      const avant = await gardeLe(page, site.origine);
      await page.reload();
      await tenu.arrivee;
      await expect(corpsRangee(page, 12)).toBeAttached();
      await page.evaluate(() => {
        scrollTo(0, 700);
        window.__lignes = Object.fromEntries([...document.querySelectorAll('.liste-messages .glisse')].map((g) => [g.querySelector('.msg').dataset.id, g]));
      });
      await corpsRangee(page, 10).focus();
      const y = await page.evaluate(() => scrollY);
      const haut = await hautDe(corpsRangee(page, 10));
      const reponse = page.waitForResponse('**/api/app/v1/messages?*tri=priorite*').then((r) => r.finished());
      tenu.lacher();
      return { avant, y, haut, reponse };
    };
    const hautDe = (rangee) => rangee.evaluate((n) => n.getBoundingClientRect().top);
    // for each row seen before, whether the list still holds that very element
    const memes = () => page.evaluate(() => Object.entries(window.__lignes)
      .map(([id, g]) => [Number(id), g.isConnected && g.querySelector('.msg').dataset.id === id]));

    const egale = await rouvrir();
    // the fresh answer is in and the page is done with it: the same text is not kept again
    await egale.reponse;
    await auRepos(page);
    expect(await gardeLe(page, site.origine)).toBe(egale.avant);
    expect((await memes()).every(([, meme]) => meme)).toBe(true);
    await expect(corpsRangee(page, 10)).toBeFocused();
    expect(await page.evaluate(() => scrollY)).toBe(egale.y);

    const changee = await rouvrir();
    site.donnees.messages[1].objet = 'Objet corrigé';
    site.donnees.messages.splice(4, 1);
    await expect(corpsRangee(page, 2).locator('.msg-objet')).toHaveText('Objet corrigé');
    await expect(corpsRangee(page, 5)).toHaveCount(0);
    const apres = await memes();
    expect(apres.slice(0, 9)).toEqual([[1, true], [2, false], [3, true], [4, true], [5, false], [6, true], [7, true], [8, true], [9, true]]);
    await expect(corpsRangee(page, 10)).toBeFocused();
    // a row gone above: the page scrolls by its height, the focused row stays where it was seen
    expect(await page.evaluate(() => scrollY)).toBeLessThan(changee.y);
    expect(await hautDe(corpsRangee(page, 10))).toBeCloseTo(changee.haut, 0);
    // another text is kept, once the page is idle
    await expect.poll(() => gardeLe(page, site.origine)).not.toBe(changee.avant);

    // the focused row gone and a message arrived above: the next row takes the focus, not the previous one
    site.donnees.messages.splice(site.donnees.messages.findIndex((m) => m.id === 10), 1);
    site.donnees.messages.unshift({ ...site.donnees.messages[0], id: 99, objet: 'Arrivé entre-temps', recu_le: instant(0, '18:15') });
    await rouvrir();
    await expect(corpsRangee(page, 99)).toBeAttached();
    await expect(corpsRangee(page, 10)).toHaveCount(0);
    await expect(corpsRangee(page, 11)).toBeFocused();
  });
});

test.describe('messages sur grand écran', () => {
  test.use({ viewport: { width: 1280, height: 800 }, hasTouch: false });

  test('deux colonnes : le premier message ouvert, un clic en choisit un autre', async ({ page, appli, site, erreursPage }) => {
    site.donnees.parPage = 3;
    site.donnees.messages.push({ ...site.donnees.messages[2], id: 9, objet: 'Un ancien message', priorite: 1 });
    await ouvrirMessages(page, appli, site);
    const detail = contenu(page).getByRole('region', { name: 'Message ouvert' });
    const courants = () => contenu(page).locator('.msg[data-id]').evaluateAll((l) => l.map((b) => [b.dataset.id, b.getAttribute('aria-current')]));
    await expect(contenu(page).locator('.messages-bureau .colonne-liste .liste-messages')).toBeVisible();
    await expect(detail).toContainText('Devis pour une salle de bains');
    expect(await courants()).toEqual([['1', 'true'], ['2', 'false'], ['3', 'false']]);
    await expect(contenu(page).locator('.indice-glisser')).toHaveCount(0);

    const entrees = await page.evaluate(() => history.length);
    await corpsRangee(page, 2).click();
    await expect(detail).toContainText('Facture de novembre');
    expect(await courants()).toEqual([['1', 'false'], ['2', 'true'], ['3', 'false']]);
    expect(await page.evaluate(() => [history.length, history.state.p.id, window.__tilve.etatCourant.p.id])).toEqual([entrees, 2, 2]);

    // the choice lives in the history entry
    await page.reload();
    await expect(detail).toContainText('Facture de novembre');
    expect(await courants()).toEqual([['1', 'false'], ['2', 'true'], ['3', 'false']]);

    // older rows are never the open one on arrival, but open when chosen
    await contenu(page).getByRole('button', { name: 'Voir les messages plus anciens' }).click();
    await expect(corpsRangee(page, 9)).toHaveAttribute('aria-current', 'false');
    await corpsRangee(page, 9).click();
    await expect(detail).toContainText('Un ancien message');
    expect(erreursPage).toEqual([]);
  });

  test('la liste en échec après la gardée : aucun message ouvert à côté, même celui en route', async ({ page, appli, site }) => {
    await ouvrirMessages(page, appli, site);
    const detail = contenu(page).getByRole('region', { name: 'Message ouvert' });
    await expect(detail).toContainText('Devis pour une salle de bains');
    // the list is kept once drawn, in idle time
    await expect.poll(() => listeGardee(page, site.origine), 'la liste gardée').toBe(true);
    // the kept list opens its first message, whose answer comes after the list's refusal
    site.regler('messages', { statut: 500, brut: '<h1>Erreur</h1>', delai: 200 });
    site.regler('message', { delai: 1200 });
    const enRoute = page.waitForResponse((r) => r.url().includes('/api/app/v1/message?'));
    await page.evaluate(() => window.__tilve.redessiner());
    await expect(contenu(page).getByRole('button', { name: 'Réessayer' })).toBeVisible();
    await (await enRoute).finished();
    // its answer read and handed to the screen: two frames later it would be drawn
    await page.evaluate(() => new Promise((ok) => { requestAnimationFrame(() => requestAnimationFrame(ok)); }));
    await expect(detail).toBeEmpty();
  });

  test('un message lent choisi avant un rapide : la colonne montre le dernier choisi', async ({ page, appli, site }) => {
    await ouvrirMessages(page, appli, site);
    const detail = contenu(page).getByRole('region', { name: 'Message ouvert' });
    await expect(detail).toContainText('Devis pour une salle de bains');
    site.regler('message', { delai: (appel) => (appel.params.id === '2' ? 1500 : 0) });
    const lente = page.waitForResponse((r) => r.url().includes('/message?') && r.url().includes('id=2'));
    await corpsRangee(page, 2).click();
    await corpsRangee(page, 3).click();
    await expect(detail.getByRole('heading', { level: 1 })).toHaveText('Rendez-vous jeudi');
    await lente;
    // the late answer has been read by the page before looking again
    await page.evaluate(() => new Promise((fin) => requestAnimationFrame(() => requestAnimationFrame(fin))));
    await expect(detail.getByRole('heading', { level: 1 })).toHaveText('Rendez-vous jeudi');
    const courants = await contenu(page).locator('.msg[aria-current="true"]').evaluateAll((l) => l.map((b) => b.dataset.id));
    expect(courants).toEqual(['3']);
    expect(await page.evaluate(() => [history.state.p.id, window.__tilve.etatCourant.p.id])).toEqual([3, 3]);
    // the actions beside it act on that message
    await detail.locator('.actions-rapides').getByRole('button', { name: 'Priorité' }).click();
    await feuille(page).getByRole('button', { name: /Urgent/ }).click();
    await expect.poll(() => site.appels('message-action').map((a) => a.corps)).toEqual([{ id: 3, action: 'priorite', valeur: 4 }]);
  });

  test('la colonne de la liste se remplit en défilant', async ({ page, appli, site }) => {
    site.donnees.messages = messagesEnNombre(120);
    await ouvrirMessages(page, appli, site);
    const lignes = contenu(page).locator('.colonne-liste .msg[data-id]');
    expect(await lignes.count()).toBeLessThan(120);
    await expect.poll(async () => {
      await contenu(page).locator('.colonne-liste').evaluate((c) => { c.scrollTop = c.scrollHeight; });
      return lignes.count();
    }, { timeout: 30_000, intervals: [50] }).toBe(120);
    await expect(lignes.last()).toHaveAttribute('data-id', '120');
  });

  // The side panel's numbers: the space, its Messages row and the plan's part holding the box.
  const panneau = (page) => page.locator('[data-nav-bureau]').evaluate((n) => {
    const compte = (b) => Number(b?.querySelector('.badge')?.textContent || 0);
    const rang = (classe, nom) => [...n.querySelectorAll(classe)].find((b) => b.querySelector('span:not(.badge):not(.pastille)')?.textContent === nom);
    return { espace: compte(rang('.nav-espace', 'Atelier Test')), messages: compte(rang('.nav-partie', 'Messages')), partie: compte(rang('.nav-partie', 'Messages et contacts')) };
  });

  test('le panneau : un seul nombre pour les mêmes messages, après une lecture des messages seuls et après « Géré », sur chaque écran', async ({ page, appli, site, erreursPage }) => {
    await relier(page, appli, site);
    const nav = page.locator('[data-nav-bureau]');
    await expect(nav.getByRole('button', { name: /Messages et contacts/ })).toBeVisible();
    await expect.poll(async () => (await panneau(page)).messages).toBe(3);
    const { espace: total } = await panneau(page);
    const autres = total - 3;
    expect(autres).toBeGreaterThan(0);

    // three more messages reach the site; the Messages screen reads messages alone
    for (const id of [11, 12, 13]) site.donnees.messages.push({ ...site.donnees.messages[2], id, objet: `Nouveau ${id}` });
    await nav.getByRole('button', { name: /^Messages/ }).first().click();
    await page.locator('.liste-messages:not(:has(.squelette))').waitFor();
    await expect.poll(() => panneau(page)).toEqual({ espace: 6 + autres, messages: 6, partie: 6 });

    const detail = contenu(page).getByRole('region', { name: 'Message ouvert' });
    await expect(detail).toContainText('Devis pour une salle de bains');
    await detail.locator('.actions-rapides').getByRole('button', { name: 'Géré' }).click();
    await expect(nombre(page, 'À traiter')).toHaveText('5');
    const attendu = { espace: 5 + autres, messages: 5, partie: 5 };
    await expect.poll(() => panneau(page)).toEqual(attendu);
    for (const [nom, ecran] of [['Accueil', 'accueil'], ['Agenda', 'agenda'], ['Toutes les parties', 'menu'], ['Messages', 'messages']]) {
      await nav.getByRole('button', { name: new RegExp(`^${nom}`) }).first().click();
      await page.waitForFunction((x) => window.__tilve.etatCourant?.ecran === x, ecran);
      await expect(contenu(page).locator('.squelette')).toHaveCount(0);
      expect(await panneau(page), ecran).toEqual(attendu);
    }
    // the Menu page counts the box as the panel does
    await nav.getByRole('button', { name: /^Toutes les parties/ }).click();
    await expect(contenu(page).getByRole('button', { name: /Messages et contacts/ }).locator('.badge')).toHaveText('5');
    expect(erreursPage).toEqual([]);
  });

  for (const [ordre, nom] of [['avant', 'la lecture arrive au site avant l\'action'], ['apres', 'le site calcule la lecture après l\'action']]) {
    test(`une lecture des nombres croise « Géré », ${nom} : le panneau finit aux nombres du site`, async ({ page, appli, site, erreursPage }) => {
      await ouvrirMessages(page, appli, site);
      await listeEtNombresLus(page, site);
      await expect.poll(async () => (await panneau(page)).messages).toBe(3);
      const { espace: total } = await panneau(page);
      await croiserLecture(page, site, ordre);
      const attendu = { espace: total - 1, messages: 2, partie: 2 };
      await expect.poll(() => panneau(page)).toEqual(attendu);
      await auRepos(page);
      expect(await panneau(page)).toEqual(attendu);
      expect(erreursPage).toEqual([]);
    });
  }

  test('une réponse depuis le message ouvert à côté : la liste, les puces et le panneau suivent', async ({ page, appli, site, erreursPage }) => {
    await ouvrirMessages(page, appli, site);
    const detail = contenu(page).getByRole('region', { name: 'Message ouvert' });
    await expect(detail).toContainText('Devis pour une salle de bains');
    await expect(nombre(page, 'À traiter')).toHaveText('3');
    await detail.getByRole('textbox', { name: 'Votre réponse' }).fill('Je passe jeudi.');
    await detail.getByRole('button', { name: 'Envoyer la réponse' }).click();
    await expect(toast(page)).toHaveText('Réponse envoyée.');
    // handled by the reply: the detail offers to reopen it, and nothing beside it says otherwise
    await expect(detail.locator('.actions-rapides').getByRole('button', { name: 'Rouvrir' })).toBeVisible();
    await expect(nombre(page, 'À traiter')).toHaveText('2');
    await expect(corpsRangee(page, 1)).toHaveCount(0);
    await expect.poll(async () => (await panneau(page)).messages).toBe(2);
    await expect(detail.getByRole('button', { name: 'Envoyer la réponse' })).toBeFocused();
    expect(erreursPage).toEqual([]);
  });

  test('sans message, la colonne de détail le dit', async ({ page, appli, site }) => {
    for (const m of site.donnees.messages) m.statut = 'gere';
    await ouvrirMessages(page, appli, site);
    await expect(contenu(page).getByText('Tout est traité')).toBeVisible();
    await expect(contenu(page).getByText('Aucun message ouvert.')).toBeVisible();
  });
});
