// The offline queue against real test sites: queueing only on a network failure,
// sending in order, refusals kept with their reason, single-flight sends.
import { test, expect, sansPasses } from './outils.js';
import { demarrerSite } from '../site/site.js';

// The worker would serve the real passes' module past the route that holds them back.
test.use({ serviceWorkers: 'block' });

// The start page with the device key open; `espaces` are known to the context with their tokens.
async function preparer(page, appli, sites) {
  await sansPasses(page);
  await page.goto(appli);
  // start-up reloads the spaces from the database: set ours once it has drawn its first screen
  await page.waitForFunction(() => window.__tilve?.S?.cleOuverte() && window.__tilve.etatCourant);
  await page.evaluate(async (fiches) => {
    const A = window.__tilve;
    A.espaces = fiches.map((f) => ({ id: f.origine, site: f.origine, admin: f.gestion, nom: f.nom }));
    for (const f of fiches) A.S.jetons[f.origine] = f.jeton;
    window.F = await import('./js/file.js');
    window.majFile = 0;
    A.majFile = () => { window.majFile += 1; };
  }, sites.map((s, i) => ({ origine: s.origine, gestion: s.gestion, jeton: s.jeton, nom: `Espace ${i + 1}` })));
}

const lignes = (page) => page.evaluate(() => window.F.lireFile());

test.describe('file d\'attente', () => {
  test('une écriture refusée en ligne n\'attend pas ; sans réseau elle attend, chiffrée', async ({ page, context, appli, site }) => {
    await preparer(page, appli, [site]);
    site.regler('rapide', { statut: 200, corps: { ok: false, erreur: 'Type inconnu.' } });
    const refus = await page.evaluate(() => window.F.appelOuFile(window.__tilve, window.__tilve.espaces[0], 'rapide', { type: 'note', texte: 'Appeler' }, 'Note : Appeler'));
    expect(refus).toMatchObject({ ok: false, erreur: 'Type inconnu.' });
    expect(await lignes(page)).toEqual([]);

    await context.setOffline(true);
    const enFile = await page.evaluate(() => window.F.appelOuFile(window.__tilve, window.__tilve.espaces[0], 'message-action', { id: 7, action: 'gerer' }, 'Géré : Paul'));
    expect(enFile).toEqual({ ok: true, enFile: true, sansReponse: false, message: 'Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.' });
    expect(await page.evaluate(() => window.majFile)).toBe(1);
    const [ligne] = await lignes(page);
    expect(ligne).toMatchObject({ espace: site.origine, nom: 'Espace 1', action: 'message-action', corps: { id: 7, action: 'gerer' }, libelle: 'Géré : Paul', etat: 'attente', raison: null });
    expect(ligne.id).toMatch(/^[A-Za-z0-9_-]{12}$/);
    const stocke = await page.evaluate(() => window.__tilve.S.lire('kv', 'file:attente'));
    expect(Object.keys(stocke).sort()).toEqual(['data', 'iv']);
    expect(JSON.stringify(stocke)).not.toContain('Paul');

    // an action outside the queue fails as it is
    const autre = await page.evaluate(() => window.F.appelOuFile(window.__tilve, window.__tilve.espaces[0], 'message-repondre', { id: 7, texte: 'Oui' }, 'x').catch((e) => e.genre));
    expect(autre).toBe('reseau');
    expect(await lignes(page)).toHaveLength(1);
  });

  test('l\'envoi garde l\'ordre, un espace sans réponse ne retient que ses lignes, les refus sont passés', async ({ page, appli, site }) => {
    const absent = await demarrerSite();
    try {
      await preparer(page, appli, [site, absent]);
      await page.evaluate(async () => {
        const [a, b] = window.__tilve.espaces;
        for (const [e, id] of [[a, 1], [b, 2], [a, 3]]) await window.F.mettreEnFile(e, 'tache', { id, fait: true }, `Cocher : ${id}`);
      });
      absent.sansCors = true;
      const bilan = await page.evaluate(() => window.F.envoyerFile(window.__tilve));
      expect(bilan).toEqual({ envoyes: 2, refus: 0, sansReponse: 0, reste: 1 });
      expect(site.appels('tache').map((x) => x.corps)).toEqual([{ id: 1, fait: true }, { id: 3, fait: true }]);
      expect((await lignes(page)).map((l) => [l.corps.id, l.etat])).toEqual([[2, 'attente']]);

      // the second space refuses now: its line is kept with the reason
      absent.sansCors = false;
      absent.regler('tache', { statut: 200, corps: { ok: false, message: 'Tâche supprimée.' } });
      const second = await page.evaluate(() => window.F.envoyerFile(window.__tilve));
      expect(second).toEqual({ envoyes: 0, refus: 1, sansReponse: 0, reste: 1 });
      expect(await lignes(page)).toMatchObject([{ corps: { id: 2 }, etat: 'refus', raison: 'Tâche supprimée.' }]);

      // a refused line is passed over until it is put back
      absent.regler('tache', null);
      expect(await page.evaluate(() => window.F.envoyerFile(window.__tilve))).toEqual({ envoyes: 0, refus: 1, sansReponse: 0, reste: 1 });
      await page.evaluate(async () => window.F.relancer((await window.F.lireFile())[0].id));
      expect(await page.evaluate(() => window.F.envoyerFile(window.__tilve))).toEqual({ envoyes: 1, refus: 0, sansReponse: 0, reste: 0 });
      expect(await page.evaluate(() => window.__tilve.S.lire('kv', 'file:attente'))).toBeUndefined();
    } finally {
      await absent.fermer();
    }
  });

  test('un espace retiré ou délié : la ligne est refusée avec la raison', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    await page.evaluate(async () => {
      const A = window.__tilve;
      await window.F.mettreEnFile({ id: 'https://parti.example', nom: 'Parti' }, 'rapide', { type: 'note', texte: 'a' }, 'Note : a');
      await window.F.mettreEnFile(A.espaces[0], 'rapide', { type: 'note', texte: 'b' }, 'Note : b');
      delete A.S.jetons[A.espaces[0].id];
    });
    const bilan = await page.evaluate(() => window.F.envoyerFile(window.__tilve));
    expect(bilan).toEqual({ envoyes: 0, refus: 2, sansReponse: 0, reste: 2 });
    expect((await lignes(page)).map((l) => l.raison)).toEqual([
      "Cet espace n'est plus relié à cet appareil.",
      "Cet appareil n'est plus relié à cet espace.",
    ]);
    await page.evaluate(async () => { for (const l of await window.F.lireFile()) await window.F.retirer(l.id); });
    expect(await lignes(page)).toEqual([]);
  });

  test('une longue file part dans l\'ordre ; ses refus restent, à leur place, avec leur raison', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    site.regler('tache', { corps: (appel) => (appel.corps.id % 7 === 0 ? { ok: false, message: `Tâche ${appel.corps.id} supprimée.` } : { ok: true }) });
    const bilan = await page.evaluate(async () => {
      const { S, espaces: [e] } = window.__tilve;
      const file = Array.from({ length: 140 }, (_, i) => ({
        id: `ligne${String(i + 1).padStart(7, '0')}`, espace: e.id, nom: e.nom, action: 'tache', corps: { id: i + 1, fait: true },
        libelle: `Cocher : ${i + 1}`, le: Date.now(), etat: 'attente', raison: null,
      }));
      await S.ecrire('kv', await S.chiffrer(JSON.stringify(file)), 'file:attente');
      return window.F.envoyerFile(window.__tilve);
    });
    const refusees = Array.from({ length: 20 }, (_, i) => 7 * (i + 1));
    expect(bilan).toEqual({ envoyes: 120, refus: 20, sansReponse: 0, reste: 20 });
    expect(site.appels('tache').map((x) => x.corps.id)).toEqual(Array.from({ length: 140 }, (_, i) => i + 1));
    expect((await lignes(page)).map((l) => [l.corps.id, l.etat, l.raison])).toEqual(refusees.map((id) => [id, 'refus', `Tâche ${id} supprimée.`]));
  });

  test('un envoi écrit la file par lots, jamais après chaque ligne ; coupé, il ne renvoie qu\'un lot, et jamais une création', async ({ page, appli, site }) => {
    // the clock stands still: only the number of lines closes a batch
    await page.clock.install();
    await preparer(page, appli, [site]);
    await page.clock.pauseAt(Date.now() + 60_000);
    const remplir = (n, creations = []) => page.evaluate(async ({ n, creations }) => {
      const { S, espaces: [e] } = window.__tilve;
      const file = Array.from({ length: n }, (_, i) => ({
        id: `ligne${String(i + 1).padStart(7, '0')}`, espace: e.id, nom: e.nom, le: Date.now(), etat: 'attente', raison: null,
        ...(creations.includes(i + 1) ? { action: 'rapide', corps: { type: 'note', texte: `Appeler ${i + 1}` }, libelle: `Note : Appeler ${i + 1}` }
          : { action: 'tache', corps: { id: i + 1, fait: true }, libelle: `Cocher : ${i + 1}` }),
      }));
      await S.ecrire('kv', await S.chiffrer(JSON.stringify(file)), 'file:attente');
    }, { n, creations });
    await remplir(100);
    const { ecritures, bilan } = await page.evaluate(async () => {
      let n = 0;
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (v, k) {
        if (k === 'file:attente') n += 1;
        return put.call(this, v, k);
      };
      try {
        return { bilan: await window.F.envoyerFile(window.__tilve), ecritures: n };
      } finally {
        IDBObjectStore.prototype.put = put;
      }
    });
    expect(bilan).toEqual({ envoyes: 100, refus: 0, sansReponse: 0, reste: 0 });
    expect(ecritures).toBeLessThanOrEqual(100 / 25 + 1);

    // the page goes while the creation of line 40 is on its way, another one answered just before it
    await page.clock.resume();
    await remplir(60, [35, 40]);
    site.journal.length = 0;
    site.regler('rapide', (appel) => (appel.corps.texte === 'Appeler 40' ? { sansFin: true } : null));
    await page.evaluate(() => { window.F.envoyerFile(window.__tilve); });
    await expect.poll(() => site.appels('rapide').some((a) => a.corps.texte === 'Appeler 40')).toBe(true);
    await preparer(page, appli, [site]);
    site.regler('rapide', null);
    const suite = await page.evaluate(() => window.F.envoyerFile(window.__tilve));
    expect(suite).toMatchObject({ refus: 0, sansReponse: 1, reste: 1 });
    const fois = new Map();
    for (const a of site.appels('tache')) fois.set(a.corps.id, (fois.get(a.corps.id) || 0) + 1);
    const deux = [...fois].filter(([, n]) => n > 1).map(([id]) => id);
    expect([...fois.keys()].sort((x, y) => x - y)).toEqual(Array.from({ length: 60 }, (_, i) => i + 1).filter((id) => id !== 35 && id !== 40));
    expect(deux.length).toBeLessThanOrEqual(25);
    expect(Math.max(...fois.values())).toBeLessThanOrEqual(2);
    // each creation left once: the answered one is done, the cut one waits for the person
    expect(site.appels('rapide').map((a) => a.corps.texte)).toEqual(['Appeler 35', 'Appeler 40']);
    expect(await lignes(page)).toMatchObject([{ action: 'rapide', corps: { texte: 'Appeler 40' }, etat: 'sans-reponse' }]);
  });

  test('dix créations, la page fermée en cours d\'envoi : seule celle qui partait est sans réponse, les autres partent ensuite', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    await page.evaluate(async () => {
      const { espaces: [e] } = window.__tilve;
      for (let i = 1; i <= 10; i += 1) await window.F.mettreEnFile(e, 'rapide', { type: 'note', texte: `Idée ${i}` }, `Note : Idée ${i}`);
    });
    // the third call never answers: the page goes while it is out
    site.regler('rapide', (appel) => (appel.corps.texte === 'Idée 3' ? { sansFin: true } : null));
    await page.evaluate(() => { window.F.envoyerFile(window.__tilve); });
    await expect.poll(() => site.appels('rapide').length).toBe(3);
    await preparer(page, appli, [site]);
    const etats = () => page.evaluate(async () => (await window.F.etatFile()).lignes.map((l) => [l.corps.texte, l.etat]));
    expect(await etats()).toEqual([['Idée 3', 'sans-reponse'], ...Array.from({ length: 7 }, (_, i) => [`Idée ${i + 4}`, 'attente'])]);
    site.regler('rapide', null);
    expect(await page.evaluate(() => window.F.envoyerFile(window.__tilve))).toEqual({ envoyes: 7, refus: 0, sansReponse: 1, reste: 1 });
    expect(site.appels('rapide').map((a) => a.corps.texte)).toEqual(Array.from({ length: 10 }, (_, i) => `Idée ${i + 1}`));
  });

  test('deux envois à la fois n\'en font qu\'un ; une ligne ajoutée pendant l\'envoi reste', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    site.regler('tache', { statut: 200, corps: { ok: true }, delai: 1000 });
    await page.evaluate(async () => {
      const A = window.__tilve;
      await Promise.all([1, 2].map((id) => window.F.mettreEnFile(A.espaces[0], 'tache', { id, fait: true }, `Cocher : ${id}`)));
      window.envois = [window.F.envoyerFile(A), window.F.envoyerFile(A)];
      window.envoiFini = false;
      window.envois[0].finally(() => { window.envoiFini = true; });
    });
    // the send has read its lines once the site has its first one
    await expect.poll(() => site.appels('tache').length, { message: 'le site reçoit la première ligne' }).toBeGreaterThan(0);
    const r = await page.evaluate(async () => {
      await window.F.mettreEnFile(window.__tilve.espaces[0], 'tache', { id: 3, fait: false }, 'Rouvrir : 3');
      const pendant = !window.envoiFini;
      const [b1, b2] = await Promise.all(window.envois);
      return { pendant, meme: b1 === b2, b1, reste: (await window.F.lireFile()).map((l) => l.corps.id) };
    });
    expect(r.pendant, "la ligne s'ajoute pendant l'envoi").toBe(true);
    expect(r.meme).toBe(true);
    expect(r.b1).toMatchObject({ envoyes: 2, refus: 0 });
    expect(r.reste).toEqual([3]);
    expect(site.appels('tache').map((x) => x.corps.id)).toEqual([1, 2]);
  });
});

// Site answers to a write, and what becomes of it: null when it counts as done,
// else the sentence of the refusal.
const ISSUES_ECRITURE = [
  { cas: 'ok faux avec erreur et message', r: { statut: 200, corps: { ok: false, erreur: 'Tâche verrouillée.', message: 'Autre chose.' } }, phrase: 'Tâche verrouillée.' },
  { cas: 'ok faux avec message', r: { statut: 200, corps: { ok: false, message: 'Tâche supprimée.' } }, phrase: 'Tâche supprimée.' },
  { cas: 'ok faux avec un objet', r: { statut: 200, corps: { ok: false, message: { id: 7 } } }, phrase: 'Le site a refusé.' },
  { cas: '401', r: { statut: 401, corps: { ok: true } }, phrase: "Cet appareil n'est plus relié." },
  { cas: '500 en HTML', r: { statut: 500, brut: '<h1>Erreur</h1>' }, phrase: "Le site n'a pas pu répondre (500)." },
  { cas: '500 avec message', r: { statut: 500, corps: { message: 'Panne du serveur.' } }, phrase: 'Panne du serveur.' },
  { cas: '500 avec un objet', r: { statut: 500, corps: { message: { texte: 'x' } } }, phrase: "Le site n'a pas pu répondre (500)." },
  { cas: '200 en HTML', r: { statut: 200, brut: '<p>Bienvenue</p>' }, phrase: "Réponse du site illisible : rien n'est confirmé." },
  { cas: '200 vide', r: { statut: 200 }, phrase: "Réponse du site illisible : rien n'est confirmé." },
  { cas: '200 avec une liste', r: { statut: 200, corps: [] }, phrase: "Réponse du site illisible : rien n'est confirmé." },
  { cas: 'ok vrai', r: { statut: 200, corps: { ok: true } }, phrase: null },
];

test.describe('file d\'attente : ce qui compte comme fait', () => {
  test('une ligne de la file et une action sur un message ne sont faites que sur un objet 2xx sans ok faux', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    for (const { cas, r, phrase } of ISSUES_ECRITURE) {
      site.regler('tache', r);
      site.regler('message-action', r);
      const vu = await page.evaluate(async () => {
        const A = window.__tilve;
        const e = A.espaces[0];
        await window.F.mettreEnFile(e, 'tache', { id: 9, fait: true }, 'Cocher : 9');
        const bilan = await window.F.envoyerFile(A);
        const [ligne] = await window.F.lireFile();
        for (const l of await window.F.lireFile()) await window.F.retirer(l.id);
        // the message action: handled (through the queue's road) and archived (sent at once)
        const { actionMessage } = await import('./js/ecrans-messages.js');
        const toasts = [];
        const B = { ...A, toast: (t) => toasts.push(t), redessiner: () => {}, majBadges: () => {}, etatCourant: null };
        const statuts = [];
        for (const action of ['gerer', 'archiver']) {
          const m = { id: 7, statut: 'a_traiter' };
          await actionMessage(B, e, m, action, {}, { apres: () => {} });
          statuts.push(m.statut);
        }
        return { bilan, ligne: ligne && { etat: ligne.etat, raison: ligne.raison }, toasts, statuts, file: (await window.F.lireFile()).length };
      });
      if (phrase === null) {
        expect(vu, cas).toEqual({ bilan: { envoyes: 1, refus: 0, sansReponse: 0, reste: 0 }, ligne: undefined, toasts: ['Message marqué géré.', 'Message archivé.'], statuts: ['gere', 'archive'], file: 0 });
      } else {
        expect(vu, cas).toEqual({ bilan: { envoyes: 0, refus: 1, sansReponse: 0, reste: 1 }, ligne: { etat: 'refus', raison: phrase }, toasts: [phrase, phrase], statuts: ['a_traiter', 'a_traiter'], file: 0 });
      }
    }
  });

  test('une réponse renvoyée depuis la file n\'est faite que si le site l\'a envoyée', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    site.regler('message-repondre', { statut: 200, corps: { ok: true, envoye: false, lien: 'https://mail.example/1' } });
    const vu = await page.evaluate(async () => {
      const A = window.__tilve;
      await window.F.mettreEnFile(A.espaces[0], 'message-repondre', { id: 1, texte: 'Merci.' }, 'Réponse : Merci.');
      const bilan = await window.F.envoyerFile(A);
      return { bilan, lignes: (await window.F.lireFile()).map((l) => [l.etat, l.raison]) };
    });
    expect(vu).toEqual({ bilan: { envoyes: 0, refus: 1, sansReponse: 0, reste: 1 }, lignes: [['refus', "La réponse n'est pas partie."]] });
  });

  test('« Géré » pressé deux fois avant la réponse ne part qu\'une fois', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    site.regler('message-action', { statut: 200, corps: { ok: true }, delai: 200 });
    const toasts = await page.evaluate(async () => {
      const { actionMessage } = await import('./js/ecrans-messages.js');
      const vus = [];
      const A = { ...window.__tilve, toast: (t) => vus.push(t), redessiner: () => {}, majBadges: () => {}, etatCourant: null };
      const m = { id: 7, statut: 'a_traiter' };
      await Promise.all([1, 2].map(() => actionMessage(A, A.espaces[0], m, 'gerer', {}, { apres: () => {} })));
      return vus;
    });
    expect(toasts).toEqual(['Message marqué géré.']);
    expect(site.appels('message-action')).toHaveLength(1);
  });
});

test.describe('file d\'attente : plusieurs pages, file vivante, données abîmées', () => {
  test('deux pages mettent en file aux mêmes instants : tout est gardé, chaque ligne part une fois', async ({ page, context, appli, site }) => {
    const autre = await context.newPage();
    await preparer(page, appli, [site]);
    await preparer(autre, appli, [site]);
    await context.setOffline(true);
    const mettre = (p, debut) => p.evaluate((d) => Promise.all(Array.from({ length: 10 }, (_, i) => window.F.appelOuFile(
      window.__tilve, window.__tilve.espaces[0], 'tache', { id: d + i, fait: true }, `Cocher : ${d + i}`))), debut);
    const reponses = await Promise.all([mettre(page, 100), mettre(autre, 200)]);
    expect(reponses.flat().every((r) => r.enFile)).toBe(true);
    expect((await lignes(page)).map((l) => l.corps.id).sort()).toEqual([...Array(10).keys()].flatMap((i) => [100 + i, 200 + i]).sort());

    await context.setOffline(false);
    const envoyer = (p) => p.evaluate(() => window.F.envoyerFile(window.__tilve));
    const bilans = await Promise.all([envoyer(page), envoyer(autre)]);
    expect(bilans.reduce((n, b) => n + b.envoyes, 0)).toBe(20);
    const envoyees = site.appels('tache').map((a) => a.corps.id);
    expect(envoyees).toHaveLength(20);
    expect(new Set(envoyees).size).toBe(20);
    expect(await lignes(autre)).toEqual([]);
  });

  test('une ligne retirée pendant un envoi ne part pas ; une lecture manquée n\'écrit rien', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    await page.evaluate(async () => {
      const e = window.__tilve.espaces[0];
      for (const id of [1, 2]) await window.F.mettreEnFile(e, 'tache', { id, fait: true }, `Cocher : ${id}`);
    });
    // the first line's answer is held until the second line is withdrawn
    let lacher;
    const tenue = new Promise((r) => { lacher = r; });
    let arrivee = false;
    await page.route(`${site.origine}/api/app/v1/tache`, async (route) => {
      if (route.request().method() === 'POST') {
        arrivee = true;
        await tenue;
      }
      await route.continue();
    });
    await page.evaluate(() => { window.envoi = window.F.envoyerFile(window.__tilve); });
    await expect.poll(() => arrivee).toBe(true);
    await page.evaluate(async () => window.F.retirer((await window.F.lireFile())[1].id));
    lacher();
    expect(await page.evaluate(() => window.envoi)).toEqual({ envoyes: 1, refus: 0, sansReponse: 0, reste: 0 });
    expect(site.appels('tache').map((a) => a.corps.id)).toEqual([1]);

    // a queue that cannot be read is never taken for an empty one
    const r = await page.evaluate(async () => {
      const A = window.__tilve;
      await window.F.mettreEnFile(A.espaces[0], 'tache', { id: 3, fait: true }, 'Cocher : 3');
      const get = IDBObjectStore.prototype.get;
      IDBObjectStore.prototype.get = function () { throw new DOMException('Lecture impossible.', 'UnknownError'); };
      let erreur;
      try {
        erreur = await window.F.mettreEnFile(A.espaces[0], 'tache', { id: 4, fait: true }, 'Cocher : 4').then(() => null, (e) => e.message);
      } finally {
        IDBObjectStore.prototype.get = get;
      }
      return { erreur, ids: (await window.F.lireFile()).map((l) => l.corps.id) };
    });
    expect(r).toEqual({ erreur: 'Lecture impossible.', ids: [3] });
  });

  test('un enregistrement abîmé est mis de côté et le reste part', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    const r = await page.evaluate(async () => {
      const { S, espaces: [e] } = window.__tilve;
      await window.F.mettreEnFile(e, 'tache', { id: 5, fait: true }, 'Cocher : 5');
      const [bonne] = await window.F.lireFile();
      await S.ecrire('kv', await S.chiffrer(JSON.stringify([null, bonne, { id: 'x', action: 'tache' }])), 'file:attente');
      const vue = (await window.F.lireFile()).map((l) => l.corps.id);
      const bilan = await window.F.envoyerFile(window.__tilve);
      const cles = (await S.cles('kv')).filter((k) => k.startsWith('file:'));
      const aPart = cles.length === 1 ? JSON.parse(await S.dechiffrer(await S.lire('kv', cles[0]))) : cles;
      return { vue, bilan, cles: cles.map((k) => k.split(':').slice(0, 2).join(':')), aPart };
    });
    expect(r).toEqual({
      vue: [5], bilan: { envoyes: 1, refus: 0, sansReponse: 0, reste: 0 }, cles: ['file:ecart'], aPart: [null, { id: 'x', action: 'tache' }],
    });
    expect(site.appels('tache').map((a) => a.corps)).toEqual([{ id: 5, fait: true }]);
  });

  test('des lignes mises de côté que la clé lit reviennent dans la file, une seule fois', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    const r = await page.evaluate(async () => {
      const { S, espaces: [e] } = window.__tilve;
      await window.F.mettreEnFile(e, 'tache', { id: 1, fait: true }, 'Cocher : 1');
      const [deja] = await window.F.lireFile();
      await window.F.mettreEnFile(e, 'rapide', { type: 'note', texte: 'Appeler' }, 'Note : Appeler');
      const [, aPart] = await window.F.lireFile();
      await window.F.retirer(aPart.id);
      // as a page with another key leaves them: the whole queue set apart, a stray value beside it
      await S.ecrire('kv', await S.chiffrer(JSON.stringify([deja, aPart, 'abîmé'])), 'file:ecart:1:a');
      const repris = [await window.F.reprendreEcarts(), await window.F.reprendreEcarts()];
      const reste = JSON.parse(await S.dechiffrer(await S.lire('kv', 'file:ecart:1:a')));
      return { repris, libelles: (await window.F.lireFile()).map((l) => l.libelle), reste };
    });
    expect(r).toEqual({ repris: [1, 0], libelles: ['Cocher : 1', 'Note : Appeler'], reste: ['abîmé'] });
  });

  test('un ajout envoyé plus tard efface alors les lectures gardées de l\'espace', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    const garde = await page.evaluate(async () => {
      const { S, espaces: [e] } = window.__tilve;
      await S.cacheEcrire(S.prefixeEspace(e.id) + 'agenda', { ok: true, jours: [] });
      await window.F.mettreEnFile(e, 'rapide', { type: 'note', texte: 'Appeler' }, 'Note : Appeler');
      const avant = Boolean(await S.cacheLire(S.prefixeEspace(e.id) + 'agenda'));
      await window.F.envoyerFile(window.__tilve);
      return [avant, Boolean(await S.cacheLire(S.prefixeEspace(e.id) + 'agenda'))];
    });
    expect(garde).toEqual([true, false]);
  });
});
