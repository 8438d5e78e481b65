// A test site stored as a linked space (token encrypted), as linking leaves it; then the app starts again.
export async function relier(page, appli, site, prefs = {}) {
  await page.goto(appli);
  await page.waitForFunction(() => window.__tilve?.S?.cleOuverte());
  await page.evaluate(async ({ origine, gestion, jeton, prefs }) => {
    const A = window.__tilve;
    await A.S.ecrire('espaces', {
      id: origine, site: origine, admin: gestion, nom: 'Atelier Test', couleur: '#1D6B7B',
      personne: 'Claire Martin', ajoute: Date.now(), jeton: await A.S.chiffrer(jeton),
    });
    await A.S.ecrire('kv', { ...A.prefs, courant: origine, disposition: 'fil', ...prefs }, 'prefs');
  }, { origine: site.origine, gestion: site.gestion, jeton: site.jeton, prefs });
  await page.reload();
  await page.waitForFunction(() => window.__tilve?.espaces?.length === 1);
}
