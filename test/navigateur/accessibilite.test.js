// axe over every screen and sheet, light and dark, phone and desktop widths:
// one test per row and size, the two themes drawn in turn on its page.
// A new screen joins by adding one row to TOUR (the example tour) or SITE (a linked test site).
import AxeBuilder from '@axe-core/playwright';
import { test, expect } from './outils.js';
import { relier } from './relier.js';

const REGLES = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22a', 'wcag22aa'];
const THEMES = ['light', 'dark'];
const TAILLES = [{ width: 390, height: 844 }, { width: 1280, height: 800 }];
// a phone's page zoomed to 400 %
const ZOOM = { width: 320, height: 200 };

// Example tour: the address after "?demo", and what shows once the screen is drawn.
const TOUR = [
  { nom: 'vue d’ensemble', adresse: '', pret: '.groupe-espace' },
  { nom: 'accueil fil', adresse: '&espace=atelier', pret: '.contenu .ligne, .contenu .priorite', zoom: true },
  { nom: 'accueil essentiel', adresse: '&espace=atelier&disposition=essentiel', pret: '.contenu .priorite' },
  { nom: 'accueil blocs', adresse: '&espace=atelier&disposition=blocs', pret: '.contenu .ligne' },
  { nom: 'messages', adresse: '&espace=atelier&ecran=messages', pret: '.liste-messages .msg', zoom: true },
  { nom: 'messages de l’ensemble', adresse: '&ecran=messages', pret: '.groupe-espace .msg' },
  { nom: 'message', adresse: '&espace=atelier&ecran=message&p.id=101', pret: '.detail-objet', zoom: true },
  { nom: 'agenda', adresse: '&espace=atelier&ecran=agenda', pret: '.contenu .ligne' },
  { nom: 'vue tableau', adresse: '&espace=atelier&ecran=vues&p.vue=tableau', pret: '.contenu .ligne' },
  { nom: 'vue carte', adresse: '&espace=atelier&ecran=vues&p.vue=carte', pret: '.carte-mentale' },
  { nom: 'vue essentiel', adresse: '&espace=atelier&ecran=vues&p.vue=essentiel', pret: '.contenu .priorite' },
  { nom: 'vue page', adresse: '&espace=atelier&ecran=vues&p.vue=page', pret: '.contenu h2' },
  { nom: 'menu', adresse: '&espace=atelier&ecran=menu', pret: '.contenu .ligne' },
  { nom: 'réglages', adresse: '&ecran=reglages', pret: '.contenu .reglage' },
  { nom: 'disposition', adresse: '&espace=atelier&ecran=disposition', pret: '.option' },
  { nom: 'erreur', adresse: '&espace=atelier&ecran=erreur', pret: '.contenu h1' },
  { nom: 'feuille d’ajout', adresse: '&espace=atelier&feuille=ajout', pret: '.feuille.visible .ajout' },
  { nom: 'feuille de l’assistant', adresse: '&espace=atelier&feuille=assistant', pret: '.feuille.visible textarea, .feuille.visible input' },
  { nom: 'sélecteur d’espace', adresse: '&espace=atelier&feuille=selecteur', pret: '.menu-deroulant.visible', zoom: true },
  { nom: 'notifications', adresse: '&ecran=notifications', pret: '.contenu .reglage' },
  { nom: 'projets', adresse: '&espace=asso&ecran=projets', pret: '.contenu .ligne' },
  {
    nom: 'formulaire d’ajout', adresse: '&espace=atelier&feuille=ajout', pret: '.feuille.visible .formulaire-ajout',
    faire: (page) => page.locator('.feuille.visible [data-ajout="tache"]').click(),
  },
  {
    nom: 'actions d’un message', adresse: '&espace=atelier&ecran=messages', pret: '.feuille.visible .liste-actions',
    faire: (page) => page.locator('.liste-messages .msg').first().click({ button: 'right' }),
  },
];

// A linked test site: the history entry the page restarts on, and what the site answers first.
const PANNE = { statut: 500, corps: { ok: false, erreur: 'Le site est en maintenance.' } };
const SITE = [
  { nom: 'accueil (site)', etat: null, pret: '.contenu .ligne' },
  { nom: 'messages (site)', etat: { ecran: 'messages', p: {}, n: 0 }, pret: '.liste-messages .msg' },
  { nom: 'agenda (site)', etat: { ecran: 'agenda', p: {}, n: 0 }, pret: '.contenu .ligne' },
  { nom: 'menu (site)', etat: { ecran: 'menu', p: {}, n: 0 }, pret: '.contenu .ligne' },
  { nom: 'réglages (site)', etat: { ecran: 'reglages', p: {}, n: 0 }, pret: '.contenu .reglage' },
  {
    nom: 'retrait d’un espace (site)', etat: { ecran: 'reglages', p: {}, n: 0 }, pret: '.feuille.visible .btn-danger',
    faire: (page) => page.getByRole('button', { name: /^Retirer .* de cet appareil$/ }).click(),
  },
  {
    nom: 'blocs d’erreur (site)', etat: null, pret: '.contenu .encadre',
    avant: (site) => { site.regler('aujourdhui', PANNE); site.regler('agenda', PANNE); site.regler('messages', PANNE); },
  },
  {
    nom: 'messages en erreur (site)', etat: { ecran: 'messages', p: {}, n: 0 }, pret: '.contenu .encadre',
    avant: (site) => site.regler('messages', PANNE),
  },
  {
    nom: 'états vides (site)', etat: { ecran: 'messages', p: {}, n: 0 }, pret: '.contenu .vide-etat',
    avant: (site) => { site.donnees.messages = []; },
  },
  {
    nom: 'agenda vide (site)', etat: { ecran: 'agenda', p: {}, n: 0 }, pret: '.contenu .jour-vide',
    avant: (site) => { site.donnees.agenda = {}; },
  },
  {
    // a silent site holds the send: the sheet shows the line on its way
    nom: 'file en cours d’envoi (site)', etat: null, pret: '.feuille.visible .ligne-file[data-etat="envoi"]',
    avant: (site) => site.regler('tache', { sansFin: true }),
    faire: async (page) => {
      await page.waitForFunction(() => window.__tilve?.espaces?.length === 1 && window.__tilve.etatCourant);
      await page.evaluate(async () => {
        const F = await import('./js/file.js');
        await F.mettreEnFile(window.__tilve.espaces[0], 'tache', { id: 7, fait: true }, 'Cocher : Poser la faïence');
        await window.__tilve.redessiner();
      });
      await page.locator('[data-contenu] [data-file]').click();
      await page.getByRole('button', { name: 'Envoyer maintenant' }).click();
    },
  },
];

// Pages without any space.
const SANS_ESPACE = [
  { nom: 'bienvenue', pret: '.plein h1' },
  { nom: 'relier', pret: '.contenu input', faire: (page) => page.getByRole('button', { name: /Relier/ }).first().click() },
];

// One test a size, both themes: each stays short on a loaded machine.
const taillesDe = (ligne) => (ligne.zoom ? [...TAILLES, ZOOM] : TAILLES);
const nomTaille = (taille) => `${taille.width} × ${taille.height}`;

async function regarder(page, ouvrir, ligne, taille) {
  for (const theme of THEMES) {
    await page.setViewportSize(taille);
    await page.emulateMedia({ colorScheme: theme, reducedMotion: 'reduce' });
    await ouvrir();
    if (ligne.faire) await ligne.faire(page);
    await page.locator(ligne.pret).first().waitFor();
    await page.locator('[data-chargement]').waitFor({ state: 'detached' });
    // an overlay still fading in (reduced motion keeps the fade) blends its colours with the page's
    await page.waitForFunction(() => document.getAnimations()
      .every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));
    const { violations } = await new AxeBuilder({ page }).withTags(REGLES).analyze();
    const lues = violations.map((v) => ({
      regle: v.id, quoi: v.help, ou: v.nodes.slice(0, 4).map((n) => `${n.target.join(' ')} ${n.failureSummary}`),
    }));
    expect(lues, `${ligne.nom}, ${nomTaille(taille)}, ${theme}`).toEqual([]);
  }
}

test.describe('axe sans violation', () => {
  // axe walks the whole page twice a test: slow by nature, not by fault
  test.slow();
  for (const ligne of TOUR) {
    for (const taille of taillesDe(ligne)) {
      test(`visite : ${ligne.nom}, ${nomTaille(taille)}`, async ({ page, appli }) => {
        await regarder(page, () => page.goto(`${appli}?demo${ligne.adresse}`), ligne, taille);
      });
    }
  }
  for (const ligne of SITE) {
    for (const taille of taillesDe(ligne)) {
      test(`espace relié : ${ligne.nom}, ${nomTaille(taille)}`, async ({ page, appli, site }) => {
        ligne.avant?.(site);
        await relier(page, appli, site, {}, ligne.etat);
        // each theme restarts on the row's entry: a reload over a sheet's entry shows the home
        const ouvrir = async () => {
          await page.evaluate((etat) => history.replaceState(etat, ''), ligne.etat);
          await page.reload();
        };
        await regarder(page, ouvrir, ligne, taille);
      });
    }
  }
  for (const ligne of SANS_ESPACE) {
    for (const taille of taillesDe(ligne)) {
      test(`sans espace : ${ligne.nom}, ${nomTaille(taille)}`, async ({ page, appli }) => {
        await regarder(page, () => page.goto(appli), ligne, taille);
      });
    }
  }
});
