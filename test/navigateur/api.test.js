// The site API client against the real test site.
import { test, expect } from './outils.js';
import { ouvrirSansCoquille } from './sans-coquille.js';
import { demarrerSite } from '../site/site.js';

// Calls `api` in the page for the space of `site`; answers { reponse } or { erreur }.
// `adresse`: the record's `site` (null: none), the site's origin by default.
function appeler(page, site, action, options, { jeton = site.jeton, demo = false, adresse = site.origine } = {}) {
  return page.evaluate(async ({ origine, action, options, jeton, demo, adresse }) => {
    const { api, ErreurEspace } = await import('./js/api.js');
    const S = await import('./js/securite.js');
    const e = demo ? { id: 'demo:atelier', site: 'https://atelier.example', demo: true } : { id: origine, site: adresse };
    if (adresse === null) delete e.site;
    if (jeton === null) delete S.jetons[origine];
    else S.jetons[origine] = jeton;
    try {
      return { reponse: await api(e, action, options) };
    } catch (x) {
      return {
        erreur: {
          classe: x instanceof ErreurEspace && x instanceof Error, message: x.message, genre: x.genre, statut: x.statut,
          donnees: x.donnees, tests: [x.relier, x.absente, x.reseau],
        },
      };
    }
  }, { origine: site.origine, action, options: options ?? null, jeton, demo, adresse });
}

test.describe('client des espaces', () => {
  test.beforeEach(async ({ page, appli }) => {
    await ouvrirSansCoquille(page, appli);
    // Routing answers CORS preflights itself: leave them to the site from here on.
    await page.unrouteAll();
  });

  test('la table des statuts', async ({ page, site, erreursPage }) => {
    const HTML = '<!doctype html><h1>Bad gateway</h1>';
    // [statut, corps (objet) ou texte brut, attendu : null = réponse rendue, sinon [genre, message]]
    const verifier = async (action, options, cas) => {
      for (const [statut, corps, attendu, donnees = typeof corps === 'string' ? {} : corps] of cas) {
        const brut = typeof corps === 'string' ? corps : undefined;
        site.regler(action, brut === undefined ? { statut, corps } : { statut, brut, type: 'text/plain' });
        const r = await appeler(page, site, action, options);
        const ligne = `${action} ${statut} ${JSON.stringify(corps)}`;
        if (attendu === null) {
          expect(r, ligne).toEqual({ reponse: donnees });
        } else {
          const [genre, message] = attendu;
          expect(r, ligne).toEqual({
            erreur: {
              classe: true, genre, message, statut, donnees,
              tests: [genre === 'relier', genre === 'absente', genre === 'reseau'],
            },
          });
        }
      }
    };
    await verifier('menu', null, [
      // [statut, corps (objet) ou texte brut, attendu : null = réponse rendue, sinon [genre, message]]
      [200, { ok: true, n: 1 }, null],
      [200, { ok: false, erreur: 'Refusé.' }, null],
      // a read whose body is not an object is unreadable, never an empty answer
      [200, 'pas du json', ['site', "Le site n'a pas pu répondre (200)."], {}],
      [200, [1, 2], ['site', "Le site n'a pas pu répondre (200)."], {}],
      [200, 'null', ['site', "Le site n'a pas pu répondre (200)."], {}],
      [401, {}, ['relier', "Cet appareil n'est plus relié."]],
      [401, { ok: true, erreur: 'Appareil retiré.' }, ['relier', 'Appareil retiré.']],
      [404, { ok: false, erreur: 'Action inconnue.' }, ['absente', 'Action inconnue.']],
      [404, { ok: false, erreur: 'Ce projet n’existe plus.' }, ['site', 'Ce projet n’existe plus.']],
      [404, '', ['absente', "Cette partie n'existe pas encore sur ce site."]],
      [404, { erreur: '' }, ['absente', "Cette partie n'existe pas encore sur ce site."]],
      [404, { ok: true, message: 'x' }, ['absente', "Cette partie n'existe pas encore sur ce site."]],
      [403, { ok: false, erreur: 'Pas avec ton compte.' }, ['site', 'Pas avec ton compte.']],
      [400, { ok: false }, ['site', "Le site n'a pas pu répondre (400)."]],
      // a read outside 2xx is a failure whatever its body says
      [500, { message: 'Server Error' }, ['site', "Le site n'a pas pu répondre (500)."]],
      [500, { ok: false, message: 'Réessaie plus tard.' }, ['site', "Le site n'a pas pu répondre (500)."]],
      // a site that asks to wait, with no wait this page can read
      [503, { ok: true }, ['site', 'Le site demande de réessayer plus tard.']],
      [500, { ok: false, erreur: 'Base indisponible.' }, ['site', 'Base indisponible.']],
      [502, HTML, ['site', "Le site n'a pas pu répondre (502)."], {}],
      [204, '', ['site', "Le site n'a pas pu répondre (204)."], {}],
    ]);
    // A write is done only when confirmed; outside 2xx it fails in the site's own sentence when it gave one.
    await verifier('lues', { corps: {} }, [
      [500, { ok: false, message: 'Réessaie plus tard.' }, ['site', 'Réessaie plus tard.']],
      [500, { message: null }, ['site', "Le site n'a pas pu répondre (500)."]],
      [503, { ok: true }, ['site', 'Le site demande de réessayer plus tard.']],
      [429, { ok: false, erreur: 'Trop de demandes.' }, ['site', 'Trop de demandes. Le site demande de réessayer plus tard.']],
      [502, HTML, ['site', "Le site n'a pas pu répondre (502)."], {}],
    ]);
    expect(erreursPage).toEqual([]);
  });

  test('le jeton refusé par le site, ou retiré de l’appareil', async ({ page, site }) => {
    expect(await appeler(page, site, 'espace', null, { jeton: 'ancien' })).toMatchObject({
      erreur: { genre: 'relier', statut: 401, message: 'Appareil inconnu : reliez-le de nouveau.' },
    });
    const avant = site.journal.length;
    expect(await appeler(page, site, 'espace', null, { jeton: null })).toEqual({
      erreur: {
        classe: true, genre: 'relier', statut: 401, message: "Cet appareil n'est plus relié à cet espace.",
        tests: [true, false, false],
      },
    });
    // A record without a site, or with a relative one, never sends its token to the app's own origin.
    const envois = [];
    page.on('request', (r) => { if (r.url().includes('/api/')) envois.push(r.url()); });
    for (const adresse of [null, '', '/']) {
      expect(await appeler(page, site, 'espace', null, { adresse }), String(adresse)).toMatchObject({
        erreur: { genre: 'relier', statut: 401, message: "Cet appareil n'est plus relié à cet espace." },
      });
    }
    expect(site.journal.length).toBe(avant);
    expect(envois).toEqual([]);
  });

  test('la forme des requêtes', async ({ page, site }) => {
    await page.evaluate(() => {
      const envoyer = window.fetch;
      window.reglagesFetch = [];
      window.fetch = (adresse, o) => {
        window.reglagesFetch.push({ mode: o.mode, credentials: o.credentials, cache: o.cache });
        return envoyer(adresse, o);
      };
    });
    const cas = [
      [{ filtre: 'tout', categorie: '', avant: null }, '/api/app/v1/messages?filtre=tout'],
      [{ categorie: '', avant: null, tri: undefined }, '/api/app/v1/messages'],
      [undefined, '/api/app/v1/messages'],
      [{ tri: 'date', filtre: 'a_traiter', jours: 14, vu: false }, '/api/app/v1/messages?tri=date&filtre=a_traiter&jours=14&vu=false'],
      [{ q: 'été & co=1 + 2' }, '/api/app/v1/messages?q=%C3%A9t%C3%A9+%26+co%3D1+%2B+2'],
    ];
    for (const [params, url] of cas) {
      await appeler(page, site, 'messages', params === undefined ? {} : { params });
      const [appel] = site.appels('messages').slice(-1);
      expect(appel.url, JSON.stringify(params)).toBe(url);
      expect(appel.methode).toBe('GET');
      expect(appel.entetes.authorization).toBe(`Bearer ${site.jeton}`);
      expect(appel.entetes['content-type']).toBeUndefined();
      expect(appel.texte).toBe('');
    }

    expect(await appeler(page, site, 'lues', { corps: {} })).toEqual({ reponse: { ok: true } });
    const [lues] = site.appels('lues');
    expect(lues).toMatchObject({ methode: 'POST', url: '/api/app/v1/lues', texte: '{}' });
    expect(lues.entetes['content-type']).toBe('application/json');

    await appeler(page, site, 'tache', { corps: { id: 71, fait: true }, params: { x: 'y' } });
    const [tache] = site.appels('tache');
    expect(tache).toMatchObject({ methode: 'POST', url: '/api/app/v1/tache?x=y', corps: { id: 71, fait: true } });
    const reglages = await page.evaluate(() => window.reglagesFetch);
    expect(reglages).toHaveLength(cas.length + 2);
    expect(new Set(reglages.map((r) => JSON.stringify(r)))).toEqual(new Set(['{"mode":"cors","credentials":"omit","cache":"no-store"}']));
    // Every call is preflighted for the page's origin.
    const preflight = site.journal.find((a) => a.methode === 'OPTIONS' && a.action === 'tache');
    expect(preflight.entetes['access-control-request-headers']).toBe('authorization,content-type');
  });

  test('une lecture sans réponse échoue passé le délai, comme une écriture', async ({ page, site }) => {
    await page.clock.install();
    // A read failed; a write's outcome is unknown: the site may have done it all the same.
    for (const [action, options, message] of [
      ['menu', null, "Le site n'a pas répondu à temps."],
      ['lues', { corps: {} }, "Le site est resté sans réponse : vérifiez dans l'espace."],
    ]) {
      site.regler(action, { sansFin: true });
      const r = appeler(page, site, action, options);
      await expect.poll(() => site.appels(action).length).toBe(1);
      await page.clock.fastForward(20000);
      expect(await r, action).toEqual({
        erreur: { classe: true, genre: 'reseau', statut: 0, message, tests: [false, false, true] },
      });
    }
  });

  test('pas de réponse : en ligne, hors ligne, refus CORS', async ({ page, site, context }) => {
    const eteint = await demarrerSite();
    await eteint.fermer();
    const enLigne = { genre: 'reseau', statut: 0, message: "L'espace ne répond pas pour l'instant.", tests: [false, false, true] };
    expect(await appeler(page, eteint, 'espace')).toEqual({ erreur: { classe: true, ...enLigne } });

    site.sansCors = true;
    expect(await appeler(page, site, 'espace')).toEqual({ erreur: { classe: true, ...enLigne } });
    site.sansCors = false;

    await context.setOffline(true);
    expect(await appeler(page, site, 'espace')).toMatchObject({
      erreur: { genre: 'reseau', statut: 0, message: "Pas de connexion pour l'instant." },
    });
    await context.setOffline(false);
    expect(await appeler(page, site, 'espace')).toMatchObject({ reponse: { ok: true, nom: 'Atelier Test' } });
  });

  test('lectures gardées : gardées après la réponse, jamais pour un refus ni un échec', async ({ page, site }) => {
    site.regler('messages', { corps: { ok: false, erreur: 'Pas maintenant.' } });
    const r = await page.evaluate(async ({ origine, jeton }) => {
      const { lireAvecCache, lireCache } = await import('./js/api.js');
      const S = await import('./js/securite.js');
      await S.ouvrirSansVerrou();
      // a read is kept only for a space that is linked
      await S.ecrire('espaces', { id: origine, site: origine, jeton: await S.chiffrer(jeton) });
      S.jetons[origine] = jeton;
      const e = { id: origine, site: origine };
      const cleMenu = 'cache:' + S.prefixeEspace(origine) + 'menu';
      const attendreCle = async (k) => {
        while (!(await S.cles('kv')).includes(k)) await new Promise((f) => setTimeout(f, 20));
      };
      const sansParams = await lireCache(e, 'menu');
      const lu = await lireAvecCache(e, 'menu');
      await attendreCle(cleMenu);
      const refusLu = await lireAvecCache(e, 'messages', { filtre: 'tout', categorie: '' });
      const echec = await lireAvecCache(e, 'inconnue').catch((x) => x.genre);
      return {
        sansParams, memeMenu: JSON.stringify(await lireCache(e, 'menu')) === JSON.stringify(lu),
        refusLu, refus: await lireCache(e, 'messages', { filtre: 'tout', categorie: '' }),
        autreOrdre: await lireCache(e, 'messages', { categorie: '', filtre: 'tout' }),
        echec, cles: (await S.cles('kv')).filter((k) => k.startsWith('cache:')).length,
        brut: JSON.stringify(await S.lire('kv', cleMenu)).includes('Messages et demandes'),
      };
    }, { origine: site.origine, jeton: site.jeton });
    expect(r).toEqual({
      sansParams: null, memeMenu: true, autreOrdre: null,
      refusLu: { ok: false, erreur: 'Pas maintenant.' }, refus: null,
      echec: 'absente', cles: 1, brut: false,
    });

    // Neither a refusal nor an unreadable body replaces the good copy of the menu.
    const mauvaises = [
      { corps: { ok: false, erreur: 'Pas maintenant.' } }, { brut: '<h1>Maintenance</h1>' }, { corps: [1, 2] },
      { statut: 500, corps: { message: 'Server Error' } },
    ];
    for (const reglage of mauvaises) {
      site.regler('menu', reglage);
      const garde = await page.evaluate(async ({ origine }) => {
        const { lireAvecCache, lireCache } = await import('./js/api.js');
        const e = { id: origine, site: origine };
        const lu = await lireAvecCache(e, 'menu').catch((x) => x.message);
        return { lu, parties: (await lireCache(e, 'menu'))?.parties?.length > 0 };
      }, { origine: site.origine });
      expect(garde.parties, JSON.stringify(reglage)).toBe(true);
    }
  });

  test("les espaces d'exemple : module chargé une fois, rien d'envoyé ni de gardé", async ({ page, site }) => {
    // Stand-in for the example module, so that only the client's rules are tested here.
    await page.route('**/js/demo.js', (r) => r.fulfill({
      contentType: 'text/javascript',
      body: `window.chargementsDemo = (window.chargementsDemo || 0) + 1;
        const REPONSES = {
          espace: { ok: true, nom: 'Atelier' },
          projet: { ok: false, erreur: 'Ce projet n’existe plus.', statut: 404 },
          ouvrir: { ok: false, erreur: 'Rien ne s’ouvre.' },
          rapide: { ok: false, message: 'Écrivez d’abord ce qu’il faut noter.' },
          vide: { ok: false },
        };
        export function repondre(e, action, corps, params) {
          window.recu = { e: e.id, action, corps, params };
          return Promise.resolve(REPONSES[action]);
        }`,
    }));
    const demo = (action, options) => appeler(page, site, action, options, { demo: true });
    expect(await demo('espace')).toEqual({ reponse: { ok: true, nom: 'Atelier' } });
    expect(await page.evaluate(() => window.recu)).toEqual({ e: 'demo:atelier', action: 'espace', corps: {}, params: {} });
    expect(await demo('projet', { params: { id: 9 } })).toMatchObject({
      erreur: { classe: true, genre: 'absente', statut: 404, message: 'Ce projet n’existe plus.', tests: [false, true, false] },
    });
    expect((await demo('ouvrir', { corps: { chemin: '/' } })).erreur).toEqual({
      classe: true, genre: 'site', statut: 400, message: 'Rien ne s’ouvre.', tests: [false, false, false],
    });
    expect(await demo('rapide', { corps: { texte: '' } })).toEqual({ reponse: { ok: false, message: 'Écrivez d’abord ce qu’il faut noter.' } });
    expect(await demo('vide')).toMatchObject({ erreur: { genre: 'site', statut: 400, message: 'Erreur.' } });
    expect(await page.evaluate(() => window.recu.params)).toEqual({});

    const r = await page.evaluate(async () => {
      const { lireAvecCache, lireCache, chargerDemo } = await import('./js/api.js');
      const S = await import('./js/securite.js');
      await S.ouvrirSansVerrou();
      const e = { id: 'demo:atelier', site: 'https://atelier.example', demo: true };
      const lu = await lireAvecCache(e, 'espace');
      // A copy would have been written by now: a witness written the same way, after it, has landed.
      await S.cacheEcrire('temoin', { ok: true });
      await S.effacer('kv', 'cache:temoin');
      const [m1, m2] = await Promise.all([chargerDemo(), chargerDemo()]);
      return { lu, garde: await lireCache(e, 'espace'), cles: await S.cles('kv'), meme: m1 === m2, chargements: window.chargementsDemo };
    });
    expect(r).toEqual({ lu: { ok: true, nom: 'Atelier' }, garde: null, cles: ['cle'], meme: true, chargements: 1 });
    expect(site.journal).toEqual([]);
  });
});
