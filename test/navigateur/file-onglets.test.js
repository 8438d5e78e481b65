// Lines of the offline queue on their way, seen from two tabs of the app: whatever their kind,
// on their way in every sheet and banner while their call is out, never taken for unanswered
// nor withdrawn, and drawn again in every tab as each one leaves and lands.
import { test, expect, sansPasses } from './outils.js';
import { relier } from './relier.js';

test.slow();
// The worker would serve the real passes' module past the route that holds them back.
test.use({ serviceWorkers: 'block' });

const feuille = (p) => p.locator('[data-feuille]');
const bandeau = (p) => p.locator('[data-contenu] [data-file]');
const ligneDe = (p, libelle) => feuille(p).locator('.ligne-file', { hasText: libelle });
const PLUS_RIEN = "Plus rien n'attend : tout est parti.";

// Every toast a page shows, and whether it ever showed a line unanswered, anywhere.
async function suivre(p) {
  await p.addInitScript(() => {
    window.toasts = [];
    window.sansReponse = [];
    new MutationObserver(() => {
      const t = document.body?.innerText || '';
      if (/sans réponse/i.test(t)) window.sansReponse.push(t);
      const toast = document.querySelector('[data-toast]')?.textContent;
      if (toast && toast !== window.toasts.at(-1)) window.toasts.push(toast);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
}

// Two tabs on the home of one linked space.
async function deuxOnglets(page, context, appli, site, { avant } = {}) {
  await sansPasses(page);
  await suivre(page);
  await relier(page, appli, site, { disposition: 'blocs' });
  const autre = await context.newPage();
  await sansPasses(autre);
  await suivre(autre);
  if (avant) await avant(autre);
  await autre.goto(appli);
  await autre.waitForFunction(() => window.__tilve?.espaces?.length === 1 && window.__tilve.etatCourant);
  return autre;
}

const mettre = (p, lignes) => p.evaluate(async (lignes) => {
  const F = await import('./js/file.js');
  for (const [action, corps, libelle] of lignes) await F.mettreEnFile(window.__tilve.espaces[0], action, corps, libelle);
}, lignes);

const ouvrirFeuille = async (p) => {
  await p.evaluate(() => window.__tilve.redessiner());
  await bandeau(p).click();
  await expect(feuille(p).getByRole('heading', { name: "En attente d'envoi" })).toBeVisible();
};

test('deux onglets : les ajouts envoyés par l’un sont en cours d’envoi dans l’autre, qui se redessine, chacun créé une fois', async ({ page, context, appli, site, erreursPage }) => {
  const autre = await deuxOnglets(page, context, appli, site);
  const textes = ['Rappeler Mme Roux', 'Commander la faïence', 'Relancer le devis'];
  await mettre(page, textes.map((t) => ['rapide', { type: 'note', texte: t }, `Note : ${t}`]));
  // each creation's answer held until the test lets it go
  const tenues = [];
  site.regler('rapide', { delai: () => new Promise((lacher) => { tenues.push(lacher); }) });

  await ouvrirFeuille(page);
  await expect(bandeau(page)).toHaveText('3 ajouts attendent le réseau');
  await feuille(page).getByRole('button', { name: 'Envoyer maintenant' }).click();
  for (const [i, texte] of textes.entries()) {
    await expect.poll(() => tenues.length).toBe(i + 1);
    // the other tab redraws as it would: the network back, a return to it, its banner
    await autre.evaluate(() => {
      dispatchEvent(new Event('online'));
      document.dispatchEvent(new Event('visibilitychange'));
      return window.__tilve.redessiner();
    });
    if (i === 0) await ouvrirFeuille(autre);
    for (const p of [page, autre]) {
      const ligne = ligneDe(p, texte);
      await expect(ligne).toHaveAttribute('data-etat', 'envoi');
      await expect(ligne).toContainText("En cours d'envoi…");
      await expect(ligne.getByRole('button')).toHaveCount(0);
      await expect(bandeau(p)).toHaveText(['3 envois en cours…', '2 envois en cours…', '1 envoi en cours…'][i]);
      // the lines before it are done, the lines after it still wait
      await expect(feuille(p).locator('.ligne-file')).toHaveCount(3 - i);
      await expect(feuille(p).locator('.ligne-file[data-etat="attente"]')).toHaveCount(2 - i);
    }
    tenues[i]();
  }
  await expect(page.locator('[data-toast]')).toHaveText('3 envois faits.');
  for (const p of [page, autre]) {
    await expect(feuille(p)).toContainText(PLUS_RIEN);
    await expect(bandeau(p)).toHaveCount(0);
  }
  await feuille(autre).getByRole('button', { name: 'Fermer' }).click();
  await expect(autre.locator('[data-contenu] .salut')).toBeVisible();
  await expect(bandeau(autre)).toHaveCount(0);

  expect(site.donnees.rapides.map((r) => r.texte)).toEqual(textes);
  for (const p of [page, autre]) expect(await p.evaluate(() => window.sansReponse)).toEqual([]);
  expect(await autre.evaluate(() => window.toasts)).toEqual([]);
  expect(erreursPage).toEqual([]);
});

// Each kind of line, and what the site holds of it once it took it (a tick: its one call).
const GENRES = [
  { quoi: 'un ajout', action: 'rapide', corps: { type: 'note', texte: 'Rappeler Mme Roux' }, libelle: 'Note : Rappeler Mme Roux', pris: (d) => d.rapides.map((r) => r.texte), attendu: ['Rappeler Mme Roux'] },
  { quoi: 'une coche', action: 'tache', corps: { id: 71, fait: true }, libelle: 'Cocher : Commander le carrelage' },
  { quoi: '« Géré »', action: 'message-action', corps: { id: 1, action: 'gerer' }, libelle: 'Géré : Claire Dubois', pris: (d) => d.messages.find((m) => m.id === 1).statut, attendu: 'gere' },
];

test('« Retirer » pressé pendant l’appel, sur un ajout, une coche ou « Géré » : rien n’est dit retiré que le site a pris', async ({ page, context, appli, site }) => {
  // the other tab's news from this one held back: its sheet is still the one drawn before the call left
  const autre = await deuxOnglets(page, context, appli, site, {
    avant: (p) => p.addInitScript(() => {
      window.retenus = null;
      const Canal = window.BroadcastChannel;
      window.BroadcastChannel = class extends Canal {
        set onmessage(lire) {
          super.onmessage = (ev) => (window.retenus ? window.retenus.push(() => lire(ev)) : lire(ev));
        }
      };
    }),
  });
  for (const { quoi, action, corps, libelle, pris, attendu } of GENRES) {
    await mettre(page, [[action, corps, libelle]]);
    await ouvrirFeuille(autre);
    await expect(ligneDe(autre, libelle), quoi).toHaveAttribute('data-etat', 'attente');
    await autre.evaluate(() => { window.retenus = []; window.toasts = []; });
    await page.evaluate(() => { window.toasts = []; });

    let lacher;
    site.regler(action, { delai: new Promise((r) => { lacher = r; }) });
    const avant = site.appels(action).length;
    await ouvrirFeuille(page);
    await feuille(page).getByRole('button', { name: 'Envoyer maintenant' }).click();
    await expect.poll(() => site.appels(action).length, quoi).toBe(avant + 1);
    // the sending tab shows it on its way, with nothing to press
    await expect(ligneDe(page, libelle), quoi).toHaveAttribute('data-etat', 'envoi');
    await expect(ligneDe(page, libelle).getByRole('button'), quoi).toHaveCount(0);
    await expect(bandeau(page), quoi).toHaveText('1 envoi en cours…');

    // the other tab's "Retirer", drawn before the call left, withdraws nothing and says so
    await ligneDe(autre, libelle).getByRole('button', { name: 'Retirer' }).click();
    await expect(autre.locator('[data-toast]'), quoi).toHaveText("Déjà en cours d'envoi : rien n'est retiré.");
    await expect(ligneDe(autre, libelle), quoi).toHaveAttribute('data-etat', 'envoi');
    await expect(ligneDe(autre, libelle).getByRole('button'), quoi).toHaveCount(0);

    lacher();
    await expect(page.locator('[data-toast]'), quoi).toHaveText('1 envoi fait.');
    await expect(feuille(page), quoi).toContainText(PLUS_RIEN);
    await autre.evaluate(() => { for (const f of window.retenus.splice(0)) f(); window.retenus = null; });
    await expect(feuille(autre), quoi).toContainText(PLUS_RIEN);
    expect(site.appels(action), quoi).toHaveLength(avant + 1);
    if (pris) expect(pris(site.donnees), quoi).toEqual(attendu);
    for (const p of [page, autre]) expect(await p.evaluate(() => window.toasts), quoi).not.toContain('Retiré de la file.');
    site.regler(action, null);
    for (const p of [page, autre]) await feuille(p).getByRole('button', { name: 'Fermer' }).click();
  }
});

test('l’onglet qui envoyait une coche est fermé pendant l’appel : la feuille de l’autre la montre de nouveau en attente, et elle part de là', async ({ page, context, appli, site }) => {
  const autre = await deuxOnglets(page, context, appli, site);
  await mettre(page, [['tache', { id: 71, fait: true }, 'Cocher : Commander le carrelage']]);
  await ouvrirFeuille(autre);
  site.regler('tache', { sansFin: true });
  await page.evaluate(() => { import('./js/file.js').then((F) => F.envoyerFile(window.__tilve)); });
  await expect.poll(() => site.appels('tache').length).toBe(1);
  const ligne = ligneDe(autre, 'Cocher : Commander le carrelage');
  await expect(ligne).toHaveAttribute('data-etat', 'envoi');
  await expect(bandeau(autre)).toHaveText('1 envoi en cours…');
  // a closed tab says nothing: the open sheet follows all the same; the tick is harmless to send again
  await page.close();
  await expect(ligne).toHaveAttribute('data-etat', 'attente');
  await expect(ligne).toContainText('Atelier Test · en attente depuis');
  await expect(bandeau(autre)).toHaveText('1 tâche cochée attend le réseau');
  site.regler('tache', null);
  await feuille(autre).getByRole('button', { name: 'Envoyer maintenant' }).click();
  await expect(autre.locator('[data-toast]')).toHaveText('1 envoi fait.');
  await expect(feuille(autre)).toContainText(PLUS_RIEN);
  expect(site.appels('tache')).toHaveLength(2);
  expect(await autre.evaluate(() => window.sansReponse)).toEqual([]);
});
