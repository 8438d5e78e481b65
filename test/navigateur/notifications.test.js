// The notification settings and a space's own notifications: the page's
// Notification API is replaced by a stand-in whose permission each test chooses.
import { test, expect } from './outils.js';
import { relier } from './relier.js';

test.slow(); // several start-ups on a loaded machine

const contenu = (page) => page.locator('[data-contenu]');
const feuille = (page) => page.locator('[data-feuille]');
const toast = (page) => page.locator('[data-toast]');
const lues = (page) => page.evaluate(() => window.__notifs.map((n) => [n.titre, n.corps]));

// `mode`: "granted", "denied", "default" (the prompt grants), "absent" (no API at all),
// "casse" (granted, but no notification can be shown, not even through the service worker).
function notificationsFactices(mode) {
  window.__notifs = [];
  window.__demandes = 0;
  if (mode === 'absent') {
    delete window.Notification;
    return;
  }
  let permission = mode === 'casse' ? 'granted' : mode;
  window.Notification = class {
    static get permission() { return permission; }

    static requestPermission() {
      window.__demandes += 1;
      if (permission === 'default') permission = 'granted';
      return Promise.resolve(permission);
    }

    constructor(titre, options = {}) {
      if (mode === 'casse') throw new TypeError('Illegal constructor');
      this.titre = titre;
      this.corps = options.body;
      window.__notifs.push(this);
    }

    close() {}
  };
  if (mode === 'casse') Object.defineProperty(ServiceWorkerContainer.prototype, 'ready', { get: () => Promise.reject(new Error('aucun')) });
}

const stocke = (page) => page.evaluate(async () => (await window.__tilve.S.lire('kv', 'prefs')).notifs);
const interrupteur = (page, nom) => contenu(page).getByRole('switch', { name: nom, exact: true });
const liste = (page, nom) => contenu(page).getByRole('combobox', { name: nom });
const choisi = (select) => select.evaluate((s) => (s.selectedIndex < 0 ? null : s.options[s.selectedIndex].text));

// From the app's settings, through their row.
async function ouvrirReglages(page) {
  await page.evaluate(() => window.__tilve.aller('reglages'));
  await contenu(page).getByRole('button', { name: /L'urgent, les résumés, les heures calmes/ }).click();
  await expect(interrupteur(page, 'Heures calmes')).toBeVisible();
}

test.describe('réglages des notifications', () => {
  test('chaque réglage est gardé et relu après un rechargement ; un ancien enregistrement garde ses défauts', async ({ page, appli, site, erreursPage }) => {
    await page.addInitScript(notificationsFactices, 'granted');
    // written before most settings existed, with a morning time off the half hours
    await relier(page, appli, site, { notifs: { urgent: false, matin: '08:15' } });
    await ouvrirReglages(page);
    expect(await page.evaluate(() => window.__tilve.etatCourant.ecran)).toBe('notifications');
    await expect(interrupteur(page, "L'urgent, sans attendre")).toHaveAttribute('aria-checked', 'false');
    expect(await choisi(liste(page, 'Heure du résumé du matin'))).toBeNull();
    expect(await choisi(liste(page, 'Heure du résumé du soir'))).toBe('18:30');

    // a change elsewhere keeps the odd time as it is
    await interrupteur(page, "L'urgent, sans attendre").click();
    await expect.poll(() => stocke(page)).toMatchObject({ urgent: true, matin: '08:15', soir: '18:30', calme: true, app: true });

    const choix = [
      ['Heure du résumé du soir', '19:00'], ['Début des heures calmes', '23:30'], ['Fin des heures calmes', '6:30'],
      ['Seuil des messages', 'Tous'], ['Rappel avant un rendez-vous', 'La veille'],
    ];
    for (const [nom, libelle] of choix) await liste(page, nom).selectOption({ label: libelle });
    for (const nom of ['Heures calmes', 'Paiements reçus tout de suite']) await interrupteur(page, nom).click();
    await contenu(page).getByRole('button', { name: "Dans l'app" }).click();
    await expect(contenu(page).getByRole('button', { name: "Dans l'app" })).toHaveAttribute('aria-pressed', 'false');
    await contenu(page).getByRole('button', { name: /^Atelier Test/ }).click();
    await feuille(page).getByRole('switch', { name: 'Dans le résumé du soir' }).click();
    await expect.poll(() => stocke(page)).toEqual({
      urgent: true, matinActif: true, matin: '08:15', soirActif: true, soir: '19:00',
      calme: false, calmeDebut: '23:30', calmeFin: '06:30', seuilMessages: 1,
      rappelAgenda: '1j', argentDirect: false, app: false,
      espaces: { [site.origine]: { urgent: true, matin: true, soir: false, muet: false } },
    });
    // closing the sheet redraws the space's summary
    await feuille(page).getByRole('button', { name: 'Fermer' }).click();
    await expect(contenu(page).getByRole('button', { name: /^Atelier Test/ })).toContainText('Urgent tout de suite, résumé du matin');

    await page.reload();
    await page.waitForFunction(() => window.__tilve?.espaces?.length === 1);
    await page.evaluate(() => window.__tilve.aller('notifications'));
    await expect(interrupteur(page, 'Heures calmes')).toHaveAttribute('aria-checked', 'false');
    for (const [nom, libelle] of choix) expect(await choisi(liste(page, nom))).toBe(libelle);
    await expect(interrupteur(page, 'Paiements reçus tout de suite')).toHaveAttribute('aria-checked', 'false');
    await expect(contenu(page).getByRole('button', { name: "Dans l'app" })).toHaveAttribute('aria-pressed', 'false');
    expect(erreursPage).toEqual([]);
  });

  test('le résumé de chaque espace suit ses règles', async ({ page }) => {
    await page.goto('/?demo&ecran=notifications');
    const ligne = contenu(page).getByRole('button', { name: /^Morel Plomberie Chauffage/ });
    await expect(ligne).toContainText('Urgent tout de suite, résumés matin et soir');
    const cas = [
      [['Dans le résumé du soir'], 'Urgent tout de suite, résumé du matin'],
      [["L'urgent tout de suite", 'Dans le résumé du matin'], 'Rien'],
      [['Dans le résumé du soir'], 'résumé du soir'],
      [['Mettre en pause'], 'En pause'],
    ];
    for (const [bascules, resume] of cas) {
      await ligne.click();
      for (const nom of bascules) await feuille(page).getByRole('switch', { name: nom }).click();
      await feuille(page).getByRole('button', { name: 'Fermer' }).click();
      await expect(ligne).toContainText(resume);
    }
  });

  test('la passe suit les heures calmes changées et la pause d\'un espace', async ({ page, appli, site }) => {
    await page.addInitScript(notificationsFactices, 'granted');
    site.regler('agenda', { corps: { ok: true, jours: [] } });
    // summaries off, so that a pass shows only what is urgent
    await relier(page, appli, site, { notifs: { matinActif: false, soirActif: false } });
    const etat = () => page.evaluate(async () => (await window.__tilve.S.cacheLire('notifs:etat'))?.donnees?.base ?? null);
    // the first pass after start-up learns what is there
    await expect.poll(etat, { timeout: 20_000 }).toEqual({ [site.origine]: { notifications: true, messages: true, agenda: true } });
    const tour = (quand) => page.evaluate((q) => window.__tilve.notifsTour(q), quand);
    const urgent = (id, objet) => site.donnees.messages.push({
      id, statut: 'a_traiter', priorite: 4, personne: { id: 700 + id, nom: 'Nina Roux' }, objet, apercu: '',
      categorie: 'demandes', categorie_nom: 'Demandes', recu_le: '2026-12-16T09:00:00',
    });

    await page.evaluate(() => window.__tilve.aller('notifications'));
    await liste(page, 'Début des heures calmes').selectOption({ label: '9:00' });
    await liste(page, 'Fin des heures calmes').selectOption({ label: '17:00' });
    await expect.poll(() => stocke(page)).toMatchObject({ calmeDebut: '09:00', calmeFin: '17:00' });
    urgent(50, 'Fuite');
    expect(await tour('2026-12-16T10:05')).toEqual({ montrees: 0, attente: 1 });

    await interrupteur(page, 'Heures calmes').click();
    await expect.poll(() => stocke(page)).toMatchObject({ calme: false });
    urgent(51, 'Dégât des eaux');
    expect(await tour('2026-12-16T10:10')).toEqual({ montrees: 1, attente: 1 });
    expect(await lues(page)).toContainEqual(['Message important de Nina Roux', 'Atelier Test · Dégât des eaux']);

    await contenu(page).getByRole('button', { name: /^Atelier Test/ }).click();
    await feuille(page).getByRole('switch', { name: 'Mettre en pause' }).click();
    await expect.poll(async () => (await stocke(page)).espaces[site.origine]?.muet).toBe(true);
    const lectures = site.appels('notifications').length;
    urgent(52, 'Inondation');
    expect(await tour('2026-12-16T10:15')).toEqual({ montrees: 0, attente: 1 });
    expect(site.appels('notifications')).toHaveLength(lectures);
  });

  const essais = [
    ['granted', "Notification d'essai envoyée.", 0, 1],
    ['default', "Notification d'essai envoyée.", 1, 1],
    ['denied', "Les notifications sont refusées pour l'app : autorisez-les dans les réglages de l'appareil.", 0, 0],
    ['absent', "Cet appareil ne propose pas de notifications à l'app.", 0, 0],
    ['casse', "La notification n'a pas pu être affichée.", 0, 0],
  ];
  for (const [mode, message, demandes, montrees] of essais) {
    test(`notification d'essai, permission ${mode}`, async ({ page }) => {
      await page.addInitScript(notificationsFactices, mode);
      await page.goto('/?demo&ecran=notifications');
      await contenu(page).getByRole('button', { name: "Envoyer une notification d'essai" }).click();
      await expect(toast(page)).toHaveText(message);
      expect(await page.evaluate(() => window.__demandes)).toBe(demandes);
      expect(await lues(page)).toEqual(montrees ? [["Essai de l'app TILVER", 'Les notifications arrivent bien sur cet appareil.']] : []);
    });
  }

  test('« Dans l\'app » demande la permission seulement en la rallumant, tant qu\'elle n\'est pas décidée', async ({ page }) => {
    await page.addInitScript(notificationsFactices, 'default');
    await page.goto('/?demo&ecran=notifications');
    const canal = contenu(page).getByRole('button', { name: "Dans l'app" });
    await expect(canal).toHaveAttribute('aria-pressed', 'true');
    await canal.click();
    await expect(canal).toHaveAttribute('aria-pressed', 'false');
    expect(await page.evaluate(() => window.__demandes)).toBe(0);
    await canal.click();
    await expect(canal).toHaveAttribute('aria-pressed', 'true');
    expect(await page.evaluate(() => [window.__demandes, window.__tilve.prefs.notifs.app])).toEqual([1, true]);
  });

  test('Telegram et le mail se règlent dans chaque espace', async ({ page, appli, site }) => {
    await relier(page, appli, site);
    await page.evaluate(() => window.__tilve.aller('notifications'));
    await contenu(page).getByRole('button', { name: 'Telegram' }).click();
    await expect(feuille(page).getByRole('heading', { name: 'Recevoir sur Telegram' })).toBeVisible();
    await feuille(page).getByRole('button', { name: 'Régler dans Atelier Test' }).click();
    await expect.poll(() => site.appels('ouvrir').map((a) => a.corps)).toEqual([{ chemin: '/gestion/moi' }]);
    await expect(feuille(page)).toBeHidden();
  });
});

// Paris is one hour ahead of universal time in December.
const NOTIFS = [
  { id: 1, titre: 'Paiement reçu', texte: 'Facture 2026-041 payée.', sujet: 'argent', urgent: true, lue: false, lien: 'GESTION/compta', le: '2026-12-16 06:00:00' },
  { id: 2, titre: 'Connexion inhabituelle', sujet: 'securite', urgent: false, lue: true, le: '2026-12-15T09:30' },
  { id: 3, titre: 'Nouvel avis', texte: '5 étoiles', sujet: 'avis', lue: false, le: 'bientôt' },
];

async function ouvrirNotifsEspace(page, appli, site, notifications = NOTIFS) {
  site.donnees.notifications = structuredClone(notifications).map((n) => (n.lien ? { ...n, lien: n.lien.replace('GESTION', site.gestion) } : n));
  await page.clock.setFixedTime(new Date('2026-12-16T12:00:00+01:00'));
  await relier(page, appli, site);
  await page.evaluate(() => window.__tilve.aller('menu'));
  await contenu(page).getByRole('button', { name: /Notifications de l'espace/ }).click();
  await expect(contenu(page).getByText('Chargement…')).toHaveCount(0);
}

test.describe('notifications d\'un espace', () => {
  test('la liste du site, depuis le menu ; un élément s\'ouvre dans l\'espace web', async ({ page, appli, site, erreursPage }) => {
    await ouvrirNotifsEspace(page, appli, site);
    expect(await page.evaluate(() => window.__tilve.etatCourant.ecran)).toBe('notifsEspace');
    await expect(contenu(page).getByText("Ce qu'Atelier Test vous signale. L'urgent arrive aussi en notification sur cet appareil, selon vos réglages.")).toBeVisible();
    const lignes = contenu(page).locator('.liste-notifs > .ligne');
    await expect(lignes.locator('.ligne-titre')).toHaveText(['Paiement reçu', 'Connexion inhabituelle', 'Nouvel avis']);
    await expect(lignes.locator('.ligne-fin')).toHaveText(['Nouveau · 7:00', 'hier', 'Nouveau']);
    expect(await lignes.evaluateAll((ls) => ls.map((l) => [l.tagName, l.className, l.querySelector('.rond-ic').className]))).toEqual([
      ['BUTTON', 'ligne', 'rond-ic retard'], ['DIV', 'ligne lue', 'rond-ic neutre'], ['DIV', 'ligne', 'rond-ic neutre'],
    ]);
    await expect(lignes.first().locator('.ligne-sous')).toHaveText('Facture 2026-041 payée.');

    await lignes.first().click();
    await expect.poll(() => site.appels('ouvrir').map((a) => a.corps)).toEqual([{ chemin: '/compta' }]);
    expect(erreursPage).toEqual([]);
  });

  test('« Tout marquer comme lu » : envoyé, refusé, en échec', async ({ page, appli, site }) => {
    await ouvrirNotifsEspace(page, appli, site);
    const bouton = contenu(page).getByRole('button', { name: 'Tout marquer comme lu' });
    const pasLues = contenu(page).locator('.liste-notifs > .ligne:not(.lue)');
    for (const [reponse, message] of [
      [{ corps: { ok: false, erreur: 'Lecture refusée par le site.' } }, 'Lecture refusée par le site.'],
      [{ statut: 500 }, "Le site n'a pas pu répondre (500)."],
    ]) {
      site.regler('lues', reponse);
      await bouton.click();
      await expect(toast(page)).toHaveText(message);
      await expect(pasLues).toHaveCount(2);
      await expect(bouton).toBeVisible();
    }
    site.regler('lues', null);
    await bouton.click();
    await expect(toast(page)).toHaveText('Tout est marqué comme lu.');
    await expect(pasLues).toHaveCount(0);
    await expect(contenu(page).locator('.liste-notifs > .ligne')).toHaveCount(3);
    await expect(bouton).toHaveCount(0);
    expect(site.appels('lues').map((a) => [a.methode, a.corps])).toEqual([['POST', {}], ['POST', {}], ['POST', {}]]);
  });

  test('une liste vide, ou rien de non lu', async ({ page, appli, site }) => {
    await ouvrirNotifsEspace(page, appli, site, []);
    await expect(contenu(page).locator('.vide-etat')).toHaveText('Rien à signaler');
    site.donnees.notifications = [{ ...NOTIFS[1] }];
    await page.evaluate(() => window.__tilve.redessiner());
    await expect(contenu(page).locator('.liste-notifs > .ligne')).toHaveCount(1);
    await expect(contenu(page).getByRole('button', { name: 'Tout marquer comme lu' })).toHaveCount(0);
  });

  const echecs = [
    [{ statut: 404, corps: { ok: false, erreur: 'Action inconnue.' } }, 'Pas encore sur Atelier Test', "Les notifications arrivent dans l'app avec la prochaine mise à jour de l'espace."],
    [{ statut: 500 }, "Pas de réponse d'Atelier Test", "Le site n'a pas pu répondre (500)."],
    [{ corps: { ok: false, erreur: 'Réservé aux membres.' } }, "Pas de réponse d'Atelier Test", 'Réservé aux membres.'],
  ];
  for (const [reponse, titre, ligne] of echecs) {
    test(`la liste illisible (${reponse.statut || 'ok false'}) dit pourquoi`, async ({ page, appli, site }) => {
      site.regler('notifications', reponse);
      await ouvrirNotifsEspace(page, appli, site);
      await expect(contenu(page).locator('.encadre strong')).toHaveText(titre);
      await expect(contenu(page).locator('.encadre p')).toHaveText(ligne);
    });
  }

  test('sans espace courant, le menu à la place', async ({ page }) => {
    await page.goto('/?demo&ecran=notifsEspace');
    await expect(contenu(page).getByRole('heading', { level: 1, name: 'Menu' })).toBeVisible();
    expect(await page.evaluate(() => [history.state?.ecran, window.__tilve.pile])).toEqual(['menu', 0]);
  });
});
