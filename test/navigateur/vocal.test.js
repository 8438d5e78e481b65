// The voice-note store in the real browser: encrypted sound, listing, the Documents copy in the host.
import { test, expect } from './outils.js';
import { installerHote, appelsHote } from './hote-factice.js';

async function ouvrir(page, appli) {
  await page.goto(appli);
  await page.waitForFunction(() => window.__tilve?.S?.cleOuverte());
}

const garderEtRelire = (page) => page.evaluate(async () => {
  const V = await import('./js/vocal.js');
  const octets = new Uint8Array([1, 2, 3, 4, 5, 250]);
  const gardee = await V.garder({ blob: new Blob([octets], { type: 'audio/mp4' }), type: 'audio/mp4', duree: 3 });
  const fiche = await window.__tilve.S.lire('kv', 'vocal:' + gardee.id);
  const relu = new Uint8Array(await (await V.son(gardee.id)).arrayBuffer());
  return { gardee, liste: await V.liste(), chiffre: Array.from(new Uint8Array(fiche.audio.data)), relu: Array.from(relu), fiche: { ...fiche, audio: null } };
});

test('une note gardée est chiffrée, listée, relue puis oubliée', async ({ page, appli, erreursPage }) => {
  await ouvrir(page, appli);
  const r = await garderEtRelire(page);
  expect(r.gardee).toMatchObject({ duree: 3, type: 'audio/mp4', fichier: null });
  expect(r.gardee.id).toMatch(/^[0-9a-z]+[A-Za-z0-9_-]{6}$/);
  expect(r.relu).toEqual([1, 2, 3, 4, 5, 250]);
  expect(r.chiffre).not.toEqual([1, 2, 3, 4, 5, 250]);
  expect(r.fiche).toMatchObject({ taille: 6, duree: 3 });
  expect(r.fiche.fichier).toBeUndefined();
  expect(r.liste).toEqual([{ id: r.gardee.id, le: r.gardee.le, duree: 3, type: 'audio/mp4', taille: 6, fichier: null }]);
  const apres = await page.evaluate(async (id) => {
    const V = await import('./js/vocal.js');
    await V.oublier(id);
    return { liste: await V.liste(), son: await V.son(id) };
  }, r.gardee.id);
  expect(apres).toEqual({ liste: [], son: null });
  expect(erreursPage).toEqual([]);
});

test('dans l\'hôte de bureau une copie part dans Documents/TILVER/Notes vocales', async ({ page, appli }) => {
  await installerHote(page, { reponses: { 'plugin:fs|mkdir': { valeur: null }, 'plugin:fs|write_file': { valeur: null } } });
  await ouvrir(page, appli);
  const r = await garderEtRelire(page);
  expect(r.gardee.fichier).toMatch(/^Documents\/TILVER\/Notes vocales\/Note vocale \d{4}-\d{2}-\d{2} \d{2}h\d{2}\.m4a$/);
  expect(r.fiche.fichier).toBe(r.gardee.fichier);
  const ecrit = (await appelsHote(page)).find((a) => a.commande === 'plugin:fs|write_file');
  expect(ecrit.args.octets).toEqual([1, 2, 3, 4, 5, 250]);
});

test('une copie refusée par l\'hôte n\'empêche pas de garder la note', async ({ page, appli }) => {
  await installerHote(page, { reponses: { 'plugin:fs|mkdir': { refus: 'Permission denied' } } });
  await ouvrir(page, appli);
  const r = await garderEtRelire(page);
  expect(r.gardee.fichier).toBeNull();
  expect(r.liste).toHaveLength(1);
});

test('une note retirée pendant qu\'on la garde n\'est pas réécrite', async ({ page, appli, erreursPage }) => {
  await installerHote(page, { retenues: ['plugin:fs|write_file'] });
  await ouvrir(page, appli);
  await page.evaluate(async () => {
    const V = await import('./js/vocal.js');
    window.__garde = V.garder({ blob: new Blob([new Uint8Array([7, 8])], { type: 'audio/webm' }), type: 'audio/webm', duree: 1 });
  });
  await page.waitForFunction(() => window.__hote.appels.some((a) => a.commande === 'plugin:fs|write_file'));
  const r = await page.evaluate(async () => {
    const V = await import('./js/vocal.js');
    const [pendant] = await V.liste();
    await V.oublier(pendant.id);
    window.__hote.liberer('plugin:fs|write_file');
    const gardee = await window.__garde;
    return { pendant: pendant.fichier, gardee: gardee.fichier, liste: await V.liste(), fiche: await window.__tilve.S.lire('kv', 'vocal:' + gardee.id) ?? null };
  });
  expect(r).toEqual({ pendant: null, gardee: 'Documents/TILVER/Notes vocales/' + r.gardee.split('/').pop(), liste: [], fiche: null });
  expect(erreursPage).toEqual([]);
});
