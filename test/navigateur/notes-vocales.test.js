// The voice-note screens with Chromium's fake microphone: the recording sheet from the add
// sheet's tile, the list with listening, downloading and removal, and the desktop host's copies.
import { readFile } from 'node:fs/promises';
import { test, expect, MEDIAS_FACTICES } from './outils.js';
import { relier } from './relier.js';
import { installerHote, appelsHote } from './hote-factice.js';

test.use(MEDIAS_FACTICES);

const feuille = (page) => page.locator('[data-feuille]');
const toast = (page) => page.locator('[data-toast]');
const bouton = (page, nom) => feuille(page).getByRole('button', { name: nom, exact: true });
const DOSSIER = 'Documents/TILVER/Notes vocales/';

// The recording sheet, reached as a person does: "+", then the "Note vocale" tile.
async function ouvrirEnregistreur(page) {
  // The first screen is drawn: start-up's own navigation no longer closes a sheet.
  await page.waitForFunction(() => window.__tilve?.feuille && window.__tilve.etatCourant);
  await page.evaluate(() => window.__tilve.ouvrirAjout());
  await feuille(page).locator('button.ajout[data-ajout=vocal]').click();
  await expect(feuille(page).getByRole('heading', { name: 'Note vocale' })).toBeVisible();
}

// Every microphone track the page received, and a permission answer held until the test gives it.
async function microSurveille(page, { refus = null, retenu = false } = {}) {
  await page.addInitScript(({ refus, retenu }) => {
    const vrai = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    let accorder;
    const permission = retenu ? new Promise((ok) => { accorder = ok; }) : Promise.resolve();
    Object.assign(window, { __pistes: [], __demandes: 0, __accorder: () => accorder() });
    navigator.mediaDevices.getUserMedia = async (c) => {
      window.__demandes += 1;
      await permission;
      if (refus && window.__demandes === 1) throw new DOMException('micro', refus);
      const flux = await vrai(c);
      window.__pistes.push(...flux.getTracks());
      return flux;
    };
  }, { refus, retenu });
}

const pistes = (page) => page.evaluate(() => window.__pistes.map((p) => `${p.kind}:${p.readyState}`));
const clesVocales = (page) => page.evaluate(async () => (await window.__tilve.S.cles('kv')).filter((k) => String(k).startsWith('vocal:')));

async function enregistrer(page) {
  await bouton(page, 'Enregistrer').click();
  await expect(bouton(page, 'Arrêter et garder')).toBeVisible();
  await expect(feuille(page)).toHaveClass(/enregistre/);
}

test('enregistrer, garder chiffré, lister, écouter, télécharger puis retirer', async ({ page, appli, site, erreursPage }) => {
  await relier(page, appli, site);
  await ouvrirEnregistreur(page);
  await expect(feuille(page)).toContainText("Gardée sur cet appareil, sans transcription pour l'instant.");
  const temps = feuille(page).locator('.vocal-temps');
  await expect(temps).toHaveText('0:00');
  await expect(bouton(page, 'Annuler')).toBeHidden();
  await enregistrer(page);
  await expect(bouton(page, 'Annuler')).toBeVisible();
  await expect(temps).toHaveText('0:01');
  await bouton(page, 'Arrêter et garder').click();
  await expect(toast(page)).toContainText('Note vocale gardée sur cet appareil.');
  await expect(feuille(page)).toBeHidden();
  await expect(feuille(page)).not.toHaveClass(/enregistre/);

  // Only the encrypted envelope is kept: the stored bytes are not the sound.
  const garde = await page.evaluate(async () => {
    const S = window.__tilve.S;
    const cle = (await S.cles('kv')).find((k) => String(k).startsWith('vocal:'));
    const fiche = await S.lire('kv', cle);
    const clair = await S.dechiffrerOctets(fiche.audio);
    const debut = (o) => Array.from(new Uint8Array(o).slice(0, 4));
    return {
      champs: Object.keys(fiche).sort(), type: fiche.type, taille: fiche.taille, duree: fiche.duree,
      clair: debut(clair), chiffre: debut(fiche.audio.data), longueurClaire: clair.byteLength,
      enveloppe: fiche.audio.data instanceof ArrayBuffer && typeof fiche.audio.iv === 'string',
    };
  });
  expect(garde.champs).toEqual(['audio', 'duree', 'id', 'le', 'taille', 'type']);
  expect(garde.type).toMatch(/^audio\/webm/);
  expect(garde.duree).toBeGreaterThanOrEqual(1);
  expect(garde.clair).toEqual([0x1a, 0x45, 0xdf, 0xa3]);
  expect(garde.chiffre).not.toEqual(garde.clair);
  expect(garde.enveloppe).toBe(true);
  expect(garde.taille).toBe(garde.longueurClaire);

  await toast(page).getByRole('button', { name: 'Voir' }).click();
  await expect(page.getByRole('heading', { level: 1, name: 'Notes vocales' })).toBeVisible();
  await expect(page.locator('main, .contenu').first()).toContainText('Gardées chiffrées sur cet appareil. Téléchargez celles que vous voulez garder ailleurs.');
  const groupe = page.locator('section.groupe', { hasText: 'Gardées ici' });
  await expect(groupe.locator('.compte')).toHaveText('1');
  const rangee = groupe.locator('.ligne-vocal');
  await expect(rangee.locator('.ligne-titre')).toHaveText(/^Note du .+/);
  await expect(rangee.locator('.ligne-sous')).toHaveText(`0:0${garde.duree}`);

  await rangee.getByRole('button', { name: 'Écouter' }).click();
  const audio = rangee.locator('.vocal-lecteur audio');
  await expect(audio).toHaveAttribute('src', /^blob:/);
  await expect(audio).toHaveAttribute('aria-label', await rangee.locator('.ligne-titre').textContent());
  await expect(rangee.getByRole('button', { name: 'Écouter' })).toBeHidden();
  // The decrypted sound is a real recording the browser can read.
  await expect.poll(() => audio.evaluate((a) => a.readyState)).toBeGreaterThan(0);

  const [telechargement] = await Promise.all([page.waitForEvent('download'), rangee.getByRole('button', { name: 'Télécharger' }).click()]);
  const nom = await page.evaluate(async () => {
    const V = await import('./js/vocal.js');
    const [n] = await V.liste();
    return V.nomFichier(n.le, n.type);
  });
  expect(telechargement.suggestedFilename()).toBe(nom);
  expect(nom).toMatch(/^Note vocale \d{4}-\d{2}-\d{2} \d{2}h\d{2}\.webm$/);
  expect((await readFile(await telechargement.path())).subarray(0, 4)).toEqual(Buffer.from([0x1a, 0x45, 0xdf, 0xa3]));
  expect((await readFile(await telechargement.path())).length).toBe(garde.taille);

  await rangee.getByRole('button', { name: 'Retirer' }).click();
  await expect(feuille(page).getByRole('heading', { name: "Retirer cette note de l'app ?" })).toBeVisible();
  await expect(feuille(page)).toContainText("Elle n'est gardée nulle part ailleurs : téléchargez-la avant si vous voulez la garder.");
  await bouton(page, "Retirer de l'app").click();
  await expect(toast(page)).toContainText("Note retirée de l'app.");
  await expect(page.locator('.vide-etat')).toContainText('Aucune note vocale');
  await expect(page.locator('.vide-etat')).toContainText('Le « + » propose « Note vocale » dans chaque espace.');
  expect(await clesVocales(page)).toEqual([]);
  await page.getByRole('button', { name: 'Enregistrer une note' }).click();
  await expect(feuille(page).getByRole('heading', { name: 'Note vocale' })).toBeVisible();
  expect(erreursPage).toEqual([]);
});

test.describe('fermer la feuille libère le micro et ne garde rien', () => {
  const cas = [
    {
      quand: 'pendant une demande de permission lente (Échap)',
      retenu: true,
      fermer: async (page) => {
        await bouton(page, 'Enregistrer').click();
        await page.waitForFunction(() => window.__demandes === 1);
        await page.keyboard.press('Escape');
        await expect(feuille(page)).toBeHidden();
        await page.evaluate(() => window.__accorder());
      },
    },
    {
      quand: 'pendant l\'enregistrement (retour arrière)',
      retenu: false,
      fermer: async (page) => {
        await enregistrer(page);
        await page.goBack();
        await expect(feuille(page)).toBeHidden();
      },
    },
  ];
  for (const c of cas) {
    test(c.quand, async ({ page, appli, site, erreursPage }) => {
      await microSurveille(page, { retenu: c.retenu });
      await relier(page, appli, site);
      await ouvrirEnregistreur(page);
      await c.fermer(page);
      await expect.poll(() => pistes(page)).toEqual(['audio:ended']);
      await expect(feuille(page)).not.toHaveClass(/enregistre/);
      expect(await clesVocales(page)).toEqual([]);
      await expect(page.getByRole('heading', { level: 1 })).not.toHaveText('Notes vocales');
      expect(erreursPage).toEqual([]);
    });
  }
});

test.describe('un micro refusé ou absent dit pourquoi et la feuille reste utilisable', () => {
  const cas = [
    { refus: 'NotAllowedError', texte: "Le micro est refusé. Autorisez-le dans les réglages de l'appareil." },
    { refus: 'NotFoundError', texte: "Le micro n'est pas accessible." },
  ];
  for (const c of cas) {
    test(c.refus, async ({ page, appli, site }) => {
      await microSurveille(page, { refus: c.refus });
      await relier(page, appli, site);
      await ouvrirEnregistreur(page);
      await bouton(page, 'Enregistrer').click();
      const statut = feuille(page).locator('.vocal .message-champ');
      await expect(statut).toHaveText(c.texte);
      await expect(statut).toHaveClass(/erreur/);
      await expect(bouton(page, 'Enregistrer')).toBeEnabled();
      await expect(feuille(page).locator('.vocal-temps')).toHaveText('0:00');
      await expect(feuille(page)).not.toHaveClass(/enregistre/);
      // A second press asks again, and this time records.
      await enregistrer(page);
      await expect(statut).toHaveText('');
      await bouton(page, 'Annuler').click();
      await expect(feuille(page)).toBeHidden();
      await expect.poll(() => pistes(page)).toEqual(['audio:ended']);
      expect(await clesVocales(page)).toEqual([]);
    });
  }

  test('un appareil sans enregistreur', async ({ page, appli, site }) => {
    await page.addInitScript(() => { delete window.MediaRecorder; });
    await relier(page, appli, site);
    await ouvrirEnregistreur(page);
    await expect(feuille(page).locator('.feuille-contenu')).toHaveText("Cet appareil ne permet pas d'enregistrer depuis l'app.");
    await expect(bouton(page, 'Enregistrer')).toHaveCount(0);
  });
});

test('depuis le menu ; l\'écoute au clavier ; quitter l\'écran libère les adresses des sons', async ({ page, appli, site, erreursPage }) => {
  await page.addInitScript(() => {
    const liberer = URL.revokeObjectURL.bind(URL);
    window.__liberees = [];
    URL.revokeObjectURL = (u) => {
      window.__liberees.push(u);
      liberer(u);
    };
  });
  await relier(page, appli, site);
  await page.evaluate(async () => {
    const V = await import('./js/vocal.js');
    await V.garder({ blob: new Blob([new Uint8Array([1, 2, 3])], { type: 'audio/webm' }), type: 'audio/webm', duree: 2 });
  });
  await page.waitForFunction(() => window.__tilve?.etatCourant);
  await page.evaluate(() => window.__tilve.aller('menu'));
  await page.getByRole('button', { name: /^Notes vocales/ }).click();
  await expect(page.getByRole('heading', { level: 1, name: 'Notes vocales' })).toBeVisible();
  await page.locator('.ligne-vocal').getByRole('button', { name: 'Écouter' }).focus();
  await page.keyboard.press('Enter');
  const audio = page.locator('.ligne-vocal audio');
  await expect(audio).toBeFocused();
  const adresse = await audio.getAttribute('src');
  const liberees = () => page.evaluate(() => window.__liberees);
  expect(await liberees()).toEqual([]);
  await page.goBack();
  await expect(page.getByRole('heading', { level: 1, name: 'Notes vocales' })).toHaveCount(0);
  await expect.poll(liberees, { timeout: 15_000 }).toEqual([adresse]);
  expect(erreursPage).toEqual([]);
});

test('une note qui ne peut pas être gardée le dit, et un nouvel appui enregistre de nouveau', async ({ page, appli, site, erreursPage }) => {
  await relier(page, appli, site);
  await page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (v, k) {
      if (String(k).startsWith('vocal:')) throw new DOMException('Plus de place.', 'QuotaExceededError');
      return put.call(this, v, k);
    };
  });
  await ouvrirEnregistreur(page);
  await enregistrer(page);
  await bouton(page, 'Arrêter et garder').click();
  const statut = feuille(page).locator('.vocal .message-champ');
  await expect(statut).toHaveText("La note n'a pas pu être gardée : Plus de place sur cet appareil : libérez de l'espace, puis recommencez.");
  await expect(statut).toHaveClass(/erreur/);
  await expect(bouton(page, 'Enregistrer')).toBeEnabled();
  await expect(bouton(page, 'Enregistrer')).not.toHaveClass(/occupe/);
  await expect(feuille(page)).not.toHaveClass(/enregistre/);
  await expect(bouton(page, 'Annuler')).toBeHidden();
  await enregistrer(page);
  expect(await clesVocales(page)).toEqual([]);
  expect(erreursPage).toEqual([]);
});

test('une note illisible le dit à l\'écoute et au téléchargement, sans rejet laissé sans suite', async ({ page, appli, site, erreursPage }) => {
  await relier(page, appli, site);
  await page.evaluate(async () => {
    const S = window.__tilve.S;
    await S.ecrire('kv', { id: 'abime', le: Date.now(), duree: 4, type: 'audio/webm', taille: 3, audio: { iv: 'AAAAAAAAAAAAAAAA', data: new Uint8Array([1, 2, 3]).buffer } }, 'vocal:abime');
  });
  await page.waitForFunction(() => window.__tilve?.etatCourant);
  await page.evaluate(() => window.__tilve.aller('vocales'));
  const rangee = page.locator('.ligne-vocal');
  await expect(rangee.locator('.ligne-sous')).toHaveText('0:04');
  for (const nom of ['Écouter', 'Télécharger']) {
    await rangee.getByRole('button', { name: nom }).click();
    await expect(toast(page)).toContainText('Cette note ne peut pas être lue sur cet appareil.');
    await page.evaluate(() => { document.querySelector('[data-toast]').textContent = ''; });
  }
  await expect(rangee.locator('audio')).toHaveCount(0);
  await expect(rangee.getByRole('button', { name: 'Écouter' })).toBeVisible();
  expect(erreursPage).toEqual([]);
});

test('un enregistrement abîmé est dit illisible, jamais « Note du 0:00 », et se retire', async ({ page, appli, site }) => {
  await relier(page, appli, site);
  await page.evaluate(async () => {
    const S = window.__tilve.S;
    await S.ecrire('kv', 'pas une note', 'vocal:cassee');
    await S.ecrire('kv', { duree: 3 }, 'vocal:coupee');
  });
  await page.evaluate(() => window.__tilve.aller('vocales'));
  const rangees = page.locator('.ligne-vocal');
  await expect(rangees).toHaveCount(2);
  for (const rangee of await rangees.all()) {
    await expect(rangee.locator('.ligne-titre')).toHaveText('Note illisible');
    await expect(rangee.locator('.ligne-sous')).toHaveText('Cette note ne peut pas être lue sur cet appareil.');
    await expect(rangee.getByRole('button')).toHaveText(['Retirer']);
  }
  await expect(page.locator('[data-contenu]')).not.toContainText('Note du');
  await rangees.first().getByRole('button', { name: 'Retirer' }).click();
  await page.locator('[data-feuille]').getByRole('button', { name: "Retirer de l'app" }).click();
  await expect(rangees).toHaveCount(1);
  expect(await clesVocales(page)).toHaveLength(1);
});

test('les durées en minutes et secondes', async ({ page, appli }) => {
  await page.goto(appli);
  const textes = await page.evaluate(async () => {
    const { duree } = await import('./js/ecrans-plus.js');
    return [0, 1, 59.4, 59.6, 75, 600, 3605, -3, undefined].map(duree);
  });
  expect(textes).toEqual(['0:00', '0:01', '0:59', '1:00', '1:15', '10:00', '60:05', '0:00', '0:00']);
});

test.describe('dans l\'hôte de bureau', () => {
  test('chaque copie dans Documents a son propre nom, même dans la même minute', async ({ page, appli, site, erreursPage }) => {
    await installerHote(page);
    await page.clock.setFixedTime(new Date('2026-10-13T08:05:20+02:00'));
    await relier(page, appli, site);
    await ouvrirEnregistreur(page);
    await enregistrer(page);
    await bouton(page, 'Arrêter et garder').click();
    await expect(toast(page)).toContainText(`Note vocale gardée, et copiée dans ${DOSSIER}Note vocale 2026-10-13 08h05.webm.`);
    await ouvrirEnregistreur(page);
    await enregistrer(page);
    await bouton(page, 'Arrêter et garder').click();
    await expect(toast(page)).toContainText(`Note vocale gardée, et copiée dans ${DOSSIER}Note vocale 2026-10-13 08h05 (2).webm.`);

    await toast(page).getByRole('button', { name: 'Voir' }).click();
    await expect(page.getByText("Gardées dans l'app et copiées dans Documents/TILVER/Notes vocales, lisibles sans l'app.")).toBeVisible();
    const sous = page.locator('.ligne-vocal .ligne-sous');
    await expect(sous).toHaveText([
      /^0:00 · copiée dans Documents\/TILVER\/Notes vocales\/Note vocale 2026-10-13 08h05( \(2\))?\.webm$/,
      /^0:00 · copiée dans Documents\/TILVER\/Notes vocales\/Note vocale 2026-10-13 08h05( \(2\))?\.webm$/,
    ]);
    expect(new Set(await sous.allTextContents()).size).toBe(2);

    const premiere = page.locator('.ligne-vocal').first();
    await premiere.getByRole('button', { name: 'Copier dans Documents' }).click();
    await expect(toast(page)).toContainText(`Copiée dans ${DOSSIER}Note vocale 2026-10-13 08h05 (3).webm.`);
    const ecrits = (await appelsHote(page)).filter((a) => a.commande === 'plugin:fs|write_file');
    expect(ecrits.map((a) => decodeURIComponent(a.options.headers.path))).toEqual([
      'TILVER/Notes vocales/Note vocale 2026-10-13 08h05.webm',
      'TILVER/Notes vocales/Note vocale 2026-10-13 08h05 (2).webm',
      'TILVER/Notes vocales/Note vocale 2026-10-13 08h05 (3).webm',
    ]);
    // The copy holds that note's own sound, as kept.
    expect([ecrits[0].args.octets, ecrits[1].args.octets]).toContainEqual(ecrits[2].args.octets);

    await page.evaluate(() => window.__hote.regler('plugin:fs|write_file', { refus: 'failed to open file at path: /x with error: Permission denied (os error 13)' }));
    await premiere.getByRole('button', { name: 'Copier dans Documents' }).click();
    await expect(toast(page)).toContainText('Copie impossible : failed to open file at path: /x with error: Permission denied (os error 13)');

    await premiere.getByRole('button', { name: 'Retirer' }).click();
    await expect(feuille(page)).toContainText('La copie de Documents reste à vous.');
    await bouton(page, 'Garder').click();
    await expect(feuille(page)).toBeHidden();
    await expect(page.locator('.ligne-vocal')).toHaveCount(2);
    expect(erreursPage).toEqual([]);
  });
});

test('dans l’exemple, la note vocale dit qu’elle ne se garde pas au lieu d’enregistrer', async ({ page, erreursPage }) => {
  await page.goto('/?demo&espace=atelier&feuille=ajout');
  await page.locator('[data-feuille] [data-ajout="vocal"], [data-feuille] button.ajout').filter({ hasText: 'Note vocale' }).click();
  await expect(page.locator('[data-toast]')).toContainText("Dans l'exemple, rien n'est gardé sur l'appareil");
  await expect(page.locator('[data-feuille]').getByRole('button', { name: 'Enregistrer' })).toHaveCount(0);
  expect(erreursPage).toEqual([]);
});

test('la visite d\'exemple ne montre ni ne retire les notes de l\'appareil', async ({ page, appli }) => {
  await page.goto(appli);
  await page.waitForFunction(() => window.__tilve?.S?.cleOuverte() && window.__tilve.etatCourant);
  await page.evaluate(async () => {
    const V = await import('./js/vocal.js');
    await V.garder({ blob: new Blob([new Uint8Array([1, 2, 3])], { type: 'audio/webm' }), type: 'audio/webm', duree: 2 });
  });
  await page.goto(`${appli}?demo&espace=atelier&ecran=vocales`);
  await expect(page.getByText('Aucune note vocale')).toBeVisible();
  await expect(page.locator('.ligne-vocal')).toHaveCount(0);
  await page.goto(appli);
  await page.waitForFunction(() => window.__tilve?.S?.cleOuverte() && window.__tilve.etatCourant);
  expect(await page.evaluate(async () => (await (await import('./js/vocal.js')).liste()).length)).toBe(1);
});
