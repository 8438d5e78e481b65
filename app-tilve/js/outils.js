// Toolkit shared by the shell and every screen: building elements (never markup
// from text), French wording of dates and counts, the icon set and the space colours.

// ── Éléments et sélection ──

export const $ = (s, r = document) => r.querySelector(s);
export const $$ = (s, r = document) => [...r.querySelectorAll(s)];

// Children may be nested lists; null, undefined and false are dropped, 0 is kept.
function aplatir(enfants) {
  const sortie = [];
  for (const e of enfants.flat(Infinity)) {
    if (e === null || e === undefined || e === false) continue;
    sortie.push(e instanceof Node ? e : document.createTextNode(String(e)));
  }
  return sortie;
}

export function el(tag, attributs, ...enfants) {
  const n = document.createElement(tag);
  for (const [cle, valeur] of Object.entries(attributs || {})) {
    if (valeur === null || valeur === undefined || valeur === false) continue;
    if (cle === 'texte') n.textContent = String(valeur);
    else if (cle === 'classe') n.className = String(valeur);
    else if (cle.startsWith('on') && typeof valeur === 'function') n.addEventListener(cle.slice(2), valeur);
    else n.setAttribute(cle, valeur === true ? '' : String(valeur));
  }
  n.append(...aplatir(enfants));
  return n;
}

export function remplir(n, ...enfants) {
  n.replaceChildren(...aplatir(enfants));
  return n;
}

export function etoiles(n) {
  const brut = Number(n);
  const v = Number.isFinite(brut) ? Math.min(4, Math.max(0, brut)) : 0;
  const span = el('span', { classe: 'etoiles', role: 'img', 'aria-label': 'priorité ' + v + ' sur 4' });
  for (let i = 1; i <= 4; i++) span.append(ic('etoile', i <= v ? 'pleine' : ''));
  return span;
}

// Page setting.

export const attendre = (ms) => new Promise((fin) => setTimeout(fin, ms));

const correspond = (requete) => typeof matchMedia === 'function' && matchMedia(requete).matches;
export const mouvementReduit = () => correspond('(prefers-reduced-motion: reduce)');
export const estBureau = () => correspond('(min-width: 1024px)');

// Local trials only: plain http on a loopback name (never the desktop host's own scheme).
export function estLocal(lieu = globalThis.location) {
  if (!lieu || lieu.protocol !== 'http:') return false;
  return ['127.0.0.1', 'localhost', '[::1]'].includes(lieu.hostname);
}

// ── Mots français : dates et nombres ──

const ICONES_SOURCE = {
  formulaire: 'globe', site: 'globe', commentaire: 'globe',
  avis: 'etoile',
  mail: 'mail', email: 'mail',
  whatsapp: 'whatsapp',
  telegram: 'telegram',
  instagram: 'reseau', facebook: 'reseau', tiktok: 'reseau', reseau: 'reseau',
  youtube: 'video',
  telephone: 'telephone', appel: 'telephone',
  sms: 'messages',
  equipe: 'membres',
};

export function iconeSource(source) {
  const cle = String(source ?? '').toLowerCase();
  return Object.hasOwn(ICONES_SOURCE, cle) ? ICONES_SOURCE[cle] : 'messages';
}

const premiereLettre = (mot) => ([...mot][0] || '').toUpperCase();

export function initiales(nom) {
  const entier = String(nom ?? '').trim();
  const reste = entier.replace(/^(?:mme|mlle|mr|m)\.?\s+/i, '');
  const mots = reste.trim().split(/[\s-]+/).filter(Boolean);
  if (/^mme\s/i.test(entier) && mots.length) return 'M' + premiereLettre(mots[0]);
  if (!mots.length) return '?';
  return premiereLettre(mots[0]) + (mots.length > 1 ? premiereLettre(mots[mots.length - 1]) : '');
}

export const prenom = (nom) => String(nom ?? '').trim().split(/\s+/)[0] || '';

export const pluriel = (n, un, plusieurs) => n + ' ' + (n > 1 ? plusieurs : un);

const JOURS = ['dimanche', 'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi'];
const JOURS_COURTS = ['dim.', 'lun.', 'mar.', 'mer.', 'jeu.', 'ven.', 'sam.'];
const MOIS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre',
  'octobre', 'novembre', 'décembre'];
const MOIS_COURTS = ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juil.', 'août', 'sept.',
  'oct.', 'nov.', 'déc.'];
const JOUR_MS = 86400000;

const instantValide = (d) => (Number.isNaN(d.getTime()) ? null : d);

// A bare day from a site is a local calendar day, not midnight UTC.
function jourLocal(texte) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(texte);
  if (!m) return undefined;
  const [a, mo, j] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const d = new Date(a, mo - 1, j);
  return d.getFullYear() === a && d.getMonth() === mo - 1 && d.getDate() === j ? d : null;
}

// A Date, a number of milliseconds since the epoch, or a date text; null when unreadable.
export function date(valeur) {
  if (valeur === null || valeur === undefined || valeur === '' || valeur === 0 || valeur === false) return null;
  if (valeur instanceof Date) return instantValide(valeur);
  if (typeof valeur === 'number') return Number.isFinite(valeur) ? instantValide(new Date(valeur)) : null;
  const texte = String(valeur).trim();
  const jour = jourLocal(texte);
  if (jour !== undefined) return jour;
  return instantValide(new Date(texte.replace(' ', 'T')));
}

const deux = (n) => String(n).padStart(2, '0');
const minuit = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate());

export function jourIso(valeur, maintenant = new Date()) {
  const d = date(valeur) || maintenant;
  return d.getFullYear() + '-' + deux(d.getMonth() + 1) + '-' + deux(d.getDate());
}

export function heureCourte(valeur) {
  const d = date(valeur);
  return d ? d.getHours() + ':' + deux(d.getMinutes()) : '';
}

const jourMois = (d, mois = MOIS) => d.getDate() + ' ' + mois[d.getMonth()];

export function jourLong(valeur) {
  const d = date(valeur);
  if (!d) return '';
  const texte = JOURS[d.getDay()] + ' ' + jourMois(d);
  return texte[0].toUpperCase() + texte.slice(1);
}

export function quandCourt(valeur, maintenant = new Date()) {
  const d = date(valeur);
  if (!d) return '';
  // Rounded so that 23- and 25-hour days still count as one.
  const jours = Math.round((minuit(maintenant) - minuit(d)) / JOUR_MS);
  if (jours === 0) return heureCourte(d);
  if (jours === 1) return 'hier';
  if (jours >= 2 && jours <= 6) return JOURS_COURTS[d.getDay()];
  return jourMois(d, MOIS_COURTS);
}

export function quandProche(valeur, maintenant = new Date()) {
  const d = date(valeur);
  if (!d) return '';
  const age = (maintenant - d) / JOUR_MS;
  const jour = age > -1 && age < 6.5 ? JOURS[d.getDay()] : jourMois(d);
  return jour + ' ' + heureCourte(d);
}

export function quandLong(valeur) {
  const d = date(valeur);
  return d ? JOURS[d.getDay()] + ' ' + jourMois(d) + ' ' + heureCourte(d) : '';
}

export function titreJour(iso, maintenant = new Date()) {
  if (iso === jourIso(maintenant)) return "Aujourd'hui";
  const demain = new Date(maintenant.getFullYear(), maintenant.getMonth(), maintenant.getDate() + 1, 12);
  if (iso === jourIso(demain)) return 'Demain';
  return jourLong(iso + 'T12:00');
}

// ── Couleurs des espaces ──

// A site's colour, corrected by small steps towards black or white until it
// meets fixed contrast ratios on the backgrounds of both themes.
const NOIR = [0, 0, 0];
const BLANC = [255, 255, 255];
const FOND_CLAIR = [251, 250, 246];
const FOND_SOMBRE = [27, 15, 34];
const PRUNE_SOMBRE = [20, 8, 26];
const VIOLET = [75, 23, 111];

function hexVersRvb(texte) {
  const m = /^#?([0-9a-f]{6})$/i.exec(String(texte ?? '').trim());
  return m ? [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16)) : null;
}

const arrondi = (rvb) => rvb.map((v) => Math.min(255, Math.max(0, Math.floor(v + 0.5))));
const rvbVersHex = (rvb) => '#' + arrondi(rvb).map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();

function lum(rvb) {
  const [r, v, b] = rvb.map((c) => {
    const x = c / 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * v + 0.0722 * b;
}

export function contraste(a, b) {
  const [la, lb] = [lum(a), lum(b)];
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

const melange = (rvb, cible, t) => rvb.map((c, i) => c + (cible[i] - c) * t);

// Tested on the rounded colour, the one actually shown, so the ratio always
// holds; the share is counted in whole steps of 0.04 so the last one is exactly 1.
function ajuster(depart, fond, ratio, cible) {
  let candidat = arrondi(depart);
  for (let pas = 1; pas <= 25 && contraste(candidat, fond) < ratio; pas++) {
    candidat = arrondi(melange(depart, cible, pas * 0.04));
  }
  return candidat;
}

export function couleursClient(texte) {
  const rvb = hexVersRvb(texte) || VIOLET;
  const sombre = ajuster(rvb, FOND_SOMBRE, 4.5, BLANC);
  const contrasteSombre = contraste(sombre, PRUNE_SOMBRE) >= contraste(sombre, BLANC) ? PRUNE_SOMBRE : BLANC;
  return {
    pastille: rvbVersHex(rvb),
    clair: {
      accent: rvbVersHex(ajuster(rvb, BLANC, 4.5, NOIR)),
      texte: rvbVersHex(ajuster(rvb, FOND_CLAIR, 5.5, NOIR)),
      contraste: '#FFFFFF',
    },
    sombre: {
      accent: rvbVersHex(sombre),
      texte: rvbVersHex(ajuster(rvb, FOND_SOMBRE, 7, BLANC)),
      contraste: rvbVersHex(contrasteSombre),
    },
  };
}

export function couleurValide(h) {
  if (!hexVersRvb(h)) return '#4B176F';
  const texte = String(h).trim();
  return texte.startsWith('#') ? texte : '#' + texte;
}

// ── Pictogrammes ──
// Own drawings: one stroked path each on the 24-unit grid; the style sheet strokes them.
const SVG_NS = 'http://www.w3.org/2000/svg';

const D = {
  document: '',
};

const ALIAS = {};

const aPropre = (table, nom) => typeof nom === 'string' && Object.hasOwn(table, nom);

export function aIcone(nom) {
  return aPropre(D, nom) || aPropre(ALIAS, nom);
}

function traceIcone(nom) {
  if (aPropre(D, nom)) return D[nom];
  if (aPropre(ALIAS, nom)) return D[ALIAS[nom]];
  return D.document;
}

export function ic(nom, classe = '') {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', classe ? 'ic ' + classe : 'ic');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  const trace = document.createElementNS(SVG_NS, 'path');
  trace.setAttribute('d', traceIcone(nom));
  svg.append(trace);
  return svg;
}
