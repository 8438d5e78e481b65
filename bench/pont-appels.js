// Calls per second through the host's page bridge: back-to-back small calls
// ("plugin:deep-link|get_current", answering the launch's 200-byte link) with 1, 4 and 16 on
// their way at once, then refusals carrying a 2 KiB text, and calls of about 1 MiB each way; in
// the test build of the host, under the private X server of the host tests. Median of a few runs.
// Not a test: it reports.
//   node bench/pont-appels.js [runs]     (after building the host with make test-hote)
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ICI = path.dirname(fileURLToPath(import.meta.url));
const RACINE = path.resolve(ICI, '..');
const ESSAI = path.join(RACINE, 'host/build/tilver-essai');
const TOURS = Number(process.argv[2] || 3);

if (!process.env.TILVER_BANC_X) {
  execFileSync(path.join(RACINE, 'host/tests/sous-x.sh'), [process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    stdio: 'inherit', env: { ...process.env, TILVER_BANC_X: '1' },
  });
  process.exit(0);
}

const PAGE = `
const hote = window.tilverHote;
const mesurer = async (enRoute, n, commande, args) => {
  const debut = performance.now();
  let faits = 0;
  await Promise.all(Array.from({ length: enRoute }, async () => {
    while (faits < n) { faits++; await hote.invoke(commande, args).catch(() => {}); }
  }));
  return Math.round(n / ((performance.now() - debut) / 1000));
};
const lien = ['plugin:deep-link|get_current', {}];
await mesurer(4, 300, ...lien);
return {
  'small, 1 on its way': await mesurer(1, 2000, ...lien),
  'small, 4 on their way': await mesurer(4, 4000, ...lien),
  'small, 16 on their way': await mesurer(16, 8000, ...lien),
  'refusal of 2 KiB, 4 on their way': await mesurer(4, 3000, 'plugin:opener|open_url', { url: 'ftp://x/' + 'y'.repeat(2048) }),
  '1 MiB each way, 4 on their way': await mesurer(4, 20, 'plugin:opener|open_url', { url: 'ftp://x/' + 'y'.repeat(1040000) }),
};
`;

const dossier = mkdtempSync(path.join(tmpdir(), 'tilver-banc-pont-'));
const script = path.join(dossier, 'page.js');
writeFileSync(script, PAGE);
const lien = 'tilver://relier#' + 'z'.repeat(184);
const mesures = {};
for (let tour = 0; tour < TOURS; tour++) {
  const r = spawnSync(ESSAI, [lien], {
    encoding: 'utf8',
    timeout: 300000,
    env: { ...process.env, TILVER_ESSAI_SCRIPT: script, TILVER_ESSAI_PAGE: 'essai/preuve.html', TILVER_ESSAI_FERMER: '1' },
  });
  const ligne = /(?:^|\n)ESSAI ([^\n]*)\n/.exec(r.stdout || '');
  if (!ligne) {
    console.error('run ' + (tour + 1) + ' gave no result (status ' + r.status + ', signal ' + r.signal + ')');
    continue;
  }
  for (const [nom, v] of Object.entries(JSON.parse(ligne[1]))) (mesures[nom] ||= []).push(v);
}
rmSync(dossier, { recursive: true, force: true });
const mediane = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];
console.log('Calls per second through the page bridge (median of ' + TOURS + ' runs):');
for (const [nom, l] of Object.entries(mesures)) console.log('  ' + nom.padEnd(36) + String(mediane(l)).padStart(7) + '   (' + l.join(', ') + ')');
