// The notification pass against a test site: the page's Notification API is
// replaced by a recorder, the page clock drives the timers and each pass is
// given its moment.
import { test, expect } from './outils.js';
import { demarrerSite } from '../site/site.js';

// Wednesday 16 December 2026, 10:00 in Paris.
const DEBUT = new Date('2026-12-16T10:00:00+01:00').getTime();
const AUJ = '2026-12-16';
const DEMAIN = '2026-12-17';
const LENT = { timeout: 20_000 };
// A space whose three sources have had their first pass.
const SOURCES = { notifications: true, messages: true, agenda: true };

// Every notification the page creates is kept with its click action; permission is granted.
function enregistrerNotifications() {
  window.__notifs = [];
  window.Notification = class {
    static permission = 'granted';

    static requestPermission() { return Promise.resolve('granted'); }

    constructor(titre, options = {}) {
      this.titre = titre;
      this.corps = options.body;
      window.__notifs.push(this);
    }

    close() {}
  };
}

const montrees = (page) => page.evaluate(() => window.__notifs.map((n) => ({ titre: n.titre, corps: n.corps })));
const etat = (page) => page.evaluate(async () => (await window.__tilve.S.cacheLire('notifs:etat'))?.donnees ?? null);
const tour = (page, quand) => page.evaluate((q) => window.__tilve.notifsTour(q), quand);
const attendreFonction = (page, f) => page.waitForFunction(f, null, { polling: 100, ...LENT });
const cle = (site, suite) => `${site.origine}:${suite}`;
// The first pass shares the answers the screens read seconds before; with the page's clock
// held, this stands for a pass that comes later, past those answers.
const passeLeDemarrage = (page) => page.evaluate(() => import('./js/api.js').then((m) => m.oublierLectures()));

function nouveauMessage(site, id, priorite, nom, objet) {
  site.donnees.messages.push({
    id, statut: 'a_traiter', priorite, personne: { id: 600 + id, nom }, objet, apercu: '', categorie: 'demandes',
    categorie_nom: 'Demandes', recu_le: `${AUJ}T09:00:00`,
  });
}

// The space linked and the page started again at `moment`, its clock paused there:
// timers fire only when the test moves the clock.
async function ouvrir(page, appli, site, moment = DEBUT) {
  site.regler('agenda', {
    corps: {
      ok: true,
      jours: [
        { date: AUJ, elements: [{ type: 'rdv', titre: 'Visite chez Mme Dubois', heure: '10:30' }] },
        { date: DEMAIN, elements: [{ type: 'reunion', titre: 'Bureau', heure: '18:00' }] },
      ],
    },
  });
  await page.addInitScript(enregistrerNotifications);
  await page.clock.install({ time: moment - 60000 });
  await page.clock.pauseAt(moment);
  await page.goto(appli);
  await attendreFonction(page, () => window.__tilve?.S?.cleOuverte());
  await page.evaluate(async ({ origine, gestion, jeton }) => {
    const A = window.__tilve;
    await A.S.ecrire('espaces', {
      id: origine, site: origine, admin: gestion, nom: 'Atelier Test', couleur: '#1D6B7B',
      ajoute: Date.now(), jeton: await A.S.chiffrer(jeton),
    });
    await A.S.ecrire('kv', { ...A.prefs, courant: origine, disposition: 'fil' }, 'prefs');
  }, { origine: site.origine, gestion: site.gestion, jeton: site.jeton });
  await page.goto(appli);
  await attendreFonction(page, () => typeof window.__tilve?.notifsTour === 'function' && window.__tilve.espaces.length === 1);
}

test.describe('tour des notifications', () => {
  test.beforeEach(() => test.slow()); // several start-ups on a loaded machine

  test('3 s après le démarrage, puis toutes les 5 minutes et au retour du réseau ; un clic ouvre le message', async ({ page, appli, site, erreursPage }) => {
    await ouvrir(page, appli, site);
    await page.clock.runFor(2900);
    expect(site.appels('notifications')).toHaveLength(0);
    await page.clock.runFor(100);
    await expect.poll(() => etat(page), LENT).not.toBeNull();

    // A first pass learns what is there; only the meeting about to start is shown.
    expect(await montrees(page)).toEqual([{ titre: 'Dans 30 min : Visite chez Mme Dubois', corps: 'Atelier Test' }]);
    const premier = await etat(page);
    expect(Object.keys(premier.vus)).toEqual(['n1', 'm1', 'm2', 'm3', `a${AUJ}10:30Visite chez Mme Dubois`].map((s) => cle(site, s)));
    expect(new Set(Object.values(premier.vus))).toEqual(new Set([DEBUT + 3000]));
    expect(premier).toMatchObject({ attente: [], base: { [site.origine]: SOURCES } });
    expect(site.appels('messages').map((a) => a.params)).toContainEqual({ filtre: 'a_traiter' });
    expect(site.appels('agenda').map((a) => a.params)).toContainEqual({ jours: '2' });
    // the home, the counters and this pass read each answer of the space once
    const lectures = site.journal.filter((a) => a.methode === 'GET' && a.action).map((a) => `${a.action} ${a.requete}`);
    expect(lectures.filter((l) => ['aujourdhui ', 'agenda jours=14', 'messages filtre=a_traiter'].includes(l)).sort())
      .toEqual(['agenda jours=14', 'aujourdhui ', 'messages filtre=a_traiter']);
    // kept encrypted like a kept read
    const brut = await page.evaluate(() => window.__tilve.S.lire('kv', 'cache:notifs:etat'));
    expect(JSON.stringify(brut)).not.toContain('Dubois');

    nouveauMessage(site, 5, 5, 'Nina Roux', "Fuite d'eau");
    await page.clock.runFor(300000 - 3000);
    await expect.poll(() => site.appels('notifications').length, LENT).toBe(2);
    await expect.poll(() => montrees(page), LENT).toEqual([
      { titre: 'Dans 30 min : Visite chez Mme Dubois', corps: 'Atelier Test' },
      { titre: 'Message important de Nina Roux', corps: "Atelier Test · Fuite d'eau" },
    ]);

    // the pass ends by writing its state; an 'online' during a pass joins that pass
    await expect.poll(async () => Object.keys((await etat(page))?.vus ?? {}), LENT).toContain(cle(site, 'm5'));
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await expect.poll(() => site.appels('notifications').length, LENT).toBe(3);
    expect(await montrees(page)).toHaveLength(2);

    // the wide layout shows the message inside the list
    await page.evaluate(() => window.__notifs[1].onclick());
    await expect.poll(() => page.evaluate(() => window.__tilve.etatCourant?.p?.id), LENT).toBe(5);
    expect(await page.evaluate(() => [window.__tilve.etatCourant.ecran, window.__tilve.prefs.courant])).toEqual(['messages', site.origine]);
    expect(erreursPage).toEqual([]);
  });

  test('la file part d\'abord ; hors ligne rien ne part et l\'espace est repris au retour du réseau', async ({ page, appli, site, context }) => {
    await ouvrir(page, appli, site);
    await page.evaluate(async () => {
      window.majFile = 0;
      window.__tilve.majFile = () => { window.majFile += 1; };
      const F = await import('./js/file.js');
      await F.mettreEnFile(window.__tilve.espaces[0], 'tache', { id: 71, fait: true }, 'Cocher : Commander');
    });

    await passeLeDemarrage(page);
    await context.setOffline(true);
    expect(await tour(page)).toEqual({ montrees: 0, attente: 0 });
    expect(site.appels('tache')).toHaveLength(0);
    // no answer at all: not a first pass yet
    expect((await etat(page)).base).toEqual({});

    await context.setOffline(false);
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await expect.poll(async () => (await etat(page))?.base, LENT).toEqual({ [site.origine]: SOURCES });
    const ordre = site.journal.filter((a) => a.methode !== 'OPTIONS').map((a) => a.action);
    expect(ordre.indexOf('tache')).toBeGreaterThanOrEqual(0);
    expect(ordre.indexOf('tache')).toBeLessThan(ordre.indexOf('notifications'));
    expect(await page.evaluate(() => window.majFile)).toBe(1);
    expect(await page.evaluate(async () => (await import('./js/file.js')).lireFile())).toEqual([]);

    // an empty queue sends nothing and redraws nothing
    await tour(page, `${AUJ}T10:05`);
    expect(await page.evaluate(() => window.majFile)).toBe(1);
  });

  test('la nuit l\'urgent attend le résumé du matin ; canal coupé et soir refusé', async ({ page, appli, site }) => {
    await ouvrir(page, appli, site);
    expect(await tour(page, `${AUJ}T22:30`)).toEqual({ montrees: 0, attente: 0 });
    nouveauMessage(site, 5, 4, 'Nina Roux', "Fuite d'eau");
    expect(await tour(page, `${AUJ}T23:00`)).toEqual({ montrees: 0, attente: 1 });
    expect((await etat(page)).attente).toEqual([
      { cle: cle(site, 'm5'), espace: site.origine, titre: 'Message important de Nina Roux', sujet: 'messages' },
    ]);
    expect(await tour(page, `${DEMAIN}T07:30`)).toEqual({ montrees: 0, attente: 1 });
    expect(await tour(page, `${DEMAIN}T08:00`)).toEqual({ montrees: 1, attente: 0 });
    expect(await montrees(page)).toEqual([{ titre: 'Résumé du matin : 1 chose', corps: 'Atelier Test : Message important de Nina Roux' }]);
    expect(await tour(page, `${DEMAIN}T08:30`)).toEqual({ montrees: 0, attente: 0 });
    expect((await etat(page)).derniers).toEqual({ matin: DEMAIN });

    // The channel off: seen, never shown, even once it is back on.
    await page.evaluate(() => { window.__tilve.prefs.notifs.app = false; });
    nouveauMessage(site, 6, 5, 'Hugo Petit', 'Urgent');
    expect(await tour(page, `${DEMAIN}T09:00`)).toEqual({ montrees: 0, attente: 0 });
    await page.evaluate(() => { window.__tilve.prefs.notifs.app = true; });
    expect(await tour(page, `${DEMAIN}T09:05`)).toEqual({ montrees: 0, attente: 0 });
    expect(Object.keys((await etat(page)).vus)).toContain(cle(site, 'm6'));

    // The space refuses the evening: nothing shown, the evening is done for the date.
    await page.evaluate((id) => { window.__tilve.prefs.notifs.espaces = { [id]: { soir: false } }; }, site.origine);
    nouveauMessage(site, 7, 1, 'Léa Bernard', 'Merci');
    expect(await tour(page, `${DEMAIN}T12:00`)).toEqual({ montrees: 0, attente: 1 });
    expect(await tour(page, `${DEMAIN}T18:30`)).toEqual({ montrees: 0, attente: 1 });
    expect((await etat(page)).derniers).toEqual({ matin: DEMAIN, soir: DEMAIN });
    expect(await montrees(page)).toHaveLength(1);
  });

  test('ce que le site liste encore n\'est jamais oublié : 450 messages, trois tours, rien de répété', async ({ page, appli, site }) => {
    await ouvrir(page, appli, site);
    site.donnees.messages = [];
    for (let id = 1; id <= 450; id++) nouveauMessage(site, 1000 + id, 5, `Personne ${id}`, `Objet ${id}`);
    // keys no longer listed anywhere: these are the ones that may go
    await page.evaluate(async ({ o }) => {
      const vus = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`${o}:x${i}`, 1]));
      await window.__tilve.S.cacheEcrire('notifs:etat', { vus });
    }, { o: site.origine });
    await passeLeDemarrage(page);
    expect(await tour(page, `${AUJ}T10:00`)).toEqual({ montrees: 1, attente: 0 });
    for (const moment of [`${AUJ}T10:05`, `${AUJ}T10:10`]) {
      expect(await tour(page, moment)).toEqual({ montrees: 0, attente: 0 });
    }
    const vus = Object.keys((await etat(page)).vus);
    expect(vus.filter((k) => k.startsWith(cle(site, 'm')))).toHaveLength(450);
    expect(vus.some((k) => k.startsWith(cle(site, 'x')))).toBe(false);
    expect(await montrees(page)).toHaveLength(1);
  });

  // A read refused by a framework's error page takes no first pass from its body.
  for (const [nom, mauvaise] of [['500', { statut: 500 }], ['500 avec message', { statut: 500, corps: { message: 'Server Error' } }]]) {
    test(`chaque source a sa première lecture (${nom}) ; un espace retiré quitte les résumés`, async ({ page, appli, site }) => {
      await ouvrir(page, appli, site);
      site.regler('notifications', mauvaise);
      nouveauMessage(site, 5, 5, 'Nina Roux', "Fuite d'eau");
      // a summary still waiting for a space removed since, and what the passes knew of it
      await page.evaluate(async (sources) => {
        const parti = 'https://parti.example';
        const attente = [{ cle: parti + ':m1', espace: parti, titre: 'Ancien', sujet: 'messages' }];
        await window.__tilve.S.cacheEcrire('notifs:etat', { attente, base: { [parti]: sources }, vus: { [parti + ':m1']: 1 } });
      }, SOURCES);
      // the message came after the start-up's reads: the first pass reads afresh
      await passeLeDemarrage(page);
      expect(await tour(page, `${AUJ}T10:00`)).toEqual({ montrees: 1, attente: 0 });
      expect((await etat(page)).base).toEqual({ [site.origine]: { messages: true, agenda: true } });
      expect(Object.keys((await etat(page)).vus).filter((k) => !k.startsWith(site.origine + ':'))).toEqual([]);
      // the notifications answer at last: what they list is old news, not a flood
      site.regler('notifications', null);
      site.donnees.notifications.push(...[2, 3, 4].map((i) => ({ id: 90 + i, titre: `Ancienne ${i}`, texte: 'Déjà là', urgent: true, lue: false })));
      expect(await tour(page, `${AUJ}T10:05`)).toEqual({ montrees: 0, attente: 0 });
      expect((await etat(page)).base).toEqual({ [site.origine]: SOURCES });
      site.donnees.notifications.push({ id: 99, titre: 'Nouvelle', texte: 'Paiement reçu', urgent: true, lue: false });
      expect(await tour(page, `${AUJ}T10:10`)).toEqual({ montrees: 1, attente: 0 });
      expect((await montrees(page)).map((n) => n.titre)).toEqual(['Dans 30 min : Visite chez Mme Dubois', 'Nouvelle']);
    });
  }

  test('deux pages partagent la mémoire : un nouveau message n\'est montré qu\'une fois', async ({ page, context, appli, site }) => {
    await ouvrir(page, appli, site);
    await tour(page, `${AUJ}T10:00`);
    const autre = await context.newPage();
    await autre.addInitScript(enregistrerNotifications);
    await autre.clock.install({ time: DEBUT });
    await autre.clock.pauseAt(DEBUT + 1000);
    await autre.goto(appli);
    await attendreFonction(autre, () => typeof window.__tilve?.notifsTour === 'function' && window.__tilve.espaces.length === 1);
    nouveauMessage(site, 5, 5, 'Nina Roux', "Fuite d'eau");
    // slow reads, so that both passes run over the same instants
    site.regler('notifications', { delai: 300, statut: 200, corps: { ok: true, notifications: [] } });
    const [a, b] = await Promise.all([tour(page, `${AUJ}T10:05`), tour(autre, `${AUJ}T10:05`)]);
    expect(a.montrees + b.montrees).toBe(1);
    const toutes = [...await montrees(page), ...await montrees(autre)];
    expect(toutes.filter((n) => n.titre === 'Message important de Nina Roux')).toHaveLength(1);
  });

  test('un site qui ne répond jamais ne retient ni le tour ni la file des autres', async ({ page, appli, site }) => {
    const muet = await demarrerSite({ nom: 'Muet' });
    try {
      await ouvrir(page, appli, site);
      for (const action of ['tache', 'notifications', 'messages', 'agenda']) muet.regler(action, { sansFin: true });
      await page.evaluate(async ({ origine, jeton, moment }) => {
        const A = window.__tilve;
        const lent = { id: origine, site: origine, nom: 'Muet' };
        A.S.jetons[origine] = jeton;
        A.espaces = [lent, ...A.espaces];
        const F = await import('./js/file.js');
        await F.mettreEnFile(lent, 'tache', { id: 1, fait: true }, 'Cocher : 1');
        await F.mettreEnFile(A.espaces[1], 'tache', { id: 2, fait: true }, 'Cocher : 2');
        window.limite = (await import('./js/api.js')).DELAI_FOND;
        window.passe = window.__tilve.notifsTour(moment).then((r) => { window.fini = r; });
      }, { origine: muet.origine, jeton: muet.jeton, moment: `${AUJ}T10:00` });
      const limite = await page.evaluate(() => window.limite);
      // past the limit, the silent site's line counts as no network; the healthy one leaves
      await expect.poll(() => muet.appels('tache').length, LENT).toBe(1);
      await page.clock.runFor(limite);
      await expect.poll(() => site.appels('tache').length, LENT).toBe(1);
      // (the home redrawn after the send reads the space too: only the pass's own read counts)
      await expect.poll(() => muet.appels('agenda').filter((x) => x.params.jours === '2').length, LENT).toBe(1);
      await page.clock.runFor(limite);
      await attendreFonction(page, () => window.fini);
      expect(await page.evaluate(() => window.fini)).toEqual({ montrees: 1, attente: 0 });
      expect(await page.evaluate(async () => (await import('./js/file.js')).lireFile().then((l) => l.map((x) => [x.corps.id, x.etat]))))
        .toEqual([[1, 'attente']]);
      expect(Object.keys((await etat(page)).base)).toEqual([site.origine]);
    } finally {
      await muet.fermer();
    }
  });

  test('les espaces sont lus quelques-uns à la fois, et signalés dans leur ordre', async ({ page, appli, site }) => {
    const autres = await Promise.all(Array.from({ length: 9 }, (_, i) => demarrerSite({ nom: `Espace ${i + 2}` })));
    const tous = [site, ...autres];
    try {
      await ouvrir(page, appli, site);
      // linked as the app links them: stored, so that the pass counts them as linked
      await page.evaluate(async (fiches) => {
        const A = window.__tilve;
        for (const f of fiches) {
          A.S.jetons[f.origine] = f.jeton;
          await A.S.ecrire('espaces', { id: f.origine, site: f.origine, nom: f.nom, jeton: await A.S.chiffrer(f.jeton) });
        }
        A.espaces = [...A.espaces, ...fiches.map((f) => ({ id: f.origine, site: f.origine, nom: f.nom }))];
      }, autres.map((s, i) => ({ origine: s.origine, jeton: s.jeton, nom: `Espace ${i + 2}` })));
      await tour(page, `${AUJ}T10:00`);
      const avant = (await montrees(page)).length;
      tous.forEach((s, i) => {
        nouveauMessage(s, 50 + i, 5, `Client ${i + 1}`, `Urgence ${i + 1}`);
        // the spaces answering last come first: the order shown is still the spaces' order
        s.regler('notifications', { delai: 400 - 30 * i });
      });
      const debut = Date.now();
      expect(await tour(page, `${AUJ}T10:05`)).toEqual({ montrees: 10, attente: 0 });
      expect((await montrees(page)).slice(avant).map((n) => n.corps))
        .toEqual(tous.map((s, i) => `${i === 0 ? 'Atelier Test' : `Espace ${i + 1}`} · Urgence ${i + 1}`));
      // how many spaces the pass had in flight at once: at most eight, never all ten, never one by one
      const lectures = tous.map((s) => s.appels('notifications').find((a) => a.recu >= debut));
      const pic = Math.max(...lectures.map((a) => lectures.filter((b) => b.recu <= a.recu && b.fini > a.recu).length));
      expect(pic).toBeGreaterThan(1);
      expect(pic).toBeLessThanOrEqual(8);
    } finally {
      await Promise.all(autres.map((s) => s.fermer()));
    }
  });

  test('un seul tour à la fois ; rien dans l\'exemple, sans espace ni clé ouverte', async ({ page, appli, site }) => {
    await ouvrir(page, appli, site);
    site.regler('notifications', { delai: 600 });
    const memes = await page.evaluate(async (plusTard) => {
      const a = window.__tilve.notifsTour();
      const b = window.__tilve.notifsTour(plusTard);
      const [ra, rb] = await Promise.all([a, b]);
      return a === b && ra === rb;
    }, `${AUJ}T11:00`);
    expect(memes).toBe(true);
    expect(site.appels('notifications')).toHaveLength(1);
    site.regler('notifications', null);

    const lectures = () => site.appels('notifications').length;
    const garde = await page.evaluate(() => window.__tilve.S.lire('kv', 'cache:notifs:etat'));
    await page.evaluate(() => window.__tilve.entrerDemo('ensemble'));
    expect(await tour(page)).toEqual({ montrees: 0, attente: 0 });
    await page.evaluate(() => { window.__tilve.demo = false; window.__tilve.espaces = []; });
    expect(await tour(page)).toEqual({ montrees: 0, attente: 0 });
    expect(lectures()).toBe(1);
    expect(await page.evaluate(() => window.__tilve.S.lire('kv', 'cache:notifs:etat'))).toEqual(garde);

    // Locked: the passes are not started, and a pass finds the key closed.
    await page.evaluate(() => window.__tilve.S.ecrire('kv', { credId: 'AAAA', prf: false, sel: 'AAAA' }, 'verrou'));
    await page.goto(appli);
    await attendreFonction(page, () => window.__tilve?.etatCourant?.ecran === 'verrou');
    const ferme = await page.evaluate(async ({ origine }) => {
      const { tourNotifs } = await import('./js/notifs.js');
      const A = { espaces: [{ id: origine, site: origine, nom: 'Atelier Test' }], demo: false, prefs: { notifs: {} }, horsLigne: () => false };
      return [typeof window.__tilve.notifsTour, await tourNotifs(A)];
    }, { origine: site.origine });
    expect(ferme).toEqual(['undefined', { montrees: 0, attente: 0 }]);
    expect(lectures()).toBe(1);
    expect(await montrees(page)).toEqual([]);
  });
});
