// The agenda of a space (14 days, empty days folded) and the overview's merged agenda.
import { test, expect } from './outils.js';
import { relier } from './relier.js';
import { demarrerSite } from '../site/site.js';

const contenu = (page) => page.locator('[data-contenu]');
const jours = (page) => contenu(page).locator('.agenda > *');

async function ouvrirAgenda(page) {
  await page.locator('[data-barre] .onglet', { hasText: 'Agenda' }).click();
  await expect(contenu(page).getByRole('heading', { level: 1, name: 'Agenda' })).toBeVisible();
}

test.describe('agenda dans l\'exemple', () => {
  test.beforeEach(async ({ page }) => {
    await page.clock.install({ time: new Date('2026-12-16T10:00:00') });
  });

  test('14 jours : sections, jours vides pliés, date longue des deux premiers, case des tâches', async ({ page, erreursPage }) => {
    await page.goto('/?demo&espace=atelier&ecran=agenda');
    await expect(contenu(page).getByText('Les 14 prochains jours de Morel Plomberie Chauffage.')).toBeVisible();
    await expect(jours(page).first()).toHaveClass(/jour/);
    const textes = await jours(page).evaluateAll((liste) => liste.map((n) => (n.classList.contains('jour-vide')
      ? n.textContent : n.querySelector('.jour-titre').textContent)));
    expect(textes).toEqual([
      "Aujourd'huiMercredi 16 décembre",
      'DemainJeudi 17 décembre',
      'Vendredi 18 décembre : rien de prévu',
      'Samedi 19 décembre',
      "Rien de prévu jusqu'au lundi 21 décembre",
      'Mardi 22 décembre',
      "Rien de prévu jusqu'au jeudi 24 décembre",
      'Vendredi 25 décembre',
      "Rien de prévu jusqu'au mardi 29 décembre",
    ]);
    const aujourdhui = contenu(page).getByRole('region', { name: "Aujourd'hui" });
    await expect(aujourdhui.locator('.ligne-tache')).toHaveCount(1);
    await expect(aujourdhui.locator('.ligne-tache .heure')).toHaveText('12:00');
    await expect(aujourdhui.getByRole('checkbox', { name: /Commander le vase d'expansion/ })).toBeVisible();
    const echeance = contenu(page).getByRole('button', { name: /Fin de validité du devis Blanc/ });
    await expect(echeance.locator('.ligne-sous')).toHaveText('Échéance');
    await expect(echeance.locator('.heure')).toHaveText('');
    expect(erreursPage).toEqual([]);
  });

  test('la gestion qui n\'arrive pas une fois : l\'agenda de la vue d\'ensemble s\'ouvre à l\'essai suivant', async ({ page, erreursPage }) => {
    await page.setViewportSize({ width: 390, height: 844 });
    let bloque = true;
    let echecs = 0;
    await page.route('**/js/ecrans-gestion.js', (route) => {
      if (!bloque) return route.continue();
      echecs += 1;
      return route.abort();
    });
    await page.goto('/?demo');
    await expect(contenu(page).locator('section.groupe-espace')).toHaveCount(3);
    const avant = echecs;
    await page.locator('[data-barre] .onglet', { hasText: 'Agenda' }).click();
    // the overview's list did not arrive: back to the overview
    await expect.poll(() => echecs).toBeGreaterThan(avant);
    await expect.poll(() => page.evaluate(() => window.__tilve.etatCourant.ecran)).toBe('ensemble');
    bloque = false;
    await ouvrirAgenda(page);
    await expect(contenu(page).getByText('Les 14 prochains jours de tes 3 espaces.')).toBeVisible();
    expect(erreursPage).toEqual([]);
  });

  test('vue d\'ensemble : jours fusionnés, chaque espace sous son nom', async ({ page, erreursPage }) => {
    await page.goto('/?demo&ecran=agenda');
    await expect(contenu(page).getByText('Les 14 prochains jours de tes 3 espaces.')).toBeVisible();
    const aujourdhui = contenu(page).getByRole('region', { name: "Aujourd'hui" });
    await expect(aujourdhui.locator('.agenda-espace-nom')).toHaveText(['Morel Plomberie Chauffage', 'Les Jardins du Coteau', 'La Bobine Verte']);
    await expect(aujourdhui.locator('.jour-titre span')).toHaveText('Mercredi 16 décembre');
    await expect(aujourdhui.getByRole('button', { name: /Relancer la mairie pour la salle/ }).locator('.ligne-sous')).toHaveText('En retard');
    // no section for a day where no space has anything, no long date beside later days
    await expect(contenu(page).getByRole('region', { name: 'Vendredi 18 décembre' })).toHaveCount(0);
    await expect(contenu(page).getByRole('region', { name: 'Samedi 19 décembre' }).locator('.agenda-espace')).toHaveCount(3);
    await expect(contenu(page).getByRole('region', { name: 'Demain' }).locator('.jour-titre span')).toHaveCount(0);
    expect(erreursPage).toEqual([]);
  });
});

test('règles de l\'agenda : jours pliés et seconde ligne', async ({ page }) => {
  await page.goto('/');
  const r = await page.evaluate(async () => {
    const m = await import('./js/ecrans-agenda.js');
    const maintenant = new Date(2026, 11, 16, 10, 0);
    const jour = (i) => { const d = new Date(2026, 11, 16 + i, 12); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`; };
    const x = { type: 'rdv', titre: 'x' };
    // busy days by index over `n` days
    const plier = (n, pleins, quand = maintenant) => m.plierJours(Array.from({ length: n }, (_, i) => ({ date: jour(i), elements: pleins.includes(i) ? [x] : [] })), quand)
      .map((j) => j.vide || `${j.titre}${j.date ? ' | ' + j.date : ''}${j.elements.length ? '' : ' (vide)'}`);
    return {
      runs: plier(7, [0, 1, 6]),
      demain: plier(3, [0, 2]),
      fin3: plier(5, [0, 1]),
      fin1: plier(3, [0, 1]),
      jour0: plier(2, [1]),
      rien: m.plierJours([], maintenant),
      // a kept agenda drawn the next day, then two days later: a past day is titled by its date once
      garde: [new Date(2026, 11, 17, 10), new Date(2026, 11, 18, 10)].map((quand) => plier(3, [0, 1, 2], quand)),
      sous: [
        { retard: true, sous: 'Chantier Girard' },
        { retard: true },
        { sous: 'Salle 2', type: 'reunion' },
        { type: 'vote' },
        { type: 'inconnu' },
        { type: 'constructor' },
      ].map(m.sousAgenda),
    };
  });
  expect(r.runs).toEqual([
    "Aujourd'hui | Mercredi 16 décembre", 'Demain | Jeudi 17 décembre',
    "Rien de prévu jusqu'au lundi 21 décembre", 'Mardi 22 décembre',
  ]);
  expect(r.demain).toEqual(["Aujourd'hui | Mercredi 16 décembre", 'Demain : rien de prévu', 'Vendredi 18 décembre']);
  expect(r.fin3).toEqual(["Aujourd'hui | Mercredi 16 décembre", 'Demain | Jeudi 17 décembre', "Rien de prévu jusqu'au dimanche 20 décembre"]);
  expect(r.fin1).toEqual(["Aujourd'hui | Mercredi 16 décembre", 'Demain | Jeudi 17 décembre', 'Vendredi 18 décembre : rien de prévu']);
  expect(r.jour0).toEqual(["Aujourd'hui | Mercredi 16 décembre (vide)", 'Demain | Jeudi 17 décembre']);
  expect(r.rien).toEqual([]);
  expect(r.garde).toEqual([
    ['Mercredi 16 décembre', "Aujourd'hui | Jeudi 17 décembre", 'Demain | Vendredi 18 décembre'],
    ['Mercredi 16 décembre', 'Jeudi 17 décembre', "Aujourd'hui | Vendredi 18 décembre"],
  ]);
  expect(r.sous).toEqual(['En retard, chantier Girard', 'En retard', 'Salle 2', "Fin d'un vote", '', '']);
});

test.describe('agenda d\'un vrai site', () => {
  test.use({ viewport: { width: 390, height: 844 } });

  test('un refus du site montre sa phrase, jamais un agenda vide', async ({ page, appli, site }) => {
    await relier(page, appli, site);
    site.regler('agenda', { statut: 200, corps: { ok: false, erreur: 'Agenda en maintenance.' } });
    await ouvrirAgenda(page);
    await expect(contenu(page).getByText('Agenda en maintenance.')).toBeVisible();
    await expect(contenu(page).getByRole('button', { name: 'Réessayer' })).toBeVisible();
    await expect(contenu(page).locator('.jour, .jour-vide')).toHaveCount(0);
    site.regler('agenda', null);
    await contenu(page).getByRole('button', { name: 'Réessayer' }).click();
    await expect(contenu(page).getByRole('region', { name: "Aujourd'hui" })).toBeVisible();
  });

  test('un site sans agenda : l\'avis et l\'espace web', async ({ page, appli, site }) => {
    await relier(page, appli, site);
    site.regler('agenda', { statut: 404, corps: { ok: false, erreur: 'Action inconnue.' } });
    await ouvrirAgenda(page);
    await expect(contenu(page).getByText("L'agenda n'est pas encore dans l'app pour Atelier Test")).toBeVisible();
    await expect(contenu(page).getByRole('button', { name: "Ouvrir l'espace web" })).toBeVisible();
  });

  test('un rappel de message ouvre le message, un élément sans lien n\'est pas un bouton', async ({ page, appli, site }) => {
    site.donnees.agenda = {
      0: [
        { type: 'message', titre: 'Répondre à Mme Dubois', heure: '9:00', message: 1, lien: `${site.origine}/gestion/messages/1` },
        { type: 'echeance', titre: 'Déclaration de TVA', sous: 'Trimestre', heure: null, retard: true, lien: '' },
      ],
    };
    await relier(page, appli, site);
    await ouvrirAgenda(page);
    const fixe = contenu(page).locator('.ligne', { hasText: 'Déclaration de TVA' });
    await expect(fixe).toBeVisible();
    await expect(fixe).toHaveJSProperty('tagName', 'DIV');
    await expect(fixe.locator('.chevron')).toHaveCount(0);
    await expect(fixe.locator('.ligne-sous')).toHaveText('En retard, trimestre');
    await expect(fixe.locator('.rond-ic')).toHaveClass(/retard/);
    await contenu(page).getByRole('button', { name: /Répondre à Mme Dubois/ }).click();
    await expect.poll(() => page.evaluate(() => window.__tilve.etatCourant?.ecran)).toBe('message');
    expect(await page.evaluate(() => window.__tilve.etatCourant?.p?.id)).toBe(1);
  });

  test('vue d\'ensemble : un espace refusé a sa ligne en tête, l\'autre ses jours', async ({ page, appli, site }) => {
    test.slow(); // two sites and three drawings on a loaded machine
    const autre = await demarrerSite({ nom: 'Jardin Test' });
    try {
      site.regler('agenda', { statut: 200, corps: { ok: false, erreur: 'Agenda en maintenance.' } });
      await relier(page, appli, site, { courant: 'ensemble' });
      await page.evaluate(async ({ origine, gestion, jeton }) => {
        const A = window.__tilve;
        await A.S.ecrire('espaces', {
          id: origine, site: origine, admin: gestion, nom: 'Jardin Test', couleur: '#4A7A2C',
          ajoute: Date.now() + 1, jeton: await A.S.chiffrer(jeton),
        });
      }, { origine: autre.origine, gestion: autre.gestion, jeton: autre.jeton });
      await page.reload();
      await page.waitForFunction(() => window.__tilve?.espaces?.length === 2 && window.__tilve.etatCourant);
      await ouvrirAgenda(page);
      await expect(contenu(page).getByText('Les 14 prochains jours de tes 2 espaces.')).toBeVisible();
      await expect(jours(page).first()).toHaveText('Atelier Test : Agenda en maintenance.');
      const aujourdhui = contenu(page).getByRole('region', { name: "Aujourd'hui" });
      await expect(aujourdhui.locator('.agenda-espace-nom')).toHaveText(['Jardin Test']);
      await expect(aujourdhui.getByText('Visite chez Mme Dubois')).toBeVisible();
      // nothing anywhere once both answer: the empty state, without the error line
      site.regler('agenda', null);
      site.donnees.agenda = {};
      autre.donnees.agenda = {};
      await page.evaluate(() => window.__tilve.redessiner());
      await expect(contenu(page).getByText('Rien de prévu', { exact: true })).toBeVisible();
      await expect(contenu(page).getByText('Agenda en maintenance.')).toHaveCount(0);
      // a message reminder makes its space current, then opens the message
      autre.donnees.agenda = { 1: [{ type: 'message', titre: 'Répondre à Paul', heure: '8:00', message: 1 }] };
      await page.evaluate(() => window.__tilve.redessiner());
      await contenu(page).getByRole('region', { name: 'Demain' }).getByRole('button', { name: /Répondre à Paul/ }).click();
      await expect.poll(() => page.evaluate(() => window.__tilve.etatCourant?.ecran)).toBe('message');
      expect(await page.evaluate(() => window.__tilve.prefs.courant)).toBe(autre.origine);
    } finally {
      await autre.fermer();
    }
  });
});

test('l\'agenda dont le module arrive après un retour en arrière ne dessine rien', async ({ page, erreursPage }) => {
  let lacher;
  const relache = new Promise((r) => { lacher = r; });
  let arrive;
  const arrivee = new Promise((r) => { arrive = r; });
  await page.route('**/js/ecrans-agenda.js', async (route) => {
    arrive();
    await relache;
    await route.continue();
  });
  await page.goto('/?demo&espace=atelier&ecran=vues&p.vue=tableau');
  const chiffres = contenu(page).locator('.bande .chiffre');
  await expect(chiffres.nth(1)).toHaveText("4dans l'agenda aujourd'hui");
  await chiffres.nth(1).click();
  await arrivee;
  await page.goBack();
  await expect.poll(() => page.evaluate(() => window.__tilve.etatCourant.ecran)).toBe('vues');
  await expect(chiffres.nth(1)).toBeVisible();
  lacher();
  // the module has arrived and run: the agenda's drawing, overtaken, had its turn
  await page.evaluate(() => import('./js/ecrans-agenda.js'));
  await expect(contenu(page).getByRole('heading', { level: 1, name: 'Agenda' })).toHaveCount(0);
  await expect(chiffres.nth(1)).toBeVisible();
  expect(erreursPage).toEqual([]);
});
