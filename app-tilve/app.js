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

// ── Reliure et espace web ──

// ── Lancement ──
window.__tilve = A;
demarrer();
