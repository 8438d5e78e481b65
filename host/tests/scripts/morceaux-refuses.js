// Documents writes in pieces, sent through the bridge's own channel as the bridge sends them, in a
// seeded order: whole ones (several pieces, two on their way) among ones with a refused piece (not
// base64, too long, too short, for no write, with no write named, as a call's text, over 4 MiB),
// stopped ones, and small calls between them. Every message is answered within 40 s, and truly:
// a whole write as written (the test reads its file), every refusal with its text.
//   @ECRITURES@  writes to make, when @DUREE@ is 0
//   @DUREE@      milliseconds to keep writing instead, 0 for a count
//   @LIEN@       the launch's deep link
const hote = window.tilverHote;
const ECRITURES = @ECRITURES@;
const DUREE = @DUREE@;
const LIEN = @LIEN@;
const DELAI = 40000;
const DOSSIER = 'TILVER/Morceaux';
let port = null;
const poster = MessagePort.prototype.postMessage;
MessagePort.prototype.postMessage = function (...a) {
  port = this;
  return poster.apply(this, a);
};
await hote.invoke('plugin:fs|mkdir', { path: DOSSIER, options: { baseDir: 6, recursive: true } });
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
const r = { ecrits: [], messages: 0, sansReponse: [], faux: [], refus: 0, formes: {} };
let id = 1 << 30;
// The answer, or { sans: true } after 40 s.
// A text goes as it is, under the id given apart.
const envoyer = (m, idTexte) => new Promise((ok) => {
  r.messages++;
  const cle = typeof m === 'string' ? idTexte : m.id;
  const minuterie = setTimeout(() => {
    attentes.delete(cle);
    ok({ sans: true });
  }, DELAI);
  attentes.set(cle, (reponse) => {
    clearTimeout(minuterie);
    ok(reponse);
  });
  poster.call(port, typeof m === 'string' ? m : typeof m.morceau === 'string' || m.brut ? m : JSON.stringify(m));
});
let etat = 2718;
const hasard = (n) => {  // mulberry32
  etat = (etat + 0x6d2b79f5) | 0;
  let t = Math.imul(etat ^ (etat >>> 15), 1 | etat);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) % n;
};
// The file's bytes: byte j of write k is (j * 31 + k) & 255, which the test checks.
const octets = (k, debut, fin) => {
  const b = new Uint8Array(fin - debut);
  for (let j = debut; j < fin; j++) b[j - debut] = (j * 31 + k) & 255;
  return b;
};
const base64 = (b) => {
  let t = '';
  for (let i = 0; i < b.length; i += 0x8000) t += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
  return btoa(t);
};
const MORCEAU = 256 * 1024;
const refuse = (quoi, reponse) => {
  if (reponse.sans) return r.sansReponse.push(quoi);
  if (reponse.ok || typeof reponse.erreur !== 'string' || reponse.erreur === '') {
    if (r.faux.length < 10) r.faux.push(quoi + ' → ' + JSON.stringify(reponse).slice(0, 200));
  } else r.refus++;
};
const ecrire = async (k, forme) => {
  const flux = ++id;
  const taille = forme === 'entiere' ? 1 + hasard(900 * 1024) : 1 + hasard(300 * 1024);
  const nom = 'f' + k;
  const appel = envoyer({
    id: flux,
    commande: 'plugin:fs|write_file',
    entetes: { path: encodeURIComponent(DOSSIER + '/' + nom), options: JSON.stringify({ baseDir: 6 }) },
    flux,
    taille,
  });
  const morceau = (m) => envoyer({ id: ++id, flux, ...m });
  // The good pieces first, two on their way, as the bridge sends them; where the form says, a
  // refused one among them.
  const pieces = [];
  for (let d = 0; d < taille; d += MORCEAU) pieces.push([d, Math.min(d + MORCEAU, taille)]);
  const ou = hasard(pieces.length);
  const enRoute = [];
  let casse = false;
  for (const [i, [d, f]] of pieces.entries()) {
    if (forme !== 'entiere' && i === ou) {
      casse = true;
      let q;
      if (forme === 'invalide') q = morceau({ morceau: '@@@' + base64(octets(k, d, f)), fin: f === taille });
      else if (forme === 'allongee') q = morceau({ morceau: base64(octets(k, d, f + 3)), fin: true });
      else if (forme === 'coupee') q = morceau({ morceau: base64(octets(k, d, Math.max(d, f - 2))), fin: true });
      else if (forme === 'inconnue') q = envoyer({ id: ++id, flux: flux + 7777777, morceau: 'AAAA', fin: true });
      else if (forme === 'sansflux') q = envoyer({ id: ++id, flux: 'x', morceau: 'AAAA', fin: true });
      else if (forme === 'texte') q = envoyer(JSON.stringify({ id: ++id, flux, morceau: 'AAAA', fin: true }), id);
      else if (forme === 'nombre') q = envoyer({ id: ++id, flux, morceau: 12, brut: true, fin: true });
      else if (forme === 'trop grand') q = morceau({ morceau: 'A'.repeat(5 << 20), fin: false });
      else q = null;  // arretee: the page stops sending
      if (q) enRoute.push(q.then((x) => refuse(forme + ' (its piece)', x)));
      // A stray piece comes beside the good one, which follows; any other stops the write here.
      if (forme !== 'inconnue' && forme !== 'sansflux' && forme !== 'texte' && forme !== 'nombre') break;
    }
    enRoute.push(morceau({ morceau: base64(octets(k, d, f)), fin: f === taille }).then((x) => x));
    if (enRoute.length >= 2) await enRoute.shift();
  }
  const pieces_reponses = await Promise.all(enRoute);
  const fin = await appel;
  for (const x of pieces_reponses) if (x && x.sans) r.sansReponse.push(forme + ' piece of ' + nom);
  const refusees = pieces_reponses.filter((x) => x && !x.sans && !x.ok && !x.erreur?.startsWith?.('Malformed'));
  r.formes[forme] = (r.formes[forme] || 0) + 1;
  if (fin.sans) return r.sansReponse.push(forme + ' ' + nom);
  if (forme === 'entiere' || (!casse && forme !== 'arretee' && forme !== 'invalide' && forme !== 'allongee'
    && forme !== 'coupee' && forme !== 'trop grand')) {
    if (fin.ok) r.ecrits.push([nom, k, taille]);
    else if (r.faux.length < 10) {
      r.faux.push('whole ' + nom + ' → ' + JSON.stringify(fin).slice(0, 200) + ' pieces: '
        + JSON.stringify(refusees).slice(0, 300));
    }
  } else if (forme === 'inconnue' || forme === 'sansflux' || forme === 'texte' || forme === 'nombre') {
    // The stray piece was refused; the write itself went on whole.
    if (fin.ok) r.ecrits.push([nom, k, taille]);
    else if (r.faux.length < 10) r.faux.push(forme + ' ' + nom + ' → ' + JSON.stringify(fin).slice(0, 200));
  } else {
    refuse(forme + ' ' + nom, fin);
  }
};
const FORMES = ['entiere', 'entiere', 'entiere', 'invalide', 'allongee', 'coupee', 'inconnue', 'sansflux', 'texte',
  'nombre', 'trop grand', 'arretee'];
const petit = async () => {
  const x = await envoyer({ id: ++id, commande: 'plugin:deep-link|get_current', args: {} });
  if (x.sans) r.sansReponse.push('get_current');
  else if (!x.ok || JSON.stringify(x.valeur) !== JSON.stringify([LIEN])) {
    if (r.faux.length < 10) r.faux.push('get_current → ' + JSON.stringify(x).slice(0, 200));
  }
};
const debut = Date.now();
let k = 0;
const encore = () => (DUREE ? Date.now() - debut < DUREE : k < ECRITURES);
const courants = new Set();
const ecritures = new Set();
while (encore()) {
  const forme = FORMES[hasard(FORMES.length)];
  const p = ecrire(k++, forme).catch((e) => r.faux.push('exception ' + String(e)));
  courants.add(p);
  ecritures.add(p);
  p.finally(() => {
    courants.delete(p);
    ecritures.delete(p);
  });
  for (let i = hasard(6); i > 0; i--) {
    const q = petit();
    courants.add(q);
    q.finally(() => courants.delete(q));
  }
  // A few writes on their way at once (a window holds eight bodies), small calls between them.
  // (a write answered may hold its body a moment longer on the host's side).
  while (ecritures.size >= 5 || courants.size >= 12) await Promise.race(courants);
}
await Promise.all(courants);
r.ms = Date.now() - debut;
r.ecritures = k;
return r;
