// The charter on the real screens of the example tour: what a person would lose
// to a style regression. Touch targets, what lies in front of what, the desktop
// messages that scroll by column, motion under reduced motion, and long French
// words that stay inside their card on a small phone.
import { test, expect, boite } from './outils.js';

const contenu = (page) => page.locator('[data-contenu]');

// The element that a touch at (x, y) reaches, described by the first of the given selectors it lies in.
const touche = (page, x, y, selecteurs) => page.evaluate(([x, y, selecteurs]) => {
  const n = document.elementFromPoint(x, y);
  return selecteurs.find((s) => n?.closest(s)) ?? n?.tagName ?? null;
}, [x, y, selecteurs]);

test.beforeEach(async ({ page }) => {
  await page.clock.install({ time: new Date('2026-12-16T10:00:00') });
});

test('a task checkbox answers a touch anywhere in its 44 px square, the rest of the row opens the task', async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto('/?demo&espace=atelier&ecran=projet&p.id=1');
  const rangee = contenu(page).locator('.ligne-tache').first();
  const caseT = rangee.locator('.case-tache');
  await expect(caseT).toHaveAttribute('aria-checked', 'false');
  const b = await caseT.boundingBox();
  expect([b.width, b.height]).toEqual([24, 24]);
  const cx = b.x + b.width / 2;
  const cy = b.y + b.height / 2;
  const cibles = ['.case-tache', '.ligne-cible'];
  const cas = [
    { dx: 0, dy: 0, attendu: '.case-tache' },
    { dx: -21, dy: -21, attendu: '.case-tache' },
    { dx: 21, dy: 21, attendu: '.case-tache' },
    { dx: 21, dy: -21, attendu: '.case-tache' },
  ];
  for (const c of cas) expect(await touche(page, cx + c.dx, cy + c.dy, cibles), JSON.stringify(c)).toBe(c.attendu);
  // Beyond the square the row's own target takes over, never the box.
  const cible = await rangee.locator('.ligne-cible').boundingBox();
  expect(cible.x).toBeGreaterThan(cx + 22);
  expect(await touche(page, cible.x + 2, cy, cibles)).toBe('.ligne-cible');
  expect(await touche(page, cible.x + cible.width / 2, cible.y + cible.height / 2, cibles)).toBe('.ligne-cible');
  // A touch in the corner of the square ticks the task.
  await page.mouse.click(cx - 20, cy + 20);
  await expect(caseT).toHaveAttribute('aria-checked', 'true');
});

test('the selector leaves the header and the bar usable; a sheet covers all but the toast', async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  const zones = ['[data-toast]', '.feuille', '.menu-deroulant', '.barre', '.entete', '[data-voile]', '[data-contenu]'];
  await page.goto('/?demo&espace=atelier&ecran=accueil&feuille=selecteur');
  const menu = page.locator('.menu-deroulant');
  await expect(menu).toHaveClass(/visible/);
  await expect(page.locator('[data-voile]')).toHaveClass(/visible/);
  const m = await boite(menu, 'le sélecteur');
  const barre = await boite(page.locator('.barre .onglet').last(), 'le dernier onglet de la barre');
  const bouton = await boite(page.locator('[data-selecteur-bouton]'), "le bouton de l'espace");
  expect(await touche(page, bouton.x + bouton.width / 2, bouton.y + bouton.height / 2, zones)).toBe('.entete');
  expect(await touche(page, barre.x + barre.width / 2, barre.y + barre.height / 2, zones)).toBe('.barre');
  expect(await touche(page, m.x + m.width / 2, m.y + 30, zones)).toBe('.menu-deroulant');
  expect(await touche(page, 195, m.y + m.height + 40, zones)).toBe('[data-voile]');

  await page.goto('/?demo&espace=atelier&ecran=accueil&feuille=ajout');
  const feuille = page.locator('[data-feuille]');
  await expect(feuille).toHaveClass(/visible/);
  await expect(feuille).toHaveCSS('transform', 'matrix(1, 0, 0, 1, 0, 0)');
  const f = await boite(feuille, 'la feuille');
  expect(await touche(page, 30, 26, zones)).toBe('[data-voile]');
  expect(await touche(page, barre.x + barre.width / 2, 844 - 20, zones)).toBe('.feuille');
  expect(await touche(page, 195, f.y - 20, zones)).toBe('[data-voile]');
  expect(await touche(page, 195, f.y + 40, zones)).toBe('.feuille');
  await page.evaluate(() => window.__tilve.toast('Tâche ajoutée.'));
  const toast = page.locator('[data-toast]');
  await expect(toast).toHaveClass(/visible/);
  await expect(toast).toHaveCSS('opacity', '1');
  const t = await toast.boundingBox();
  expect(t.y + t.height).toBeLessThanOrEqual(844);
  expect(await touche(page, t.x + 20, t.y + t.height / 2, zones)).toBe('[data-toast]');
});

test('on desktop the message list and the open message scroll each by itself, the filters pinned', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 640 });
  await page.goto('/?demo&espace=atelier&ecran=messages');
  const liste = contenu(page).locator('.colonne-liste');
  const detail = contenu(page).locator('.colonne-detail');
  await expect(detail.locator('.detail-objet')).toBeVisible();
  const hauteurs = await Promise.all([liste, detail].map((c) => c.evaluate((n) => [n.scrollHeight, n.clientHeight])));
  for (const [tout, vu] of hauteurs) expect(tout).toBeGreaterThan(vu);
  // The two columns fill the window below the 64 px header.
  const [bl, bd] = await Promise.all([liste.boundingBox(), detail.boundingBox()]);
  expect([bl.y, bl.height, bl.width]).toEqual([64, 640 - 64, 440]);
  expect([bd.y, bd.height]).toEqual([64, 640 - 64]);
  const filtres = liste.locator('.filtres');

  const defile = () => page.evaluate(() => [
    scrollY, ...['.colonne-liste', '.colonne-detail'].map((s) => document.querySelector(s).scrollTop),
  ]);
  await page.mouse.move(bl.x + bl.width / 2, bl.y + 400);
  await page.mouse.wheel(0, 300);
  await expect.poll(async () => (await defile())[1]).toBeGreaterThan(0);
  let [fenetre, , d] = await defile();
  expect([fenetre, d]).toEqual([0, 0]);
  // Scrolled, the filter bar stays at the column's top edge.
  expect((await filtres.boundingBox()).y).toBe(bl.y);
  await page.mouse.wheel(0, 300);
  await expect.poll(async () => (await defile())[1]).toBeGreaterThan(300);
  expect((await filtres.boundingBox()).y).toBe(bl.y);

  await page.mouse.move(bd.x + bd.width / 2, bd.y + 300);
  await page.mouse.wheel(0, 300);
  await expect.poll(async () => (await defile())[2]).toBeGreaterThan(0);
  [fenetre] = await defile();
  expect(fenetre).toBe(0);

  // The open message's row reads as a card, without the phone's swipe halves and hairlines.
  const ouvert = liste.locator('.msg[aria-current="true"]');
  await expect(ouvert).toHaveCSS('background-color', 'rgb(255, 255, 255)');
  await expect(ouvert).not.toHaveCSS('box-shadow', 'none');
  await expect(liste.locator('.glisse-action').first()).toBeHidden();
});

// Elements that move for ever when motion is allowed.
const MOUVANTS = [
  { nom: 'skeleton bars', classes: 'squelette', interieur: 'i' },
  { nom: 'busy button', classes: 'btn btn-principal occupe', interieur: null },
  { nom: 'skeleton add tile', classes: 'ajout squelette-ajout', interieur: 'rond-ic' },
];

for (const mouvement of ['no-preference', 'reduce']) {
  test(`motion ${mouvement}: loops, screen entry and overlays`, async ({ page }) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.emulateMedia({ reducedMotion: mouvement });
    await page.goto('/?demo&espace=atelier&ecran=accueil');
    await expect(contenu(page).locator('.salut')).toBeVisible();
    const boucles = await page.evaluate((cas) => {
      const zone = document.querySelector('[data-contenu]');
      return cas.map((c) => {
        const n = document.createElement(c.interieur === 'i' ? 'div' : 'button');
        n.className = c.classes;
        if (c.interieur) {
          const i = document.createElement(c.interieur === 'i' ? 'i' : 'span');
          if (c.interieur !== 'i') i.className = c.interieur;
          n.append(i);
        }
        n.append('Envoyer');
        zone.append(n);
        const enCours = n.getAnimations({ subtree: true }).filter((a) => {
          const t = a.effect.getComputedTiming();
          return t.iterations === Infinity || t.duration > 1;
        });
        n.remove();
        return [c.nom, enCours.length > 0];
      });
    }, MOUVANTS);
    expect(boucles).toEqual(MOUVANTS.map((c) => [c.nom, mouvement !== 'reduce']));

    // A screen that is not a root enters with its animation only when motion is allowed.
    await contenu(page).locator('.bloc-pied button, .ligne').first().click();
    await expect(contenu(page)).toHaveClass(mouvement === 'reduce' ? /^(?!.*ecran-entree)/ : /ecran-entree/);

    // Overlays: on a phone a sheet slides, unless motion is reduced: then it only fades, in 160 ms.
    await page.evaluate(() => window.__tilve.ouvrirAjout());
    const feuille = page.locator('[data-feuille]');
    await expect(feuille).toHaveClass(/visible/);
    const transitions = await page.evaluate(() => ['[data-feuille]', '[data-voile]', '[data-toast]', '.menu-deroulant']
      .map((s) => {
        const st = getComputedStyle(document.querySelector(s));
        return [s, st.transitionProperty, st.transitionDuration];
      }));
    for (const [s, propriete, duree] of transitions) {
      if (mouvement === 'reduce') expect([s, propriete, duree]).toEqual([s, 'opacity', '0.16s']);
      else expect(propriete, s).not.toBe('none');
    }
    if (mouvement !== 'reduce') expect(transitions[0][1]).toBe('transform');
  });
}

// Screens whose text comes from people and sites: any of it may be one long French word.
const ECRANS_320 = [
  'ecran=accueil', 'ecran=accueil&disposition=blocs', 'ecran=accueil&disposition=essentiel',
  'ecran=messages', 'ecran=message&p.id=101', 'ecran=agenda', 'ecran=vues', 'ecran=menu',
  'ecran=projets', 'ecran=projet&p.id=1', 'ecran=options', 'ecran=preferences', 'ecran=reglages',
  'ecran=notifications', 'ecran=notifsEspace', 'ecran=vocales', 'ecran=disposition',
  'ecran=ensemble', 'ecran=accueil&feuille=ajout', 'ecran=accueil&feuille=assistant',
];
const LONGS = ['anticonstitutionnellement', 'l’intergouvernementalisation'];
// What a site or a person writes: titles, lines, bodies, names of options and blocks.
const TEXTES = [
  'h1', 'h2', 'h3', 'p', 'li', 'dd', 'strong', '.ligne-titre', '.ligne-sous', '.msg-objet', '.msg-apercu',
  '.detail-corps', '.bulle', '.reglage-nom', '.reglage-desc', '.option-nom', '.option-desc', '.chiffre span',
  '.noeud', '.repli-titre', '.resume', '.btn', '.ajout', '.file-bandeau span', '.vide-etat',
].join(', ');
// Clipped on purpose (ellipsis) or scrolling sideways: not an overflow.
const CARTES = '.carte, .bloc, .encadre, .option, .chiffre, .ligne, .reglage, .msg, .bulle, .canal, .ajout, .noeud, .btn, .vide-etat, .feuille, .contenu';

for (const ecran of ECRANS_320) {
  test(`at 320 px long French words stay inside their card: ${ecran}`, async ({ page }) => {
    await page.setViewportSize({ width: 320, height: 640 });
    await page.goto(`/?demo&espace=atelier&${ecran}`);
    const zone = ecran.includes('feuille=') ? page.locator('[data-feuille].visible') : contenu(page);
    await expect(zone.locator('h1, h2').filter({ visible: true }).first()).toBeVisible();
    await expect(zone.locator('.squelette')).toHaveCount(0);
    const fautes = await page.evaluate(([textes, cartes, longs]) => {
      const racine = document.querySelector('[data-feuille].visible') || document.querySelector('[data-contenu]');
      const noeuds = [];
      for (const e of racine.querySelectorAll(textes)) {
        for (const t of e.childNodes) if (t.nodeType === 3 && /\p{L}{3}/u.test(t.data)) noeuds.push(t);
      }
      noeuds.forEach((t, i) => { t.data = `${t.data} ${longs[i % longs.length]}`; });
      const fautes = [];
      for (const t of noeuds) {
        const parent = t.parentElement;
        if (!parent.getClientRects().length || parent.closest('.sr, .puces, .bande, .choix-espace')) continue;
        const carte = parent.closest(cartes);
        const r = document.createRange();
        r.selectNodeContents(t);
        let b = r.getBoundingClientRect();
        let { left, right } = b;
        // An ancestor that clips (an ellipsis) keeps the text inside it.
        for (let n = parent; n && n !== carte; n = n.parentElement) {
          if (getComputedStyle(n).overflowX !== 'visible') {
            const c = n.getBoundingClientRect();
            left = Math.max(left, c.left);
            right = Math.min(right, c.right);
          }
        }
        const c = carte.getBoundingClientRect();
        if (left < c.left - 0.5 || right > c.right + 0.5) {
          fautes.push(`${parent.className || parent.tagName} in ${carte.className}: ${t.data.slice(0, 40)} ${Math.round(left)}-${Math.round(right)} / ${Math.round(c.left)}-${Math.round(c.right)}`);
        }
      }
      if (document.documentElement.scrollWidth > innerWidth) fautes.push(`page ${document.documentElement.scrollWidth} px wide`);
      return fautes;
    }, [TEXTES, CARTES, LONGS]);
    expect(fautes).toEqual([]);
  });
}

// A space name as long as a company's: it ends in an ellipsis, what follows it stays in place.
const NOMS_LONGS = [
  { ou: 'header', largeur: 320, nom: '.entete-espace span:not(.pastille)', suivants: '.entete > :not(.entete-titre)', cadre: '.entete' },
  { ou: 'side panel', largeur: 1280, nom: '.nav-espace[aria-current="true"] > span:not(.pastille):not(.badge)', suivants: '.nav-espace .badge', cadre: '.nav-bureau' },
];
for (const c of NOMS_LONGS) {
  test(`a very long space name in the ${c.ou} ends in an ellipsis`, async ({ page }) => {
    await page.setViewportSize({ width: c.largeur, height: 700 });
    await page.goto('/?demo&espace=atelier&ecran=accueil');
    const nom = page.locator(c.nom).first();
    await expect(nom).toBeVisible();
    await expect(page.locator(c.suivants).last()).toBeVisible();
    // The name is the space's own, so that the counts' later redraws of the frame keep it.
    const long = 'Société coopérative de plomberie, chauffage et climatisation du Grand Lyon';
    await page.evaluate(async (texte) => {
      const A = window.__tilve;
      A.espaces.find((e) => e.id === A.prefs.courant).nom = texte;
      await A.redessiner();
    }, long);
    await expect(nom).toHaveText(long);
    await expect(nom).toHaveCSS('text-overflow', 'ellipsis');
    await expect.poll(() => nom.evaluate((n) => n.scrollWidth > n.clientWidth), { message: 'le nom déborde de sa place, coupé' })
      .toBe(true);
    const cadre = await page.locator(c.cadre).boundingBox();
    const suivants = await page.locator(c.suivants).evaluateAll((l) => l.map((n) => n.getBoundingClientRect().toJSON()));
    expect(suivants.length).toBeGreaterThan(0);
    for (const b of suivants) {
      expect(b.right).toBeLessThanOrEqual(cadre.x + cadre.width + 0.5);
      expect(b.width).toBeGreaterThan(0);
    }
  });
}

for (const [transparence, fond] of [['no-preference', 'rgba(36, 21, 43, 0.42)'], ['reduce', 'rgba(36, 21, 43, 0.6)']]) {
  test(`reduced transparency ${transparence}: the veil behind the selector`, async ({ page }) => {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-reduced-transparency', value: transparence }] });
    await page.goto('/?demo&espace=atelier&ecran=accueil&feuille=selecteur');
    const voile = page.locator('[data-voile]');
    await expect(voile).toHaveClass(/visible/);
    await expect(voile).toHaveCSS('background-color', fond);
  });
}

test('hidden always wins over a display rule, on desktop too', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 700 });
  await page.goto('/?demo&espace=atelier&ecran=accueil');
  await expect(contenu(page).locator('.salut')).toBeVisible();
  const affichages = await page.evaluate(() => {
    const zone = document.querySelector('[data-contenu]');
    const vide = zone.appendChild(Object.assign(document.createElement('div'), { className: 'vide-etat' }));
    return ['bureau-seul', 'btn btn-principal', 'ligne', 'msg-detail-vide', 'accueil-bureau', 'vocal-bouton', 'messages-bureau']
      .map((classes) => {
        const n = document.createElement(classes === 'ligne' ? 'button' : 'div');
        n.className = classes;
        n.textContent = 'Texte';
        (classes === 'vocal-bouton' ? vide : zone).append(n);
        const montre = getComputedStyle(n).display;
        n.hidden = true;
        return [classes, montre !== 'none', getComputedStyle(n).display];
      });
  });
  for (const [classes, montre, cache] of affichages) expect([classes, montre, cache]).toEqual([classes, true, 'none']);
});
