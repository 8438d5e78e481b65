// The shipped desktop host against a bare WebKitGTK window on the same files under the same
// scheme (the floor: a few lines of C, bench/plancher-webkit.c, built here with cc) and Debian's
// Chromium in app mode, under a private X server: time from start to the window's first drawing
// of the page, memory of the whole process tree once started (proportional set size and private
// memory, every web and network process included), and the executable's size. The host and the
// floor run under both of WebKit's hardware acceleration policies ("toujours", "jamais"); the
// host's own is marked. Then the frame times of the swipe and sheet animations in the host
// window (phone layout), under each policy. Each run starts with fresh data folders. Median of
// several runs, with the ratios. Not a test: it reports.
//   node bench/hote-demarrage.js [runs]     (after building the host with make test-hote)
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync, mkdtempSync, rmSync, copyFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { demarrerServeur } from '../outils/serveur.js';

const ICI = path.dirname(fileURLToPath(import.meta.url));
const RACINE = path.resolve(ICI, '..');
const HOTE = path.join(RACINE, 'host/build/tilver');
const ESSAI = path.join(RACINE, 'host/build/tilver-essai');
const PAGES = path.join(RACINE, 'app-tilve');
const POLITIQUES = ['toujours', 'jamais'];
// The policy the host takes here by its own rule: never where GL runs in software (no render node).
const logiciel = !(existsSync('/dev/dri') && readdirSync('/dev/dri').some((n) => n.startsWith('renderD')))
  || !['', '0', 'false', undefined].includes(process.env.LIBGL_ALWAYS_SOFTWARE?.toLowerCase());
const POLITIQUE_HOTE = logiciel ? 'jamais' : 'toujours';
const TOURS = Number(process.argv[2] || 5);
const POSE_MS = 3000;

// Re-run under the private X server of the host tests, with their per-run folders.
if (!process.env.TILVER_BANC_X) {
  execFileSync(path.join(RACINE, 'host/tests/sous-x.sh'), [process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    stdio: 'inherit', env: { ...process.env, TILVER_BANC_X: '1' },
  });
  process.exit(0);
}

// The floor, compiled from its C source for this run.
function construirePlancher() {
  const sortie = path.join(mkdtempSync(path.join(tmpdir(), 'banc-plancher-')), 'plancher-webkit');
  const drapeaux = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-O2', path.join(ICI, 'plancher-webkit.c'), ...drapeaux, '-o', sortie], { stdio: 'inherit' });
  return sortie;
}

const attendre = (ms) => new Promise((ok) => setTimeout(ok, ms));
const mediane = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];

function enfants() {
  const parents = new Map();
  for (const nom of readdirSync('/proc')) {
    if (!/^\d+$/.test(nom)) continue;
    try {
      const stat = readFileSync(`/proc/${nom}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(nom), ppid);
    } catch { /* gone */ }
  }
  return parents;
}

// Proportional set size and private memory of a process and all its descendants, in MiB.
function memoireArbre(racine) {
  const parents = enfants();
  const arbre = new Set([racine]);
  let ajoute = true;
  while (ajoute) {
    ajoute = false;
    for (const [pid, ppid] of parents) {
      if (arbre.has(ppid) && !arbre.has(pid)) { arbre.add(pid); ajoute = true; }
    }
  }
  let pss = 0;
  let prive = 0;
  const champ = (texte, nom) => Number((new RegExp(`^${nom}:\\s+(\\d+)`, 'm').exec(texte) || [0, 0])[1]);
  for (const pid of arbre) {
    try {
      const t = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += champ(t, 'Pss');
      prive += champ(t, 'Private_Clean') + champ(t, 'Private_Dirty');
    } catch { /* gone */ }
  }
  return { mio: pss / 1024, priveMio: prive / 1024, processus: arbre.size };
}

const x = (args) => {
  try {
    return execFileSync(args[0], args.slice(1), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return '';
  }
};

// The moment the window first shows the page: the lower half of the window, where every one of
// the three draws the page, holds something other than one blank colour. Same method for all three.
async function premierDessin(debut) {
  const fin = Date.now() + 30000;
  while (Date.now() < fin) {
    const id = x(['xdotool', 'search', '--onlyvisible', '--name', '^TILVER$']).split('\n')[0];
    if (id) {
      const vu = x(['import', '-window', id, '-gravity', 'South', '-crop', '100%x50%+0+0', '-format', '%k %[pixel:p{10,10}]', 'info:']);
      const [couleurs, pixel] = vu.split(' ');
      if (Number(couleurs) > 1 || (pixel && !/^(white|black|srgb\((255,255,255|0,0,0)\))$/.test(pixel))) return Date.now() - debut;
    }
    await attendre(10);
  }
  return NaN;
}

async function tourProcessus(programme, args, env = {}) {
  const donnees = mkdtempSync(path.join(tmpdir(), 'banc-donnees-'));
  const debut = Date.now();
  const p = spawn(programme, args.map((a) => a.replace('@DONNEES@', donnees)), {
    env: { ...process.env, XDG_DATA_HOME: `${donnees}/donnees`, XDG_CACHE_HOME: `${donnees}/cache`, ...env },
    stdio: 'ignore',
  });
  const dessin = await premierDessin(debut);
  await attendre(POSE_MS);
  const memoire = memoireArbre(p.pid);
  p.kill('SIGTERM');
  await new Promise((ok) => p.once('exit', ok));
  // The web processes may still be writing their caches as the window's process ends.
  rmSync(donnees, { recursive: true, force: true, maxRetries: 20 });
  return { dessin, ...memoire };
}

async function tourChromium(url) {
  const profil = mkdtempSync(path.join(tmpdir(), 'banc-chromium-'));
  const debut = Date.now();
  const contexte = await chromium.launchPersistentContext(profil, {
    executablePath: '/usr/bin/chromium', headless: false, viewport: null,
    args: [`--app=${url}`, '--window-size=1200,800', '--no-first-run', '--no-default-browser-check'],
  });
  const dessin = await premierDessin(debut);
  await attendre(POSE_MS);
  const navigateur = enfants();
  const racine = [...navigateur].find(([pid, ppid]) => ppid === process.pid && /chrom/.test(readFileSync(`/proc/${pid}/comm`, 'utf8')));
  const memoire = racine ? memoireArbre(racine[0]) : { mio: NaN, processus: 0 };
  await contexte.close();
  rmSync(profil, { recursive: true, force: true });
  return { dessin, ...memoire };
}

function tailleExecutable() {
  const copie = path.join(mkdtempSync(path.join(tmpdir(), 'banc-taille-')), 'tilver');
  copyFileSync(HOTE, copie);
  execFileSync('strip', [copie]);
  const taille = statSync(copie).size;
  rmSync(path.dirname(copie), { recursive: true, force: true });
  return taille;
}

// Runs in the host's page (the test build runs it once the page has loaded): the example tour's
// messages in the phone layout, a finger dragging a row short of its action and letting it come
// back, then the add sheet opening and closing; the page's frame durations through each.
async function imagesDansLaPage() {
  const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
  const demarree = () => {
    const chargement = document.querySelector('[data-chargement]');
    const contenu = document.querySelector('[data-contenu]');
    return (!chargement || chargement.classList.contains('sort')) && contenu?.children.length > 0;
  };
  while (innerWidth >= 1024 || !demarree()) await pause(50);
  const { A } = await import('/app.js');
  await A.entrerDemo('demo:atelier', 'fil');
  A.aller('messages');
  const ligne = () => document.querySelector('.liste-messages .msg[data-id]');
  await pause(500);
  const images = async (faire) => {
    const temps = [];
    let fini = false;
    const suivre = (t) => {
      temps.push(t);
      if (!fini) requestAnimationFrame(suivre);
    };
    requestAnimationFrame(suivre);
    await faire();
    await pause(400);
    fini = true;
    return temps.slice(1).map((t, i) => t - temps[i]);
  };
  const pointeur = (n, type, x, y) => n.dispatchEvent(new PointerEvent(type, {
    pointerId: 7, pointerType: 'touch', isPrimary: true, clientX: x, clientY: y, bubbles: true, cancelable: true,
  }));
  const glissement = [];
  const feuille = [];
  for (let i = 0; i < 3; i++) {
    // Closing the sheet may draw the list again.
    let n;
    while (!(n = ligne())) await pause(50);
    const b = n.getBoundingClientRect();
    const x = b.left + 40;
    const y = b.top + b.height / 2;
    glissement.push(...await images(async () => {
      pointeur(n, 'pointerdown', x, y);
      for (let pas = 1; pas <= 24; pas++) {
        await pause(16);
        pointeur(n, 'pointermove', x + pas * 3, y);
      }
      pointeur(n, 'pointerup', x + 72, y);
    }));
    feuille.push(...await images(async () => {
      A.ouvrirAjout();
      await pause(500);
      A.fermerFeuille();
    }));
  }
  return { glissement, feuille, largeur: innerWidth };
}

// The test build of the host, narrowed to a phone's width, running the page function above.
async function tourImages(politique, script) {
  const donnees = mkdtempSync(path.join(tmpdir(), 'banc-images-'));
  const p = spawn(ESSAI, [], {
    env: {
      ...process.env, XDG_DATA_HOME: `${donnees}/donnees`, XDG_CACHE_HOME: `${donnees}/cache`,
      TILVER_ESSAI_SCRIPT: script, TILVER_ESSAI_FERMER: '1', TILVER_BANC_ACCELERATION: politique,
    },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let sortie = '';
  p.stdout.on('data', (d) => { sortie += d; });
  const fin = new Promise((ok) => p.once('exit', ok));
  const id = x(['xdotool', 'search', '--sync', '--onlyvisible', '--pid', String(p.pid), '--name', '^TILVER$']).split('\n')[0];
  x(['xdotool', 'windowsize', id, '390', '800']);
  await fin;
  rmSync(donnees, { recursive: true, force: true, maxRetries: 20 });
  const ligne = /^ESSAI (.*)$/m.exec(sortie);
  const r = ligne ? JSON.parse(ligne[1]) : {};
  if (!Array.isArray(r.glissement)) console.error(`tour d'images sans mesure (${politique}) :`, ligne ? ligne[1] : sortie.slice(-400));
  return { glissement: r.glissement || [], feuille: r.feuille || [], largeur: r.largeur };
}

const centile = (l, c) => [...l].sort((a, b) => a - b)[Math.min(l.length - 1, Math.floor((l.length * c) / 100))];
const resumeImages = (l) => ({
  images: l.length,
  medianeMs: Math.round(mediane(l) * 10) / 10,
  centile95Ms: Math.round(centile(l, 95) * 10) / 10,
  pireMs: Math.round(Math.max(...l) * 10) / 10,
  auDelaDe33Ms: l.filter((d) => d > 33.4).length,
});

const PLANCHER = construirePlancher();
const serveur = await demarrerServeur();
const mesures = { hote: {}, plancher: {}, chromium: [] };
for (const q of POLITIQUES) {
  mesures.hote[q] = [];
  mesures.plancher[q] = [];
}
for (let i = 0; i < TOURS; i++) {
  for (const q of POLITIQUES) {
    mesures.hote[q].push(await tourProcessus(HOTE, [], { TILVER_BANC_ACCELERATION: q }));
    mesures.plancher[q].push(await tourProcessus(PLANCHER, [PAGES, '@DONNEES@', q]));
  }
  mesures.chromium.push(await tourChromium(serveur.url));
}
await serveur.fermer();

const script = path.join(mkdtempSync(path.join(tmpdir(), 'banc-script-')), 'images.js');
writeFileSync(script, `return await (${imagesDansLaPage.toString()})();\n`);
const images = {};
for (const q of POLITIQUES) {
  const tours = [];
  for (let i = 0; i < Math.max(3, TOURS); i++) tours.push(await tourImages(q, script));
  images[q] = {
    largeur: tours[0].largeur,
    glissement: resumeImages(tours.flatMap((t) => t.glissement)),
    feuille: resumeImages(tours.flatMap((t) => t.feuille)),
  };
}
rmSync(path.dirname(script), { recursive: true, force: true });
rmSync(path.dirname(PLANCHER), { recursive: true, force: true });

const resume = (liste) => ({
  premierDessinMs: Math.round(mediane(liste.map((v) => v.dessin))),
  memoireMio: Math.round(mediane(liste.map((v) => v.mio))),
  priveMio: Math.round(mediane(liste.map((v) => v.priveMio))),
  processus: mediane(liste.map((v) => v.processus)),
});
const rapport = (a, b) => Math.round((a / b) * 100) / 100;
const rapports = (h, autre) => ({
  premierDessin: rapport(h.premierDessinMs, autre.premierDessinMs),
  memoire: rapport(h.memoireMio, autre.memoireMio),
  prive: rapport(h.priveMio, autre.priveMio),
});
const c = resume(mesures.chromium);
const politiques = {};
for (const q of POLITIQUES) {
  const h = resume(mesures.hote[q]);
  const f = resume(mesures.plancher[q]);
  politiques[q] = {
    celleDeLHote: q === POLITIQUE_HOTE,
    hote: h,
    plancherWebKitGTK: f,
    hoteSurPlancher: rapports(h, f),
    hoteSurChromium: rapports(h, c),
    images: images[q],
  };
}
// The X server's GL renderer (WebKit masks it from the page): llvmpipe is software.
const rendu = x(['glxinfo', '-B']).match(/OpenGL renderer string: (.*)/);
const bilan = {
  tours: TOURS,
  rendu: rendu ? rendu[1] : 'inconnu',
  executableOctets: tailleExecutable(),
  politiqueDeLHote: POLITIQUE_HOTE,
  chromiumApp: c,
  ...politiques,
};
console.log(JSON.stringify(bilan, null, 2));
