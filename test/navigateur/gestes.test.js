// Gestures driven by real touch input (DevTools protocol) and by the mouse.
import { test, expect } from './outils.js';

test.use({ viewport: { width: 390, height: 800 }, hasTouch: true });

async function toucher(cdp, type, x, y) {
  await cdp.send('Input.dispatchTouchEvent', {
    type,
    touchPoints: type === 'touchEnd' || type === 'touchCancel' ? [] : [{ x, y }],
  });
}

// A straight touch movement in `etapes` steps over `duree` ms, then a release (or a cancel).
// With `horloge` (the page's paused clock) the timing is exact whatever the machine's load.
// With `page` (for gestures that read no time), it returns once the page's own listeners have
// handled the release, and checks that the page saw the movement up to its end.
async function glisser(cdp, { x = 150, y = 130, dx = 0, dy = 0, duree = 0, etapes = 4, fin = 'touchEnd', horloge, page }) {
  const fins = page && await page.evaluate(() => window.touchesVues.fins);
  await toucher(cdp, 'touchStart', x, y);
  for (let i = 1; i <= etapes; i++) {
    if (horloge) await horloge.runFor(duree / etapes);
    await toucher(cdp, 'touchMove', x + (dx * i) / etapes, y + (dy * i) / etapes);
  }
  await toucher(cdp, fin, x + dx, y + dy);
  if (!page) return;
  await expect.poll(() => page.evaluate(() => window.touchesVues.fins), { message: 'la page a reçu le relâchement' })
    .toBe(fins + 1);
  expect(await page.evaluate(() => window.touchesVues.avantFin), 'la page a vu le mouvement jusqu’au bout').toBe(`${x + dx},${y + dy}`);
}

// A swipeable row and a long-press target of our own, on top of the real start page.
async function preparer(page, options = {}) {
  await page.goto('/');
  await page.evaluate(async ({ deuxCotes }) => {
    const { glisserLigne, appuiLong } = await import('./js/gestes.js');
    const { el } = await import('./js/outils.js');
    window.journal = [];
    // Touch moves reach the page on its next frame: tests wait for them before running the clock.
    window.mouvements = 0;
    document.addEventListener('pointermove', () => { window.mouvements += 1; }, true);
    const note = (m) => () => window.journal.push(m);
    const corps = el('div', { 'data-test': 'corps', onclick: note('clic') }, 'Ligne');
    const env = el('div', { 'data-test': 'env' }, corps);
    for (const [n, haut] of [[env, 100], [corps, 0]]) {
      n.style.position = 'absolute';
      n.style.left = '0';
      n.style.width = '390px';
      n.style.height = '60px';
      n.style.top = `${haut}px`;
      n.style.zIndex = '1000';
      n.style.background = '#ddd';
    }
    glisserLigne(env, corps, deuxCotes
      ? { droite: note('droite'), gauche: note('gauche'), sortie: 'droite' }
      : { droite: note('droite'), sortie: 'droite' });
    const bouton = el('button', { 'data-test': 'long', onclick: note('clic-long') }, 'Appui');
    bouton.style.position = 'absolute';
    bouton.style.top = '300px';
    bouton.style.left = '20px';
    bouton.style.zIndex = '1000';
    appuiLong(bouton, note('long'));
    document.body.append(env, bouton);
  }, { deuxCotes: options.deuxCotes !== false });
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60_000);
  return page.context().newCDPSession(page);
}

const journal = (page) => page.evaluate(() => window.journal);

test.describe('ligne glissante', () => {
  const cas = [
    { nom: 'au-delà de 76 px, lentement', dx: 90, duree: 600, attendu: ['droite'] },
    { nom: 'sous 76 px, lentement', dx: 60, duree: 600, attendu: [] },
    { nom: 'coup rapide de 40 px en 60 ms', dx: 40, duree: 60, attendu: ['droite'] },
    { nom: 'les mêmes 40 px, lentement', dx: 40, duree: 600, attendu: [] },
    { nom: 'coup rapide trop court', dx: 28, duree: 40, attendu: [] },
    { nom: 'vers la gauche, au-delà du seuil', dx: -90, duree: 600, attendu: ['gauche'] },
    { nom: 'mouvement surtout vertical', dx: 30, dy: 90, duree: 300, attendu: [] },
    { nom: 'toucher annulé par le système', dx: 120, duree: 300, fin: 'touchCancel', attendu: [] },
  ];
  for (const c of cas) {
    test(c.nom, async ({ page, erreursPage }) => {
      const cdp = await preparer(page);
      await glisser(cdp, { dx: c.dx, dy: c.dy || 0, duree: c.duree, fin: c.fin, horloge: page.clock });
      await page.clock.runFor(250);
      expect(await journal(page)).toEqual(c.attendu);
      expect(erreursPage).toEqual([]);
    });
  }

  test('la sortie quitte la ligne, l\'autre côté revient puis agit 120 ms après', async ({ page }) => {
    const cdp = await preparer(page);
    const corps = page.locator('[data-test=corps]');
    await glisser(cdp, { dx: 100, duree: 300, horloge: page.clock });
    expect(await journal(page)).toEqual(['droite']);
    await expect(corps).toHaveCSS('transform', /matrix\(1, 0, 0, 1, 390, 0\)/);

    const cdp2 = await preparer(page);
    await glisser(cdp2, { dx: -100, duree: 300, horloge: page.clock });
    await page.clock.runFor(100);
    expect(await journal(page)).toEqual([]);
    await page.clock.runFor(30);
    expect(await journal(page)).toEqual(['gauche']);
    expect(await corps.evaluate((n) => n.style.transform)).toBe('');
  });

  test('vers un côté sans action, la ligne suit au quart et rien ne se passe', async ({ page }) => {
    const cdp = await preparer(page, { deuxCotes: false });
    await toucher(cdp, 'touchStart', 200, 130);
    await toucher(cdp, 'touchMove', 185, 130);
    await toucher(cdp, 'touchMove', 120, 130);
    await page.waitForFunction(() => window.mouvements >= 2);
    // the row moves on the next frame
    await page.clock.runFor(20);
    const decale = await page.locator('[data-test=corps]').evaluate((n) => n.style.transform);
    // decision at 15 px puts the start 10 px behind: (120 - 195) / 4
    expect(decale).toBe('translateX(-18.75px)');
    await toucher(cdp, 'touchEnd', 120, 130);
    await page.clock.runFor(200);
    expect(await journal(page)).toEqual([]);
  });

  test('la souris ne fait pas glisser une ligne', async ({ page }) => {
    await preparer(page);
    await page.mouse.move(150, 130);
    await page.mouse.down();
    await page.mouse.move(260, 130, { steps: 6 });
    await page.mouse.up();
    await page.clock.runFor(200);
    expect(await journal(page)).toEqual(['clic']);
  });
});

test.describe('appui long', () => {
  test('un appui tenu lance l\'action une fois et avale le clic du relâchement', async ({ page }) => {
    await preparer(page);
    const bouton = page.locator('[data-test=long]');
    const boite = await bouton.boundingBox();
    await page.mouse.move(boite.x + 5, boite.y + 5);
    await page.mouse.down();
    await page.clock.runFor(499);
    expect(await journal(page)).toEqual([]);
    await page.clock.runFor(2);
    expect(await journal(page)).toEqual(['long']);
    // held well past the click window: the release's click is still swallowed
    await page.clock.runFor(1000);
    await page.mouse.up();
    expect(await journal(page)).toEqual(['long']);
    // the next press is an ordinary click again
    await bouton.click();
    expect(await journal(page)).toEqual(['long', 'clic-long']);
  });

  test('un clic bref reste un clic, un clic droit ouvre le menu', async ({ page }) => {
    await preparer(page);
    const bouton = page.locator('[data-test=long]');
    await bouton.click();
    await bouton.click({ button: 'right' });
    expect(await journal(page)).toEqual(['clic-long', 'long']);
  });

  test('un appui au doigt qui bouge de plus de 10 px ne lance rien', async ({ page }) => {
    const cdp = await preparer(page);
    await toucher(cdp, 'touchStart', 40, 310);
    await toucher(cdp, 'touchMove', 40, 325);
    await page.waitForFunction(() => window.mouvements >= 1);
    await page.clock.runFor(700);
    await toucher(cdp, 'touchEnd', 40, 325);
    expect(await journal(page)).not.toContain('long');
  });
});

// Shell gestures, installed here on a context of our own so the test controls it.
async function preparerCoquille(page) {
  await page.goto('/');
  await page.evaluate(async () => {
    const { installerGestes } = await import('./js/gestes.js');
    window.journal = [];
    // The finger lands on a surface of the test's own, above the page: the start page drawing
    // itself meanwhile would take away the element touched, and the rest of the touch with it.
    // A scroll the browser starts would hold later moves and the release back for a while:
    // here every move and the release reach the page as they are sent.
    const surface = document.createElement('div');
    Object.assign(surface.style, { position: 'fixed', inset: '0', zIndex: '2147483647', touchAction: 'none' });
    document.documentElement.style.touchAction = 'none';
    document.body.append(surface);
    // on the window, after the shell's own listeners on the document
    window.touchesVues = { point: '', fins: 0 };
    addEventListener('touchmove', (e) => {
      window.touchesVues.point = `${e.touches[0].clientX},${e.touches[0].clientY}`;
    }, { passive: true });
    addEventListener('touchend', () => {
      window.touchesVues.avantFin = window.touchesVues.point;
      window.touchesVues.fins += 1;
    }, { passive: true });
    const A = {
      ecrans: { liste: { actualiser: true }, fixe: {} },
      etatCourant: { ecran: 'liste' },
      prefs: {},
      peutRevenir: () => true,
      retour: () => window.journal.push('retour'),
      redessiner: async () => { window.journal.push('redessin'); },
      plus: (inverse) => window.journal.push(`plus:${inverse}`),
      fermerFeuille: () => window.journal.push('fermer'),
    };
    window.contexteTest = A;
    installerGestes(A);
  });
  return page.context().newCDPSession(page);
}

test.describe('gestes de la coquille', () => {
  test('tirer pour actualiser : 100 px actualise, 80 px non', async ({ page }) => {
    const cdp = await preparerCoquille(page);
    await glisser(cdp, { x: 200, y: 200, dy: 80, page });
    expect(await journal(page)).toEqual([]);
    await glisser(cdp, { x: 200, y: 200, dy: 100, page });
    await expect.poll(() => journal(page)).toEqual(['redessin']);
    // the indicator folds away after the redraw
    await expect(page.locator('.tirer').last()).not.toHaveClass(/actif/);
  });

  test('tirer ne fait rien sur un écran sans actualisation, ni sur grand écran', async ({ page }) => {
    const cdp = await preparerCoquille(page);
    await page.evaluate(() => { window.contexteTest.etatCourant = { ecran: 'fixe' }; });
    await glisser(cdp, { x: 200, y: 200, dy: 120, page });
    await page.evaluate(() => { window.contexteTest.etatCourant = { ecran: 'liste' }; });
    await page.setViewportSize({ width: 1280, height: 800 });
    await glisser(cdp, { x: 200, y: 200, dy: 120, page });
    expect(await journal(page)).toEqual([]);
  });

  test('le bord gauche revient en arrière dans l\'app installée seulement', async ({ page }) => {
    await page.addInitScript(() => Object.defineProperty(navigator, 'standalone', { get: () => window.installee === true }));
    const cdp = await preparerCoquille(page);
    await glisser(cdp, { x: 10, y: 400, dx: 80, page });
    expect(await journal(page)).toEqual([]);
    await page.evaluate(() => { window.installee = true; });
    await glisser(cdp, { x: 10, y: 400, dx: 80, page });
    await expect.poll(() => journal(page)).toEqual(['retour']);
  });
});
