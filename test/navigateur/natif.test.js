// The host bridge, module by itself on a blank page of the app's origin: each
// operation through the stub host, and its browser path.
import { test, expect } from './outils.js';
import { installerHote, appelsHote } from './hote-factice.js';

// A page of the app's origin that runs nothing of the app.
async function pageVide(page, appli) {
  await page.route('**/vide.html', (r) => r.fulfill({ contentType: 'text/html', body: '<!doctype html><title>vide</title>' }));
  await page.goto(appli + 'vide.html');
}

// Runs `faire(N)` in the page with the bridge module.
const avecNatif = (page, faire, arg) => page.evaluate(async ({ source, arg }) => {
  const N = await import('/js/natif.js');
  return new Function('N', 'arg', `return (${source})(N, arg);`)(N, arg);
}, { source: faire.toString(), arg });

// A browser Notification that records what the page creates.
async function notificationsFactices(page, { permission = 'granted', refuse = false } = {}) {
  await page.addInitScript(({ permission, refuse }) => {
    window.__notifs = [];
    window.Notification = class {
      static permission = permission;
      static requestPermission() { return Promise.resolve('granted'); }
      constructor(titre, options) {
        if (refuse) throw new TypeError('Illegal constructor');
        this.fermee = false;
        window.__notifs.push({ titre, ...options, objet: this });
      }
      close() { this.fermee = true; }
    };
  }, { permission, refuse });
}

test.describe('dans un navigateur', () => {
  test('sans hôte, chaque opération se replie', async ({ page, appli, erreursPage }) => {
    await pageVide(page, appli);
    const r = await avecNatif(page, async (N) => ({
      emballe: N.estEmballe(),
      plateforme: N.plateforme(),
      ouvrir: await N.ouvrirExterne('https://exemple.fr'),
      document: await N.ecrireDocument('Notes vocales', 'a.webm', new Uint8Array([1])),
      maj: await N.majVerifier(),
      installer: (await N.majInstaller()) ?? 'rien',
      liens: (await N.surLienProfond(() => { throw new Error('appelé'); })) ?? 'rien',
      retour: N.RETOUR_PROFOND,
    }));
    expect(r).toEqual({
      emballe: false, plateforme: 'web', ouvrir: false, document: null, maj: null,
      installer: 'rien', liens: 'rien', retour: 'tilver://relier',
    });
    expect(erreursPage).toEqual([]);
  });

  test('sans Notification, « absent »', async ({ page, appli }) => {
    await page.addInitScript(() => { delete window.Notification; });
    await pageVide(page, appli);
    expect(await avecNatif(page, async (N) => [await N.permissionNotifs(), await N.demanderNotifs(),
      await N.notifier('T', 'C')])).toEqual(['absent', 'absent', false]);
  });

  test('notifier crée une notification marquée par le début du titre', async ({ page, appli }) => {
    await notificationsFactices(page);
    await pageVide(page, appli);
    const titre = 'Atelier Test : trois messages urgents attendent une réponse depuis ce matin';
    const r = await avecNatif(page, async (N, titre) => {
      window.clics = 0;
      const ok = await N.notifier(titre, 'Le corps', { surClic: () => { window.clics += 1; } });
      const n = window.__notifs[0];
      n.objet.onclick();
      return { ok, titre: n.titre, body: n.body, icon: n.icon, lang: n.lang, tag: n.tag, clics: window.clics, fermee: n.objet.fermee };
    }, titre);
    expect(r).toEqual({
      ok: true, titre, body: 'Le corps', icon: 'icone-192.png', lang: 'fr',
      tag: 'tilver-' + titre.slice(0, 40), clics: 1, fermee: true,
    });
  });

  test('notifier ne demande jamais : permission « default », rien', async ({ page, appli }) => {
    await notificationsFactices(page, { permission: 'default' });
    await pageVide(page, appli);
    expect(await avecNatif(page, async (N) => [await N.notifier('T', 'C'), window.__notifs.length])).toEqual([false, 0]);
  });

  test('sans notification de page, le service worker ; sans lui, false au bout de quelques secondes', async ({ page, appli }) => {
    await notificationsFactices(page, { refuse: true });
    await page.clock.install({ time: new Date('2026-03-05T10:00:00') });
    await pageVide(page, appli);
    await page.clock.pauseAt(new Date('2026-03-05T10:01:00'));
    // No registration: `ready` never settles.
    await page.evaluate(async () => {
      const N = await import('/js/natif.js');
      N.notifier('T', 'C').then((r) => { window.resultat = r; });
      // Let the call reach its wait for the service worker before the clock moves.
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
    await page.clock.runFor(3000);
    expect(await page.evaluate(() => window.resultat)).toBeUndefined();
    await page.clock.runFor(1500);
    await expect.poll(() => page.evaluate(() => window.resultat)).toBe(false);

    await page.evaluate(() => {
      window.montrees = [];
      Object.defineProperty(navigator, 'serviceWorker', {
        value: { ready: Promise.resolve({ showNotification: (t, o) => { window.montrees.push({ t, ...o }); return Promise.resolve(); } }) },
      });
    });
    expect(await avecNatif(page, async (N) => [await N.notifier('Titre', 'Corps'), window.montrees]))
      .toEqual([true, [{ t: 'Titre', body: 'Corps', icon: 'icone-192.png', lang: 'fr' }]]);
  });
});

test.describe('dans l’hôte de bureau', () => {
  test('plateforme selon le navigateur de l’hôte', async ({ page, appli }) => {
    await installerHote(page);
    await pageVide(page, appli);
    const cas = [
      ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/605.1.15', 'Android'],
      ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Windows'],
      ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15', 'Mac'],
      ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux'],
    ];
    const vus = await avecNatif(page, (N, cas) => cas.map(([ua]) => {
      Object.defineProperty(navigator, 'userAgent', { value: ua, configurable: true });
      return N.plateforme();
    }), cas);
    expect(vus).toEqual(cas.map(([, p]) => p));
    expect(await avecNatif(page, (N) => N.estEmballe())).toBe(true);
  });

  test('ouvrir, permissions et notifications passent par l’hôte', async ({ page, appli }) => {
    await installerHote(page, { reponses: {
      'plugin:notification|is_permission_granted': { valeur: true },
      'plugin:notification|request_permission': { valeur: 'granted' },
      'plugin:notification|notify': { refus: 'notification failed' },
    } });
    await notificationsFactices(page);
    await pageVide(page, appli);
    const r = await avecNatif(page, async (N) => [
      await N.ouvrirExterne('https://exemple.fr/a'),
      await N.permissionNotifs(),
      await N.demanderNotifs(),
      // Not awaited: a later failure of the host does not turn the answer false.
      await N.notifier('Titre', 'Corps', { surClic: () => {} }),
      window.__notifs.length,
    ]);
    expect(r).toEqual([true, 'granted', 'granted', true, 0]);
    expect(await appelsHote(page)).toEqual([
      { commande: 'plugin:opener|open_url', args: { url: 'https://exemple.fr/a' }, options: null },
      { commande: 'plugin:notification|is_permission_granted', args: {}, options: null },
      { commande: 'plugin:notification|request_permission', args: {}, options: null },
      { commande: 'plugin:notification|is_permission_granted', args: {}, options: null },
      { commande: 'plugin:notification|notify', args: { options: { title: 'Titre', body: 'Corps' } }, options: null },
    ]);
  });

  test('les refus de l’hôte deviennent false, « default », « absent » ou « denied »', async ({ page, appli }) => {
    await installerHote(page, { reponses: {
      'plugin:opener|open_url': { refus: 'Not allowed to open url http://exemple.fr' },
      'plugin:notification|is_permission_granted': { valeur: false },
      'plugin:notification|request_permission': { refus: 'no' },
    } });
    await pageVide(page, appli);
    expect(await avecNatif(page, async (N) => [await N.ouvrirExterne('http://exemple.fr'), await N.permissionNotifs(),
      await N.demanderNotifs(), await N.notifier('T', 'C')])).toEqual([false, 'default', 'denied', false]);
    expect((await appelsHote(page)).some((a) => a.commande === 'plugin:notification|notify')).toBe(false);
  });

  test('une question de permission qui échoue donne « absent »', async ({ page, appli }) => {
    await installerHote(page, { reponses: { 'plugin:notification|is_permission_granted': { refus: 'boom' } } });
    await pageVide(page, appli);
    expect(await avecNatif(page, (N) => N.permissionNotifs())).toBe('absent');
  });

  test('un service absent de l’hôte se replie', async ({ page, appli }) => {
    await installerHote(page, { membres: { ouvreur: false, fichiers: false, liensProfonds: false } });
    await pageVide(page, appli);
    expect(await avecNatif(page, async (N) => [await N.ouvrirExterne('https://exemple.fr'),
      await N.ecrireDocument('D', 'f', new Uint8Array([1])), (await N.surLienProfond(() => {})) ?? 'rien'])).toEqual([false, null, 'rien']);
    expect(await appelsHote(page)).toEqual([]);
  });

  test('ecrireDocument nettoie les noms, crée le dossier puis écrit les octets', async ({ page, appli }) => {
    await installerHote(page);
    await pageVide(page, appli);
    const chemin = await avecNatif(page, (N) => N.ecrireDocument(' Notes vocales ', ' note:5 mars/9h..webm ', new Uint8Array([1, 2, 3])));
    expect(chemin).toBe('Documents/TILVER/Notes vocales/note-5 mars-9h.webm');
    expect(await appelsHote(page)).toEqual([
      { commande: 'plugin:fs|mkdir', args: { path: 'TILVER/Notes vocales', options: { baseDir: 6, recursive: true } }, options: null },
      { commande: 'plugin:fs|exists', args: { path: 'TILVER/Notes vocales/note-5 mars-9h.webm', options: { baseDir: 6 } }, options: null },
      {
        commande: 'plugin:fs|write_file', args: { octets: [1, 2, 3] },
        options: { headers: { path: encodeURIComponent('TILVER/Notes vocales/note-5 mars-9h.webm'), options: '{"baseDir":6}' } },
      },
    ]);
    const propres = await avecNatif(page, (N) => ['a\\b', 'a*?"<>|b', '...x..y', '  ', 'é:è'].map(N.propre));
    expect(propres).toEqual(['a-b', 'a-b', '.x.y', '', 'é-è']);
  });

  test('ecrireDocument ne remplace jamais un fichier : chaque copie prend le premier nom libre', async ({ page, appli }) => {
    await installerHote(page);
    await pageVide(page, appli);
    const chemins = await avecNatif(page, (N) => Promise.all(['note.webm', 'note.webm', 'note.webm', 'sans-fin', 'sans-fin']
      .map((nom) => N.ecrireDocument('Notes vocales', nom, new Uint8Array([1])))));
    expect(chemins.map((c) => c.replace('Documents/TILVER/Notes vocales/', ''))).toEqual(
      ['note.webm', 'note (2).webm', 'note (3).webm', 'sans-fin', 'sans-fin (2)']);
  });

  test('les textes d’erreur de l’hôte arrivent tels quels', async ({ page, appli }) => {
    await installerHote(page, { reponses: {
      'plugin:fs|mkdir': { refus: 'forbidden path: TILVER/x' },
      maj_verifier: { refus: 'network unreachable' },
      maj_installer: { refus: 'signature mismatch' },
    } });
    await pageVide(page, appli);
    const r = await avecNatif(page, async (N) => {
      const texte = (p) => p.then(() => 'réussi', (e) => e);
      return [await texte(N.ecrireDocument('x', 'y', new Uint8Array())), await texte(N.majVerifier()), await texte(N.majInstaller())];
    });
    expect(r).toEqual(['forbidden path: TILVER/x', 'network unreachable', 'signature mismatch']);
  });

  test('mises à jour : null, ou la version et ses notes', async ({ page, appli }) => {
    await installerHote(page, { reponses: { maj_verifier: { valeur: ['2.2.0', ''] } } });
    await pageVide(page, appli);
    expect(await avecNatif(page, async (N) => [await N.majVerifier(), (await N.majInstaller()) ?? 'rien']))
      .toEqual([{ version: '2.2.0', notes: '' }, 'rien']);
    expect((await appelsHote(page)).map((a) => a.commande)).toEqual(['maj_verifier', 'maj_installer']);
    await page.unrouteAll();
    await installerHote(page, { reponses: { maj_verifier: { valeur: null } } });
    await pageVide(page, appli);
    expect(await avecNatif(page, (N) => N.majVerifier())).toBeNull();
  });

  test('liens profonds : abonnement d’abord, lot initial, lots suivants, pas de rejeu après rechargement', async ({ page, appli }) => {
    await installerHote(page, { reponses: { 'plugin:deep-link|get_current': { valeur: ['tilver://relier#a', 'tilver://relier#b'] } } });
    await pageVide(page, appli);
    const recevoir = () => avecNatif(page, async (N) => {
      window.recus = [];
      await N.surLienProfond((a) => window.recus.push(a));
      return window.recus;
    });
    expect(await recevoir()).toEqual(['tilver://relier#a', 'tilver://relier#b']);
    const appels = await appelsHote(page);
    expect(appels.map((a) => a.ecoute || a.commande)).toEqual(['deep-link://new-url', 'plugin:deep-link|get_current']);
    await page.evaluate(() => window.__hote.emettre('deep-link://new-url', ['tilver://relier#c']));
    expect(await page.evaluate(() => window.recus)).toEqual(['tilver://relier#a', 'tilver://relier#b', 'tilver://relier#c']);

    // The host answers its last batch again after a reload: already handled in this tab.
    await page.reload();
    expect(await recevoir()).toEqual([]);
    await page.evaluate(() => window.__hote.emettre('deep-link://new-url', ['tilver://relier#d']));
    expect(await page.evaluate(() => window.recus)).toEqual(['tilver://relier#d']);
  });

  test('un lien arrivé entre l’abonnement et le lot initial, que l’hôte y a joint, n’est traité qu’une fois', async ({ page, appli }) => {
    await installerHote(page, {
      retenues: ['plugin:deep-link|get_current'],
      reponses: { 'plugin:deep-link|get_current': { valeur: ['tilver://relier#a'] } },
    });
    await pageVide(page, appli);
    await avecNatif(page, (N) => {
      window.recus = [];
      window.fini = N.surLienProfond((a) => window.recus.push(a));
    });
    await expect.poll(async () => (await appelsHote(page)).some((a) => a.commande === 'plugin:deep-link|get_current')).toBe(true);
    await page.evaluate(() => {
      window.__hote.emettre('deep-link://new-url', ['tilver://relier#c']);
      // the host joins a batch that arrives before the page asked to the one it keeps
      sessionStorage.setItem('__hote-dernier-lot', JSON.stringify(['tilver://relier#a', 'tilver://relier#c']));
      window.__hote.liberer('plugin:deep-link|get_current');
      return window.fini;
    });
    expect(await page.evaluate(() => window.recus)).toEqual(['tilver://relier#c', 'tilver://relier#a']);
  });

  test('un abonnement refusé n’empêche pas le lot initial', async ({ page, appli }) => {
    await installerHote(page, { ecouteRefusee: true, reponses: { 'plugin:deep-link|get_current': { valeur: ['tilver://relier#x'] } } });
    await pageVide(page, appli);
    expect(await avecNatif(page, async (N) => {
      const recus = [];
      await N.surLienProfond((a) => recus.push(a));
      return recus;
    })).toEqual(['tilver://relier#x']);
  });
});
