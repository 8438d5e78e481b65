// The shared test site itself: CORS origins, token check, settings, linking page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demarrerSite, origineAdmise } from '../site/site.js';

test('origines admises en CORS', () => {
  const cas = [
    ['http://127.0.0.1:8080', true], ['http://localhost:5173', true], ['http://[::1]:3000', true],
    ['tilver://localhost', true], ['app://localhost', true], ['https://localhost', false],
    ['http://192.168.1.2:80', false], ['https://evil.example', false], ['null', false], ['', false],
  ];
  for (const [origine, admise] of cas) assert.equal(origineAdmise(origine), admise, origine);
});

test('API : jeton, réglages par action, actions inconnues', async (t) => {
  const site = await demarrerSite({ jeton: 'J' });
  t.after(() => site.fermer());
  const appel = (action, o = {}) => fetch(`${site.origine}/api/app/v1/${action}`, {
    ...o, headers: { Authorization: 'Bearer J', Origin: 'http://127.0.0.1:9', ...o.headers },
  });

  let r = await appel('espace', { headers: { Authorization: 'Bearer X' } });
  assert.equal(r.status, 401);
  r = await appel('espace');
  assert.equal(r.headers.get('access-control-allow-origin'), 'http://127.0.0.1:9');
  assert.deepEqual((await r.json()).site, site.origine);
  assert.equal((await appel('nulle')).status, 404);
  assert.equal((await appel('lues')).status, 405);

  site.regler('menu', { statut: 503, corps: ({ params }) => ({ ok: false, vu: params.x }), delai: 30 });
  r = await appel('menu?x=1');
  assert.deepEqual([r.status, await r.json()], [503, { ok: false, vu: '1' }]);
  site.regler('menu', { brut: 'pas du json' });
  assert.equal(await (await appel('menu')).text(), 'pas du json');
  site.regler('menu', null);
  assert.equal((await (await appel('menu')).json()).ok, true);

  site.regler('agenda', { sansFin: true });
  const coupe = appel('agenda').then(() => 'réponse', () => 'coupée');
  // closed once the site holds the call
  for (const debut = Date.now(); !site.appels('agenda').length;) {
    assert.ok(Date.now() - debut < 10_000, "le site n'a jamais reçu l'appel");
    await new Promise(setImmediate);
  }
  await site.fermer();
  assert.equal(await coupe, 'coupée');
  assert.deepEqual(site.appels('menu').map((a) => a.requete), ['x=1', '', '']);
});

test('page de reliure : réponse, refus, autre site, sans jeton', async (t) => {
  const site = await demarrerSite({ jeton: 'J', nom: 'Mon espace' });
  t.after(() => site.fermer());
  const retour = 'http://127.0.0.1:9';
  const relier = async () => {
    const r = await fetch(`${site.gestion}/app/relier?retour=${encodeURIComponent(retour)}&etat=E1`, { redirect: 'manual' });
    assert.equal(r.status, 302);
    const lieu = r.headers.get('location');
    assert.ok(lieu.startsWith(retour + '#'), lieu);
    const fragment = lieu.slice(retour.length);
    return fragment.startsWith('#relier=') ? JSON.parse(decodeURIComponent(fragment.slice(8))) : fragment;
  };
  assert.deepEqual(await relier(), { etat: 'E1', site: site.origine, nom: 'Mon espace', jeton: 'J' });
  site.reliure = { site: 'http://localhost:1', sansJeton: true };
  assert.deepEqual(await relier(), { etat: 'E1', site: 'http://localhost:1', nom: 'Mon espace' });
  site.reliure = { refus: true };
  assert.equal(await relier(), '#refus');
  assert.deepEqual(site.reliures, Array(3).fill({ retour, etat: 'E1' }));
});

test('réseau : coupure après le traitement, renvoi, délai demandé, site étranger', async (t) => {
  const site = await demarrerSite({ jeton: 'J' });
  t.after(() => site.fermer());
  const appel = (action, o = {}) => fetch(`${site.origine}/api/app/v1/${action}`, {
    redirect: 'manual', ...o, headers: { Authorization: 'Bearer J', Origin: 'http://127.0.0.1:9', ...o.headers },
  });

  // handled, then cut: the write has landed, no answer came
  site.regler('rapide', { coupure: true });
  await assert.rejects(appel('rapide', { method: 'POST', body: JSON.stringify({ type: 'note', texte: 'Appeler' }) }));
  assert.deepEqual(site.donnees.rapides.map((r) => r.texte), ['Appeler']);

  site.regler('menu', (a) => (a.params.suivi ? null : { statut: 307, entetes: { Location: '/api/app/v1/menu?suivi=1' } }));
  let r = await appel('menu');
  assert.deepEqual([r.status, r.headers.get('location')], [307, '/api/app/v1/menu?suivi=1']);
  assert.equal((await (await appel('menu?suivi=1')).json()).ok, true);

  site.regler('agenda', { statut: 429, entetes: { 'Retry-After': '120' } });
  r = await appel('agenda');
  assert.deepEqual([r.status, r.headers.get('retry-after'), r.headers.get('access-control-expose-headers')], [429, '120', 'Retry-After']);

  // a stranger's site: any origin, any token
  site.regler('tache', { sansJeton: true, corps: { ok: true } });
  r = await appel('tache', { method: 'POST', body: '{}', headers: { Authorization: 'Bearer X', Origin: 'null' } });
  assert.deepEqual([r.status, r.headers.get('access-control-allow-origin')], [200, null]);
  site.toutesOrigines = true;
  r = await appel('tache', { method: 'POST', body: '{}', headers: { Authorization: 'Bearer X', Origin: 'null' } });
  assert.deepEqual([r.status, r.headers.get('access-control-allow-origin')], [200, 'null']);
});
