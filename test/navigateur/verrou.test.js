// The device lock with Chromium's virtual WebAuthn authenticator (served on
// http://localhost: WebAuthn needs a secure context with a domain).
import { test, expect } from './outils.js';
import { ouvrirSansCoquille } from './sans-coquille.js';

async function authentificateur(page, hasPrf) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('WebAuthn.enable');
  const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: {
      protocol: 'ctap2', ctap2Version: 'ctap2_1', transport: 'internal', hasResidentKey: true,
      hasUserVerification: true, isUserVerified: true, automaticPresenceSimulation: true, hasPrf,
    },
  });
  return { verifier: (oui) => cdp.send('WebAuthn.setUserVerified', { authenticatorId, isUserVerified: oui }) };
}

// A device in use: two linked spaces (one token under another key), the queue,
// a voice note and kept reads, all under the stored key. Notes the WebAuthn options asked for.
async function preparer(page) {
  return page.evaluate(async () => {
    const S = await import('./js/securite.js');
    window.optionsWebAuthn = [];
    const garder = (nom) => {
      const fonction = navigator.credentials[nom].bind(navigator.credentials);
      navigator.credentials[nom] = (o) => {
        window.optionsWebAuthn.push({ nom, o });
        return fonction(o);
      };
    };
    garder('create');
    garder('get');
    await S.ouvrirSansVerrou();
    const autre = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    await S.ecrire('espaces', { id: 'https://a.example', nom: 'A', jeton: await S.chiffrer('jeton-a') });
    await S.ecrire('espaces', { id: 'https://b.example', nom: 'B', jeton: await S.chiffrer('jeton-b', autre) });
    await S.chargerJetons();
    await S.ecrire('kv', await S.chiffrer('[{"id":"l1"}]'), 'file:attente');
    await S.ecrire('kv', { id: 'n1', duree: 3, audio: await S.chiffrerOctets(new Uint8Array([1, 2, 3])) }, 'vocal:n1');
    await S.cacheEcrire(S.prefixeEspace('https://a.example') + 'messages', { ok: true });
    await S.cacheEcrire('notifs:etat', { vus: [] });
    await S.ecrire('kv', { disposition: 'fil' }, 'prefs');
    window.ancienneCle = await S.lire('kv', 'cle');
    return { cles: await S.cles('kv'), jetonB: (await S.lire('espaces', 'https://b.example')).jeton };
  });
}

// What every record holds, read with the key in memory (or the stored key of `preparer`).
function releve(page, { jetonB }, avecAncienne = false) {
  return page.evaluate(async ({ ancienne, jetonB }) => {
    const S = await import('./js/securite.js');
    const k = ancienne ? window.ancienneCle : undefined;
    const ouvrir = (p) => p.then((v) => v, () => 'illisible');
    const vocal = await S.lire('kv', 'vocal:n1');
    const b = await S.lire('espaces', 'https://b.example');
    return {
      cles: await S.cles('kv'),
      jetonA: await ouvrir(S.lire('espaces', 'https://a.example').then((f) => S.dechiffrer(f.jeton, k))),
      jetonBInchange: b.jeton.iv === jetonB.iv && b.jeton.data === jetonB.data,
      file: await ouvrir(S.lire('kv', 'file:attente').then((o) => S.dechiffrer(o, k))),
      vocal: await ouvrir(S.dechiffrerOctets(vocal.audio, k).then((o) => Array.from(o))),
      vocalDuree: vocal.duree,
      jetons: { ...S.jetons },
      ouverte: S.cleOuverte(),
    };
  }, { ancienne: avecAncienne, jetonB });
}

// The authenticator's assertions come back without their PRF result.
function sansPrf(page) {
  return page.evaluate(() => {
    const obtenir = navigator.credentials.get.bind(navigator.credentials);
    navigator.credentials.get = async (o) => {
      const a = await obtenir(o);
      return { rawId: a.rawId, response: a.response, getClientExtensionResults: () => ({}) };
    };
  });
}

test.describe('verrou', () => {
  test('avec PRF : clé dérivée, « cle » effacée, tout rechiffré, puis déverrouillage', async ({ page, appliLocal, erreursPage }) => {
    const { verifier } = await authentificateur(page, true);
    await ouvrirSansCoquille(page, appliLocal);
    expect(await page.evaluate(async () => (await import('./js/securite.js')).verrouPossible())).toBe(true);
    const depart = await preparer(page);

    const resultat = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      const activation = S.activerVerrou();
      // A queue write made meanwhile, under the key being replaced, waits and follows.
      const ecriture = S.chiffrer('[{"id":"l2"}]').then((o) => S.ecrire('kv', o, 'file:attente'));
      await activation;
      await ecriture;
      const fiche = await S.verrou();
      const o = window.optionsWebAuthn.map(({ nom, o: { publicKey: p } }) => ({
        nom, p: {
          ...p, challenge: p.challenge.length,
          user: p.user && { ...p.user, id: p.user.id.length },
          allowCredentials: p.allowCredentials?.map((c) => ({ ...c, id: S.b64(c.id) })),
          extensions: p.extensions?.prf?.eval ? { prf: { eval: { first: S.b64(p.extensions.prf.eval.first) } } } : p.extensions,
        },
      }));
      return { fiche, o };
    });
    const { fiche } = resultat;
    expect(fiche.prf).toBe(true);
    expect(fiche.sel).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(resultat.o).toEqual([
      {
        nom: 'create', p: {
          challenge: 32, rp: { name: 'TILVER' }, user: { id: 16, name: 'tilver', displayName: 'TILVER' },
          pubKeyCredParams: [{ type: 'public-key', alg: -7 }, { type: 'public-key', alg: -257 }],
          authenticatorSelection: { userVerification: 'required', residentKey: 'preferred' },
          timeout: 60000, extensions: { prf: {} },
        },
      },
      {
        nom: 'get', p: {
          challenge: 32, allowCredentials: [{ type: 'public-key', id: fiche.credId }],
          userVerification: 'required', timeout: 60000, extensions: { prf: { eval: { first: fiche.sel } } },
        },
      },
    ]);

    const apres = await releve(page, depart);
    expect(apres).toEqual({
      cles: ['file:attente', 'prefs', 'verrou', 'vocal:n1'],
      jetonA: 'jeton-a', jetonBInchange: true, file: '[{"id":"l2"}]', vocal: [1, 2, 3], vocalDuree: 3,
      jetons: { 'https://a.example': 'jeton-a' }, ouverte: true,
    });
    const avecAncienne = await releve(page, depart, true);
    expect([avecAncienne.jetonA, avecAncienne.file, avecAncienne.vocal]).toEqual(['illisible', 'illisible', 'illisible']);

    // Next start: the derived key opens everything again.
    await page.reload();
    await page.evaluate(async () => (await import('./js/securite.js')).deverrouiller());
    expect(await releve(page, depart)).toEqual(apres);

    // An answer without the PRF result opens nothing.
    await page.reload();
    await sansPrf(page);
    expect(await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      const e = await S.deverrouiller().then(() => null, (x) => x.message);
      return { e, ouverte: S.cleOuverte() };
    })).toEqual({ e: "Cet appareil n'a pas renvoyé la clé attendue.", ouverte: false });

    // A refused verification leaves the key closed and writes nothing.
    await page.reload();
    await verifier(false);
    const refus = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      const e = await S.deverrouiller().then(() => null, (x) => x.name);
      return { e, ouverte: S.cleOuverte(), jetons: Object.keys(S.jetons), cles: await S.cles('kv') };
    });
    expect(refus).toEqual({ e: 'NotAllowedError', ouverte: false, jetons: [], cles: apres.cles });
    expect(erreursPage).toEqual([]);
  });

  test('sans PRF : la clé stockée reste, les lectures gardées partent', async ({ page, appliLocal }) => {
    await authentificateur(page, false);
    await ouvrirSansCoquille(page, appliLocal);
    const depart = await preparer(page);
    const avant = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      return { a: (await S.lire('espaces', 'https://a.example')).jeton.iv, f: (await S.lire('kv', 'file:attente')).iv };
    });
    const fiche = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      await S.activerVerrou();
      return S.verrou();
    });
    expect(fiche.prf).toBe(false);
    const apres = await releve(page, depart, true);
    expect(apres).toMatchObject({
      cles: ['cle', 'file:attente', 'prefs', 'verrou', 'vocal:n1'],
      jetonA: 'jeton-a', jetonBInchange: true, file: '[{"id":"l1"}]', vocal: [1, 2, 3],
    });
    const ivs = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      return { a: (await S.lire('espaces', 'https://a.example')).jeton.iv, f: (await S.lire('kv', 'file:attente')).iv };
    });
    expect(ivs.a).not.toBe(avant.a);
    expect(ivs.f).not.toBe(avant.f);

    await page.reload();
    const rouvert = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      await S.deverrouiller();
      return { ...S.jetons };
    });
    expect(rouvert).toEqual({ 'https://a.example': 'jeton-a' });
  });

  test("PRF annoncé à la création mais absent de l'assertion : comme sans PRF", async ({ page, appliLocal }) => {
    await authentificateur(page, true);
    await ouvrirSansCoquille(page, appliLocal);
    const depart = await preparer(page);
    await sansPrf(page);
    const fiche = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      await S.activerVerrou();
      return S.verrou();
    });
    expect(fiche.prf).toBe(false);
    expect(await releve(page, depart, true)).toMatchObject({
      cles: ['cle', 'file:attente', 'prefs', 'verrou', 'vocal:n1'], jetonA: 'jeton-a', file: '[{"id":"l1"}]',
    });
  });

  test('une écriture de la file ou d\'une note chiffrée sous l\'ancienne clé arrive sous la nouvelle', async ({ page, appliLocal }) => {
    await authentificateur(page, true);
    await ouvrirSansCoquille(page, appliLocal);
    await preparer(page);
    const r = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      const F = await import('./js/file.js');
      // encrypted before the activation starts, written once it is over
      const file = await S.chiffrer('[{"id":"l3"}]');
      const audio = await S.chiffrerOctets(new Uint8Array([4, 5]));
      await S.activerVerrou();
      await S.ecrire('kv', file, 'file:ecart:1');
      await S.ecrire('kv', { id: 'n2', duree: 1, audio }, 'vocal:n2');
      // a queue write in flight while the keys switch
      const e = { id: 'https://a.example', nom: 'A' };
      await Promise.all([F.mettreEnFile(e, 'tache', { id: 8, fait: true }, 'Cocher : 8'), S.activerVerrou()]);
      return {
        file: await S.dechiffrer(await S.lire('kv', 'file:ecart:1')),
        vocal: Array.from(await S.dechiffrerOctets((await S.lire('kv', 'vocal:n2')).audio)),
        lignes: (await F.lireFile()).map((l) => l.corps.id),
      };
    });
    expect(r).toEqual({ file: '[{"id":"l3"}]', vocal: [4, 5], lignes: [8] });
    // the next start opens them with the derived key alone
    await page.reload();
    expect(await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      const F = await import('./js/file.js');
      await S.deverrouiller();
      return { lignes: (await F.lireFile()).map((l) => l.corps.id), vocal: Array.from(await S.dechiffrerOctets((await S.lire('kv', 'vocal:n2')).audio)) };
    })).toEqual({ lignes: [8], vocal: [4, 5] });
  });

  test("une écriture qui échoue pendant l'activation ne change rien", async ({ page, appliLocal }) => {
    await authentificateur(page, true);
    await ouvrirSansCoquille(page, appliLocal);
    const depart = await preparer(page);
    const erreur = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (v, k) {
        if (String(k).startsWith('vocal:')) throw new DOMException('Plus de place.', 'QuotaExceededError');
        return put.call(this, v, k);
      };
      try {
        return await S.activerVerrou().then(() => null, (e) => `${e.name}: ${e.message}`);
      } finally {
        IDBObjectStore.prototype.put = put;
      }
    });
    expect(erreur).toBe('QuotaExceededError: Plus de place.');
    const etat = await releve(page, depart, true);
    expect(etat).toEqual({
      cles: depart.cles, jetonA: 'jeton-a', jetonBInchange: true, file: '[{"id":"l1"}]', vocal: [1, 2, 3],
      vocalDuree: 3, jetons: { 'https://a.example': 'jeton-a' }, ouverte: true,
    });
    // The key in memory is still the stored one, and the kept reads are still there.
    expect(await releve(page, depart)).toEqual(etat);
    expect(await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      return (await S.cacheLire(S.prefixeEspace('https://a.example') + 'messages'))?.donnees;
    })).toEqual({ ok: true });
  });

  test("clé fermée : l'activation refuse avant de créer quoi que ce soit", async ({ page, appliLocal }) => {
    await authentificateur(page, true);
    await ouvrirSansCoquille(page, appliLocal);
    const r = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      let creations = 0;
      const creer = navigator.credentials.create.bind(navigator.credentials);
      navigator.credentials.create = (o) => { creations += 1; return creer(o); };
      const e = await S.activerVerrou().then(() => null, (x) => x.message);
      return { e, creations, cles: await S.cles('kv') };
    });
    expect(r).toEqual({ e: "La clé de l'appareil n'est pas ouverte.", creations: 0, cles: [] });
  });

  test("sans WebAuthn, l'activation le dit et n'écrit rien", async ({ page, appli }) => {
    await ouvrirSansCoquille(page, appli);
    const r = await page.evaluate(async () => {
      const S = await import('./js/securite.js');
      await S.ouvrirSansVerrou();
      Object.defineProperty(window, 'PublicKeyCredential', { value: undefined });
      const e = await S.activerVerrou().then(() => null, (x) => x.message);
      return { e, possible: S.verrouPossible(), cles: await S.cles('kv') };
    });
    expect(r).toEqual({ e: 'Cet appareil ne propose pas Face ID, empreinte ou code pour les sites.', possible: false, cles: ['cle'] });
  });
});
