// The ways in without a linked space: the welcome screen, the linking form and
// the QR scanner (Chromium's fake camera, a stubbed BarcodeDetector), and the example tour.
import { test, expect, MEDIAS_FACTICES } from './outils.js';
import { noterAllers } from './aides-app.js';

// Each test goes through several start-ups, slow on a loaded machine.
test.beforeEach(() => test.slow());

const RELIE = (site) => `Espace « ${site.donnees.espace.nom} » relié.`;
const CAMERA_FERMEE = "La caméra n'est pas accessible. Autorisez-la dans les réglages du téléphone, ou entrez l'adresse.";
const PAS_DE_SCAN = "Ouvrez l'appareil photo du téléphone et visez le code QR de votre espace : le lien ouvre l'app et remplit l'adresse. Si votre espace n'affiche pas encore de code, entrez simplement son adresse.";
// Slow steps on a loaded machine: the page leaves for the site and starts again.
const LENT = { timeout: 20_000 };

// Chromium's fake camera, its permission granted without asking.
test.use(MEDIAS_FACTICES);

const toast = (page) => page.locator('[data-toast]');
const feuille = (page) => page.locator('[data-feuille]');
const contexte = (page, f, arg) => page.evaluate(f, arg);
const etat = (page) => contexte(page, () => ({ ecran: window.__tilve.etatCourant?.ecran, pile: window.__tilve.pile, historique: history.state }));

async function bienvenue(page, chemin = '/') {
  await page.goto(chemin);
  await expect(page.getByRole('heading', { name: 'Vos espaces, dans la poche.' })).toBeVisible(LENT);
}

test.describe('bienvenue', () => {
  test('la page pleine, ses trois entrées, et « Voir un exemple »', async ({ page, erreursPage }) => {
    await bienvenue(page);
    const plein = page.locator('[data-contenu] .plein');
    await expect(page).toHaveTitle('Bienvenue · TILVER');
    await expect(page.locator('[data-entete]')).toBeHidden();
    await expect(page.locator('[data-barre]')).toBeHidden();
    await expect(plein.getByRole('img', { name: 'Logo TILVER : un cercle ouvert terminé par une pointe de crayon' })).toHaveAttribute('height', '127');
    await expect(plein.locator('.mot')).toHaveAttribute('aria-hidden', 'true');
    await expect(plein.locator('.manuscrit')).toHaveText('le crayon relie');
    await expect(plein.locator('.actions button')).toHaveText(['Relier mon espace', 'Scanner le code QR', 'Voir un exemple']);

    // The overview arrives with its own screen: the navigation asked for is what counts here.
    await noterAllers(page);
    await page.getByRole('button', { name: 'Voir un exemple' }).click();
    await expect(toast(page)).toHaveText("Espaces d'exemple : tout est fictif, rien n'est envoyé.");
    await expect.poll(() => contexte(page, () => window.__allers)).toEqual([['ensemble', {}, { remplacer: true }]]);
    expect(await contexte(page, () => [window.__tilve.demo, window.__tilve.prefs.courant, window.__tilve.prefs.disposition]))
      .toEqual([true, 'ensemble', 'fil']);
    expect(erreursPage).toEqual([]);
  });
});

test.describe('relier', () => {
  test('les adresses refusées restent dans le champ avec leur phrase, le focus y revient', async ({ page, erreursPage }) => {
    await bienvenue(page);
    await page.getByRole('button', { name: 'Relier mon espace' }).click();
    const champ = page.getByLabel("Adresse de l'espace de gestion");
    await expect(champ).toHaveAttribute('id', 'adresse-espace');
    await expect(page.locator('[data-entete]')).toBeVisible();
    await expect(page.locator('[data-entete] .entete-titre')).toHaveText('');
    for (const [nom, valeur] of [['inputmode', 'url'], ['autocomplete', 'url'], ['autocapitalize', 'none'], ['spellcheck', 'false'], ['enterkeyhint', 'go']]) {
      await expect(champ).toHaveAttribute(nom, valeur);
    }
    const erreur = page.getByRole('alert');
    const envoyer = page.getByRole('button', { name: 'Continuer sur mon site' });
    for (const [tape, phrase] of [
      ['', "Indiquez l'adresse de votre espace de gestion."],
      ['http://monsite.fr/gestion', "L'adresse doit commencer par https://"],
      ['ftp://127.0.0.1/gestion', "L'adresse doit commencer par https://"],
      ['mon site.fr', "Cette adresse n'est pas lisible. Exemple : votre-site.fr/gestion"],
      // one slash: never the host "http" under https
      ['http:/127.0.0.1/gestion', "Cette adresse n'est pas lisible : écrivez http:// puis le nom du site. Exemple : https://votre-site.fr/gestion"],
    ]) {
      await champ.fill(tape);
      await champ.press('Enter');
      await expect(erreur).toHaveText(phrase);
      await expect(champ).toBeFocused();
      await expect(champ).toHaveValue(tape);
      await expect(envoyer).not.toHaveClass(/occupe/);
      expect(new URL(page.url()).pathname).toBe('/');
    }
    expect(await contexte(page, async () => (await window.__tilve.S.cles('kv')).filter((k) => k.startsWith('relier:')))).toEqual([]);

    // Back with no space linked returns to the welcome screen.
    await page.getByRole('button', { name: 'Retour' }).click();
    await expect.poll(() => etat(page)).toMatchObject({ ecran: 'bienvenue', pile: 0 });
    expect(erreursPage).toEqual([]);
  });

  test('« #ajouter= » remplit le champ ; le retour sans historique mène à la bienvenue', async ({ page, site, erreursPage }) => {
    await page.goto('/#ajouter=' + encodeURIComponent(site.gestion));
    const champ = page.getByLabel("Adresse de l'espace de gestion");
    await expect(champ).toHaveValue(site.gestion, LENT);
    expect(await etat(page)).toMatchObject({ ecran: 'relier', pile: 0 });
    await page.getByRole('button', { name: 'Retour' }).click();
    await expect.poll(() => etat(page)).toMatchObject({ ecran: 'bienvenue', pile: 0 });
    // Straight on to the site from the filled field.
    await page.getByRole('button', { name: 'Relier mon espace' }).click();
    await page.getByLabel("Adresse de l'espace de gestion").fill(site.gestion);
    await page.getByRole('button', { name: 'Continuer sur mon site' }).click();
    await expect(toast(page)).toHaveText(RELIE(site), LENT);
    expect(site.reliures).toHaveLength(1);
    expect(erreursPage).toEqual([]);
  });

  test('un fragment arrivé page ouverte est traité puis retiré de l’adresse', async ({ page, site, erreursPage }) => {
    await bienvenue(page);
    await contexte(page, (a) => { location.hash = '#ajouter=' + encodeURIComponent(a); }, site.gestion);
    await expect(page.getByLabel("Adresse de l'espace de gestion")).toHaveValue(site.gestion, LENT);
    expect(await contexte(page, () => location.hash)).toBe('');
    expect(await etat(page)).toMatchObject({ ecran: 'relier', pile: 2 });
    // the browser's back leaves the form for the screen the fragment came over
    await page.goBack();
    await expect.poll(() => etat(page)).toMatchObject({ ecran: 'bienvenue', historique: { ecran: 'bienvenue', n: 1 } });

    await contexte(page, () => { location.hash = '#refus'; });
    await expect(toast(page)).toHaveText('Reliure annulée.');
    expect(await contexte(page, () => location.hash)).toBe('');
    expect(erreursPage).toEqual([]);
  });
});

// A stub detector that reads what the test puts in `__codeQR`, and a camera
// whose streams are kept (and whose answer can be held back) to check they stop.
async function cameraEtDetecteur(page, { detecteur = true } = {}) {
  await page.addInitScript((avecDetecteur) => {
    window.__flux = [];
    window.__detections = 0;
    window.__codeQR = '';
    if (avecDetecteur) {
      window.BarcodeDetector = function BarcodeDetector(options) {
        window.__formats = options?.formats;
      };
      window.BarcodeDetector.prototype.detect = async function detect(source) {
        window.__detections += 1;
        if (!(source instanceof HTMLVideoElement)) throw new TypeError('source');
        return window.__codeQR ? [{ rawValue: window.__codeQR, format: 'qr_code' }] : [];
      };
    } else {
      delete window.BarcodeDetector;
    }
    const demander = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (contraintes) => {
      window.__contraintes = contraintes;
      if (window.__refuserCamera) throw new DOMException('Permission refusée', 'NotAllowedError');
      if (window.__retenir) await window.__retenir;
      const flux = await demander(contraintes);
      window.__flux.push(flux);
      return flux;
    };
  }, detecteur);
}

const pistes = (page) => contexte(page, () => window.__flux.flatMap((f) => f.getTracks().map((t) => t.readyState)));

test.describe('scanner', () => {
  test('un code « #ajouter= » relie son adresse, la partie après « & » en moins', async ({ page, site, erreursPage }) => {
    await cameraEtDetecteur(page);
    await bienvenue(page);
    await page.getByRole('button', { name: 'Scanner le code QR' }).click();
    await expect(feuille(page).getByRole('heading', { name: 'Scanner le code QR' })).toBeVisible();
    await expect(feuille(page)).toContainText('Visez le code QR de votre espace.');
    const video = feuille(page).getByLabel('Image de la caméra');
    await expect(video).toHaveClass('video-qr');
    // The loop keeps asking while no code is seen.
    await expect.poll(() => contexte(page, () => window.__detections), LENT).toBeGreaterThan(1);
    expect(await contexte(page, () => {
      const v = document.querySelector('.video-qr');
      return { muted: v.muted, inline: v.playsInline, formats: window.__formats, contraintes: window.__contraintes };
    })).toEqual({ muted: true, inline: true, formats: ['qr_code'], contraintes: { video: { facingMode: 'environment' }, audio: false } });
    await contexte(page, (a) => { window.__codeQR = 'https://tilver.example/app#ajouter=' + encodeURIComponent(a) + '&source=affiche'; }, site.gestion);
    await expect(toast(page)).toHaveText(RELIE(site), LENT);
    expect(site.reliures).toHaveLength(1);
    expect(erreursPage).toEqual([]);
  });

  test('un code refusé ferme la feuille, arrête la caméra et le dit', async ({ page, erreursPage }) => {
    await cameraEtDetecteur(page);
    await bienvenue(page);
    await page.getByRole('button', { name: 'Scanner le code QR' }).click();
    await expect.poll(() => pistes(page), LENT).toEqual(['live']);
    await contexte(page, () => { window.__codeQR = 'http://exemple.fr/gestion'; });
    await expect(toast(page)).toHaveText('Ce code ne mène pas à un espace TILVER.');
    await expect(feuille(page)).toBeHidden();
    expect(await pistes(page)).toEqual(['ended']);
    // The sheet's history entry is gone: the screen below is the current entry.
    expect(await etat(page)).toEqual({ ecran: 'bienvenue', pile: 0, historique: { ecran: 'bienvenue', p: {}, n: 0 } });
    expect(erreursPage).toEqual([]);
  });

  test('fermer avant la réponse de la caméra : le flux arrivé est arrêté aussitôt, rien n’est lu', async ({ page, erreursPage }) => {
    await cameraEtDetecteur(page);
    await bienvenue(page);
    await contexte(page, () => { window.__retenir = new Promise((fin) => { window.__lacher = fin; }); });
    await page.getByRole('button', { name: 'Scanner le code QR' }).click();
    await expect.poll(() => contexte(page, () => !!window.__contraintes)).toBe(true);
    await feuille(page).getByRole('button', { name: 'Fermer' }).click();
    await expect(feuille(page)).toBeHidden();
    await contexte(page, () => window.__lacher());
    await expect.poll(() => pistes(page), LENT).toEqual(['ended']);
    expect(await contexte(page, () => window.__detections)).toBe(0);
    expect(erreursPage).toEqual([]);
  });

  test('fermer en cours de lecture arrête chaque piste, et la lecture des images', async ({ page }) => {
    await page.clock.install();
    await cameraEtDetecteur(page);
    await bienvenue(page);
    await page.getByRole('button', { name: 'Scanner le code QR' }).click();
    await expect.poll(() => pistes(page), LENT).toEqual(['live']);
    await expect.poll(() => contexte(page, () => window.__detections), { ...LENT, message: 'la boucle lit des images' })
      .toBeGreaterThan(1);
    await page.keyboard.press('Escape');
    await expect.poll(() => pistes(page), LENT).toEqual(['ended']);
    const vues = await contexte(page, () => window.__detections);
    // far more than a turn of the loop, on the page's clock
    await page.clock.runFor(5000);
    expect(await contexte(page, () => window.__detections)).toBe(vues);
  });

  test('caméra refusée : la phrase en tête, plus de vidéo, « Entrer l’adresse » reste', async ({ page }) => {
    await cameraEtDetecteur(page);
    await bienvenue(page);
    await contexte(page, () => { window.__refuserCamera = true; });
    await page.getByRole('button', { name: 'Scanner le code QR' }).click();
    await expect(feuille(page).locator('.feuille-contenu > *').first()).toHaveText(CAMERA_FERMEE);
    await expect(feuille(page).locator('video')).toHaveCount(0);
    await expect(feuille(page).getByRole('button', { name: "Entrer l'adresse" })).toBeVisible();
  });

  test('sans BarcodeDetector : l’explication, pas de caméra ; « Entrer l’adresse » ouvre le formulaire', async ({ page, erreursPage }) => {
    await cameraEtDetecteur(page, { detecteur: false });
    await bienvenue(page);
    await page.getByRole('button', { name: 'Relier mon espace' }).click();
    await page.getByRole('button', { name: 'Scanner le code QR' }).click();
    await expect(feuille(page).locator('.feuille-contenu')).toHaveText(PAS_DE_SCAN + "Entrer l'adresse");
    await expect(feuille(page)).not.toContainText('Visez le code QR');
    await expect(feuille(page).locator('video')).toHaveCount(0);
    expect(await contexte(page, () => window.__contraintes ?? null)).toBeNull();
    // On the form already: the sheet closes and the field takes the focus.
    await feuille(page).getByRole('button', { name: "Entrer l'adresse" }).click();
    await expect(feuille(page)).toBeHidden();
    await expect(page.getByLabel("Adresse de l'espace de gestion")).toBeFocused();
    expect(await etat(page)).toMatchObject({ ecran: 'relier', pile: 1 });

    // From the welcome screen: the sheet's entry is consumed, then the form stacks above.
    await page.getByRole('button', { name: 'Retour' }).click();
    await expect.poll(() => etat(page)).toMatchObject({ ecran: 'bienvenue', pile: 0 });
    await page.getByRole('button', { name: 'Scanner le code QR' }).click();
    await feuille(page).getByRole('button', { name: "Entrer l'adresse" }).click();
    await expect.poll(() => etat(page)).toEqual({ ecran: 'relier', pile: 1, historique: { ecran: 'relier', p: {}, n: 1 } });
    await expect(feuille(page)).toBeHidden();
    await page.goBack();
    await expect.poll(() => etat(page)).toMatchObject({ ecran: 'bienvenue', pile: 0 });
    expect(erreursPage).toEqual([]);
  });

  // A restricted webview may refuse the step back over the sheet's entry: what follows the sheet
  // happens all the same, at once.
  const refuserRetour = (page) => contexte(page, () => {
    history.back = () => { throw new DOMException('Pas d’historique ici', 'SecurityError'); };
  });
  for (const [cas, detecteur, faire, voir] of [
    ['« Entrer l’adresse » ouvre le formulaire', false,
      (page) => feuille(page).getByRole('button', { name: "Entrer l'adresse" }).click(),
      (page) => expect(page.getByLabel("Adresse de l'espace de gestion")).toBeVisible()],
    ['un code lu mène à la reliure', true,
      (page, site) => contexte(page, (a) => { window.__codeQR = 'https://tilver.example/app#ajouter=' + encodeURIComponent(a); }, site.gestion),
      (page, site) => expect(toast(page)).toHaveText(RELIE(site), LENT)],
  ]) {
    test(`pas en arrière refusé : ${cas}`, async ({ page, site, erreursPage }) => {
      await cameraEtDetecteur(page, { detecteur });
      await bienvenue(page);
      await page.getByRole('button', { name: 'Scanner le code QR' }).click();
      await expect(feuille(page)).toHaveClass(/visible/);
      expect(await contexte(page, () => history.state?.feuille)).toBe(1);
      await refuserRetour(page);
      await faire(page, site);
      await voir(page, site);
      await expect(feuille(page)).toBeHidden();
      expect(erreursPage).toEqual([]);
    });
  }
});
