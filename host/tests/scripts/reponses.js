// Answers that carry texts, back to back: the launch's deep link (a 200-byte address) and refusals
// naming what they refuse (200 bytes to 1 MiB), 4 to 16 calls on their way at once, in a seeded
// order. Half of them, then the page reloads with 16 calls still on their way (their answers are
// for a page that has gone), and the other half from the new page. Each answer is checked whole;
// a call unanswered after 40 s counts as such. Run on every load of the page (the test build's
// TILVER_ESSAI_CHAQUE_CHARGEMENT); only the second load returns.
//   @TOTAL@  answers to make (both loads), when @DUREE@ is 0
//   @DUREE@  milliseconds to keep calling instead (both loads), 0 for a count
//   @LIEN@   the launch's deep link
const hote = window.tilverHote;
const TOTAL = @TOTAL@;
const DUREE = @DUREE@;
const LIEN = @LIEN@;
const DELAI = 40000;
const cle = 'essai-reponses';
const avant = sessionStorage.getItem(cle);
const stats = avant ? JSON.parse(avant) : {
  appels: 0, justes: 0, faux: [], sansReponse: 0, refus: 0, octets: 0, plusLong: 0, chargements: 0, ms: 0,
};
stats.chargements++;
let etat = 91 + stats.chargements;
const hasard = (n) => {  // mulberry32
  etat = (etat + 0x6d2b79f5) | 0;
  let t = Math.imul(etat ^ (etat >>> 15), 1 | etat);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) % n;
};
// Mostly a few KiB, now and then tens of KiB, one in 2000 near 1 MiB (the call's own text stays
// within the 1 MiB its arguments may take).
const longueur = (premier) => {
  const r = hasard(2000);
  if (premier || r === 0) return (1 << 20) - 400 - hasard(100);
  if (r < 40) return 4096 + hasard(60000);
  return 200 + hasard(3900);
};
let premier = true;
const appel = () => {
  const k = premier ? 9 : hasard(10);
  const n = longueur(premier);
  premier = false;
  if (k < 5) return { commande: 'plugin:deep-link|get_current', args: {}, ok: [LIEN] };
  if (k < 9) {
    const path = 'TILVER/' + 'x'.repeat(n);
    return {
      commande: 'plugin:fs|mkdir', args: { path, options: { baseDir: 1, recursive: true } },
      erreur: 'forbidden path: ' + path,
    };
  }
  const url = 'ftp://exemple.fr/' + 'y'.repeat(n);
  return { commande: 'plugin:opener|open_url', args: { url }, erreur: 'Not allowed to open url ' + url };
};
const un = async () => {
  const a = appel();
  if (++stats.appels % 5000 === 0) console.log('REPONSES ' + stats.appels + ' ' + stats.justes + ' ' + stats.sansReponse);
  let minuterie;
  const delai = new Promise((ok) => { minuterie = setTimeout(() => ok({ sans: true }), DELAI); });
  const r = await Promise.race([hote.invoke(a.commande, a.args).then((ok) => ({ ok }), (erreur) => ({ erreur })), delai]);
  clearTimeout(minuterie);
  if (r.sans) {
    stats.sansReponse++;
    return;
  }
  const juste = 'erreur' in a ? r.erreur === a.erreur : JSON.stringify(r.ok) === JSON.stringify(a.ok);
  if (juste) stats.justes++;
  else if (stats.faux.length < 5) stats.faux.push(a.commande + ' → ' + JSON.stringify(r).slice(0, 300));
  const texte = 'erreur' in r ? String(r.erreur) : JSON.stringify(r.ok ?? null);
  if ('erreur' in r) stats.refus++;
  stats.octets += texte.length;
  stats.plusLong = Math.max(stats.plusLong, texte.length);
};
const debut = Date.now();
const encore = () => (DUREE ? Date.now() - debut < DUREE / 2 : stats.appels < (avant ? TOTAL : TOTAL / 2));
while (encore()) {
  const enRoute = 4 + hasard(13);
  await Promise.all(Array.from({ length: enRoute }, async () => {
    for (let i = 0; i < 50 && encore(); i++) await un();
  }));
}
stats.ms += Date.now() - debut;
if (!avant) {
  for (let i = 0; i < 16; i++) {
    const a = appel();
    hote.invoke(a.commande, a.args).catch(() => {});
  }
  sessionStorage.setItem(cle, JSON.stringify(stats));
  setTimeout(() => location.reload(), 0);
  return undefined;
}
sessionStorage.removeItem(cle);
stats.parSeconde = Math.round(stats.appels / (stats.ms / 1000));
return stats;
