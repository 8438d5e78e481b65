// Desktop host against Debian's Chromium in app mode, under a private X server:
// time from start to the page's first drawing, memory of the whole process tree
// once started (proportional set size, every web and network process included),
// and the executable's size. Median of several runs. Not a test: it reports.
//   node bench/hote-demarrage.js [runs]     (after building the host with make test-hote)
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync, mkdtempSync, rmSync, copyFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { demarrerServeur } from '../outils/serveur.js';

const ICI = path.dirname(fileURLToPath(import.meta.url));
const RACINE = path.resolve(ICI, '..');
const CONSTRUIT = path.join(RACINE, 'host/build');
const ESSAI = path.join(CONSTRUIT, 'tilver-essai');
const HOTE = path.join(CONSTRUIT, 'tilver');
const TOURS = Number(process.argv[2] || 5);
const POSE_MS = 3000;

// Re-run under the private X server of the host tests, with their per-run folders.
if (!process.env.TILVER_BANC_X) {
  execFileSync(path.join(RACINE, 'host/tests/sous-x.sh'), [process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    stdio: 'inherit', env: { ...process.env, TILVER_BANC_X: '1' },
  });
  process.exit(0);
}

// Body of the function that the host's test build runs in the page: the moment of
// the first drawing, as epoch milliseconds.
const PREMIER_DESSIN = `
const fin = Date.now() + 20000;
const peinture = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')
  || performance.getEntriesByType('paint')[0];
while (!peinture() && Date.now() < fin) await new Promise((ok) => setTimeout(ok, 50));
const p = peinture();
return { dessin: p ? performance.timeOrigin + p.startTime : null };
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

// Proportional set size of a process and all its descendants, in MiB.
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
  let ko = 0;
  for (const pid of arbre) {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) ko += Number(m[1]);
    } catch { /* gone */ }
  }
  return { mio: ko / 1024, processus: arbre.size };
}

async function tourHote(script) {
  const debut = Date.now();
  const p = spawn(ESSAI, [], {
    env: { ...process.env, TILVER_ESSAI_SCRIPT: script, TILVER_ESSAI_FERMER: '0' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let sortie = '';
  const resultat = await new Promise((ok, ko) => {
    p.stdout.on('data', (d) => {
      sortie += d;
      const m = /^ESSAI (.*)$/m.exec(sortie);
      if (m) ok(JSON.parse(m[1]));
    });
    p.on('exit', () => ko(new Error('the host ended early')));
  });
  await attendre(POSE_MS);
  const memoire = memoireArbre(p.pid);
  p.kill('SIGTERM');
  await new Promise((ok) => p.once('exit', ok));
  return { dessin: resultat.dessin - debut, ...memoire };
}

async function tourChromium(url) {
  const profil = mkdtempSync(path.join(tmpdir(), 'banc-chromium-'));
  const debut = Date.now();
  const contexte = await chromium.launchPersistentContext(profil, {
    executablePath: '/usr/bin/chromium', headless: false, viewport: null,
    args: [`--app=${url}`, '--window-size=1200,800', '--no-first-run', '--no-default-browser-check'],
  });
  let page = contexte.pages().find((x) => x.url().startsWith(url));
  while (!page) { await attendre(20); page = contexte.pages().find((x) => x.url().startsWith(url)); }
  const dessin = await page.evaluate(async () => {
    const fin = Date.now() + 20000;
    const peinture = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
    while (!peinture() && Date.now() < fin) await new Promise((ok) => setTimeout(ok, 50));
    return performance.timeOrigin + peinture().startTime;
  });
  await attendre(POSE_MS);
  const navigateur = enfants();
  const racine = [...navigateur].find(([pid, ppid]) => ppid === process.pid && /chrom/.test(readFileSync(`/proc/${pid}/comm`, 'utf8')));
  const memoire = racine ? memoireArbre(racine[0]) : { mio: NaN, processus: 0 };
  await contexte.close();
  rmSync(profil, { recursive: true, force: true });
  return { dessin: dessin - debut, ...memoire };
}

function tailleExecutable() {
  const copie = path.join(mkdtempSync(path.join(tmpdir(), 'banc-taille-')), 'tilver');
  copyFileSync(HOTE, copie);
  execFileSync('strip', [copie]);
  const taille = statSync(copie).size;
  rmSync(path.dirname(copie), { recursive: true, force: true });
  return taille;
}

const dossierScript = mkdtempSync(path.join(tmpdir(), 'banc-hote-'));
const script = path.join(dossierScript, 'premier-dessin.js');
writeFileSync(script, PREMIER_DESSIN);
const serveur = await demarrerServeur();
const hote = [];
const navigateur = [];
for (let i = 0; i < TOURS; i++) {
  hote.push(await tourHote(script));
  navigateur.push(await tourChromium(serveur.url));
}
await serveur.fermer();
rmSync(dossierScript, { recursive: true, force: true });

const resume = (liste) => ({
  premierDessinMs: Math.round(mediane(liste.map((x) => x.dessin))),
  memoireMio: Math.round(mediane(liste.map((x) => x.mio))),
  processus: mediane(liste.map((x) => x.processus)),
});
const h = resume(hote);
const c = resume(navigateur);
const bilan = {
  tours: TOURS,
  hote: { ...h, executableOctets: tailleExecutable() },
  chromiumApp: c,
  objectifs: {
    demarragePlusRapide: h.premierDessinMs < c.premierDessinMs,
    moinsDeLaMoitieDeMemoire: h.memoireMio < c.memoireMio / 2,
  },
};
console.log(JSON.stringify(bilan, null, 2));
