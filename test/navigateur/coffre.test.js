// The vault in Chromium: real IndexedDB and Web Crypto.
import { test, expect } from './outils.js';
import { ouvrirSansCoquille } from './sans-coquille.js';

test('le démarrage de la coquille ouvre la clé dans le même module que les écrans', async ({ page, appli }) => {
  await page.goto(appli);
  await expect.poll(() => page.evaluate(async () => (await import('./js/securite.js')).cleOuverte())).toBe(true);
  expect(await page.evaluate(async () => (await import('./js/securite.js')).cles('kv'))).toContain('cle');
});

test.describe('coffre', () => {
  test.beforeEach(async ({ page, appli }) => {
    await ouvrirSansCoquille(page, appli);
  });

  test('le premier démarrage crée les deux magasins et la clé, sans jeton', async ({ page, erreursPage }) => {
    const etat = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      const avant = S.cleOuverte();
      await S.ouvrirSansVerrou();
      const cle = await S.lire('kv', 'cle');
      const db = await new Promise((r) => { indexedDB.open('tilver-app').onsuccess = (e) => r(e.target.result); });
      const tx = db.transaction(['kv', 'espaces']);
      const magasins = [...db.objectStoreNames].map((n) => {
        const s = tx.objectStore(n);
        return { n, keyPath: s.keyPath, auto: s.autoIncrement, index: s.indexNames.length };
      });
      db.close();
      return {
        avant, apres: S.cleOuverte(), version: db.version, magasins, cles: await S.cles('kv'),
        cle: { type: cle.type, extractable: cle.extractable, algo: cle.algorithm, usages: [...cle.usages].sort() },
        jetons: Object.keys(S.jetons),
      };
    });
    expect(etat).toEqual({
      avant: false, apres: true, version: 1,
      magasins: [
        { n: 'espaces', keyPath: 'id', auto: false, index: 0 },
        { n: 'kv', keyPath: null, auto: false, index: 0 },
      ],
      cles: ['cle'],
      cle: { type: 'secret', extractable: false, algo: { name: 'AES-GCM', length: 256 }, usages: ['decrypt', 'encrypt'] },
      jetons: [],
    });
    expect(erreursPage).toEqual([]);
  });

  test('un jeton chiffré sous une autre clé est laissé de côté', async ({ page }) => {
    const jetons = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      await S.ouvrirSansVerrou();
      const autre = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
      await S.ecrire('espaces', { id: 'https://a.example', jeton: await S.chiffrer('jeton-a') });
      await S.ecrire('espaces', { id: 'https://b.example', jeton: await S.chiffrer('jeton-b', autre) });
      await S.ecrire('espaces', { id: 'https://c.example', jeton: { iv: 'abc', data: '' } });
      S.jetons['https://d.example'] = 'oublié';
      await S.chargerJetons();
      return { ...S.jetons };
    });
    expect(jetons).toEqual({ 'https://a.example': 'jeton-a' });
  });

  test('les lectures gardées : rien tant que la clé est fermée, préfixes en texte simple', async ({ page }) => {
    await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      await S.ouvrirSansVerrou();
      await S.cacheEcrire('a.example:messages', { ok: true, n: 1 });
    });
    await page.reload();
    const ferme = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      const lu = await S.cacheLire('a.example:messages');
      await S.cacheEcrire('a.example:agenda', { ok: true });
      return { lu, cles: await S.cles('kv') };
    });
    expect(ferme).toEqual({ lu: null, cles: ['cache:a.example:messages', 'cle'] });

    const ouvert = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      await S.ouvrirSansVerrou();
      const avant = Date.now();
      const lu = await S.cacheLire('a.example:messages');
      for (const c of ['a.example:8443:menu', 'a.example:menu', 'ab.example:menu']) {
        await S.cacheEcrire(c, { c });
      }
      const entree = await S.lire('kv', 'cache:a.example:menu');
      await S.cacheVider('a.example:');
      return {
        lu: lu.donnees, recent: lu.le <= avant, clair: JSON.stringify(entree).includes('menu"'),
        forme: Object.keys(entree).sort(), reste: await S.cles('kv'), absent: await S.cacheLire('nulle-part'),
      };
    });
    expect(ouvert).toEqual({
      lu: { ok: true, n: 1 }, recent: true, clair: false, forme: ['c', 'le'],
      // the emptying's moment stays, for every page
      reste: ['cache:ab.example:menu', 'cle', 'vidage:a.example:'], absent: null,
    });
  });

  test('une réponse reçue avant le vidage de ses lectures n\'est pas gardée après lui ; une réponse reçue ensuite l\'est', async ({ page }) => {
    const reste = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      await S.ouvrirSansVerrou();
      const recue = Date.now() - 1;
      await S.cacheVider('a.example:messages');
      await S.cacheEcrireTexte('a.example:messages:{"filtre":"a_traiter"}', '{"ok":true}', undefined, recue);
      await S.cacheEcrireTexte('a.example:agenda', '{"ok":true}', undefined, recue);
      await S.cacheEcrireTexte('a.example:messages:{"filtre":"tout"}', '{"ok":true}', undefined, Date.now() + 1);
      return (await S.cles('kv')).filter((k) => k.startsWith('cache:'));
    });
    expect(reste).toEqual(['cache:a.example:agenda', 'cache:a.example:messages:{"filtre":"tout"}']);
  });

  test('les lectures gardées d\'une version précédente, nommées par l\'adresse nue, partent à l\'ouverture de la clé', async ({ page }) => {
    await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      await S.ouvrirSansVerrou();
      for (const k of ['https://a.example:aujourdhui', 'https://a.example:8443:menu', 'notifs:etat']) await S.cacheEcrire(k, { k });
      // a linked space: its read of today's naming stays
      await S.ecrire('espaces', { id: 'https://a.example', site: 'https://a.example', jeton: await S.chiffrer('j') });
      await S.cacheEcrire(S.prefixeEspace('https://a.example') + 'menu', { k: 'neuve' });
    });
    await page.reload();
    await page.evaluate(async () => (await import('./js/securite.js')).ouvrirSansVerrou());
    await expect.poll(() => page.evaluate(async () => (await import('./js/securite.js')).cles('kv')))
      .toEqual(['cache:https%3A%2F%2Fa.example:menu', 'cache:notifs:etat', 'cle']);
  });

  test('base64url et enveloppes', async ({ page }) => {
    const r = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      const echec = (f) => { try { f(); return false; } catch { return true; } };
      const echecAsync = (p) => p.then(() => false, () => true);
      await S.ouvrirSansVerrou();
      const octets = Uint8Array.from({ length: 256 }, (_, i) => i);
      const texte = 'Élan « vert » : ça va ? 🌿';
      const env = await S.chiffrer(texte);
      const envOctets = await S.chiffrerOctets(octets);
      const abime = { ...env, data: (env.data[0] === 'A' ? 'B' : 'A') + env.data.slice(1) };
      const autre = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
      const copie = new Uint8Array(envOctets.data.slice(0));
      copie[0] ^= 1;
      return {
        vide: S.b64(new Uint8Array(0)),
        connu: S.b64(new Uint8Array([0xfb, 0xff, 0xfe])),
        retour: Array.from(S.deB64(S.b64(octets))).join() === Array.from(octets).join(),
        sansRemplissage: Array.from(S.deB64('AQ')),
        refus: [echec(() => S.deB64('abcde')), echec(() => S.deB64('ab+c')), echec(() => S.deB64('ab=='))],
        hasard: [S.hasard(12).length, S.b64(S.hasard(32)).length],
        iv: env.iv.length,
        dataTexte: typeof env.data,
        texte: await S.dechiffrer(env),
        ivNeuf: (await S.chiffrer(texte)).iv !== env.iv,
        octets: Array.from(await S.dechiffrerOctets(envOctets)).join() === Array.from(octets).join(),
        dataOctets: envOctets.data instanceof ArrayBuffer && envOctets.data.byteLength === 256 + 16,
        echecs: [
          await echecAsync(S.dechiffrer(abime)),
          await echecAsync(S.dechiffrer(env, autre)),
          await echecAsync(S.dechiffrerOctets({ ...envOctets, data: copie.buffer })),
        ],
      };
    });
    expect(r).toEqual({
      vide: '', connu: '-__-', retour: true, sansRemplissage: [1], refus: [true, true, true],
      hasard: [12, 43], iv: 16, dataTexte: 'string', texte: 'Élan « vert » : ça va ? 🌿', ivNeuf: true,
      octets: true, dataOctets: true, echecs: [true, true, true],
    });
  });

  test('chiffrer sans clé ouverte échoue, des ouvertures simultanées gardent une seule clé', async ({ page }) => {
    const r = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      const ferme = await S.chiffrer('x').then(() => 'chiffré', (e) => e.message);
      await Promise.all([S.ouvrirSansVerrou(), S.ouvrirSansVerrou(), S.cleStockee()]);
      const env = await S.chiffrer('x');
      return { ferme, cles: await S.cles('kv'), texte: await S.dechiffrer(env) };
    });
    expect(r.ferme).toBe("La clé de l'appareil n'est pas ouverte.");
    expect(r.cles).toEqual(['cle']);
    expect(r.texte).toBe('x');
  });
});
