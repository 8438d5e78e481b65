// Documents writes framed every way the page's bridge could get them wrong, in a seeded order and
// bounded in count, with the pieces sent as the bridge sends them (through its own channel): whole,
// cut short, extended, with an invalid piece, stopped, and once with a text piece over 4 MiB
// (refused "Call too large"). The stopped ones are answered only once the host gives them up, long
// after the messages they came with were handled, the page saying nothing meanwhile. Last, two
// writes stop and the page reloads: their answers come for a page that has gone.
const hote = window.tilverHote;
const GRAINE = 45;
const TOURS = 2;
let port = null;
const poster = MessagePort.prototype.postMessage;
MessagePort.prototype.postMessage = function (...a) {
  port = this;
  return poster.apply(this, a);
};
await hote.invoke('plugin:fs|mkdir', { path: 'TILVER/Tardives', options: { baseDir: 6, recursive: true } });
MessagePort.prototype.postMessage = poster;
const attentes = new Map();
port.addEventListener('message', (e) => {
  let m;
  try {
    m = JSON.parse(e.data);
  } catch {
    return;
  }
  const a = attentes.get(m.id);
  if (a) {
    attentes.delete(m.id);
    a(m);
  }
});
let id = 1 << 30;
const envoyer = (m) => new Promise((ok) => {
  attentes.set(m.id, ok);
  poster.call(port, typeof m.morceau === 'string' ? m : JSON.stringify(m));
});
let etat = GRAINE;
const hasard = (n) => {  // mulberry32
  etat = (etat + 0x6d2b79f5) | 0;
  let t = Math.imul(etat ^ (etat >>> 15), 1 | etat);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) % n;
};
const base64 = (n) => btoa('x'.repeat(n));
const FORMES = ['entiere', 'coupee', 'allongee', 'invalide', 'arretee', 'arretee'];
const melanger = (l) => {
  for (let i = l.length - 1; i > 0; i--) {
    const j = hasard(i + 1);
    [l[i], l[j]] = [l[j], l[i]];
  }
  return l;
};
const ecrire = async (nom, forme) => {
  const flux = ++id;
  const taille = 1 + hasard(4000);
  const appel = envoyer({
    id: flux,
    commande: 'plugin:fs|write_file',
    entetes: { path: encodeURIComponent('TILVER/Tardives/' + nom), options: JSON.stringify({ baseDir: 6 }) },
    flux,
    taille,
  });
  const morceau = (m) => envoyer({ id: ++id, flux, ...m });
  if (forme === 'entiere') await morceau({ morceau: base64(taille), fin: true });
  else if (forme === 'coupee') await morceau({ morceau: base64(taille - 1), fin: true });
  else if (forme === 'allongee') await morceau({ morceau: base64(taille + 1), fin: true });
  else if (forme === 'invalide') await morceau({ morceau: '@@@', fin: false });
  else if (forme === 'trop grand') await morceau({ morceau: 'A'.repeat(5 << 20), fin: false });
  else await morceau({ morceau: base64(1), fin: false });
  const r = await appel;
  return forme + ': ' + (r.ok ? 'ok' : r.erreur.replace(/^.* with error: /, ''));
};
const issues = [];
const attendre = (ms) => new Promise((ok) => setTimeout(ok, ms));
for (let tour = 0; tour < TOURS; tour++) {
  const formes = melanger([...FORMES]);
  if (tour === 0) formes.push('trop grand');
  const ecritures = [];
  // Apart from each other, as a page's writes come.
  for (const [i, forme] of formes.entries()) {
    ecritures.push(ecrire(tour + '-' + i, forme));
    await attendre(300);
  }
  issues.push(...(await Promise.all(ecritures)));
}
const apres = await hote.invoke('plugin:fs|exists', { path: 'TILVER/Tardives', options: { baseDir: 6 } });
ecrire('partie-1', 'arretee');
await attendre(300);
ecrire('partie-2', 'arretee');
setTimeout(() => location.reload(), 300);
return { issues: issues.sort(), apres };
