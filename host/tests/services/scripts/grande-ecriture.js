// A 64 MiB copy (what an hour-long voice note's copy sends), with plain bridge calls timed beside
// it: up to three times, until one write has no call beside it wait past the bound, so that a
// busy machine's own pauses do not count against the bridge (a write that blocks the calls
// blocks them every time).
const hote = window.tilverHote;
const taille = 64 << 20;
const octets = new Uint8Array(taille);
for (let i = 0; i < taille; i += 4096) octets[i] = (i >> 12) & 0xff;
octets[taille - 1] = 7;
await hote.invoke('plugin:fs|mkdir', { path: 'TILVER/Notes vocales', options: { baseDir: 6, recursive: true } });
const attendre = (ms) => new Promise((ok) => setTimeout(ok, ms));
const sonde = async () => {
  const t = performance.now();
  await hote.invoke('plugin:notification|is_permission_granted', {});
  return performance.now() - t;
};
const centile = (l, c) => Math.round([...l].sort((a, b) => a - b)[Math.min(l.length - 1, Math.floor(l.length * c))]);

// The same calls with nothing else on the way, once warm: what the machine itself allows.
const seuls = [];
for (let i = 0; i < 25; i++) {
  const t = await sonde();
  if (i >= 5) seuls.push(t);
  await attendre(10);
}
const seulPire = Math.round(Math.max(...seuls));

const ecrire = async () => {
  let fini = false;
  const tours = [];
  const sonder = (async () => {
    while (!fini) {
      tours.push(await sonde());
      await attendre(10);
    }
  })();
  await attendre(50);
  const debut = performance.now();
  let ecrit;
  try {
    ecrit = {
      ok: await hote.invoke('plugin:fs|write_file', octets, {
        headers: { path: encodeURIComponent('TILVER/Notes vocales/longue.webm'), options: JSON.stringify({ baseDir: 6 }) },
      }),
    };
  } catch (e) {
    ecrit = { erreur: String(e) };
  }
  const duree = Math.round(performance.now() - debut);
  fini = true;
  await sonder;
  return { ecrit, duree, tours: tours.length, pire: Math.round(Math.max(...tours)), median: centile(tours, 0.5), p90: centile(tours, 0.9) };
};

// No call beside it waits past the bound, or through half the write: a write that blocks the calls
// holds one for about all of it, however slow the machine.
const tenue = (e) => e.pire < 200 + seulPire || 2 * e.pire < e.duree;
const ecritures = [];
do ecritures.push(await ecrire());
while (ecritures.length < 3 && ecritures.at(-1).ecrit.ok === null && !tenue(ecritures.at(-1)));
return { ecritures, seulPire, seulMedian: centile(seuls, 0.5) };
