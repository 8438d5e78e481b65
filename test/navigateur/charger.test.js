// Screen loading against the test site: kept then fresh drawings, the offline
// banner, refusals, counters, the menu memo, the shared rows and the error blocks.
import { test, expect } from './outils.js';

const BANDEAU = 'Hors ligne : vous voyez les dernières données gardées sur cet appareil.';

// The real start page with no linked space; the test space is stored and its token is
// in memory, as after linking (a read is kept only for a space that is linked).
async function preparer(page, appli, site) {
  await page.goto(appli);
  // Start-up done (tokens loaded, overlay gone, first screen drawn), so it can reset neither
  // the test's token nor its banner.
  await page.waitForFunction(() => window.__tilve?.S?.cleOuverte() && !document.querySelector('[data-chargement]')
    && window.__tilve.etatCourant);
  await page.evaluate(async ({ origine, gestion, jeton }) => {
    const A = window.__tilve;
    const e = { id: origine, site: origine, admin: gestion, nom: 'Atelier Test', couleur: '#1D6B7B' };
    await A.S.ecrire('espaces', { ...e, ajoute: 1, jeton: await A.S.chiffrer(jeton) });
    A.S.jetons[e.id] = jeton;
    window.essai = { e, m: await import('./js/communs.js'), api: await import('./js/api.js'), lectures: (await import('./js/jour.js')).LECTURES_ACCUEIL };
    // Loads the home reads (or `quoi`) and returns every drawing it asked for; each load
    // stands for a later one, past the answers shared at start-up.
    window.essai.charger = async (options = {}, quoi = window.essai.lectures) => {
      window.essai.api.oublierLectures();
      const dessins = [];
      await window.essai.m.charger(A, e, quoi, options.vivant || (() => true), (r, info) => {
        dessins.push({ cles: Object.keys(r).sort(), r, erreurs: Object.fromEntries(Object.entries(info.erreurs)
          .map(([k, x]) => [k, { genre: x.genre, message: x.message }])), depuisCache: info.depuisCache ?? null });
      }, options);
      return dessins;
    };
  }, { origine: site.origine, gestion: site.gestion, jeton: site.jeton });
}

// A fresh answer is kept without waiting for the write: wait until the home reads are.
async function garde(page) {
  await expect.poll(() => page.evaluate(async () => {
    const { lireCache } = await import('./js/api.js');
    const lus = await Promise.all(Object.values(window.essai.lectures).map(([a, p]) => lireCache(window.essai.e, a, p)));
    return lus.every(Boolean);
  })).toBe(true);
}

async function chargerEtGarder(page) {
  await page.evaluate(() => window.essai.charger());
  await garde(page);
}

const bandeau = (page) => page.locator('[data-bandeau]');

test.describe('charger', () => {
  test.beforeEach(async ({ page, appli, site }) => preparer(page, appli, site));

  test('kept answers drawn first, then the fresh ones; the counters follow', async ({ page, site, erreursPage }) => {
    const premier = await page.evaluate(() => window.essai.charger());
    expect(premier.map((d) => [d.cles, d.depuisCache])).toEqual([[['agenda', 'auj', 'msgs'], null]]);
    await garde(page);
    site.donnees.aujourdhui.taches[0].titre = 'Commander la faïence';
    const second = await page.evaluate(() => window.essai.charger());
    expect(second.map((d) => d.depuisCache)).toEqual([true, null]);
    expect(second[0].r.auj.taches[0].titre).toBe('Commander le carrelage');
    expect(second[1].r.auj.taches[0].titre).toBe('Commander la faïence');
    expect(second[1].erreurs).toEqual({});
    const compteurs = await page.evaluate(() => [window.__tilve.nbMsg[window.essai.e.id], window.__tilve.nb[window.essai.e.id]]);
    const aTraiter = site.donnees.messages.filter((m) => m.statut === 'a_traiter').length;
    expect(compteurs[0]).toBe(aTraiter);
    expect(compteurs[1]).toBeGreaterThan(aTraiter);
    await expect(bandeau(page)).toBeHidden();
    expect(erreursPage).toEqual([]);
  });

  test('no network: the kept answers stay and the banner says so', async ({ page, context }) => {
    await chargerEtGarder(page);
    await context.setOffline(true);
    const dessins = await page.evaluate(() => window.essai.charger());
    expect(dessins.map((d) => d.depuisCache)).toEqual([true, null]);
    expect(dessins[1].cles).toEqual(['agenda', 'auj', 'msgs']);
    expect(dessins[1].erreurs.auj.genre).toBe('reseau');
    await expect(bandeau(page)).toHaveText(BANDEAU);
    // Nothing kept for a read: its key has only its error, and no banner.
    const sansGarde = await page.evaluate(() => window.essai.charger({}, { pr: ['projets'] }));
    expect(sansGarde.map((d) => [d.cles, d.erreurs.pr?.genre])).toEqual([[[], 'reseau']]);
    await expect(bandeau(page)).toBeHidden();
    await context.setOffline(false);
  });

  test('silent loads leave the banner as it is; a load that succeeds hides it', async ({ page, site }) => {
    await chargerEtGarder(page);
    await page.evaluate((texte) => window.__tilve.bandeau(texte), BANDEAU);
    await page.evaluate(() => window.essai.charger({ silencieux: true }));
    await expect(bandeau(page)).toHaveText(BANDEAU);
    await page.evaluate(() => window.essai.charger());
    await expect(bandeau(page)).toBeHidden();
    site.sansCors = true;
    await page.evaluate(() => window.essai.charger({ silencieux: true }));
    await expect(bandeau(page)).toBeHidden();
  });

  test('a device no longer linked or a refusal: the kept answer is not reused', async ({ page, site }) => {
    await chargerEtGarder(page);
    site.regler('aujourdhui', { statut: 200, corps: { ok: false, erreur: 'Service en pause.' } });
    const refus = await page.evaluate(() => window.essai.charger());
    expect(refus[1].cles).toEqual(['agenda', 'msgs']);
    expect(refus[1].erreurs).toEqual({ auj: { genre: 'site', message: 'Service en pause.' } });
    // The refusal is never kept over the last good copy, which still draws first.
    const apres = await page.evaluate(() => window.essai.charger());
    expect(apres[0].cles).toEqual(['agenda', 'auj', 'msgs']);
    expect(apres[0].r.auj.taches.length).toBeGreaterThan(0);
    site.regler('aujourdhui', null);
    site.jeton = 'retire';
    const retire = await page.evaluate(() => window.essai.charger());
    expect(retire[0].depuisCache).toBe(true);
    expect(retire[1].cles).toEqual([]);
    expect(Object.values(retire[1].erreurs).map((x) => x.genre)).toEqual(['relier', 'relier', 'relier']);
  });

  test('a drawing that breaks: on the kept answer the fresh one still draws; on both, each key gets an error', async ({ page, erreursPage }) => {
    await chargerEtGarder(page);
    const etat = await page.evaluate(async () => {
      const { m, e } = window.essai;
      const tours = [];
      const casser = (jusque) => async (r, info) => {
        tours.push({ depuisCache: info.depuisCache ?? null, cles: Object.keys(r).sort(), erreurs: Object.keys(info.erreurs).sort() });
        if (tours.length <= jusque) throw new TypeError('dessin cassé');
      };
      await m.charger(window.__tilve, e, window.essai.lectures, () => true, casser(1));
      const premier = tours.splice(0);
      await m.charger(window.__tilve, e, window.essai.lectures, () => true, casser(2));
      return { premier, second: tours };
    });
    expect(etat.premier).toEqual([
      { depuisCache: true, cles: ['agenda', 'auj', 'msgs'], erreurs: [] },
      { depuisCache: null, cles: ['agenda', 'auj', 'msgs'], erreurs: [] },
    ]);
    expect(etat.second.at(-1)).toEqual({ depuisCache: null, cles: [], erreurs: ['agenda', 'auj', 'msgs'] });
    expect(erreursPage).toEqual([]);
  });

  test('a drawing overtaken draws nothing fresh and changes no counter', async ({ page }) => {
    await chargerEtGarder(page);
    const etat = await page.evaluate(async () => {
      const A = window.__tilve;
      A.nb = {};
      A.nbMsg = {};
      let vivant = true;
      const dessins = await window.essai.charger({ vivant: () => { const v = vivant; vivant = false; return v; } });
      return { dessins: dessins.map((d) => d.depuisCache), nb: A.nb, nbMsg: A.nbMsg };
    });
    expect(etat).toEqual({ dessins: [true], nb: {}, nbMsg: {} });
  });

  test('messages absent from the site remove the Messages count', async ({ page, site }) => {
    await page.evaluate(() => window.essai.charger());
    site.regler('messages', { statut: 404, corps: { ok: false, erreur: 'Action inconnue.' } });
    const etat = await page.evaluate(async () => {
      const dessins = await window.essai.charger();
      return { erreur: dessins.at(-1).erreurs.msgs?.genre, compte: window.__tilve.nbMsg[window.essai.e.id] ?? null };
    });
    expect(etat).toEqual({ erreur: 'absente', compte: null });
  });

  test('the menu is read once per space, also after a failure', async ({ page, site }) => {
    const premiers = await page.evaluate(async () => {
      const { m, e } = window.essai;
      const A = window.__tilve;
      const a = await m.chargerMenu(A, e);
      const b = await m.chargerMenu(A, e);
      return [a.length, a === b, Array.isArray(A.plans[e.id])];
    });
    expect(premiers).toEqual([site.donnees.menu.length, true, true]);
    expect(site.appels('menu')).toHaveLength(1);
    site.regler('menu', { statut: 500 });
    const apresEchec = await page.evaluate(async () => {
      const { m } = window.essai;
      const A = window.__tilve;
      const autre = { ...window.essai.e, id: window.essai.e.id + '/autre' };
      A.S.jetons[autre.id] = A.S.jetons[window.essai.e.id];
      const a = await m.chargerMenu(A, autre);
      const b = await m.chargerMenu(A, autre);
      return [a, b === a];
    });
    expect(apresEchec).toEqual([[], true]);
    expect(site.appels('menu')).toHaveLength(2);
  });

  test('the background count fills every space and leaves the banner alone', async ({ page, site }) => {
    const etat = await page.evaluate(async () => {
      const A = window.__tilve;
      A.espaces = [window.essai.e];
      A.bandeau('Autre chose');
      await window.essai.m.compterTous(A);
      return { nb: A.nb[window.essai.e.id], nbMsg: A.nbMsg[window.essai.e.id] };
    });
    expect(etat.nbMsg).toBe(site.donnees.messages.filter((m) => m.statut === 'a_traiter').length);
    expect(etat.nb).toBeGreaterThan(etat.nbMsg);
    await expect(bandeau(page)).toHaveText('Autre chose');
  });
});

test.describe('lignes et blocs', () => {
  test.beforeEach(async ({ page, appli, site }) => preparer(page, appli, site));

  test('rows, skeleton and empty state', async ({ page, erreursPage }) => {
    const formes = await page.evaluate(() => {
      const { m } = window.essai;
      const forme = (n) => [...n.children].map((c) => `${c.tagName.toLowerCase()}.${c.getAttribute('class') || ''}`);
      let clics = 0;
      const bouton = m.ligne({ icone: 'rdv', iconeClasse: 'retard', heure: '9:30', titre: '<b>Visite</b>', sous: 'Nantes', chevron: true, onclick: () => clics++, label: 'Ouvrir la visite' });
      bouton.click();
      const tache = m.ligneTache(window.__tilve, window.essai.e, { tache: 'x', titre: 'Sans numéro' }, { titre: 'Sans numéro', icone: 'tache' });
      return {
        bouton: [bouton.tagName, bouton.type, bouton.getAttribute('aria-label'), forme(bouton), bouton.querySelector('.ligne-titre').textContent, clics],
        bloc: [m.ligne({ titre: 'Seul' }).tagName, forme(m.ligne({ titre: 'Seul', sous: '' }))],
        heureVide: forme(m.ligne({ titre: 'Aligné', heure: null })),
        tache: forme(tache),
        squelette: [m.squelette().children.length, m.squelette(2, false).querySelectorAll('.rond').length, m.squelette().getAttribute('aria-hidden')],
        vide: forme(m.vide('messages', 'Rien à traiter', 'Tout est fait.')),
      };
    });
    expect(formes).toEqual({
      bouton: ['BUTTON', 'button', 'Ouvrir la visite', ['span.heure forte', 'span.rond-ic retard', 'span.ligne-corps', 'svg.ic ic-s chevron'], '<b>Visite</b>', 1],
      bloc: ['DIV', ['span.ligne-corps']],
      heureVide: ['span.heure forte', 'span.ligne-corps'],
      tache: ['span.rond-ic', 'span.ligne-corps'],
      squelette: [4, 0, 'true'],
      vide: ['span.rond-ic', 'strong.', 'p.'],
    });
    expect(erreursPage).toEqual([]);
  });

  test('a task row with a site id carries the checkbox, which ticks the whole row', async ({ page, site }) => {
    const forme = await page.evaluate(() => {
      const { m, e } = window.essai;
      const A = window.__tilve;
      A.toast = () => {};
      const rangee = m.ligneTache(A, e, { tache: 71, titre: 'Commander le carrelage' },
        { heure: '12:00', icone: 'tache', titre: 'Commander le carrelage', sous: 'Chantiers', onclick: () => { window.ouverte = true; } });
      document.querySelector('[data-contenu]').append(rangee);
      rangee.querySelector('.case-tache').click();
      const enfants = (n) => [...n.children].map((c) => `${c.tagName.toLowerCase()}.${c.getAttribute('class') || ''}`);
      return {
        rangee: [rangee.className, enfants(rangee)],
        cible: enfants(rangee.querySelector('.ligne-cible')),
        ouverte: !!window.ouverte,
        negatif: m.ligneTache(A, e, { tache: -3, titre: 'x' }, { titre: 'x', icone: 'tache' }).className,
      };
    });
    expect(forme).toEqual({
      rangee: ['ligne ligne-tache tache-faite', ['span.heure forte', 'div.case-zone', 'button.ligne ligne-cible']],
      cible: ['span.ligne-corps'],
      ouverte: false,
      negatif: 'ligne',
    });
    await expect.poll(() => site.appels('tache').map((x) => x.corps)).toEqual([{ id: 71, fait: true }]);
  });

  test('error blocks: link again, not answering, offline page', async ({ page, context }) => {
    await page.evaluate(() => {
      const A = window.__tilve;
      window.essai.traces = [];
      A.commencerAjout = (adresse) => { window.essai.traces.push(['relier', adresse]); throw new Error('Adresse à vérifier.'); };
      A.toast = (texte) => window.essai.traces.push(['toast', texte]);
      const { blocErreur } = window.essai.m;
      const zone = document.querySelector('[data-contenu]');
      const erreur = (genre, message) => new A.ErreurEspace(message, genre, 0);
      zone.replaceChildren(...[
        ['relier', erreur('relier', 'Cet appareil n’est plus relié.')],
        ['reseau', erreur('reseau', 'L’espace ne répond pas pour l’instant.')],
        ['site', erreur('site', 'Le site est en maintenance.')],
        ['absente', erreur('absente', 'Cette partie n’existe pas encore sur ce site.')],
        ['aucune', null],
      ].map(([nom, x]) => {
        const bloc = blocErreur(A, nom === 'aucune' ? null : window.essai.e, x, () => window.essai.traces.push(['reessayer', nom]));
        bloc.dataset.essai = nom;
        return bloc;
      }));
    });
    const bloc = (nom) => page.locator(`[data-essai="${nom}"]`);
    await expect(bloc('relier')).toContainText("Cet appareil n'est plus relié à Atelier Test.");
    await expect(bloc('relier')).toContainText("L'accès a été retiré ou a expiré.");
    await bloc('relier').getByRole('button', { name: 'Relier de nouveau' }).click();
    // online, the site is the one that does not answer: nothing about the person's connection
    await expect(bloc('reseau')).toHaveText("Atelier Test ne répond pas pour l'instant.Réessayez dans un moment.Réessayer");
    await bloc('reseau').getByRole('button', { name: 'Réessayer' }).click();
    await expect(bloc('site')).toContainText('Le site est en maintenance.');
    await expect(bloc('absente')).toContainText('Cette partie n’existe pas encore sur ce site.');
    await expect(bloc('aucune')).toHaveText("L'espace ne répond pas pour l'instant.Réessayez dans un moment.Réessayer");
    const traces = await page.evaluate(() => window.essai.traces);
    expect(traces).toEqual([['relier', page.url().length ? expect.stringMatching(/\/gestion$/) : ''], ['toast', 'Adresse à vérifier.'], ['reessayer', 'reseau']]);
    // Offline, a network failure is the offline page of the registry.
    await context.setOffline(true);
    const horsLigne = await page.evaluate(() => {
      const A = window.__tilve;
      A.ecrans.horsligne ||= { construire: () => Object.assign(document.createElement('div'), { className: 'hors-ligne' }) };
      const n = window.essai.m.blocErreur(A, window.essai.e, new A.ErreurEspace('Pas de connexion pour l’instant.', 'reseau', 0));
      return n.classList.contains('hors-ligne');
    });
    expect(horsLigne).toBe(true);
    await context.setOffline(false);
  });
});
