// Interface benchmarks in Debian's headless Chromium, median of several runs; it reports, it never fails.
// (a) the home of a linked space drawn from kept reads, beside a static copy of the same page (the floor),
//     and the script and style bytes loaded before that drawing;
// (b) the overview's home with three linked spaces, drawn from kept reads, beside its static copy;
// (c) the messages screen with 200 messages from the test site, beside its static copy, and the frame
//     times while a finger swipes one row.
//   node bench/lancer.js [runs]        (make bench)
import { cpSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { DRAPEAUX_CHROMIUM } from '../playwright.config.js';
import { demarrerServeur } from '../outils/serveur.js';
import { demarrerSite } from '../test/site/site.js';
import { donneesParDefaut, instant } from '../test/site/donnees.js';
import { relier } from '../test/navigateur/relier.js';

const ICI = path.dirname(fileURLToPath(import.meta.url));
const TOURS = Math.max(1, Number(process.argv[2]) || 5);
const IMAGE_MS = 1000 / 60;
// Aims: a drawing within 1.3 times its static floor; before the first drawing, half the
// 295 KiB of scripts and styles that start-up once loaded; no lost frame during a swipe.
const BUT_RAPPORT = 1.3;
const BUT_OCTETS = 295 * 1024 / 2;

const mediane = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];
const ms = (v) => `${v.toFixed(0)} ms`;

// In the page from its first instant: the moment the first frame showing `selecteur` is done.
function guetter(selecteur) {
  const voir = () => {
    if (window.__dessine !== undefined || !document.querySelector(selecteur)) return;
    window.__dessine = null;
    requestAnimationFrame(() => {
      const canal = new MessageChannel();
      canal.port1.onmessage = () => { window.__dessine = performance.now(); };
      canal.port2.postMessage(0);
    });
  };
  new MutationObserver(voir).observe(document, { childList: true, subtree: true });
}

async function moment(page) {
  try {
    await page.waitForFunction(() => typeof window.__dessine === 'number', null, { timeout: 60_000 });
  } catch (err) {
    if (process.env.BANC_DETAIL) console.log(await page.evaluate(() => [location.href, window.__dessine, document.body?.innerText.slice(0, 400)]));
    throw err;
  }
  return page.evaluate(() => window.__dessine);
}

// The drawn page as a static file beside the interface, without its scripts.
async function copier(page, racine, nom) {
  const html = await page.evaluate(() => {
    const copie = document.documentElement.cloneNode(true);
    for (const n of copie.querySelectorAll('script, link[rel="modulepreload"], link[rel="manifest"], meta[http-equiv]')) n.remove();
    return `<!doctype html>\n${copie.outerHTML}`;
  });
  writeFileSync(path.join(racine, nom), html);
}

// Bytes on disk of the scripts and style sheets the page had asked for before its drawing.
async function octetsAvant(page, racine, instantDessin) {
  const chemins = await page.evaluate((t) => performance.getEntriesByType('resource')
    .filter((r) => r.startTime <= t)
    .map((r) => new URL(r.name).pathname)
    .filter((p) => /\.(js|css)$/.test(p)), instantDessin);
  return [...new Set(chemins)].reduce((somme, p) => somme + statSync(path.join(racine, p)).size, 0);
}

async function lecturesGardees(page, origine) {
  await page.waitForFunction(async (o) => {
    const cles = await window.__tilve.S.cles('kv');
    return ['aujourdhui', 'agenda', 'messages'].every((a) => cles.some((k) => String(k).startsWith(`cache:${o}:${a}`)));
  }, origine, { timeout: 60_000 });
}

// A site that never answers: whatever is drawn comes from the kept reads.
function muet(site, oui) {
  for (const a of ['espace', 'aujourdhui', 'agenda', 'messages', 'menu']) site.regler(a, oui ? { sansFin: true } : null);
}

// Several test sites stored as linked spaces, then a restart on the home (the overview from two on).
async function relierTous(page, appli, sites) {
  if (sites.length === 1) return relier(page, appli, sites[0]);
  await page.goto(appli);
  await page.waitForFunction(() => window.__tilve?.S?.cleOuverte());
  await page.evaluate(async (liste) => {
    const A = window.__tilve;
    for (const [i, s] of liste.entries()) {
      await A.S.ecrire('espaces', {
        id: s.origine, site: s.origine, admin: s.gestion, nom: `Espace ${i + 1}`, couleur: '#1D6B7B',
        personne: 'Claire Martin', ajoute: Date.now() + i, jeton: await A.S.chiffrer(s.jeton),
      });
    }
    await A.S.ecrire('kv', { ...A.prefs, courant: 'ensemble', disposition: 'fil' }, 'prefs');
  }, sites.map((s) => ({ origine: s.origine, gestion: s.gestion, jeton: s.jeton })));
  await page.reload();
}

async function tourAccueil(navigateur, appli, racine, sites, selecteur, nom) {
  const contexte = await navigateur.newContext({ viewport: { width: 390, height: 800 }, locale: 'fr-FR', timezoneId: 'Europe/Paris' });
  await contexte.addInitScript(guetter, selecteur);
  const page = await contexte.newPage();
  for (const site of sites) site.donnees = donneesParDefaut(site.origine);
  await relierTous(page, appli, sites);
  await moment(page);
  for (const site of sites) await lecturesGardees(page, site.origine);
  for (const site of sites) muet(site, true);
  let appli_ms;
  let octets;
  try {
    await page.goto(appli);
    appli_ms = await moment(page);
    octets = await octetsAvant(page, racine, appli_ms);
    await copier(page, racine, `plancher-${nom}.html`);
  } finally {
    for (const site of sites) muet(site, false);
  }
  await page.goto(`${appli}plancher-${nom}.html`);
  const plancher = await moment(page);
  await contexte.close();
  return { appli: appli_ms, plancher, octets };
}

function deuxCentsMessages(origine) {
  const d = donneesParDefaut(origine);
  const modele = d.messages[0];
  const noms = ['Claire Dubois', 'Marc Lefèvre', 'Sophie Martin', 'Paul Girard', 'Nadia Haddad'];
  const categories = [['devis', 'Devis'], ['factures', 'Factures'], ['rdv', 'Rendez-vous']];
  d.messages = Array.from({ length: 200 }, (_, i) => ({
    ...modele, id: i + 1, priorite: 4 - (i % 5 === 4 ? 4 : i % 5), lu: i % 3 === 0,
    personne: { id: 600 + i, nom: noms[i % noms.length], initiales: '', avatar: null },
    categorie: categories[i % 3][0], categorie_nom: categories[i % 3][1],
    objet: `Demande numéro ${i + 1}`, apercu: 'Bonjour, pourriez-vous me rappeler au sujet du chantier ?',
    recu_le: instant(-Math.floor(i / 8), `${String(8 + (i % 10)).padStart(2, '0')}:15`),
  }));
  return d;
}

// Frame durations while a finger drags one row out, through real touch input.
async function imagesGlissement(page) {
  const cdp = await page.context().newCDPSession(page);
  const boite = await page.locator('.liste-messages .msg[data-id]').first().boundingBox();
  const x = boite.x + 40;
  const y = boite.y + boite.height / 2;
  await page.evaluate(() => {
    window.__images = [];
    const suivre = (t) => {
      window.__images.push(t);
      if (!window.__finImages) requestAnimationFrame(suivre);
    };
    requestAnimationFrame(suivre);
  });
  const toucher = (type, dx) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x: x + dx, y }] });
  await toucher('touchStart', 0);
  for (let i = 1; i <= 24; i++) {
    await new Promise((r) => setTimeout(r, IMAGE_MS));
    await toucher('touchMove', i * 7);
  }
  await toucher('touchEnd', 24 * 7);
  await page.waitForTimeout(400);
  const temps = await page.evaluate(() => {
    window.__finImages = true;
    return window.__images;
  });
  await cdp.detach();
  return temps.slice(1).map((t, i) => t - temps[i]);
}

async function tourMessages(navigateur, appli, racine, site) {
  const contexte = await navigateur.newContext({
    viewport: { width: 390, height: 800 }, hasTouch: true, locale: 'fr-FR', timezoneId: 'Europe/Paris',
  });
  await contexte.addInitScript(guetter, '.liste-messages .glisse:nth-child(200)');
  const page = await contexte.newPage();
  site.donnees = deuxCentsMessages(site.origine);
  // the reload opens the messages screen straight away, read from the site
  await relier(page, appli, site, {}, { ecran: 'messages', p: {}, n: 0 });
  const appli_ms = await moment(page);
  await copier(page, racine, 'plancher-messages.html');
  const images = await imagesGlissement(page);
  await page.goto(`${appli}plancher-messages.html`);
  const plancher = await moment(page);
  await contexte.close();
  return { appli: appli_ms, plancher, images };
}

// A site form with 20,000 options: the tile tap until the form is there, then a chip tap.
async function tourOptions(navigateur, appli, site) {
  const contexte = await navigateur.newContext({ viewport: { width: 390, height: 800 }, locale: 'fr-FR', timezoneId: 'Europe/Paris' });
  const page = await contexte.newPage();
  site.donnees = donneesParDefaut(site.origine);
  site.donnees.ajouts = [{
    cle: 'commande', nom: 'Commande', icone: 'colis', champs: [
      { cle: 'sens', nom: 'Sens', type: 'segments', options: [{ v: 'a', t: 'Entrée' }, { v: 'b', t: 'Sortie' }], defaut: 'a' },
      { cle: 'article', nom: 'Article', type: 'choix', options: Array.from({ length: 20_000 }, (_, i) => ({ v: `o${i}`, t: `Article ${i}` })) },
    ],
  }];
  await relier(page, appli, site);
  await page.evaluate(() => window.__tilve.ouvrirAjout());
  await page.locator('[data-ajout="commande"]').waitFor();
  const ouverture = await page.evaluate(() => {
    const debut = performance.now();
    document.querySelector('[data-ajout="commande"]').click();
    return performance.now() - debut;
  });
  const puce = await page.evaluate(() => {
    const debut = performance.now();
    document.querySelector('[role="radio"][data-v="b"]').click();
    return performance.now() - debut;
  });
  await contexte.close();
  return { ouverture, puce };
}

async function mesurer(nom, faire) {
  const tours = [];
  for (let i = 0; i < TOURS; i++) {
    try {
      tours.push(await faire());
    } catch (err) {
      console.log(`  ${nom}, tour ${i + 1} : échec (${err?.message?.split('\n')[0] || err})`, process.env.BANC_DETAIL ? err.stack : '');
    }
  }
  return tours;
}

const kio = (o) => `${(o / 1024).toFixed(1)} Kio`;
const atteint = (oui) => (oui ? 'atteint' : 'manqué');

function rapport(titre, tours, plus) {
  console.log(`\n${titre} (${tours.length} tours, médianes)`);
  if (!tours.length) return console.log('  aucune mesure');
  const appli = mediane(tours.map((t) => t.appli));
  const plancher = mediane(tours.map((t) => t.plancher));
  const r = appli / plancher;
  console.log(`  appli : ${ms(appli)}   copie statique (plancher) : ${ms(plancher)}   rapport : ${r.toFixed(2)}× (but : ${BUT_RAPPORT}× au plus, ${atteint(r <= BUT_RAPPORT)})`);
  plus?.(tours);
  return undefined;
}

function rapportOctets(tours) {
  const o = mediane(tours.map((x) => x.octets));
  console.log(`  scripts et styles chargés avant le dessin : ${kio(o)} (but : ${kio(BUT_OCTETS)} au plus, ${atteint(o <= BUT_OCTETS)})`);
}

const racine = mkdtempSync(path.join(tmpdir(), 'tilver-banc-'));
cpSync(path.join(ICI, '../app-tilve'), racine, { recursive: true });
const serveur = await demarrerServeur({ port: 0, racine });
const sites = [await demarrerSite(), await demarrerSite(), await demarrerSite()];
const [site] = sites;
const navigateur = await chromium.launch({ executablePath: '/usr/bin/chromium', args: DRAPEAUX_CHROMIUM });
const appli = serveur.url;
try {
  console.log(`Bancs d'essai de l'interface : Chromium sans écran, ${TOURS} tours, site de test sur ${site.origine}`);
  const accueil = await mesurer('accueil', () => tourAccueil(navigateur, appli, racine, [site], '[data-contenu] section.groupe', 'accueil'));
  rapport('Accueil dessiné depuis les lectures gardées', accueil, rapportOctets);
  const ensemble = await mesurer('ensemble', () => tourAccueil(navigateur, appli, racine, sites,
    '[data-contenu] section.groupe-espace:nth-of-type(3) .ligne', 'ensemble'));
  rapport("Vue d'ensemble de trois espaces depuis les lectures gardées", ensemble, rapportOctets);
  const messages = await mesurer('messages', () => tourMessages(navigateur, appli, racine, site));
  rapport('Messages : 200 messages du site de test', messages, (t) => {
    const images = t.flatMap((x) => x.images);
    const longues = images.filter((d) => d > 2 * IMAGE_MS).length;
    const part = (seuil) => `${((100 * images.filter((d) => d > seuil).length) / images.length).toFixed(1)} %`;
    console.log(`  glissement d'une ligne : ${images.length} images, médiane ${mediane(images).toFixed(1)} ms, pire ${ms(Math.max(...images))}`);
    console.log(`  images longues (au-delà de 33,3 ms) : ${part(2 * IMAGE_MS)} (but : aucune, ${atteint(longues === 0)}) ; au-delà de 17,7 ms : ${part(IMAGE_MS + 1)}`);
  });
  const options = await mesurer('options', () => tourOptions(navigateur, appli, site));
  console.log(`\nFormulaire de 20 000 choix (${options.length} tours, médianes)`);
  if (options.length) {
    console.log(`  ouverture : ${ms(mediane(options.map((t) => t.ouverture)))} (but : bien moins d'une seconde)   appui sur une puce : ${ms(mediane(options.map((t) => t.puce)))}`);
  }
} finally {
  await navigateur.close();
  for (const s of sites) await s.fermer();
  await serveur.fermer();
  rmSync(racine, { recursive: true, force: true });
}
