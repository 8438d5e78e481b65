// Shell of the TILVER app: the context A, start-up, the registry and navigation,
// the frame, the overlays and linking. One section per role; each section adds
// its operations to A.

// ── Contexte, préférences et démarrage ──
import { $ } from './js/outils.js';

export const VERSION = '2.1.1';

export const PREFS_DEFAUT = Object.freeze({
  disposition: null,
  plusVues: false,
  courant: null,
  ordreBlocs: [],
  usage: {},
  notifs: {
    urgent: true, matinActif: true, matin: '08:00', soirActif: true, soir: '18:30',
    calme: true, calmeDebut: '22:00', calmeFin: '07:00', seuilMessages: 3,
    rappelAgenda: '1h', argentDirect: true, app: true, espaces: {},
  },
});

// The context every screen receives; each section adds its operations to it.
export const A = {
  version: VERSION,
  espaces: [],
  demo: false,
  prefs: structuredClone(PREFS_DEFAUT),
  nb: {},
  nbMsg: {},
  pile: 0,
  etatCourant: null,
  feuilleOuverte: null,
  selecteurOuvert: false,
  ignorerPop: false,
  apresPop: null,
  cible: null,
};

async function demarrer() {
  A.finChargement?.();
  $('[data-chargement]')?.remove();
}

// ── Navigation ──

// ── Cadre : en-tête, barre du bas, panneau latéral, sélecteur ──

// ── Feuilles, toasts, bandeau et chargement ──
import { el, ic, remplir } from './js/outils.js';

const FOCUSABLES = 'button, a[href], input, textarea, select, [tabindex="0"]';
const FEUILLE_SORTIE_MS = 200;
const TOAST_AVEC_ACTION_MS = 6000;
const TOAST_MS = 4200;
const TOAST_SORTIE_MS = 230;
const CHARGEMENT_SORTIE_MS = 260;

const apresDeuxImages = (faire) => requestAnimationFrame(() => requestAnimationFrame(faire));
const elFeuille = () => document.querySelector('[data-feuille]');
const elVoile = () => document.querySelector('[data-voile]');

function lancerFermeture(fiche) {
  if (typeof fiche?.fermeture !== 'function') return;
  try {
    fiche.fermeture();
  } catch (e) {
    console.warn(e);
  }
}

function entreeFeuille(reprise) {
  if (reprise) return true;
  try {
    history.pushState({ ...(history.state || {}), feuille: 1 }, '');
    return true;
  } catch {
    return false;
  }
}

function feuille({ titre, sous, contenu, label, fermeture } = {}) {
  const n = elFeuille();
  const voile = elVoile();
  const ancienne = A.feuilleOuverte;
  // A replaced sheet leaves without animation and hands its history entry over.
  if (ancienne) {
    A.feuilleOuverte = null;
    lancerFermeture(ancienne);
  }
  if (A.selecteurOuvert) A.fermerSelecteur?.();
  const zone = el('div', { classe: 'feuille-contenu' });
  remplir(n,
    el('div', { classe: 'poignee-zone', 'data-poignee': true, 'aria-hidden': 'true' }, el('div', { classe: 'poignee' })),
    el('button', { type: 'button', classe: 'fermer', 'aria-label': 'Fermer', onclick: () => fermerFeuille() }, ic('fermer')),
    titre ? el('h2', { id: 'feuille-titre', texte: titre }) : null,
    sous ? el('p', { classe: 'petit doux', texte: sous }) : null,
    zone);
  n.setAttribute('aria-label', label || titre || 'Feuille');
  if (titre) n.setAttribute('aria-labelledby', 'feuille-titre');
  else n.removeAttribute('aria-labelledby');
  n.style.removeProperty('transform');
  const fiche = { fermeture, retourFocus: document.activeElement, pousse: false };
  A.feuilleOuverte = fiche;
  n.hidden = false;
  voile.hidden = false;
  voile.classList.remove('menu');
  document.documentElement.style.overflow = 'hidden';
  n.classList.remove('sort');
  fiche.pousse = entreeFeuille(!!ancienne?.pousse);
  apresDeuxImages(() => {
    if (A.feuilleOuverte !== fiche) return;
    n.classList.add('visible');
    voile.classList.add('visible');
    (n.querySelector('[autofocus]') || n).focus({ preventScroll: true });
  });
  // Once this sheet is replaced or closed, its own close function does nothing.
  if (typeof contenu === 'function') contenu(zone, () => { if (A.feuilleOuverte === fiche) fermerFeuille(); });
  return zone;
}

function fermerFeuille(depuisHistorique = false) {
  const fiche = A.feuilleOuverte;
  if (!fiche) return;
  const n = elFeuille();
  const voile = elVoile();
  A.feuilleOuverte = null;
  n.classList.add('sort');
  n.classList.remove('visible');
  n.style.removeProperty('transform');
  document.documentElement.style.removeProperty('overflow');
  if (!A.selecteurOuvert) voile.classList.remove('visible');
  setTimeout(() => {
    if (A.feuilleOuverte) return;
    n.hidden = true;
    n.replaceChildren();
    if (!A.selecteurOuvert) voile.hidden = true;
  }, FEUILLE_SORTIE_MS);
  if (fiche.pousse && !depuisHistorique) {
    A.ignorerPop = true;
    try {
      history.back();
    } catch {
      A.ignorerPop = false;
    }
  }
  lancerFermeture(fiche);
  if (fiche.retourFocus?.isConnected) fiche.retourFocus.focus?.({ preventScroll: true });
}

const visibleEtActif = (x) => !x.disabled && x.getClientRects().length > 0;

// Tab cycles inside the open sheet; from anywhere else it enters the sheet.
function garderFocus(ev) {
  const liste = [...elFeuille().querySelectorAll(FOCUSABLES)].filter(visibleEtActif);
  if (!liste.length) return;
  const premier = liste[0];
  const dernier = liste[liste.length - 1];
  const i = liste.indexOf(document.activeElement);
  let cible = null;
  if (ev.shiftKey && (i <= 0)) cible = dernier;
  else if (!ev.shiftKey && (i === -1 || document.activeElement === dernier)) cible = premier;
  if (!cible) return;
  ev.preventDefault();
  cible.focus();
}

function surTouche(ev) {
  if (ev.key === 'Escape') {
    if (A.selecteurOuvert) A.fermerSelecteur?.();
    else if (A.feuilleOuverte) fermerFeuille();
  } else if (ev.key === 'Tab' && A.feuilleOuverte) {
    garderFocus(ev);
  }
}

function surVoile() {
  if (A.selecteurOuvert) A.fermerSelecteur?.();
  else fermerFeuille();
}

// Leading emoji of a site's sentence, whole sequences included: ZWJ, skin tones,
// flags, keycaps and tag sequences, with the white space around them.
const EMOJI_DEBUT = /^(?:[#*0-9]\uFE0F?\u20E3|[\p{Extended_Pictographic}\p{Emoji_Modifier}\p{Regional_Indicator}\u{E0020}-\u{E007F}]|\u200D|\uFE0E|\uFE0F|\u20E3|\s)+/u;
const sansEmojiDebut = (texte) => String(texte ?? '').replace(EMOJI_DEBUT, '');

let toastNumero = 0;
let toastMinuteur = 0;

function cacherToast() {
  const n = document.querySelector('[data-toast]');
  const numero = toastNumero;
  clearTimeout(toastMinuteur);
  n.classList.remove('visible');
  setTimeout(() => { if (numero === toastNumero) n.hidden = true; }, TOAST_SORTIE_MS);
}

function toast(texte, action) {
  const n = document.querySelector('[data-toast]');
  const numero = ++toastNumero;
  const bouton = action && el('button', {
    type: 'button',
    texte: action.label,
    onclick: () => { cacherToast(); action.faire?.(); },
  });
  remplir(n, el('span', { texte: sansEmojiDebut(texte) }), bouton);
  n.hidden = false;
  requestAnimationFrame(() => { if (numero === toastNumero) n.classList.add('visible'); });
  clearTimeout(toastMinuteur);
  toastMinuteur = setTimeout(cacherToast, action ? TOAST_AVEC_ACTION_MS : TOAST_MS);
}

function bandeau(texte) {
  const n = document.querySelector('[data-bandeau]');
  if (!texte) {
    n.hidden = true;
    n.replaceChildren();
    return;
  }
  remplir(n, ic('horsligne', 'ic-s'), el('span', { texte: String(texte) }));
  n.hidden = false;
}

function finChargement() {
  const n = document.querySelector('[data-chargement]');
  if (!n || n.classList.contains('sort')) return;
  n.classList.add('sort');
  setTimeout(() => n.remove(), CHARGEMENT_SORTIE_MS);
}

document.addEventListener('keydown', surTouche);
elVoile()?.addEventListener('click', surVoile);
Object.assign(A, { feuille, fermerFeuille, toast, bandeau, finChargement });

// ── Reliure et espace web ──

// ── Lancement ──
window.__tilve = A;
demarrer();
