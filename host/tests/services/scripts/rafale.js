// A burst of calls far beyond the bridge's lane, sent at once, with a write in pieces on its way
// among them: every call is answered, done or refused with words, and the write's pieces all pass.
const hote = window.tilverHote;
const RAFALE = 3000;
await hote.invoke('plugin:fs|mkdir', { path: 'TILVER/Rafale', options: { baseDir: 6, recursive: true } });
const octets = new Uint8Array(1 << 20).fill(3);
const issue = (p) => p.then((v) => 'ok ' + JSON.stringify(v), (e) => String(e));
// The write's own call comes while fewer calls wait than the lane takes (1024), however slow the
// host drains them; its pieces come among the calls that pass the lane.
const AVANT = 500;
const appels = [];
for (let i = 0; i < AVANT; i++) appels.push(issue(hote.invoke('plugin:notification|is_permission_granted', {})));
const ecriture = issue(hote.invoke('plugin:fs|write_file', octets, {
  headers: { path: encodeURIComponent('TILVER/Rafale/rafale.bin'), options: JSON.stringify({ baseDir: 6 }) },
}));
for (let i = AVANT; i < RAFALE; i++) appels.push(issue(hote.invoke('plugin:notification|is_permission_granted', {})));
const issues = {};
for (const r of await Promise.all(appels)) issues[r] = (issues[r] || 0) + 1;
return { issues, ecriture: await ecriture };
