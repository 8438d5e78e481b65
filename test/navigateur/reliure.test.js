// Linking a space through its site's linking page, removing it, and opening its
// web space through one-time links; against the real test site.
import { test, expect } from './outils.js';
import { demarrerSite } from '../site/site.js';
import { installerHote, appelsHote } from './hote-factice.js';

const RELIE = (nom) => `Espace « ${nom} » relié.`;
const EXPIREE = 'Demande expirée ou inconnue : recommencez.';
const ILLISIBLE = 'Réponse du site illisible : recommencez.';
const AUTRE_SITE = "Le site qui a répondu n'est pas celui demandé.";

const toast = (page) => page.locator('[data-toast]');
// A toast after a full start-up of the page.
const APRES_DEMARRAGE = { timeout: 30000 };
// Each test goes through several full start-ups of the page.
test.describe.configure({ timeout: 90000 });
const fiches = (page) => page.evaluate(() => window.__tilve.S.tous('espaces'));
const demandesGardees = (page) => page.evaluate(async () =>
  (await window.__tilve.S.cles('kv')).filter((k) => k.startsWith('relier:')));

// Start-up done: the device key is open and the context has its linking operations.
const pret = (page) => page.waitForFunction(() => window.__tilve?.commencerAjout && window.__tilve.S.cleOuverte());

// Every toast shown, in order (a new toast replaces the element's text).
async function noterToasts(page) {
  await page.addInitScript(() => {
    window.__toasts = [];
    addEventListener('DOMContentLoaded', () => {
      const n = document.querySelector('[data-toast]');
      new MutationObserver(() => {
        const t = n.querySelector('span')?.textContent;
        if (t) window.__toasts.push(t);
      }).observe(n, { childList: true });
    });
  });
}

// Types the address in the app: the page leaves for the site's linking page.
async function lancer(page, adresse) {
  await pret(page);
  await page.evaluate((a) => window.__tilve.commencerAjout(a), adresse).catch(() => null);
}

// Comes back to the app as the site would, with an answer in the fragment.
async function revenir(page, appli, reponse) {
  await page.goto('about:blank');
  await page.goto(appli + '#relier=' + encodeURIComponent(JSON.stringify(reponse)));
}

const SANS_BARRES = (schema) => `Cette adresse n'est pas lisible : écrivez ${schema}:// puis le nom du site. Exemple : https://votre-site.fr/gestion`;

test.describe('adresse tapée', () => {
  test('normaliser, une table de cas', async ({ page, appli }) => {
    await page.goto(appli);
    await pret(page);
    const cas = [
      ['', "Indiquez l'adresse de votre espace de gestion."],
      ['   ', "Indiquez l'adresse de votre espace de gestion."],
      ['monsite.fr/gestion/', 'https://monsite.fr/gestion'],
      ['HTTPS://MonSite.fr/Gestion//', 'https://monsite.fr/Gestion'],
      ['monsite.fr:8443/gestion', 'https://monsite.fr:8443/gestion'],
      ['https://monsite.fr', 'https://monsite.fr'],
      ['https://moi:secret@monsite.fr/gestion/?onglet=1#haut', 'https://monsite.fr/gestion'],
      ['http://monsite.fr/gestion', "L'adresse doit commencer par https://"],
      ['http://192.168.1.10/gestion', "L'adresse doit commencer par https://"],
      ['http://localhost:8080/gestion/', 'http://localhost:8080/gestion'],
      ['http://127.0.0.1:9/g', 'http://127.0.0.1:9/g'],
      ['localhost:8080/gestion', 'https://localhost:8080/gestion'],
      // another scheme never becomes another host under https
      ['ftp://127.0.0.1/gestion', "L'adresse doit commencer par https://"],
      ['FTP://monsite.fr/gestion', "L'adresse doit commencer par https://"],
      ['mailto:contact@monsite.fr', "L'adresse doit commencer par https://"],
      ['tel:+33612345678', "L'adresse doit commencer par https://"],
      ['mon site.fr', "Cette adresse n'est pas lisible. Exemple : votre-site.fr/gestion"],
      ['https://', "Cette adresse n'est pas lisible. Exemple : votre-site.fr/gestion"],
      // read as written, never as the URL parser would mend it: a scheme not followed by "//" and a host
      ['http:/127.0.0.1/gestion', SANS_BARRES('http')],
      ['HTTP:/localhost:8080/gestion', SANS_BARRES('http')],
      ['https:monsite.fr/gestion', SANS_BARRES('https')],
      ['https:\\\\monsite.fr\\gestion', SANS_BARRES('https')],
      ['http:', SANS_BARRES('http')],
      ['http:8080/gestion', SANS_BARRES('http')],
      ['https:///monsite.fr/gestion', "Cette adresse n'est pas lisible. Exemple : votre-site.fr/gestion"],
      ['/gestion', "Cette adresse n'est pas lisible. Exemple : votre-site.fr/gestion"],
      ['https://https://monsite.fr/gestion', "Cette adresse n'est pas lisible. Exemple : votre-site.fr/gestion"],
      ['https://mon\tsite.fr/gestion', "Cette adresse n'est pas lisible. Exemple : votre-site.fr/gestion"],
      ['https://mon site.fr/gestion', "Cette adresse n'est pas lisible. Exemple : votre-site.fr/gestion"],
      // what works keeps working
      ['  https://monsite.fr/gestion  ', 'https://monsite.fr/gestion'],
      ['//monsite.fr/gestion', 'https://monsite.fr/gestion'],
      ['monsite.fr\\gestion', 'https://monsite.fr/gestion'],
      ['https://monsite.fr:443/gestion', 'https://monsite.fr/gestion'],
      ['https://www.monsite.fr/gestion?x=1', 'https://www.monsite.fr/gestion'],
      ['http://LOCALHOST:8080/Gestion', 'http://localhost:8080/Gestion'],
      ['127.0.0.1:8080/gestion', 'https://127.0.0.1:8080/gestion'],
      ['https://café.fr/gestion', 'https://xn--caf-dma.fr/gestion'],
    ];
    const vus = await page.evaluate((cas) => cas.map(([t]) => {
      try {
        return window.__tilve.normaliser(t);
      } catch (e) {
        return e.message;
      }
    }), cas);
    expect(vus).toEqual(cas.map(([, attendu]) => attendu));
    // A refused address throws at once and keeps no request.
    expect(await page.evaluate(() => {
      try {
        window.__tilve.commencerAjout('http://monsite.fr');
        return 'parti';
      } catch (e) {
        return e.message;
      }
    })).toBe("L'adresse doit commencer par https://");
    expect(await page.evaluate(() => sessionStorage.getItem('tilve-relier'))).toBeNull();
  });
});

test.describe('reliure dans le navigateur', () => {
  test('aller-retour complet avec le site', async ({ page, appli, site, erreursPage }) => {
    await page.goto(appli);
    await lancer(page, site.gestion + '/');
    await expect(toast(page)).toHaveText(RELIE('Atelier Test'), APRES_DEMARRAGE);
    expect(site.reliures).toEqual([{ retour: appli.replace(/\/$/, ''), etat: expect.stringMatching(/^[\w-]{32}$/) }]);
    await pret(page);
    const [f, ...autres] = await fiches(page);
    expect(autres).toEqual([]);
    expect(f).toMatchObject({
      id: site.origine, site: site.origine, admin: site.gestion, nom: 'Atelier Test',
      couleur: '#2f6fb5', icone: 'outils', personne: 'Camille Martin',
    });
    expect(f.rapides.map((r) => r.cle)).toEqual(['tache', 'idee']);
    expect(f.ajoute).toBeGreaterThan(Date.now() - 60000);
    expect(JSON.stringify(f.jeton)).not.toContain(site.jeton);
    expect(await page.evaluate((j) => window.__tilve.S.dechiffrer(j), f.jeton)).toBe(site.jeton);
    expect(site.appels('espace')[0].entetes.authorization).toBe('Bearer ' + site.jeton);
    expect(await demandesGardees(page)).toEqual([]);
    expect(await page.evaluate(() => sessionStorage.getItem('tilve-relier'))).toBeNull();
    expect(page.url()).toBe(appli);
    expect(await page.evaluate(() => window.__tilve.prefs.courant)).toBe(site.origine);
    expect(erreursPage).toEqual([]);
  });

  test('relier de nouveau garde la place et la couleur quand « espace » échoue', async ({ page, appli, site }) => {
    await page.goto(appli);
    await lancer(page, site.gestion);
    await expect(toast(page)).toHaveText(RELIE('Atelier Test'), APRES_DEMARRAGE);
    await pret(page);
    const [avant] = await fiches(page);
    site.regler('espace', { statut: 500 });
    site.jeton = 'jeton-neuf';
    await lancer(page, site.gestion);
    await expect(toast(page)).toHaveText(RELIE('Atelier Test'), APRES_DEMARRAGE);
    await pret(page);
    const [apres] = await fiches(page);
    expect(apres.ajoute).toBe(avant.ajoute);
    expect(apres.couleur).toBe('#2f6fb5');
    expect(await page.evaluate((j) => window.__tilve.S.dechiffrer(j), apres.jeton)).toBe('jeton-neuf');
  });

  test('un site muet sur « espace » : l’espace est gardé tout de suite, ses détails suivent', async ({ page, appli, site }) => {
    site.regler('espace', { delai: 9000 });
    await page.goto(appli);
    await lancer(page, site.gestion);
    await expect(toast(page)).toHaveText(RELIE('Atelier Test'), APRES_DEMARRAGE);
    await pret(page);
    const [sans] = await fiches(page);
    expect(sans).toMatchObject({ id: site.origine, nom: 'Atelier Test' });
    expect(sans.couleur).toBeUndefined();
    expect(await page.evaluate((j) => window.__tilve.S.dechiffrer(j), sans.jeton)).toBe(site.jeton);
    await expect(page.locator('[data-chargement]')).toHaveCount(0);
    await expect.poll(async () => (await fiches(page))[0]?.couleur, { timeout: 20000 }).toBe('#2f6fb5');
  });

  test('une clé de l’appareil abîmée compte comme absente : l’appareil se relie de nouveau', async ({ page, appli, site }) => {
    await page.goto(appli);
    await pret(page);
    await page.evaluate(() => window.__tilve.S.ecrire('kv', { pas: 'une clé' }, 'cle'));
    await page.reload();
    await lancer(page, site.gestion);
    await expect(toast(page)).toHaveText(RELIE('Atelier Test'), APRES_DEMARRAGE);
    await pret(page);
    const [f] = await fiches(page);
    expect(await page.evaluate((j) => window.__tilve.S.dechiffrer(j), f.jeton)).toBe(site.jeton);
    expect(await page.evaluate(async () => (await window.__tilve.S.lire('kv', 'cle')) instanceof CryptoKey)).toBe(true);
  });

  test('réponses refusées : rien n’est gardé', async ({ page, appli, site }) => {
    const cas = [
      [{ refus: true }, 'Reliure annulée.'],
      [{ site: `http://localhost:${site.port + 1}` }, AUTRE_SITE],
      [{ site: `https://localhost:${site.port}` }, AUTRE_SITE],
      [{ site: 'https://localhost.evil.example' }, AUTRE_SITE],
      [{ sansJeton: true }, ILLISIBLE],
      [{ jeton: '' }, ILLISIBLE],
      // a token that cannot travel in a header would fail every call as "no network"
      [{ jeton: 'jeton\nsuite' }, ILLISIBLE],
      [{ jeton: 'jéton' }, ILLISIBLE],
      [{ site: 'pas une adresse' }, ILLISIBLE],
      [{ brut: '{pas du json' }, ILLISIBLE],
      [{ etat: 'une-autre-demande' }, EXPIREE],
    ];
    test.setTimeout(180000);
    await page.goto(appli);
    for (const [reliure, attendu] of cas) {
      site.reliure = reliure;
      await lancer(page, site.gestion);
      await expect(toast(page), JSON.stringify(reliure)).toHaveText(attendu, APRES_DEMARRAGE);
      await pret(page);
    }
    expect(await fiches(page)).toEqual([]);
    // Only the request answered under another state is left: it may be another tab's.
    expect(await demandesGardees(page)).toHaveLength(1);
    expect(site.appels('espace')).toEqual([]);
  });

  test('un site qui répond sous « www. » est accepté et donne son hôte', async ({ page, appli, site, erreursPage }) => {
    // The start page admits http only on localhost itself: the details call to www.localhost is refused there.
    erreursPage.attendre(/www\.localhost.*Content Security Policy/);
    site.reliure = { site: `http://www.localhost:${site.port}` };
    await page.goto(appli);
    await lancer(page, site.gestion);
    await expect(toast(page)).toHaveText(RELIE('Atelier Test'), APRES_DEMARRAGE);
    await pret(page);
    const [f] = await fiches(page);
    expect(f).toMatchObject({
      id: `http://www.localhost:${site.port}`, admin: `http://www.localhost:${site.port}/gestion`,
    });
  });

  test('une demande de plus de 15 minutes est expirée ; le ménage garde les demandes en cours', async ({ page, appli, site }) => {
    await page.goto(appli);
    await pret(page);
    await page.evaluate(async (admin) => {
      const S = window.__tilve.S;
      const vieux = Date.now() - 16 * 60000;
      sessionStorage.setItem('tilve-relier', JSON.stringify({ etat: 'e1', admin, le: vieux }));
      await S.ecrire('kv', { etat: 'e1', admin, le: vieux }, 'relier:e1');
      await S.ecrire('kv', { etat: 'e2', admin, le: vieux }, 'relier:e2');
      await S.ecrire('kv', { etat: 'e3', admin, le: Date.now() - 60000 }, 'relier:e3');
    }, site.gestion);
    await revenir(page, appli, { etat: 'e1', site: site.origine, nom: 'Atelier Test', jeton: site.jeton });
    await expect(toast(page)).toHaveText(EXPIREE, APRES_DEMARRAGE);
    await pret(page);
    expect(await demandesGardees(page)).toEqual(['relier:e3']);
    expect(await fiches(page)).toEqual([]);

    // The request still pending is found through the database alone.
    await revenir(page, appli, { etat: 'e3', site: site.origine, nom: 'Atelier Test', jeton: site.jeton });
    await expect(toast(page)).toHaveText(RELIE('Atelier Test'), APRES_DEMARRAGE);
  });

  test('une deuxième reliure dans un autre onglet ne perd pas la première', async ({ page, context, appli, site }) => {
    const site2 = await demarrerSite({ nom: 'Second Site' });
    try {
      site.reliure = { page: true };
      site2.reliure = { page: true };
      const autre = await context.newPage();
      await page.goto(appli);
      await autre.goto(appli);
      await lancer(page, site.gestion);
      await lancer(autre, site2.gestion);
      const lienUn = await page.getByRole('link', { name: 'Autoriser' }).getAttribute('href');
      const lienDeux = await autre.getByRole('link', { name: 'Autoriser' }).getAttribute('href');
      // Each answer comes back in the other tab.
      await autre.goto(lienUn);
      await expect(toast(autre)).toHaveText(RELIE('Atelier Test'), APRES_DEMARRAGE);
      await page.goto(lienDeux);
      await expect(toast(page)).toHaveText(RELIE('Second Site'), APRES_DEMARRAGE);
      await pret(page);
      expect((await fiches(page)).map((f) => f.id).sort()).toEqual([site.origine, site2.origine].sort());
    } finally {
      await site2.fermer();
    }
  });
});

test.describe('reliure dans l’hôte de bureau', () => {
  test('la page de reliure s’ouvre dehors et la réponse revient par le lien profond', async ({ page, appli, site, erreursPage }) => {
    await installerHote(page);
    await noterToasts(page);
    await page.goto(appli);
    await lancer(page, site.gestion);
    await expect(toast(page)).toHaveText(
      "Continuez dans votre navigateur : connectez-vous, acceptez, et l'app reprend toute seule.");
    expect(page.url()).toBe(appli);
    const ouverture = (await appelsHote(page)).find((a) => a.commande === 'plugin:opener|open_url');
    const adresse = new URL(ouverture.args.url);
    expect(adresse.origin + adresse.pathname).toBe(site.gestion + '/app/relier');
    expect(adresse.searchParams.get('retour')).toBe('tilver://relier');

    // The system browser follows the linking page; its answer comes back as a deep link.
    const reponse = await fetch(ouverture.args.url, { redirect: 'manual' });
    const lien = reponse.headers.get('location');
    expect(lien).toMatch(/^tilver:\/\/relier#relier=/);

    // Links that are not a linking answer do nothing.
    await page.evaluate(() => window.__hote.emettre('deep-link://new-url',
      ['tilver://relier', 'tilver://relier#ajouter=https%3A%2F%2Fx.fr', 'https://autre.example/#refus']));
    await page.evaluate((l) => window.__hote.emettre('deep-link://new-url', [l]), lien);
    await expect(toast(page)).toHaveText(RELIE('Atelier Test'), APRES_DEMARRAGE);
    expect((await fiches(page)).map((f) => f.id)).toEqual([site.origine]);
    expect(await page.evaluate(() => window.__toasts)).toEqual([
      "Continuez dans votre navigateur : connectez-vous, acceptez, et l'app reprend toute seule.",
      RELIE('Atelier Test'),
    ]);

    // After a reload the host answers the same last batch: it is not handled again.
    await page.reload();
    await pret(page);
    await expect.poll(async () => (await appelsHote(page)).some((a) => a.commande === 'plugin:deep-link|get_current'))
      .toBe(true);
    await page.evaluate(() => window.__hote.emettre('deep-link://new-url', ['TILVER://relier#refus']));
    await expect(toast(page)).toHaveText('Reliure annulée.', APRES_DEMARRAGE);
    // The same answer sent anew goes the way a replay would have gone, started later: once it
    // has spoken, a replay would have too. Its request was used up already.
    await page.evaluate((l) => window.__hote.emettre('deep-link://new-url', [l]), lien);
    await expect(toast(page)).toHaveText('Demande expirée ou inconnue : recommencez.', APRES_DEMARRAGE);
    expect(await page.evaluate(() => window.__toasts)).toEqual(['Reliure annulée.', 'Demande expirée ou inconnue : recommencez.']);
    expect((await fiches(page)).map((f) => f.id)).toEqual([site.origine]);
    expect(erreursPage).toEqual([]);
  });

  test('un lien profond reçu avant le démarrage relie l’espace', async ({ page, appli, site }) => {
    await page.goto(appli);
    await pret(page);
    await page.evaluate((admin) => window.__tilve.S.ecrire('kv', { etat: 'lance', admin, le: Date.now() }, 'relier:lance'),
      site.gestion);
    const reponse = { etat: 'lance', site: site.origine, nom: 'Atelier Test', jeton: site.jeton };
    await installerHote(page, {
      reponses: { 'plugin:deep-link|get_current': { valeur: ['tilver://relier#relier=' + encodeURIComponent(JSON.stringify(reponse))] } },
    });
    await page.reload();
    await expect(toast(page)).toHaveText(RELIE('Atelier Test'), APRES_DEMARRAGE);
    const appels = await appelsHote(page);
    const i = appels.findIndex((a) => a.ecoute === 'deep-link://new-url');
    const j = appels.findIndex((a) => a.commande === 'plugin:deep-link|get_current');
    expect(i).toBeGreaterThanOrEqual(0);
    expect(j).toBeGreaterThan(i);
  });

  test('le navigateur du système refuse de s’ouvrir', async ({ page, appli, site }) => {
    await installerHote(page, { reponses: { 'plugin:opener|open_url': { refus: 'Not allowed to open url x' } } });
    await page.goto(appli);
    await lancer(page, site.gestion);
    await expect(toast(page)).toHaveText("Le navigateur ne s'est pas ouvert.", APRES_DEMARRAGE);
  });
});

// Links the test site's space straight through the vault, without the round trip.
async function espaceRelie(page, site) {
  await page.evaluate(async ({ origine, gestion, jeton }) => {
    const S = window.__tilve.S;
    await S.ecrire('espaces', { id: origine, site: origine, admin: gestion, nom: 'Atelier Test', jeton: await S.chiffrer(jeton), ajoute: 1 });
    S.jetons[origine] = jeton;
  }, { origine: site.origine, gestion: site.gestion, jeton: site.jeton });
}

test.describe('après la reliure', () => {
  test('proposition de verrou, choix de disposition, puis l’accueil', async ({ page, appli, site }) => {
    await page.goto(appli);
    await pret(page);
    await espaceRelie(page, site);
    const cas = [
      [{}, 'apresReliure', { ecran: 'proteger', p: {} }],
      [{}, 'suiteApresVerrou', { ecran: 'disposition', p: { premier: true } }],
      [{ verrouPropose: true }, 'apresReliure', { ecran: 'disposition', p: { premier: true } }],
      [{ verrouPropose: true, disposition: 'fil' }, 'apresReliure', { ecran: 'accueil', p: {} }],
      [{ disposition: 'fil' }, 'suiteApresVerrou', { ecran: 'accueil', p: {} }],
    ];
    for (const [prefs, operation, attendu] of cas) {
      const r = await page.evaluate(async ({ prefs, operation, origine }) => {
        const A = window.__tilve;
        delete A.prefs.verrouPropose;
        Object.assign(A.prefs, { disposition: null }, prefs);
        const e = (await A.S.tous('espaces')).find((f) => f.id === origine);
        await A[operation](e);
        return { etat: A.etatCourant, courant: A.prefs.courant, propose: !!A.prefs.verrouPropose };
      }, { prefs, operation, origine: site.origine });
      expect(r.etat, JSON.stringify([prefs, operation])).toMatchObject(attendu);
      if (operation === 'apresReliure') expect(r.courant).toBe(site.origine);
      else expect(r.propose).toBe(true);
    }
  });

  test.describe('sur iPhone dans Safari', () => {
    test.use({ userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 Version/17.5 Mobile/15E148 Safari/604.1' });
    test('la feuille « Relié dans Safari » vient une seule fois', async ({ page, appli, site }) => {
      await page.clock.install({ time: new Date('2026-03-05T10:00:00') });
      await page.goto(appli);
      await pret(page);
      await page.clock.pauseAt(new Date('2026-03-05T10:05:00'));
      await espaceRelie(page, site);
      const relier = () => page.evaluate(async (origine) => {
        const A = window.__tilve;
        Object.assign(A.prefs, { verrouPropose: true, disposition: 'fil' });
        await A.apresReliure((await A.S.tous('espaces')).find((f) => f.id === origine));
      }, site.origine);
      await relier();
      expect(await page.evaluate(async () => (await window.__tilve.S.lire('kv', 'prefs')).avertiSafari)).toBe(true);
      await expect(page.getByRole('dialog', { name: 'Relié dans Safari' })).toBeHidden();
      await page.clock.runFor(1000);
      const feuille = page.getByRole('dialog', { name: 'Relié dans Safari' });
      await expect(feuille).toBeVisible();
      await feuille.getByRole('button', { name: 'Compris' }).click();
      await page.clock.runFor(300);
      await expect(feuille).toBeHidden();
      await relier();
      await page.clock.runFor(1000);
      await expect(feuille).toBeHidden();
    });
  });
});

test.describe('retirer un espace', () => {
  // Spaces "a", "b", "c" linked in that order; `courant` before, the one removed, `courant` after.
  const cas = [
    { n: 1, courant: 'a', retire: 'a', apres: null },
    { n: 2, courant: 'a', retire: 'a', apres: 'b' },
    { n: 2, courant: 'ensemble', retire: 'b', apres: 'a' },
    { n: 3, courant: 'a', retire: 'a', apres: 'ensemble' },
    { n: 3, courant: 'ensemble', retire: 'c', apres: 'ensemble' },
    { n: 3, courant: 'b', retire: 'c', apres: 'b' },
  ];
  test('l’espace courant, les lectures gardées, les préférences', async ({ page, appli }) => {
    await page.goto(appli);
    await pret(page);
    for (const c of cas) {
      const r = await page.evaluate(async ({ n, courant, retire }) => {
        const A = window.__tilve;
        const S = A.S;
        // "b" is "a" on another port: removing "a" leaves what names "b"
        const ids = { a: 'https://a.exemple.fr', b: 'https://a.exemple.fr:8443', c: 'https://c.exemple.fr' };
        const id = (k) => ids[k];
        for (const f of await S.tous('espaces')) await S.effacer('espaces', f.id);
        for (const k of await S.cles('kv')) if (k.startsWith('cache:')) await S.effacer('kv', k);
        const cles = ['a', 'b', 'c'].slice(0, n);
        for (const [i, k] of cles.entries()) {
          await S.ecrire('espaces', { id: id(k), site: id(k), admin: id(k) + '/gestion', nom: k, jeton: await S.chiffrer('j' + k), ajoute: i + 1 });
          S.jetons[id(k)] = 'j' + k;
          await S.cacheEcrire(S.prefixeEspace(id(k)) + 'messages', { ok: true });
          A.nb[id(k)] = 2;
          A.nbMsg[id(k)] = 1;
        }
        await A.recharger();
        A.prefs.courant = courant === 'ensemble' ? courant : id(courant);
        A.prefs.notifs.espaces = Object.fromEntries(cles.map((k) => [id(k), { muet: true }]));
        A.prefs.usage = Object.fromEntries(cles.map((k) => [id(k) + ':tache', 1]));
        await A.retirerEspace(A.espaces.find((e) => e.id === id(retire)));
        const nom = (v) => Object.keys(ids).find((k) => ids[k] === v) ?? v;
        const prefs = await S.lire('kv', 'prefs');
        return {
          courant: nom(A.prefs.courant),
          sauve: nom(prefs?.courant),
          reglages: Object.keys(prefs.notifs.espaces).map(nom).sort(),
          usage: Object.keys(prefs.usage).map((k) => nom(k.replace(/:tache$/, ''))).sort(),
          espaces: A.espaces.map((e) => e.nom),
          stockes: (await S.tous('espaces')).map((e) => e.nom),
          caches: (await S.cles('kv')).filter((k) => k.startsWith('cache:') && k !== 'cache:notifs:etat').map((k) => nom(decodeURIComponent(k.slice(6).replace(/:messages$/, '')))).sort(),
          jeton: S.jetons[id(retire)] ?? null,
          nb: Object.keys(A.nb).includes(id(retire)) || Object.keys(A.nbMsg).includes(id(retire)),
        };
      }, c);
      const restants = ['a', 'b', 'c'].slice(0, c.n).filter((k) => k !== c.retire);
      expect(r, JSON.stringify(c)).toEqual({
        courant: c.apres, sauve: c.apres, reglages: restants, usage: restants,
        espaces: restants, stockes: restants, caches: restants, jeton: null, nb: false,
      });
    }
  });
});

// The test site's space as `window.e`, its token in memory.
const espaceEnMemoire = (page, site) => page.evaluate(({ origine, gestion, jeton }) => {
  window.e = { id: origine, site: origine, admin: gestion, nom: 'Atelier Test' };
  window.__tilve.S.jetons[origine] = jeton;
}, { origine: site.origine, gestion: site.gestion, jeton: site.jeton });

test.describe('espace web', () => {
  // Link given, option, body sent, and the page that opens (relative to the site's origin).
  const table = (site) => [
    { lien: null, corps: { chemin: '/aujourdhui' }, ouvre: '/gestion/aujourdhui?lien=unique' },
    { lien: `${site.gestion}/projets/3?onglet=a#bas`, corps: { chemin: '/projets/3?onglet=a#bas' } },
    { lien: '/gestion', corps: { chemin: '/' } },
    { lien: '/gestion/signaler?page=app-accueil', corps: { chemin: '/signaler?page=app-accueil' } },
    { lien: `${site.origine}/boutique?x=1#haut`, corps: { chemin: '/boutique?x=1', site: true }, ouvre: '/boutique?x=1&lien=unique' },
    { lien: '/gestionnaire', corps: { chemin: '/gestionnaire', site: true } },
    { lien: null, options: { site: true }, corps: { chemin: '/aujourdhui', site: true }, ouvre: '/aujourdhui?lien=unique' },
    // Another origin opens as an outside address, even below the same path.
    { lien: 'https://ailleurs.example/gestion/x', corps: null, ouvre: 'https://ailleurs.example/gestion/x' },
  ];

  test('lien unique : corps envoyé et page ouverte', async ({ page, context, appli, site, erreursPage }) => {
    await context.route('https://ailleurs.example/**', (r) => r.fulfill({ contentType: 'text/html', body: '<title>Ailleurs</title>' }));
    await page.goto(appli);
    await pret(page);
    await espaceEnMemoire(page, site);
    for (const c of table(site)) {
      const avant = site.appels('ouvrir').length;
      const [fenetre] = await Promise.all([
        context.waitForEvent('page'),
        page.evaluate(({ lien, options }) => { window.__tilve.ouvrir(window.e, lien, options); }, c),
      ]);
      await fenetre.waitForURL((u) => u.protocol !== 'about:', { waitUntil: 'commit' });
      const appels = site.appels('ouvrir').slice(avant);
      expect(appels.map((a) => a.corps), JSON.stringify(c)).toEqual(c.corps ? [c.corps] : []);
      if (c.ouvre) {
        const attendu = c.ouvre.startsWith('https://') ? c.ouvre : site.origine + c.ouvre;
        expect(fenetre.url()).toBe(attendu);
      } else {
        expect(fenetre.url().startsWith(site.origine + '/gestion')).toBe(true);
      }
      expect(await fenetre.evaluate(() => window.opener)).toBeNull();
      await fenetre.close();
    }
    expect(erreursPage).toEqual([]);
  });

  test('refus, lien inutilisable et espace d’exemple', async ({ page, context, appli, site }) => {
    await page.goto(appli);
    await pret(page);
    await espaceEnMemoire(page, site);
    const cas = [
      [{ corps: { ok: false, erreur: 'Lien refusé pour ce compte.' } }, 'Lien refusé pour ce compte.'],
      [{ corps: { ok: true, url: 'javascript:alert(1)' } }, "Le lien reçu du site n'est pas utilisable : rien ne s'ouvre."],
      [{ corps: { ok: true, url: 'http://exemple.fr/gestion' } }, "Le lien reçu du site n'est pas utilisable : rien ne s'ouvre."],
      [{ statut: 500, corps: { ok: false, erreur: 'Panne du site.' } }, 'Panne du site.'],
      // an address nested in 10,000 lists, or a sentence that is not one
      [{ brut: `{"ok":true,"url":${'['.repeat(10000)}"https://x.fr"${']'.repeat(10000)}}`, type: 'application/json' }, "Le lien reçu du site n'est pas utilisable : rien ne s'ouvre."],
      [{ corps: { ok: false, erreur: ['Refusé.'] } }, "Le lien reçu du site n'est pas utilisable : rien ne s'ouvre."],
    ];
    for (const [reglage, attendu] of cas) {
      site.regler('ouvrir', reglage);
      const [fenetre] = await Promise.all([
        context.waitForEvent('page'),
        page.evaluate(() => { window.__tilve.ouvrir(window.e); }),
      ]);
      await expect(toast(page)).toHaveText(attendu, APRES_DEMARRAGE);
      await expect.poll(() => fenetre.isClosed(), JSON.stringify(reglage)).toBe(true);
    }
    await page.evaluate(() => window.__tilve.ouvrir({ id: 'demo:boutique', demo: true, site: 'https://boutique.example' }));
    await expect(toast(page)).toHaveText("Dans l'exemple, l'espace web n'existe pas : rien ne s'ouvre.");
  });

  test('dans l’hôte de bureau, le lien s’ouvre dans le navigateur du système', async ({ page, appli, site }) => {
    await installerHote(page);
    await page.goto(appli);
    await pret(page);
    await espaceEnMemoire(page, site);
    await page.evaluate(() => window.__tilve.ouvrir(window.e, '/gestion/projets'));
    await expect.poll(async () => (await appelsHote(page)).filter((a) => a.commande === 'plugin:opener|open_url')
      .map((a) => a.args.url)).toEqual([site.gestion + '/projets?lien=unique']);
    expect(page.context().pages()).toHaveLength(1);
    // Outside addresses: only the four schemes leave the app.
    await page.evaluate(() => {
      for (const a of ['mailto:a@b.fr', 'tel:+33100000000', 'javascript:alert(1)', 'file:///etc/passwd', 'pas une adresse']) {
        window.__tilve.externe(a);
      }
    });
    await expect.poll(async () => (await appelsHote(page)).filter((a) => a.commande === 'plugin:opener|open_url')
      .map((a) => a.args.url).slice(1)).toEqual(['mailto:a@b.fr', 'tel:+33100000000']);
  });
});
