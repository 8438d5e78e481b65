// A test site stored as a linked space (token encrypted), as linking leaves it, then a restart
// on the home, or on the screen of `etat` (a history entry, as a reload restores it).
export async function relier(page, appli, site, prefs = {}, etat = null) {
  await page.goto(appli);
  // The first screen drawn, so that its own history entry is not written over ours.
  await page.waitForFunction(() => window.__tilve?.S?.cleOuverte() && window.__tilve.etatCourant);
  await page.evaluate(async ({ origine, gestion, jeton, prefs, etat }) => {
    const A = window.__tilve;
    await A.S.ecrire('espaces', {
      id: origine, site: origine, admin: gestion, nom: 'Atelier Test', couleur: '#1D6B7B',
      personne: 'Claire Martin', ajoute: Date.now(), jeton: await A.S.chiffrer(jeton),
    });
    await A.S.ecrire('kv', { ...A.prefs, courant: origine, disposition: 'fil', ...prefs }, 'prefs');
    if (etat) history.replaceState(etat, '');
  }, { origine: site.origine, gestion: site.gestion, jeton: site.jeton, prefs, etat });
  await page.reload();
  // Started again and on its first screen: start-up navigates no more, so a sheet opened now stays.
  await page.waitForFunction(() => window.__tilve?.espaces?.length === 1 && window.__tilve.etatCourant);
}

// The messages screen of the linked space, once its first answer is drawn.
export async function ouvrirMessages(page, appli, site, p = {}) {
  await relier(page, appli, site, {}, { ecran: 'messages', p, n: 0 });
  await page.locator('.liste-messages:not(:has(.squelette))').waitFor();
}

// Several spaces linked at once, each `{ site, nom, id }` (`id`, default the site's origin: another
// address, such as "https://a.fr:8443", is answered by that site through the context's routing).
// Then a restart on the overview, or on the space `courant` names (an index).
export async function relierTous(page, appli, espaces, { courant = 'ensemble', prefs = {} } = {}) {
  for (const { site, id } of espaces) {
    if (!id || id === site.origine) continue;
    await page.context().route((u) => u.origin === id, async (route) => {
      const u = new URL(route.request().url());
      route.fulfill({ response: await route.fetch({ url: site.origine + u.pathname + u.search }) });
    });
  }
  await page.goto(appli);
  await page.waitForFunction(() => window.__tilve?.S?.cleOuverte() && window.__tilve.etatCourant);
  const fiches = espaces.map(({ site, nom, id = site.origine }, i) => ({ id, gestion: id + '/gestion', jeton: site.jeton, nom: nom || `Espace ${i + 1}`, ajoute: i + 1 }));
  await page.evaluate(async ({ fiches, courant, prefs }) => {
    const A = window.__tilve;
    for (const f of fiches) {
      await A.S.ecrire('espaces', { id: f.id, site: f.id, admin: f.gestion, nom: f.nom, ajoute: f.ajoute, jeton: await A.S.chiffrer(f.jeton) });
    }
    await A.S.ecrire('kv', { ...A.prefs, courant, disposition: 'fil', ...prefs }, 'prefs');
  }, { fiches, courant: typeof courant === 'number' ? fiches[courant].id : courant, prefs });
  await page.reload();
  await page.waitForFunction((n) => window.__tilve?.espaces?.length === n && window.__tilve.etatCourant, espaces.length);
}
