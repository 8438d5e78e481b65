// Touch gestures: swipeable rows, long presses, and the shell's own gestures
// ("+" long press, sheet drag, pull to refresh, left-edge back).
// The mouse is left alone: on a computer, menus and buttons do the same work.
import { el, estBureau, mouvementReduit, attendre } from './outils.js';
import { oublierLectures } from './api.js';

const SEUIL_DIRECTION = 10;
const SEUIL_LIGNE = 76;
const FLICK_DISTANCE = 32;
const FLICK_VITESSE = 0.5;
const BUTEE_LIGNE = 120;
const DELAI_ACTION = 120;
const CLIC_AVALE = 450;
const APPUI_LONG = 500;
const TIRER_SEUIL = 86;
const BORD_GAUCHE = 18;

function vibrer(ms = 8) {
  try {
    navigator.vibrate?.(ms);
  } catch {
    // vibration is optional
  }
}

function capturer(n, id) {
  try {
    n.setPointerCapture(id);
  } catch {
    // capture is optional: the gesture goes on without
  }
}

// The moment of an element's last gesture, off the page: a mark in its attributes would make the
// row drawn again in its place look like another one (the focus finds a row by its attributes).
const gestes = new WeakMap();

function marquerGeste(n) {
  gestes.set(n, Date.now());
}

function depuisGeste(n) {
  return Date.now() - (gestes.get(n) || 0);
}

function avalerClic(e) {
  e.preventDefault();
  e.stopPropagation();
  e.stopImmediatePropagation();
}

// Swallows the click that ends a gesture, so a row does not open after a swipe.
// `encore` may keep swallowing beyond the time window (after a long press).
function bloquerClicApres(n, encore = () => false) {
  n.addEventListener('click', (e) => {
    if (depuisGeste(n) < CLIC_AVALE || encore()) avalerClic(e);
  }, true);
}

// Shown position: one to one up to 120 px, then a firm resistance.
function positionMontree(decalage) {
  const taille = Math.abs(decalage);
  if (taille <= BUTEE_LIGNE) return decalage;
  return Math.sign(decalage) * (BUTEE_LIGNE + 0.35 * (taille - BUTEE_LIGNE));
}

// A release counts when far enough, or fast and not too short.
function glissementValide(decalage, dureeMs) {
  const taille = Math.abs(decalage);
  const vitesse = taille / Math.max(1, dureeMs);
  return taille > SEUIL_LIGNE || (vitesse > FLICK_VITESSE && taille > FLICK_DISTANCE);
}

export function glisserLigne(env, corps, { gauche, droite, sortie = 'gauche' } = {}) {
  let suivi = null;
  env.classList.add('glisse');
  // Vertical scrolling stays the browser's; horizontal moves are ours.
  corps.style.touchAction = 'pan-y';
  bloquerClicApres(corps);
  env.addEventListener('transitionend', () => {
    if (env.classList.contains('sortie')) env.hidden = true;
  });

  corps.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'mouse' || estBureau()) return;
    suivi = { id: e.pointerId, x0: e.clientX, y0: e.clientY, t0: Date.now(), decide: false, depart: 0, decalage: 0, franchi: false, image: 0 };
    corps.classList.remove('revient');
  });

  corps.addEventListener('pointermove', (e) => {
    if (!suivi || e.pointerId !== suivi.id) return;
    const dx = e.clientX - suivi.x0;
    const dy = e.clientY - suivi.y0;
    if (!suivi.decide) {
      if (Math.abs(dx) < SEUIL_DIRECTION && Math.abs(dy) < SEUIL_DIRECTION) return;
      if (Math.abs(dy) >= Math.abs(dx)) {
        suivi = null;
        return;
      }
      suivi.decide = true;
      capturer(corps, e.pointerId);
      corps.classList.add('glisse-en-cours');
      suivi.depart = e.clientX - Math.sign(dx) * SEUIL_DIRECTION;
    }
    let decalage = e.clientX - suivi.depart;
    if ((decalage < 0 && !gauche) || (decalage > 0 && !droite)) decalage /= 4;
    suivi.decalage = decalage;
    // One transform a frame, whatever the rate of pointer events.
    if (!suivi.image) {
      const s = suivi;
      s.image = requestAnimationFrame(() => {
        s.image = 0;
        if (suivi === s) corps.style.transform = `translateX(${positionMontree(s.decalage)}px)`;
      });
    }
    const au_dela = Math.abs(decalage) > SEUIL_LIGNE;
    if (au_dela && !suivi.franchi) vibrer(8);
    suivi.franchi = au_dela;
  });

  const finir = (e) => {
    if (!suivi || e.pointerId !== suivi.id) return;
    const s = suivi;
    suivi = null;
    cancelAnimationFrame(s.image);
    if (!s.decide) return;
    marquerGeste(corps);
    const valide = e.type !== 'pointercancel' && glissementValide(s.decalage, Date.now() - s.t0);
    corps.classList.remove('glisse-en-cours');
    corps.classList.add('revient');
    let cote = null;
    if (valide && s.decalage < 0 && gauche) cote = 'gauche';
    else if (valide && s.decalage > 0 && droite) cote = 'droite';
    const action = cote === 'gauche' ? gauche : droite;
    if (cote && cote === sortie) {
      corps.style.transform = `translateX(${cote === 'gauche' ? '-100%' : '100%'})`;
      action();
      return;
    }
    corps.style.transform = '';
    if (cote) setTimeout(action, DELAI_ACTION);
  };
  corps.addEventListener('pointerup', finir);
  corps.addEventListener('pointercancel', finir);
}

// After a long press, the click of the release is swallowed wherever it lands (the
// press may have opened a sheet whose veil is now under the finger), until the next press.
let clicAAvaler = false;
let avaleurPose = false;
function poserAvaleur() {
  if (avaleurPose) return;
  avaleurPose = true;
  document.addEventListener('pointerdown', () => { clicAAvaler = false; }, true);
  document.addEventListener('click', (e) => {
    if (!clicAAvaler) return;
    clicAAvaler = false;
    avalerClic(e);
  }, true);
}

export function appuiLong(n, faire, duree = APPUI_LONG) {
  let minuterie = null;
  let depart = null;
  const annuler = () => {
    clearTimeout(minuterie);
    minuterie = null;
  };
  poserAvaleur();
  bloquerClicApres(n);

  n.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    depart = { x: e.clientX, y: e.clientY };
    annuler();
    minuterie = setTimeout(() => {
      minuterie = null;
      marquerGeste(n);
      clicAAvaler = true;
      vibrer(12);
      faire();
    }, duree);
  });
  n.addEventListener('pointermove', (e) => {
    if (minuterie && depart && Math.hypot(e.clientX - depart.x, e.clientY - depart.y) > SEUIL_DIRECTION) annuler();
  });
  n.addEventListener('pointerup', annuler);
  n.addEventListener('pointercancel', annuler);
  n.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    // The system's own long-press menu replaces a timer still running.
    annuler();
    if (depuisGeste(n) > CLIC_AVALE) {
      marquerGeste(n);
      faire();
    }
  });
}

function installerPlus(A) {
  let minuterie = null;
  let marque = false;
  const bouton = (e) => e.target instanceof Element && e.target.closest('[data-plus]');
  const annuler = () => {
    clearTimeout(minuterie);
    minuterie = null;
  };
  document.addEventListener('pointerdown', (e) => {
    if (!bouton(e)) return;
    marque = false;
    annuler();
    minuterie = setTimeout(() => {
      minuterie = null;
      marque = true;
      vibrer(12);
      A.plus(true);
    }, APPUI_LONG);
  });
  for (const type of ['pointerup', 'pointercancel']) document.addEventListener(type, annuler);
  document.addEventListener('pointerout', (e) => {
    const barre = e.target instanceof Element && e.target.closest('[data-barre]');
    if (barre && !(e.relatedTarget instanceof Node && barre.contains(e.relatedTarget))) annuler();
  });
  document.addEventListener('contextmenu', (e) => {
    if (bouton(e)) e.preventDefault();
  });
  document.addEventListener('click', (e) => {
    if (!bouton(e)) return;
    e.preventDefault();
    if (marque) {
      marque = false;
      return;
    }
    if (A.etatCourant?.ecran === 'vues' && A.prefs.plusVues) A.retour();
    else A.plus(false);
  });
}

function installerGlisserFeuille(A) {
  let suivi = null;
  document.addEventListener('pointerdown', (e) => {
    const cible = e.target instanceof Element ? e.target : null;
    const feuille = cible?.closest('[data-feuille]');
    if (!feuille || estBureau()) return;
    if (cible.closest('button')) return;
    if (!cible.closest('[data-poignee], .feuille-titre, [data-feuille] h2')) return;
    suivi = { id: e.pointerId, feuille, y0: e.clientY, t0: Date.now(), decalage: 0 };
    capturer(feuille, e.pointerId);
    feuille.style.transition = 'none';
  });
  document.addEventListener('pointermove', (e) => {
    if (!suivi || e.pointerId !== suivi.id) return;
    const dy = e.clientY - suivi.y0;
    suivi.decalage = dy < 0 ? dy / 6 : dy;
    suivi.feuille.style.transform = `translateY(${suivi.decalage}px)`;
  });
  const finir = (e) => {
    if (!suivi || e.pointerId !== suivi.id) return;
    const { feuille, decalage, t0 } = suivi;
    suivi = null;
    feuille.style.transition = '';
    const vitesse = decalage / Math.max(1, Date.now() - t0);
    if (decalage > 120 || (vitesse > 0.5 && decalage > 30)) A.fermerFeuille();
    feuille.style.transform = '';
  };
  document.addEventListener('pointerup', finir);
  document.addEventListener('pointercancel', finir);
}

function enApplicationInstallee() {
  return matchMedia('(display-mode: standalone)').matches || navigator.standalone === true;
}

function themeSombre() {
  const force = document.documentElement.dataset.theme;
  if (force === 'dark') return true;
  if (force === 'light') return false;
  return matchMedia('(prefers-color-scheme: dark)').matches;
}

function creerIndicateur() {
  const logo = el('img', { classe: 'trace', alt: '', width: 36, height: 36 });
  const indicateur = el('div', { classe: 'tirer', 'aria-hidden': 'true' }, logo);
  document.body.append(indicateur);
  return { indicateur, logo };
}

function hautDePage() {
  return (document.scrollingElement?.scrollTop ?? window.scrollY) <= 0;
}

function installerTirerEtBord(A) {
  const { indicateur, logo } = creerIndicateur();
  let toucher = null;
  let tour = 0;

  const replier = () => {
    logo.classList.remove('boucle');
    indicateur.style.transform = '';
    indicateur.classList.remove('actif');
  };

  document.addEventListener('touchstart', (e) => {
    toucher = null;
    if (e.touches.length !== 1 || A.feuilleOuverte || A.selecteurOuvert) return;
    const t = e.touches[0];
    const cible = e.target instanceof Element ? e.target : null;
    const entree = A.ecrans[A.etatCourant?.ecran];
    const bord = t.clientX < BORD_GAUCHE && A.peutRevenir() && enApplicationInstallee();
    const tirer = !bord && !estBureau() && hautDePage() && !!entree?.actualiser
      && !cible?.closest('[data-feuille], .puces, .glisse, input, textarea');
    toucher = { x0: t.clientX, y0: t.clientY, bord, tirer, distance: 0 };
    if (tirer) logo.src = themeSombre() ? 'img/logo-pastel.png' : 'img/logo-violet.png';
  }, { passive: true });

  document.addEventListener('touchmove', (e) => {
    if (!toucher || toucher.bord || !toucher.tirer) return;
    const t = e.touches[0];
    if (!t) return;
    const distance = t.clientY - toucher.y0;
    toucher.distance = distance;
    if (distance <= 0 || !hautDePage()) {
      indicateur.classList.remove('actif');
      return;
    }
    tour += 1;
    const progres = Math.min(1, distance / TIRER_SEUIL);
    indicateur.classList.add('actif');
    indicateur.classList.remove('relache');
    indicateur.style.transform = `translateY(${Math.min(70, 0.55 * distance)}px)`;
    logo.classList.remove('boucle');
    logo.style.setProperty('--trace', `${progres * 360}deg`);
  }, { passive: true });

  document.addEventListener('touchend', async (e) => {
    const t = e.changedTouches[0];
    const g = toucher;
    toucher = null;
    if (!g || !t) return;
    if (g.bord) {
      if (t.clientX - g.x0 > 70 && Math.abs(t.clientY - g.y0) < 50) A.retour();
      return;
    }
    if (!g.tirer) return;
    indicateur.classList.add('relache');
    if (g.distance < TIRER_SEUIL || !hautDePage()) {
      replier();
      return;
    }
    const monTour = ++tour;
    indicateur.style.transform = 'translateY(48px)';
    if (!mouvementReduit()) logo.classList.add('boucle');
    vibrer(8);
    // what the person asks for is read anew, never a shared recent answer
    oublierLectures();
    try {
      await A.redessiner(true);
    } finally {
      await attendre(300);
      // A newer pull owns the indicator now.
      if (monTour === tour) replier();
    }
  }, { passive: true });

  document.addEventListener('touchcancel', () => {
    if (toucher?.tirer) replier();
    toucher = null;
  }, { passive: true });
}

export function installerGestes(A) {
  installerPlus(A);
  installerGlisserFeuille(A);
  installerTirerEtBord(A);
}
