// The offline queue against real test sites: queueing only on a network failure,
// sending in order, refusals kept with their reason, single-flight sends.
import { test, expect } from './outils.js';
import { demarrerSite } from '../site/site.js';

// The worker would serve the real passes' module past the route that holds them back.
test.use({ serviceWorkers: 'block' });

// The start page with the device key open; `espaces` are known to the context with their tokens.
async function preparer(page, appli, sites) {
  // The notification passes send the queue too: held back, so that each test sends it alone.
  await page.route('**/js/notifs.js', (r) => r.fulfill({ contentType: 'text/javascript', body: 'export function demarrerNotifs() {}' }));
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
  test('une écriture refusée en ligne n\'attend pas ; sans réseau elle attend, chiffrée', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    site.regler('rapide', { statut: 200, corps: { ok: false, erreur: 'Type inconnu.' } });
    const refus = await page.evaluate(() => window.F.appelOuFile(window.__tilve, window.__tilve.espaces[0], 'rapide', { type: 'note', texte: 'Appeler' }, 'Note : Appeler'));
    expect(refus).toMatchObject({ ok: false, erreur: 'Type inconnu.' });
    expect(await lignes(page)).toEqual([]);

    site.sansCors = true;
    const enFile = await page.evaluate(() => window.F.appelOuFile(window.__tilve, window.__tilve.espaces[0], 'message-action', { id: 7, action: 'gerer' }, 'Géré : Paul'));
    expect(enFile).toEqual({ ok: true, enFile: true, message: 'Pas de réseau : gardé sur cet appareil, envoyé dès le retour du réseau.' });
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
      expect(bilan).toEqual({ envoyes: 2, refus: 0, reste: 1 });
      expect(site.appels('tache').map((x) => x.corps)).toEqual([{ id: 1, fait: true }, { id: 3, fait: true }]);
      expect((await lignes(page)).map((l) => [l.corps.id, l.etat])).toEqual([[2, 'attente']]);

      // the second space refuses now: its line is kept with the reason
      absent.sansCors = false;
      absent.regler('tache', { statut: 200, corps: { ok: false, message: 'Tâche supprimée.' } });
      const second = await page.evaluate(() => window.F.envoyerFile(window.__tilve));
      expect(second).toEqual({ envoyes: 0, refus: 1, reste: 1 });
      expect(await lignes(page)).toMatchObject([{ corps: { id: 2 }, etat: 'refus', raison: 'Tâche supprimée.' }]);

      // a refused line is passed over until it is put back
      absent.regler('tache', null);
      expect(await page.evaluate(() => window.F.envoyerFile(window.__tilve))).toEqual({ envoyes: 0, refus: 1, reste: 1 });
      await page.evaluate(async () => window.F.relancer((await window.F.lireFile())[0].id));
      expect(await page.evaluate(() => window.F.envoyerFile(window.__tilve))).toEqual({ envoyes: 1, refus: 0, reste: 0 });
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
    expect(bilan).toEqual({ envoyes: 0, refus: 2, reste: 2 });
    expect((await lignes(page)).map((l) => l.raison)).toEqual([
      "Cet espace n'est plus relié à cet appareil.",
      "Cet appareil n'est plus relié à cet espace.",
    ]);
    await page.evaluate(async () => { for (const l of await window.F.lireFile()) await window.F.retirer(l.id); });
    expect(await lignes(page)).toEqual([]);
  });

  test('deux envois à la fois n\'en font qu\'un ; une ligne ajoutée pendant l\'envoi reste', async ({ page, appli, site }) => {
    await preparer(page, appli, [site]);
    site.regler('tache', { statut: 200, corps: { ok: true }, delai: 300 });
    const r = await page.evaluate(async () => {
      const A = window.__tilve;
      const e = A.espaces[0];
      await Promise.all([1, 2].map((id) => window.F.mettreEnFile(e, 'tache', { id, fait: true }, `Cocher : ${id}`)));
      const p1 = window.F.envoyerFile(A);
      const p2 = window.F.envoyerFile(A);
      await new Promise((fin) => setTimeout(fin, 100));
      await window.F.mettreEnFile(e, 'tache', { id: 3, fait: false }, 'Rouvrir : 3');
      const [b1, b2] = await Promise.all([p1, p2]);
      return { meme: b1 === b2, b1, reste: (await window.F.lireFile()).map((l) => l.corps.id) };
    });
    expect(r.meme).toBe(true);
    expect(r.b1).toMatchObject({ envoyes: 2, refus: 0 });
    expect(r.reste).toEqual([3]);
    expect(site.appels('tache').map((x) => x.corps.id)).toEqual([1, 2]);
  });
});
