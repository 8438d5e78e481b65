// Interface benchmarks in Debian's headless Chromium, median of several runs; it reports, it never fails.
// (a) the home of a linked space drawn from kept reads, beside a static copy of the same page (the floor),
//     and the script and style bytes that drawing needs (the start page's sheet, shell and preloaded modules);
// (b) the overview's home with three linked spaces, drawn from kept reads, beside its static copy;
// (c) the messages screen with 200 messages from the test site, beside its static copy, and the frame
//     times while a finger swipes one row;
// (d) a cold first visit over a phone network (150 ms round trip, 1.6 Mbit/s, CPU 4x) to the home of a
//     linked space, beside its static copy fetched cold over the same network, with the bytes the
//     drawing's own files took on the wire;
// (e) the installed app opened while its start page never answers: the home from the kept page and reads;
// (f) the layout shift at 1280 px while the welcome, the home and the overview load.
//   node bench/lancer.js [runs] [parts]   (make bench; parts: a comma list among accueil, ensemble,
//                                          messages, options, froid, bloque, decalage, liste, file,
//                                          passe, phare; all by default)
// (g) the messages list at 100, 1,000 and 5,000 messages, CPU slowed 4 times: its first screen read from
//     the site, then from the kept reads, and the frames while it scrolls, beside those of 100;
// (h) sending the offline queue at 10, 100 and 1,000 lines: the cost of one line beside that at 10, and
//     how many times the send wrote the stored queue;
// (i) one notification pass over 1, 10 and 30 spaces whose site answers after 150 ms;
// (j) a site form with 20,000 choices: the tap until it is there, and the longest frame after it;
// (k) Lighthouse's performance score, on a phone and on a desktop: a first visit, then a return to
//     a linked space's home with the storage and caches of the first.
import { cpSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { DRAPEAUX_CHROMIUM } from '../playwright.config.js';
import { demarrerServeur } from '../outils/serveur.js';
import { demarrerSite } from '../test/site/site.js';
import { donneesParDefaut, messagesEnNombre } from '../test/site/donnees.js';
import { relier } from '../test/navigateur/relier.js';

const ICI = path.dirname(fileURLToPath(import.meta.url));
const TOURS = Math.max(1, Number(process.argv[2]) || 5);
const PARTIES = process.argv[3] ? new Set(process.argv[3].split(',')) : null;
const partie = (nom) => !PARTIES || PARTIES.has(nom);
const IMAGE_MS = 1000 / 60;
// Aims: a warm drawing within 1.5 times its static floor, a cold first visit within 1.6 times
// (toward 1.3); before the first drawing, half the 295 KiB of scripts and styles that start-up
// once loaded; no lost frame during a swipe; the home within 3 s behind a stalled start page; no
// layout shift above 0.02 on desktop.
const BUT_RAPPORT = 1.5;
const BUT_FROID = 1.6;
const BUT_OCTETS = 295 * 1024 / 2;
// Aims at scale: the messages screen within 1.5 times its floor; 5,000 messages open within 1.3 times
// the time of 100 and open again within 1.2 times, no scrolling frame over 50 ms at CPU 4× (toward
// 33 ms); a line of a 1,000-line queue within 1.3 times its cost in a queue of 10 (the queue is
// written a batch at a time); a pass over 30 spaces within a second; no frame over 50 ms after the
// long form opens.
const BUT_MESSAGES = 1.5;
const BUT_LISTE = 1.3;
const BUT_REOUVERTURE = 1.2;
const BUT_FILE = 1.3;
const BUT_TOUR_MS = 1000;
const BUT_IMAGE_DEFILEMENT = 50;
const BUT_IMAGE_FORMULAIRE = 50;
const RALENTI = 4;
const BUT_BLOQUE_MS = 3000;
// The offline worker's own wait for a start page that does not answer.
const ATTENTE_PAGE_MS = 1500;
const BUT_DECALAGE = 0.02;
const BUT_PHARE = 98;
// A phone network: 150 ms round trip, 1.6 Mbit/s down, 750 kbit/s up; a CPU four times slower.
const RESEAU_TELEPHONE = { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 };
const CPU_TELEPHONE = 4;

const mediane = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];

// Every figure of the run as a ratio to a base measured in the same run (its static floor, its
// smallest size, the frames of a static page), so that a loaded or a 2-core machine gives the
// same table: one row per figure, the aim as a ratio where it is one, else in its own unit.
const TABLEAU = [];
function ligneTableau(mesure, valeur, base, { but, unite = 'ms', absolu = false, auMoins = false } = {}) {
  const rapport = base ? valeur / base : null;
  const compte = absolu ? valeur : rapport;
  const tenu = but === undefined ? null : (auMoins ? compte >= but : compte <= but);
  TABLEAU.push({ mesure, valeur, base, rapport, but, unite, absolu, auMoins, tenu });
}

function imprimerTableau() {
  if (!TABLEAU.length) return;
  const chiffre = (v, unite) => (v == null ? '—' : unite === 'ms' ? ms(v) : unite === 'Kio' ? kio(v) : unite === 'points' ? v.toFixed(0) : v.toFixed(3));
  const largeur = Math.max(...TABLEAU.map((x) => x.mesure.length));
  console.log(`\nTableau des rapports (${TOURS} tours, médianes ; processeurs : ${availableParallelism()})`);
  console.log(`  ${'mesure'.padEnd(largeur)}  ${'valeur'.padStart(9)}  ${'base'.padStart(9)}  ${'rapport'.padStart(8)}  but`);
  for (const x of TABLEAU) {
    const but = x.but === undefined ? '' : `${x.auMoins ? 'au moins ' : ''}${x.absolu ? chiffre(x.but, x.unite) : `${x.but}×`} ${atteint(x.tenu)}`;
    console.log(`  ${x.mesure.padEnd(largeur)}  ${chiffre(x.valeur, x.unite).padStart(9)}  ${chiffre(x.base, x.unite).padStart(9)}  ${(x.rapport == null ? '—' : `${x.rapport.toFixed(2)}×`).padStart(8)}  ${but}`);
  }
}
const ms = (v) => `${v.toFixed(0)} ms`;

// In the page from its first instant: the moment the first frame showing `selecteur` is done.
function guetter(selecteur) {
  const voir = () => {
    if (window.__dessine !== undefined || !document.querySelector(selecteur)) return;
    window.__dessine = null;
    window.__vu = performance.now();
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

// What the first drawing needs of the interface's own files: the start page's style sheet,
// shell, preloaded modules (the shell's whole static import closure) and preloaded fonts; not
// what loads beside it. `octets` are its scripts and style sheets as files, `transferes` all of
// them as they crossed the network (compressed, or nothing when served by the worker).
async function octetsAvant(page, racine) {
  const { chemins, recus } = await page.evaluate(() => {
    const liens = document.querySelectorAll('link[rel="stylesheet"], link[rel="modulepreload"], link[rel="preload"], script[src]');
    const chemins = [...new Set([...liens].map((n) => new URL(n.href || n.src, location.href).pathname))];
    const recus = performance.getEntriesByType('resource').map((r) => [new URL(r.name).pathname, r.transferSize]);
    return { chemins, recus };
  });
  return {
    octets: chemins.filter((p) => /\.(js|css)$/.test(p)).reduce((somme, p) => somme + statSync(path.join(racine, p)).size, 0),
    transferes: recus.filter(([p]) => chemins.includes(p)).reduce((somme, [, t]) => somme + t, 0),
  };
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
    ({ octets } = await octetsAvant(page, racine));
    await copier(page, racine, `plancher-${nom}.html`);
  } finally {
    for (const site of sites) muet(site, false);
  }
  await page.goto(`${appli}plancher-${nom}.html`);
  const plancher = await moment(page);
  await contexte.close();
  return { appli: appli_ms, plancher, octets };
}

function avecMessages(origine, n) {
  const d = donneesParDefaut(origine);
  d.messages = messagesEnNombre(n);
  return d;
}

// With BANC_DETAIL: the long animation frames of a measure, each with the scripts that held it
// (where they came from and for how long), so that what holds a frame back is read, not guessed.
async function longuesImages(page, depuis) {
  if (!process.env.BANC_DETAIL) return;
  const longues = await page.evaluate((t0) => (window.__longues || []).filter((x) => x.debut >= t0), depuis);
  for (const x of longues.sort((a, b) => b.duree - a.duree).slice(0, 6)) {
    console.log(`    image de ${ms(x.duree)} à ${ms(x.debut)} (blocage ${ms(x.blocage)}) : ${x.scripts.join(' ; ') || 'aucun script (rendu, style, mise en page)'}`);
  }
}

function guetterLonguesImages() {
  window.__longues = [];
  try {
    new PerformanceObserver((liste) => {
      for (const e of liste.getEntries()) {
        window.__longues.push({
          debut: e.startTime, duree: e.duration, blocage: e.blockingDuration,
          scripts: e.scripts.filter((s) => s.duration >= 5).map((s) => `${s.invoker || s.invokerType} ${s.sourceFunctionName || ''} ${String(s.sourceURL).replace(location.origin, '')}:${s.sourceCharPosition} ${s.duration.toFixed(0)} ms`),
        });
      }
    }).observe({ type: 'long-animation-frame', buffered: true });
  } catch {
    // an engine without long-frame reports
  }
}

// Frame durations while `faire` runs, then a short rest.
async function imagesPendant(page, faire) {
  const depuis = await page.evaluate(() => performance.now());
  await page.evaluate(() => {
    window.__images = [];
    window.__finImages = false;
    const suivre = (t) => {
      window.__images.push(t);
      if (!window.__finImages) requestAnimationFrame(suivre);
    };
    requestAnimationFrame(suivre);
  });
  await faire();
  await page.waitForTimeout(400);
  const temps = await page.evaluate(() => {
    window.__finImages = true;
    return window.__images;
  });
  await longuesImages(page, depuis);
  return temps.slice(1).map((t, i) => t - temps[i]);
}

// Frame durations while a finger drags one row out, through real touch input.
async function imagesGlissement(page) {
  const cdp = await page.context().newCDPSession(page);
  const boite = await page.locator('.liste-messages .msg[data-id]').first().boundingBox();
  const x = boite.x + 40;
  const y = boite.y + boite.height / 2;
  const toucher = (type, dx) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x: x + dx, y }] });
  const images = await imagesPendant(page, async () => {
    await toucher('touchStart', 0);
    for (let i = 1; i <= 24; i++) {
      await new Promise((r) => setTimeout(r, IMAGE_MS));
      await toucher('touchMove', i * 7);
    }
    await toucher('touchEnd', 24 * 7);
  });
  await cdp.detach();
  return images;
}

async function tourMessages(navigateur, appli, racine, site) {
  const contexte = await navigateur.newContext({
    viewport: { width: 390, height: 800 }, hasTouch: true, locale: 'fr-FR', timezoneId: 'Europe/Paris',
  });
  await contexte.addInitScript(guetter, '.liste-messages .msg[data-id]');
  const page = await contexte.newPage();
  site.donnees = avecMessages(site.origine, 200);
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

// The messages list of `n` messages at CPU 4×: its first screen read from the site (open), then
// from the kept reads (reopen), then the frames of a scroll down the list.
async function tourListe(navigateur, appli, racine, site, n) {
  const contexte = await navigateur.newContext({ viewport: { width: 390, height: 800 }, locale: 'fr-FR', timezoneId: 'Europe/Paris' });
  await contexte.addInitScript(guetter, '.liste-messages .msg[data-id]');
  await contexte.addInitScript(guetterLonguesImages);
  const page = await contexte.newPage();
  site.donnees = avecMessages(site.origine, n);
  const cdp = await contexte.newCDPSession(page);
  await relier(page, appli, site, {}, { ecran: 'messages', p: {}, n: 0 });
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: RALENTI });
  await page.reload();
  const ouverture = await moment(page);
  await lecturesListe(page, site.origine);
  await page.reload();
  const reouverture = await moment(page);
  const defiler = () => cdp.send('Input.synthesizeScrollGesture', {
    x: 200, y: 500, yDistance: -8000, speed: 2400, gestureSourceType: 'mouse', repeatCount: 1,
  });
  const images = await imagesPendant(page, defiler);
  const lignes = await page.locator('.liste-messages .msg[data-id]').count();
  // the floor: the same rows as a static page, scrolled the same way
  await page.evaluate(() => scrollTo(0, 0));
  await copier(page, racine, `plancher-liste-${n}.html`);
  await page.goto(`${appli}plancher-liste-${n}.html`);
  const plancher = await imagesPendant(page, defiler);
  await contexte.close();
  return { ouverture, reouverture, images, lignes, plancher };
}

// The screen's own read of the list kept (the reopen draws from it).
async function lecturesListe(page, origine) {
  await page.waitForFunction(async (o) => (await window.__tilve.S.cles('kv'))
    .some((k) => String(k).startsWith(`cache:${o}:messages:`) && String(k).includes('priorite')), origine, { timeout: 120_000 });
}

// Sending a queue of `n` lines the site accepts at once: the whole send, in ms.
async function tourFile(navigateur, appli, site, n) {
  const contexte = await navigateur.newContext({ viewport: { width: 390, height: 800 }, locale: 'fr-FR', timezoneId: 'Europe/Paris', serviceWorkers: 'block' });
  const page = await contexte.newPage();
  // the notification passes send the queue too: held back, so that the send measured is alone
  await page.route('**/js/notifs.js', (r) => r.fulfill({ contentType: 'text/javascript', body: 'export function demarrerNotifs() {}' }));
  site.donnees = donneesParDefaut(site.origine);
  await relier(page, appli, site);
  const mesure = await page.evaluate(async (nombre) => {
    const A = window.__tilve;
    const e = A.espaces[0];
    const F = await import('./js/file.js');
    const file = Array.from({ length: nombre }, (_, i) => ({
      id: `ligne${String(i).padStart(7, '0')}`, espace: e.id, nom: e.nom, action: 'tache', corps: { id: i + 1, fait: true },
      libelle: `Cocher : ${i + 1}`, le: Date.now(), etat: 'attente', raison: null,
    }));
    await A.S.ecrire('kv', await A.S.chiffrer(JSON.stringify(file)), 'file:attente');
    // the stored queue's writes during the send
    let ecritures = 0;
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (v, k) {
      if (k === 'file:attente') ecritures += 1;
      return put.call(this, v, k);
    };
    const debut = performance.now();
    const bilan = await F.envoyerFile(A);
    const fin = performance.now();
    IDBObjectStore.prototype.put = put;
    if (bilan.envoyes !== nombre) throw new Error(`envoyés : ${bilan.envoyes} sur ${nombre}`);
    return { duree: fin - debut, ecritures };
  }, n);
  await contexte.close();
  return { duree: mesure.duree, parLigne: mesure.duree / n, ecritures: mesure.ecritures };
}

// One notification pass over the first `n` sites, each answering after 150 ms: the pass, in ms.
async function tourPasse(navigateur, appli, sitesLents, n) {
  const contexte = await navigateur.newContext({ viewport: { width: 390, height: 800 }, locale: 'fr-FR', timezoneId: 'Europe/Paris' });
  const page = await contexte.newPage();
  const pris = sitesLents.slice(0, n);
  await relier(page, appli, pris[0]);
  await page.waitForFunction(() => typeof window.__tilve?.notifsTour === 'function');
  const duree = await page.evaluate(async (fiches) => {
    const A = window.__tilve;
    A.espaces = fiches.map((f, i) => ({ id: f.origine, site: f.origine, nom: `Espace ${i + 1}` }));
    for (const f of fiches) A.S.jetons[f.origine] = f.jeton;
    // the pass measured reads every site itself
    (await import('./js/api.js')).oublierLectures();
    await A.notifsTour();
    const debut = performance.now();
    await A.notifsTour();
    return performance.now() - debut;
  }, pris.map((x) => ({ origine: x.origine, jeton: x.jeton })));
  await contexte.close();
  return { duree };
}

// A site form with 20,000 options: the tile tap until the form is there, then a chip tap.
async function tourOptions(navigateur, appli, site) {
  const contexte = await navigateur.newContext({ viewport: { width: 390, height: 800 }, locale: 'fr-FR', timezoneId: 'Europe/Paris' });
  await contexte.addInitScript(guetterLonguesImages);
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
  // the frames while the rest of the choices arrive
  await page.reload();
  await page.waitForFunction(() => window.__tilve?.espaces?.length === 1 && window.__tilve.etatCourant);
  await page.evaluate(() => window.__tilve.ouvrirAjout());
  await page.locator('[data-ajout="commande"]').waitFor();
  // the floor: the same page doing nothing for as long
  const repos = await imagesPendant(page, () => page.waitForTimeout(1000));
  const images = await imagesPendant(page, async () => {
    await page.evaluate(() => document.querySelector('[data-ajout="commande"]').click());
    await page.waitForFunction(() => document.querySelector('select.champ-texte')?.options.length === 20_000, null, { timeout: 60_000 });
  });
  await contexte.close();
  return { ouverture, puce, images, repos };
}

// With BANC_DETAIL: when the page and each file arrived (bytes on the wire / as files), when the
// drawn element appeared and when its frame was done.
async function detailChargement(page, instantDessin) {
  if (!process.env.BANC_DETAIL) return;
  console.log(await page.evaluate((t) => {
    const n = performance.getEntriesByType('navigation')[0];
    return [
      `page : réponse ${n.responseStart.toFixed(0)}-${n.responseEnd.toFixed(0)}, DOMContentLoaded ${n.domContentLoadedEventEnd.toFixed(0)}`,
      ...performance.getEntriesByType('resource').map((r) => `${r.name.replace(location.origin, '')} ${r.startTime.toFixed(0)}-${r.responseEnd.toFixed(0)} ${r.transferSize}/${r.decodedBodySize}`),
      `élément vu ${window.__vu?.toFixed(0)}, dessiné ${t.toFixed(0)}`,
    ].join('\n');
  }, instantDessin));
}

// The page's network and CPU slowed to a phone's, its HTTP cache emptied.
async function freiner(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.clearBrowserCache');
  await cdp.send('Network.emulateNetworkConditions', RESEAU_TELEPHONE);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: CPU_TELEPHONE });
  return cdp;
}

// A first visit: nothing of the interface kept by the browser (no worker, an empty HTTP cache),
// the space linked and its reads kept; the site answers over the same slow network.
async function tourFroid(navigateur, appli, racine, site) {
  const selecteur = '[data-contenu] section.groupe';
  const contexte = await navigateur.newContext({
    viewport: { width: 390, height: 800 }, locale: 'fr-FR', timezoneId: 'Europe/Paris', serviceWorkers: 'block',
  });
  await contexte.addInitScript(guetter, selecteur);
  const page = await contexte.newPage();
  site.donnees = donneesParDefaut(site.origine);
  await relier(page, appli, site);
  await moment(page);
  await lecturesGardees(page, site.origine);
  await copier(page, racine, 'plancher-froid.html');
  let cdp = await freiner(page);
  await page.goto(appli);
  const appli_ms = await moment(page);
  const { transferes } = await octetsAvant(page, racine);
  await detailChargement(page, appli_ms);
  await cdp.detach();
  cdp = await freiner(page);
  await page.goto(`${appli}plancher-froid.html`);
  const plancher = await moment(page);
  await cdp.detach();
  await contexte.close();
  return { appli: appli_ms, plancher, transferes };
}

// The installed app (its worker in charge) opened while the start page never answers and the
// site is silent: whatever shows comes from the kept page and the kept reads.
async function tourBloque(navigateur, appli, site) {
  const contexte = await navigateur.newContext({ viewport: { width: 390, height: 800 }, locale: 'fr-FR', timezoneId: 'Europe/Paris' });
  await contexte.addInitScript(guetter, '[data-contenu] section.groupe');
  const page = await contexte.newPage();
  site.donnees = donneesParDefaut(site.origine);
  await relier(page, appli, site);
  await page.waitForFunction(async () => (await navigator.serviceWorker.ready) && navigator.serviceWorker.controller
    && (await caches.match(new URL('index.html', location.href).href)) !== undefined, null, { timeout: 60_000 });
  await lecturesGardees(page, site.origine);
  muet(site, true);
  try {
    await contexte.route((adresse) => adresse.pathname === new URL(appli).pathname, () => {});
    await page.goto(appli, { waitUntil: 'commit', timeout: 60_000 });
    const appli_ms = await moment(page);
    await detailChargement(page, appli_ms);
    await contexte.unrouteAll({ behavior: 'ignoreErrors' });
    return { appli: appli_ms };
  } finally {
    muet(site, false);
    await contexte.close();
  }
}

function guetterDecalages() {
  window.__decalage = 0;
  new PerformanceObserver((liste) => {
    for (const e of liste.getEntries()) {
      if (e.hadRecentInput) continue;
      window.__decalage += e.value;
      window.__decalages = [...(window.__decalages || []), [Math.round(e.startTime), e.value.toFixed(3),
        ...e.sources.map((s) => `${s.node?.className || s.node?.nodeName} ${JSON.stringify(s.previousRect)}→${JSON.stringify(s.currentRect)}`)]];
    }
  }).observe({ type: 'layout-shift', buffered: true });
}

// The layout shift of a load at 1280 px, until the drawing and the site's fresh answers have settled.
async function tourDecalage(navigateur, appli, sites, selecteur) {
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 }, locale: 'fr-FR', timezoneId: 'Europe/Paris' });
  await contexte.addInitScript(guetter, selecteur);
  await contexte.addInitScript(guetterDecalages);
  const page = await contexte.newPage();
  for (const s of sites) s.donnees = donneesParDefaut(s.origine);
  await relierTous(page, appli, sites);
  await moment(page);
  for (const s of sites) await lecturesGardees(page, s.origine);
  await page.goto(appli);
  await moment(page);
  await page.waitForLoadState('networkidle');
  await page.waitForTimeout(500);
  const decalage = await page.evaluate(() => window.__decalage);
  if (process.env.BANC_DETAIL) console.log(JSON.stringify(await page.evaluate(() => [window.__dessine, window.__decalages]), null, 1));
  await contexte.close();
  return { decalage };
}

// Lighthouse's own browser is this Chromium, in a profile of its own that it reaches by its
// debugging port: its first visits reset the storage; the returns keep what linking left.
async function tourPhare(appli, site) {
  const lighthouse = (await import('lighthouse')).default;
  const bureau = (await import('lighthouse/core/config/desktop-config.js')).default;
  const dossier = mkdtempSync(path.join(tmpdir(), 'tilver-phare-'));
  const contexte = await chromium.launchPersistentContext(dossier, {
    executablePath: '/usr/bin/chromium', args: [...DRAPEAUX_CHROMIUM, '--remote-debugging-port=0'],
    locale: 'fr-FR', timezoneId: 'Europe/Paris',
  });
  try {
    const port = Number(readFileSync(path.join(dossier, 'DevToolsActivePort'), 'utf8').split('\n')[0]);
    const note = async (reglages, garder) => {
      const r = await lighthouse(appli, { port, output: 'json', logLevel: 'error', onlyCategories: ['performance'], disableStorageReset: garder }, reglages);
      if (process.env.BANC_DETAIL) console.log(r.lhr.audits['largest-contentful-paint-element']?.details?.items?.[0]?.items?.[0]?.node?.nodeLabel);
      return Math.round(r.lhr.categories.performance.score * 100);
    };
    const tour = { telephone: await note(undefined, false), bureau: await note(bureau, false) };
    const page = await contexte.newPage();
    site.donnees = donneesParDefaut(site.origine);
    await relier(page, appli, site);
    await lecturesGardees(page, site.origine);
    await page.close();
    tour.telephoneRetour = await note(undefined, true);
    tour.bureauRetour = await note(bureau, true);
    return tour;
  } finally {
    await contexte.close();
    rmSync(dossier, { recursive: true, force: true });
  }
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

const centile = (l, p) => [...l].sort((a, b) => a - b)[Math.min(l.length - 1, Math.floor((p / 100) * l.length))];

// The sizes of one measure, each with its runs' medians; `base` is the first size.
async function parTaille(nom, tailles, faire) {
  const par = [];
  for (const n of tailles) par.push({ n, tours: await mesurer(`${nom} ${n}`, () => faire(n)) });
  return par.filter((x) => x.tours.length);
}

function rapportListe(par) {
  console.log(`\nListe des messages, CPU ralenti ${RALENTI}× (médianes ; rapports à la liste de ${par[0]?.n ?? '?'})`);
  if (!par.length) return console.log('  aucune mesure');
  const med = (x, cle) => mediane(x.tours.map((t) => t[cle]));
  const [base] = par;
  for (const x of par) {
    const images = x.tours.flatMap((t) => t.images);
    const pire = Math.max(...images);
    const r = med(x, 'ouverture') / med(base, 'ouverture');
    console.log(`  ${String(x.n).padStart(5)} : ouverture ${ms(med(x, 'ouverture'))} (${r.toFixed(2)}×, but ${BUT_LISTE}× au plus : ${atteint(r <= BUT_LISTE)})`
      + `   réouverture ${ms(med(x, 'reouverture'))} (${(med(x, 'reouverture') / med(base, 'reouverture')).toFixed(2)}×)`
      + `   défilement : ${images.length} images, 95e centile ${centile(images, 95).toFixed(1)} ms, pire ${ms(pire)} (but : sous ${BUT_IMAGE_DEFILEMENT} ms, ${atteint(pire < BUT_IMAGE_DEFILEMENT)})`
      + `   lignes dessinées après le défilement : ${med(x, 'lignes')}`);
    if (x === base) continue;
    ligneTableau(`liste ${x.n} : premier écran / liste de ${base.n}`, med(x, 'ouverture'), med(base, 'ouverture'), { but: BUT_LISTE });
    ligneTableau(`liste ${x.n} : réouverture / liste de ${base.n}`, med(x, 'reouverture'), med(base, 'reouverture'), { but: BUT_REOUVERTURE });
  }
  for (const x of par) {
    const pire = mediane(x.tours.map((t) => Math.max(...t.images)));
    const plancher = mediane(x.tours.map((t) => Math.max(...t.plancher)));
    ligneTableau(`liste ${x.n} : pire image du défilement / page statique`, pire, plancher, { but: BUT_IMAGE_DEFILEMENT, absolu: true });
  }
  return undefined;
}

function rapportFile(par) {
  console.log(`\nEnvoi de la file d'attente (médianes ; coût d'une ligne rapporté à la file de ${par[0]?.n ?? '?'})`);
  if (!par.length) return console.log('  aucune mesure');
  const base = mediane(par[0].tours.map((t) => t.parLigne));
  for (const x of par) {
    const parLigne = mediane(x.tours.map((t) => t.parLigne));
    const r = parLigne / base;
    console.log(`  ${String(x.n).padStart(5)} lignes : ${ms(mediane(x.tours.map((t) => t.duree)))}, ${parLigne.toFixed(1)} ms la ligne (${r.toFixed(2)}×, but ${BUT_FILE}× au plus : ${atteint(r <= BUT_FILE)}), file écrite ${mediane(x.tours.map((t) => t.ecritures))} fois`);
    if (x !== par[0]) ligneTableau(`file de ${x.n} : une ligne / file de ${par[0].n}`, parLigne, base, { but: BUT_FILE });
  }
  return undefined;
}

function rapportPasse(par) {
  console.log('\nTour des notifications, sites qui répondent en 150 ms (médianes)');
  if (!par.length) return console.log('  aucune mesure');
  for (const x of par) {
    const d = mediane(x.tours.map((t) => t.duree));
    console.log(`  ${String(x.n).padStart(3)} espaces : ${ms(d)}${x.n >= 30 ? ` (but : ${BUT_TOUR_MS} ms au plus, ${atteint(d <= BUT_TOUR_MS)})` : ''}`);
    if (x !== par[0]) {
      ligneTableau(`tour de ${x.n} espaces / tour d'un espace`, d, mediane(par[0].tours.map((t) => t.duree)), x.n >= 30 ? { but: BUT_TOUR_MS, absolu: true } : {});
    }
  }
  return undefined;
}

const kio = (o) => `${(o / 1024).toFixed(1)} Kio`;
const atteint = (oui) => (oui ? 'atteint' : 'manqué');

function rapport(titre, tours, plus, but = BUT_RAPPORT) {
  console.log(`\n${titre} (${tours.length} tours, médianes)`);
  if (!tours.length) return console.log('  aucune mesure');
  const appli = mediane(tours.map((t) => t.appli));
  const plancher = mediane(tours.map((t) => t.plancher));
  const r = appli / plancher;
  console.log(`  appli : ${ms(appli)}   copie statique (plancher) : ${ms(plancher)}   rapport : ${r.toFixed(2)}× (but : ${but}× au plus, ${atteint(r <= but)})`);
  ligneTableau(`${titre.split(' (')[0]} / copie statique`, appli, plancher, { but });
  plus?.(tours);
  return undefined;
}

function rapportOctets(tours) {
  const o = mediane(tours.map((x) => x.octets));
  console.log(`  scripts et styles du premier dessin : ${kio(o)} (but : ${kio(BUT_OCTETS)} au plus, ${atteint(o <= BUT_OCTETS)})`);
  ligneTableau('scripts et styles du premier dessin / ceux de jadis', o, 2 * BUT_OCTETS, { but: 0.5, unite: 'Kio' });
}

const racine = mkdtempSync(path.join(tmpdir(), 'tilver-banc-'));
cpSync(path.join(ICI, '../app-tilve'), racine, { recursive: true });
const serveur = await demarrerServeur({ port: 0, racine });
const sites = [await demarrerSite(), await demarrerSite(), await demarrerSite()];
const [site] = sites;
const lents = [];
const navigateur = await chromium.launch({ executablePath: '/usr/bin/chromium', args: DRAPEAUX_CHROMIUM });
const appli = serveur.url;
try {
  console.log(`Bancs d'essai de l'interface : Chromium sans écran, ${TOURS} tours, site de test sur ${site.origine}`);
  if (partie('accueil')) {
    const accueil = await mesurer('accueil', () => tourAccueil(navigateur, appli, racine, [site], '[data-contenu] section.groupe', 'accueil'));
    rapport('Accueil dessiné depuis les lectures gardées', accueil, rapportOctets);
  }
  if (partie('ensemble')) {
    const ensemble = await mesurer('ensemble', () => tourAccueil(navigateur, appli, racine, sites,
      '[data-contenu] section.groupe-espace:nth-of-type(3) .ligne', 'ensemble'));
    rapport("Vue d'ensemble de trois espaces depuis les lectures gardées", ensemble, rapportOctets);
  }
  if (partie('messages')) {
    const messages = await mesurer('messages', () => tourMessages(navigateur, appli, racine, site));
    rapport('Messages : 200 messages du site de test', messages, (t) => {
      const images = t.flatMap((x) => x.images);
      const longues = images.filter((d) => d > 2 * IMAGE_MS).length;
      const part = (seuil) => `${((100 * images.filter((d) => d > seuil).length) / images.length).toFixed(1)} %`;
      console.log(`  glissement d'une ligne : ${images.length} images, médiane ${mediane(images).toFixed(1)} ms, pire ${ms(Math.max(...images))}`);
      console.log(`  images longues (au-delà de 33,3 ms) : ${part(2 * IMAGE_MS)} (but : aucune, ${atteint(longues === 0)}) ; au-delà de 17,7 ms : ${part(IMAGE_MS + 1)}`);
      ligneTableau("glissement d'une ligne : pire image / une image", Math.max(...images), IMAGE_MS, { but: 2 });
    }, BUT_MESSAGES);
  }
  if (partie('liste')) rapportListe(await parTaille('liste', [100, 1000, 5000], (n) => tourListe(navigateur, appli, racine, site, n)));
  if (partie('file')) rapportFile(await parTaille('file', [10, 100, 1000], (n) => tourFile(navigateur, appli, site, n)));
  if (partie('passe')) {
    while (lents.length < 30) lents.push(await demarrerSite());
    for (const s of lents) for (const a of ['notifications', 'messages', 'agenda']) s.regler(a, { delai: 150 });
    rapportPasse(await parTaille('passe', [1, 10, 30], (n) => tourPasse(navigateur, appli, lents, n)));
  }
  if (partie('options')) {
    const options = await mesurer('options', () => tourOptions(navigateur, appli, site));
    console.log(`\nFormulaire de 20 000 choix (${options.length} tours, médianes)`);
    if (options.length) {
      const pire = mediane(options.map((t) => Math.max(...t.images)));
      console.log(`  ouverture : ${ms(mediane(options.map((t) => t.ouverture)))} (but : bien moins d'une seconde)   appui sur une puce : ${ms(mediane(options.map((t) => t.puce)))}`);
      console.log(`  pendant que les choix arrivent : image la plus longue ${ms(pire)} (but : ${BUT_IMAGE_FORMULAIRE} ms au plus, ${atteint(pire <= BUT_IMAGE_FORMULAIRE)})`);
      ligneTableau('formulaire de 20 000 choix : pire image / page au repos', pire, mediane(options.map((t) => Math.max(...t.repos))), { but: BUT_IMAGE_FORMULAIRE, absolu: true });
    }
  }
  if (partie('froid')) {
    const froid = await mesurer('froid', () => tourFroid(navigateur, appli, racine, site));
    rapport('Première visite sur un réseau de téléphone (150 ms, 1,6 Mbit/s, processeur 4×)', froid, (t) => {
      console.log(`  fichiers du premier dessin (styles, modules, polices) : ${kio(mediane(t.map((x) => x.transferes)))} transférés`);
    }, BUT_FROID);
  }
  if (partie('bloque')) {
    const bloque = await mesurer('bloque', () => tourBloque(navigateur, appli, site));
    console.log(`\nPage de départ qui ne répond jamais, app installée (${bloque.length} tours, médianes)`);
    if (bloque.length) {
      const t = mediane(bloque.map((x) => x.appli));
      console.log(`  accueil dessiné depuis la page et les lectures gardées : ${ms(t)} (but : ${ms(BUT_BLOQUE_MS)} au plus, ${atteint(t <= BUT_BLOQUE_MS)})`);
      ligneTableau('page de départ muette : accueil / attente du service', t, ATTENTE_PAGE_MS, { but: BUT_BLOQUE_MS, absolu: true });
    }
  }
  if (partie('decalage')) {
    console.log('\nDécalage de mise en page au chargement, 1280 px (médianes)');
    for (const [nom, liste, selecteur] of [
      ['bienvenue', [], '[data-contenu] .plein .manuscrit'],
      ['accueil', [site], '[data-contenu] section.groupe'],
      ["vue d'ensemble", sites, '[data-contenu] section.groupe-espace:nth-of-type(3) .ligne'],
    ]) {
      const tours = await mesurer(`décalage ${nom}`, () => tourDecalage(navigateur, appli, liste, selecteur));
      if (!tours.length) continue;
      const d = mediane(tours.map((x) => x.decalage));
      console.log(`  ${nom} : ${d.toFixed(3)} (but : ${BUT_DECALAGE} au plus, ${atteint(d <= BUT_DECALAGE)})`);
      ligneTableau(`décalage ${nom}, 1280 px / but`, d, BUT_DECALAGE, { but: 1, unite: '' });
    }
  }
  if (partie('phare')) {
    const phare = await mesurer('phare', () => tourPhare(appli, site));
    console.log(`\nLighthouse, performance (${phare.length} tours, médianes)`);
    for (const [cle, nom] of [['telephone', 'téléphone, première visite'], ['telephoneRetour', 'téléphone, retour'],
      ['bureau', 'bureau, première visite'], ['bureauRetour', 'bureau, retour']]) {
      if (!phare.length) break;
      const n = mediane(phare.map((t) => t[cle]));
      console.log(`  ${nom} : ${n} (but : ${BUT_PHARE} au moins, ${atteint(n >= BUT_PHARE)})`);
      ligneTableau(`Lighthouse, ${nom} / 100`, n, 100, { but: BUT_PHARE, unite: 'points', absolu: true, auMoins: true });
    }
  }
  imprimerTableau();
} finally {
  await navigateur.close();
  for (const s of [...sites, ...lents]) await s.fermer();
  await serveur.fermer();
  rmSync(racine, { recursive: true, force: true });
}
