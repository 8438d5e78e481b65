// The example tour in the real page: `?demo` enters it with the three example
// spaces, the trial keys choose the space, the screen and its parameters, and
// every answer comes from the example module through the real site client;
// nothing goes to any site. The registry is a small probe whose one screen reads
// the action its parameters name, so that only the tour itself is tested.
import { test, expect } from './outils.js';

const REGISTRE_SONDE = `
import { api } from './api.js';
export { compterEspaces } from './communs.js';

const texte = (zone, cle, t) => {
  const n = document.createElement('pre');
  n.dataset.sonde = cle;
  n.textContent = t;
  zone.append(n);
};
export const ECRANS = Object.assign(Object.create(null), {
  ensemble: { racine: true, onglet: 'accueil', espace: false, titre: "Vue d'ensemble",
    rendu(A, p, zone) { texte(zone, 'ensemble', ''); } },
  accueil: { racine: true, entete: 'espace', titre: 'Accueil', rendu(A, p, zone) { texte(zone, 'accueil', ''); } },
  lecture: {
    titre: 'Lecture',
    async rendu(A, p, zone, vivant) {
      const { action, ...params } = p;
      const debut = performance.now();
      const d = await api(A.espace(), action, { params });
      if (vivant()) texte(zone, 'lecture', JSON.stringify({ ms: performance.now() - debut, d }));
    },
  },
});
`;

// Every request the page makes, wherever it goes.
function requetes(page) {
  const vues = [];
  page.on('request', (r) => vues.push(r.url()));
  return vues;
}

const lecture = async (page) => JSON.parse(await page.locator('[data-sonde="lecture"]').textContent());

test.beforeEach(async ({ page }) => {
  await page.route('**/js/ecrans.js', (route) => route.fulfill({
    contentType: 'text/javascript; charset=utf-8',
    body: REGISTRE_SONDE,
  }));
});

test.describe('la visite d’exemple', () => {
  test('« ?demo » : les trois espaces, la vue d’ensemble et leurs compteurs, sans aucun site', async ({ page, appli, erreursPage }) => {
    const vues = requetes(page);
    await page.goto('/?demo');
    await expect(page.locator('[data-sonde="ensemble"]')).toBeAttached();
    const A = await page.evaluate(() => {
      const A = window.__tilve;
      return { demo: A.demo, courant: A.prefs.courant, espaces: A.espaces.map((e) => [e.id, e.demo, e.nom, e.couleur]) };
    });
    expect(A.demo).toBe(true);
    expect(A.courant).toBe('ensemble');
    expect(A.espaces.map(([id, demo, , couleur]) => [id, demo, couleur])).toEqual([
      ['demo:atelier', true, '#1D6B7B'], ['demo:asso', true, '#4F7A2B'], ['demo:boutique', true, '#B4433F'],
    ]);
    // The background counts read the example answers: messages to handle, then
    // those plus today's and overdue items that are not messages.
    await page.waitForFunction(() => Object.keys(window.__tilve.nb).length === 3);
    expect(await page.evaluate(() => [window.__tilve.nbMsg, window.__tilve.nb])).toEqual([
      { 'demo:atelier': 6, 'demo:asso': 5, 'demo:boutique': 4 },
      { 'demo:atelier': 10, 'demo:asso': 8, 'demo:boutique': 6 },
    ]);
    expect(vues.filter((u) => !u.startsWith(appli))).toEqual([]);
    expect(erreursPage).toEqual([]);
  });

  test('ouverte avant 8:12, la visite ne montre aucun message reçu plus tard que le moment montré', async ({ page, erreursPage }) => {
    // 7:00 in Paris, whatever the runner's own zone
    const sept = new Date(`${new Date().toISOString().slice(0, 10)}T07:00:00+01:00`);
    await page.clock.install({ time: sept });
    await page.goto('/?demo&espace=atelier&ecran=lecture&p.action=messages&p.filtre=tout');
    const { d } = await lecture(page);
    const maintenant = await page.evaluate(() => Date.now());
    expect(d.messages.filter((m) => Date.parse(m.recu_le) > maintenant).map((m) => m.id)).toEqual([]);
    // the workshop's urgent message came the day before, at the same time
    const urgent = await page.evaluate((t) => {
      const x = new Date(t);
      return [x.getHours(), x.getMinutes(), x.getTime() < new Date().setHours(0, 0, 0, 0)];
    }, d.messages.find((m) => m.id === 101).recu_le);
    expect(urgent).toEqual([8, 12, true]);
    expect(erreursPage).toEqual([]);
  });

  // Each case: the trial query, the state it gives and what the example answered.
  const CAS = [
    {
      query: 'espace=atelier&ecran=lecture&p.action=message&p.id=101',
      courant: 'demo:atelier', p: { action: 'message', id: '101' },
      verifier(d) {
        expect(d.message.objet).toBe("Plus d'eau chaude depuis ce matin");
        expect(d.fil.map((x) => x.sens)).toEqual(['entrant', 'sortant', 'entrant', 'entrant']);
        expect(d.reponse).toEqual({ mode: 'natif', lien: null, canal_nom: 'mail', signature: 'Julien' });
      },
    },
    {
      query: 'espace=asso&ecran=lecture&p.action=agenda&p.jours=2',
      courant: 'demo:asso', p: { action: 'agenda', jours: '2' },
      verifier(d) {
        expect(d.jours.map((j) => j.elements.map((x) => x.type))).toEqual([['reunion', 'tache'], ['tache']]);
      },
    },
    {
      query: 'espace=boutique&ecran=lecture&p.action=messages&p.filtre=moi',
      courant: 'demo:boutique', p: { action: 'messages', filtre: 'moi' },
      verifier(d) {
        expect([d.messages.map((m) => m.id), d.compteurs]).toEqual([[301], { a_traiter: 4, moi: 1, gere: 0, tout: 4 }]);
      },
    },
  ];
  for (const cas of CAS) {
    test('« ' + cas.query + ' » mène à la réponse de l’exemple', async ({ page, appli, erreursPage }) => {
      const vues = requetes(page);
      await page.goto('/?demo&' + cas.query);
      const { ms, d } = await lecture(page);
      expect(await page.evaluate(() => [window.__tilve.prefs.courant, window.__tilve.etatCourant]))
        .toEqual([cas.courant, { ecran: 'lecture', p: cas.p }]);
      expect(ms).toBeGreaterThanOrEqual(115);
      cas.verifier(d);
      expect(vues.filter((u) => !u.startsWith(appli))).toEqual([]);
      expect(erreursPage).toEqual([]);
    });
  }

  test('les refus deviennent les erreurs du client, et l’état reste d’une entrée à l’autre', async ({ page, appli, erreursPage }) => {
    const vues = requetes(page);
    await page.goto('/?demo&espace=atelier');
    await expect(page.locator('[data-sonde="accueil"]')).toBeAttached();
    const r = await page.evaluate(async () => {
      const { api } = await import('/js/api.js');
      const A = window.__tilve;
      const [atelier, asso] = A.espaces;
      const issue = (p) => p.then(
        (d) => ({ d }),
        (e) => ({ nom: e.constructor.name, genre: e.genre, statut: e.statut, message: e.message }),
      );
      const refus = {
        message: await issue(api(atelier, 'message', { params: { id: 999 } })),
        projet: await issue(api(atelier, 'projet', { params: { id: 9 } })),
        inconnue: await issue(api(atelier, 'inventee')),
        action: await issue(api(atelier, 'message-action', { corps: { id: 999, action: 'gerer' } })),
        ouvrir: await issue(api(atelier, 'ouvrir', { corps: { chemin: '/aujourdhui', site: false } })),
        creer: await issue(api(asso, 'creer', { corps: { type: 'devis', valeurs: {} } })),
        champ: await issue(api(atelier, 'creer', { corps: { type: 'tache', valeurs: { titre: ' ' } } })),
        rapide: await issue(api(atelier, 'rapide', { corps: { type: 'tache', texte: ' ' } })),
      };
      await api(atelier, 'message-action', { corps: { id: 101, action: 'gerer' } });
      await A.entrerDemo('demo:atelier');
      const apres = await api(A.espaces[0], 'messages', { params: { filtre: 'a_traiter' } });
      return { refus, compteurs: apres.compteurs, fraiches: A.espaces[0] !== atelier };
    });
    const err = (genre, statut, message) => ({ nom: 'ErreurEspace', genre, statut, message });
    expect(r.refus).toEqual({
      message: err('absente', 404, "Ce message n'existe plus."),
      projet: err('absente', 404, "Ce projet n'existe plus."),
      inconnue: err('absente', 404, 'Action inconnue.'),
      action: err('site', 400, "Ce message n'existe plus."),
      ouvrir: err('site', 400, "Dans l'exemple, l'espace web n'existe pas : rien ne s'ouvre."),
      creer: err('site', 403, "Cet ajout n'est pas possible dans cet espace avec ton compte."),
      champ: err('site', 400, 'À remplir : titre.'),
      rapide: { d: { ok: false, message: "Écrivez d'abord ce qu'il faut noter." } },
    });
    expect(r.compteurs).toEqual({ a_traiter: 5, moi: 1, gere: 2, tout: 7 });
    expect(r.fraiches).toBe(true);
    expect(vues.filter((u) => !u.startsWith(appli))).toEqual([]);
    expect(erreursPage).toEqual([]);
  });
});
