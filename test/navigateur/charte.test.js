// The charter as a person sees it: themes, the space colour layer, the fonts
// actually drawn, the logo's drawing animation and the icon set. The shell is
// kept out (its module is not served) so that only the start page and the
// style sheet are on trial.
import { test, expect } from './outils.js';
import { NOMS } from '../noms-icones.js';

const CLAIR = 'rgb(251, 250, 246)';
const SOMBRE = 'rgb(27, 15, 34)';
const VIOLET = 'rgb(75, 23, 111)';
const PASTEL = 'rgb(232, 220, 242)';

async function ouvrirPage(page, { schema = 'light', mouvement = 'no-preference' } = {}) {
  await page.emulateMedia({ colorScheme: schema, reducedMotion: mouvement });
  await page.route('**/app.js', (r) => r.abort());
  await page.goto('./');
}

// Colours an element of the given classes would take, built in the content area.
function couleurs(page, classes, { accent } = {}) {
  return page.evaluate(([classes, accent]) => {
    const n = document.createElement('span');
    n.className = classes;
    if (accent) n.style.setProperty('--accent', accent);
    const teinte = document.createElement('span');
    teinte.style.backgroundColor = 'var(--accent-voile)';
    n.append(teinte);
    document.querySelector('[data-contenu]').append(n);
    const s = getComputedStyle(n);
    const r = { fond: s.backgroundColor, texte: s.color, teinte: getComputedStyle(teinte).backgroundColor };
    n.remove();
    return r;
  }, [classes, accent]);
}

// A computed colour as three 0-255 channels, whether written rgb() or color(srgb).
function canaux(texte) {
  const n = texte.match(/[\d.]+/g).map(Number);
  return texte.startsWith('color(') ? n.slice(0, 3).map((v) => v * 255) : n.slice(0, 3);
}

const fondPage = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
const theme = (page, valeur) => page.evaluate((v) => {
  if (v) document.documentElement.dataset.theme = v;
  else delete document.documentElement.dataset.theme;
}, valeur);

const THEMES = [
  { schema: 'light', force: null, fond: CLAIR, logo: 'logo-violet.png' },
  { schema: 'dark', force: null, fond: SOMBRE, logo: 'logo-pastel.png' },
  { schema: 'dark', force: 'light', fond: CLAIR, logo: 'logo-pastel.png' },
  { schema: 'light', force: 'dark', fond: SOMBRE, logo: 'logo-violet.png' },
];
for (const c of THEMES) {
  test(`a ${c.schema} device with data-theme ${c.force} shows the ${c.fond === CLAIR ? 'light' : 'dark'} theme; the logo follows the device`, async ({ page, erreursPage }) => {
    await ouvrirPage(page, { schema: c.schema });
    await theme(page, c.force);
    expect(await fondPage(page)).toBe(c.fond);
    const logo = page.locator('[data-chargement] img');
    await expect(logo).toHaveJSProperty('complete', true);
    expect(await logo.evaluate((i) => new URL(i.currentSrc).pathname)).toBe('/img/' + c.logo);
    expect(erreursPage).toEqual([]);
  });
}

test('inside a space the accent takes its colour; the charter marks and the overview keep the violet', async ({ page }) => {
  await ouvrirPage(page);
  await page.evaluate(() => {
    const r = document.documentElement.style;
    for (const [k, v] of Object.entries({
      '--c-accent': '#1F6B3A', '--c-texte': '#1A5C31', '--c-contraste': '#FFFFFF',
      '--cs-accent': '#8FD9A8', '--cs-texte': '#A4E3B9', '--cs-contraste': '#24152B',
    })) r.setProperty(k, v);
  });
  const espace = (oui) => page.evaluate((oui) => document.documentElement.classList.toggle('dans-espace', oui), oui);
  const cas = [
    { espace: false, force: null, bouton: [VIOLET, 'rgb(255, 255, 255)'], marque: VIOLET },
    { espace: true, force: null, bouton: ['rgb(31, 107, 58)', 'rgb(255, 255, 255)'], marque: VIOLET },
    { espace: true, force: 'dark', bouton: ['rgb(143, 217, 168)', 'rgb(36, 21, 43)'], marque: PASTEL },
    { espace: false, force: 'dark', bouton: [PASTEL, 'rgb(36, 21, 43)'], marque: PASTEL },
  ];
  for (const c of cas) {
    await espace(c.espace);
    await theme(page, c.force);
    const b = await couleurs(page, 'btn btn-principal');
    expect([b.fond, b.texte], JSON.stringify(c)).toEqual(c.bouton);
    expect((await couleurs(page, 'badge badge-tilve')).fond, JSON.stringify(c)).toBe(c.marque);
    expect((await couleurs(page, 'rond-ic fond-tilve')).fond, JSON.stringify(c)).toBe(c.marque);
  }
  // The tint follows an element's own accent, not the page's.
  await espace(false);
  await theme(page, null);
  // 11 % of pure red over the light background.
  const rouge = canaux((await couleurs(page, 'etiquette', { accent: '#FF0000' })).teinte);
  [251.4, 222.5, 218.9].forEach((v, i) => expect(Math.abs(rouge[i] - v)).toBeLessThan(1.5));
  const violet = canaux((await couleurs(page, 'etiquette')).teinte);
  expect(violet[1]).toBeLessThan(violet[0]);
  expect(violet[2]).toBeGreaterThan(violet[1]);
});

test('titles are drawn in Gilda Display and text in Aileron, weight 500 with the 400 face', async ({ page }) => {
  const demandes = [];
  page.on('request', (r) => demandes.push(new URL(r.url()).pathname));
  await ouvrirPage(page);
  await page.evaluate(() => {
    const c = document.querySelector('[data-contenu]');
    const h1 = document.createElement('h1');
    h1.textContent = 'Bonjour, Élise';
    const p = document.createElement('p');
    p.textContent = 'Trois messages à traiter aujourd’hui.';
    const moyen = document.createElement('p');
    moyen.textContent = 'Catégorie';
    moyen.style.fontWeight = '500';
    const main = document.createElement('p');
    main.className = 'manuscrit';
    main.textContent = 'à tout de suite';
    c.append(h1, p, moyen, main);
  });
  await page.evaluate(() => document.fonts.ready);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument');
  const police = async (selecteur) => {
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: selecteur });
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    return fonts.filter((f) => f.isCustomFont).map((f) => f.familyName);
  };
  await expect.poll(() => police('[data-contenu] h1')).toEqual(['Gilda Display']);
  expect(await police('[data-contenu] p:nth-of-type(1)')).toEqual(['Aileron']);
  expect(await police('[data-contenu] p:nth-of-type(2)')).toEqual(['Aileron']);
  expect(await police('[data-contenu] .manuscrit')).toEqual(['Ms Madi']);
  expect(demandes.filter((d) => d.startsWith('/polices/'))).not.toContain('/polices/aileron-latin-500-normal.woff2');
  expect(demandes.some((d) => /-500-/.test(d))).toBe(false);
});

test('the loading logo draws itself and turns; with reduced motion it shows whole at once', async ({ page }) => {
  const etat = () => page.locator('[data-chargement] img.trace').evaluate((i) => ({
    trace: getComputedStyle(i).getPropertyValue('--trace').trim(),
    animations: i.getAnimations().map((a) => a.animationName).sort(),
  }));
  await ouvrirPage(page);
  expect((await etat()).animations).toEqual(['tourne-logo', 'tracer']);
  // At the start of the drawing nothing shows; at its end the whole circle does.
  await page.evaluate(() => {
    for (const a of document.querySelector('.trace').getAnimations()) { a.pause(); a.currentTime = 0; }
  });
  expect((await etat()).trace).toBe('0deg');
  await page.evaluate(() => {
    for (const a of document.querySelector('.trace').getAnimations()) a.currentTime = 1100;
  });
  expect((await etat()).trace).toBe('360deg');

  await ouvrirPage(page, { mouvement: 'reduce' });
  expect(await etat()).toEqual({ trace: '360deg', animations: [] });
});

test('every icon is a stroked drawing inside its 24-unit grid, in the colour of its text', async ({ page, erreursPage }) => {
  await ouvrirPage(page);
  const planche = await page.evaluate(async (noms) => {
    const { ic } = await import('./js/outils.js');
    const c = document.querySelector('[data-contenu]');
    c.style.color = 'rgb(10, 20, 30)';
    return noms.map((nom) => {
      const svg = ic(nom);
      c.append(svg);
      const chemin = svg.querySelector('path');
      const b = chemin.getBBox();
      const s = getComputedStyle(svg);
      return {
        nom,
        chemins: svg.querySelectorAll('path').length,
        boite: [b.x, b.y, b.x + b.width, b.y + b.height],
        taille: [svg.getBoundingClientRect().width, svg.getBoundingClientRect().height],
        style: [s.fill, s.stroke, s.strokeWidth, s.strokeLinecap, s.strokeLinejoin],
      };
    });
  }, NOMS);
  // Half the stroke width must stay inside the grid, or the round ends would be cut.
  const marge = 1.75 / 2;
  for (const i of planche) {
    expect(i.chemins, i.nom).toBe(1);
    const [x1, y1, x2, y2] = i.boite;
    expect(x1 >= marge && y1 >= marge && x2 <= 24 - marge && y2 <= 24 - marge, `${i.nom} ${i.boite}`).toBe(true);
    expect(Math.max(x2 - x1, y2 - y1), i.nom).toBeGreaterThan(8);
    expect(i.taille, i.nom).toEqual([24, 24]);
    expect(i.style, i.nom).toEqual(['none', 'rgb(10, 20, 30)', '1.75px', 'round', 'round']);
  }
  const tailles = await page.evaluate(async () => {
    const { ic } = await import('./js/outils.js');
    const c = document.querySelector('[data-contenu]');
    return ['ic-s', 'ic-xs', 'pleine'].map((classe) => {
      const svg = c.appendChild(ic('etoile', classe));
      const s = getComputedStyle(svg);
      return [classe, svg.getBoundingClientRect().width, s.strokeWidth, s.fill];
    });
  });
  expect(tailles).toEqual([
    ['ic-s', 18, '1.75px', 'none'],
    ['ic-xs', 13, '2px', 'none'],
    ['pleine', 24, '1.75px', 'rgb(156, 122, 42)'],
  ]);
  expect(erreursPage).toEqual([]);
});
