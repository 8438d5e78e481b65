// The shipped desktop host against a bare WebKitGTK window on the same files (the floor) and
// Debian's Chromium in app mode, under a private X server: time from start to the window's
// first drawing of the page, memory of the whole process tree once started (proportional set
// size and private memory, every web and network process included), and the executable's size.
// Each run starts with fresh data folders. Median of several runs, with the host/floor and
// host/Chromium ratios. Not a test: it reports.
//   node bench/hote-demarrage.js [runs]     (after building the host with make test-hote)
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync, mkdtempSync, rmSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { demarrerServeur } from '../outils/serveur.js';

const ICI = path.dirname(fileURLToPath(import.meta.url));
const RACINE = path.resolve(ICI, '..');
const HOTE = path.join(RACINE, 'host/build/tilver');
const TOURS = Number(process.argv[2] || 5);
const POSE_MS = 3000;

// Re-run under the private X server of the host tests, with their per-run folders.
if (!process.env.TILVER_BANC_X) {
  execFileSync(path.join(RACINE, 'host/tests/sous-x.sh'), [process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    stdio: 'inherit', env: { ...process.env, TILVER_BANC_X: '1' },
  });
  process.exit(0);
}

// The floor: one WebKitGTK window, nothing else, on the same files, with its own fresh data folder.
const PLANCHER = `
import sys, gi
gi.require_version('Gtk', '3.0'); gi.require_version('WebKit2', '4.1')
from gi.repository import Gtk, WebKit2
donnees = WebKit2.WebsiteDataManager(base_data_directory=sys.argv[2], base_cache_directory=sys.argv[2])
vue = WebKit2.WebView.new_with_context(WebKit2.WebContext.new_with_website_data_manager(donnees))
fenetre = Gtk.Window(title='TILVER', default_width=1200, default_height=800)
fenetre.add(vue); fenetre.connect('destroy', Gtk.main_quit)
vue.load_uri(sys.argv[1]); fenetre.show_all(); Gtk.main()
`;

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

const serveur = await demarrerServeur();
const hote = [];
const plancher = [];
const navigateur = [];
for (let i = 0; i < TOURS; i++) {
  hote.push(await tourProcessus(HOTE, []));
  plancher.push(await tourProcessus('/usr/bin/python3', ['-c', PLANCHER, serveur.url, '@DONNEES@']));
  navigateur.push(await tourChromium(serveur.url));
}
await serveur.fermer();

const resume = (liste) => ({
  premierDessinMs: Math.round(mediane(liste.map((v) => v.dessin))),
  memoireMio: Math.round(mediane(liste.map((v) => v.mio))),
  priveMio: Math.round(mediane(liste.map((v) => v.priveMio))),
  processus: mediane(liste.map((v) => v.processus)),
});
const h = resume(hote);
const f = resume(plancher);
const c = resume(navigateur);
const rapport = (a, b) => Math.round((a / b) * 100) / 100;
const rapports = (autre) => ({
  premierDessin: rapport(h.premierDessinMs, autre.premierDessinMs),
  memoire: rapport(h.memoireMio, autre.memoireMio),
  prive: rapport(h.priveMio, autre.priveMio),
});
const bilan = {
  tours: TOURS,
  hote: { ...h, executableOctets: tailleExecutable() },
  plancherWebKitGTK: f,
  chromiumApp: c,
  hoteSurPlancher: rapports(f),
  hoteSurChromium: rapports(c),
};
console.log(JSON.stringify(bilan, null, 2));
