// A long list drawn a batch at a time: what fills the screen and a margin first,
// more as the person scrolls or moves the focus down. Rows stay real elements of
// the list; a new list keeps each row whose item did not change, in place.
import { el, remplacant } from './outils.js';

const MARGE = '1200px 0px';
// The last rows drawn: the focus reaching one of them draws the next batch first.
const BORD = 3;

// `fabriquer` builds the row of an item, `cle` names an item (the same item in
// two lists), `lot` is the first batch and the batches after it. `former` makes an item
// as it came into the item a row draws, once, when its row is first drawn: a long list
// does the work of the rows in sight, not of the whole list.
export function listeParLots({ fabriquer, cle, lot, former = (x) => x }) {
  const v = {
    lignes: el('div', { classe: 'lignes' }),
    sentinelle: el('div', { classe: 'sentinelle', 'aria-hidden': 'true' }),
    items: [], dessines: 0, rangs: new Map(), cleDe: new WeakMap(), fabriquer, cle, lot, observateur: null, attente: false,
    former, formes: new WeakMap(),
  };
  v.lignes.addEventListener('focusin', (ev) => {
    let n = ev.target;
    while (n && n.parentNode !== v.lignes) n = n.parentNode;
    for (let i = 0; n && i < BORD; i++) n = n.nextElementSibling;
    if (!n) etendre(v, v.lot);
  });
  return v;
}

// The box the list scrolls in (a column of its own on a wide window), or null for the page:
// the margin ahead counts in it, not past its edge.
function defileur(n) {
  for (let p = n.parentElement; p && p !== document.body; p = p.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(p).overflowY)) return p;
  }
  return null;
}

// Watching the sentinel anew brings one report at once: a screen not filled yet
// asks for the next batch until the sentinel is past the margin.
function guetter(v) {
  if (!v.sentinelle.isConnected) return undefined;
  if (typeof IntersectionObserver !== 'function') return etendre(v, Infinity);
  if (!v.observateur) return apresImage(v);
  v.observateur.unobserve(v.sentinelle);
  if (v.dessines < v.items.length) v.observateur.observe(v.sentinelle);
  return undefined;
}

// The watcher is made once the first rows are on screen: finding its scroll box reads the
// style, which asked while they are being drawn is worked out once more before they show.
function apresImage(v) {
  if (v.attente) return;
  v.attente = true;
  requestAnimationFrame(() => setTimeout(() => {
    v.attente = false;
    if (!v.sentinelle.isConnected || v.observateur) return;
    v.observateur = new IntersectionObserver((entrees) => {
      if (!v.sentinelle.isConnected) return v.observateur.disconnect();
      if (entrees.some((x) => x.isIntersecting)) etendre(v, v.lot);
      return undefined;
    }, { root: defileur(v.sentinelle), rootMargin: MARGE });
    guetter(v);
  }));
}

export function etendre(v, n) {
  const fin = Math.min(v.items.length, v.dessines + n);
  if (fin > v.dessines) v.lignes.append(...v.items.slice(v.dessines, fin).map((x) => rangee(v, x, null)));
  v.dessines = fin;
  guetter(v);
}

// The item as its row draws it, made once.
export function formeDe(v, brut) {
  if (brut === null || typeof brut !== 'object') return v.former(brut);
  if (!v.formes.has(brut)) v.formes.set(brut, v.former(brut));
  return v.formes.get(brut);
}

function rangee(v, brut, avant) {
  const item = formeDe(v, brut);
  const cle = v.cle(item);
  const texte = JSON.stringify(item);
  const ancienne = avant?.get(cle);
  const reprise = ancienne && ancienne.texte === texte && ancienne.env.isConnected && !ancienne.env.hidden;
  const env = reprise ? ancienne.env : v.fabriquer(item);
  if (reprise) avant.delete(cle);
  if (!v.rangs.has(cle)) v.rangs.set(cle, { texte, env });
  v.cleDe.set(env, cle);
  return env;
}

// The items after the drawn ones, drawn as the person gets there.
export function ajouter(v, items) {
  v.items.push(...items);
  etendre(v, v.lot);
}

// A row kept from the list before, whose place on screen is the one to keep.
function repereVisible(v, envActif, garder, boite) {
  if (envActif && garder.has(envActif)) return envActif;
  const haut = boite ? boite.getBoundingClientRect().top : 0;
  return [...v.lignes.children].find((n) => garder.has(n) && n.getBoundingClientRect().bottom > haut) || null;
}

// A new list of items: as many rows as now (a first batch at least), each row kept
// when its item is the same, the others built; the focus and the scroll stay.
export function remplacer(v, items) {
  const avant = v.rangs;
  v.rangs = new Map();
  v.items = [...items];
  v.dessines = Math.min(v.items.length, Math.max(v.dessines, v.lot));
  const voulues = v.items.slice(0, v.dessines).map((x) => rangee(v, x, avant));
  const garder = new Set(voulues);
  const actif = document.activeElement;
  const envActif = actif && v.lignes.contains(actif) ? [...v.lignes.children].find((n) => n.contains(actif)) : null;
  const clesAvant = envActif ? [...v.lignes.children].map((n) => v.cleDe.get(n)) : [];
  // what the person sees stays where it is: the focused row, or the first one in sight
  const boite = v.sentinelle.isConnected ? defileur(v.sentinelle) : null;
  const repere = repereVisible(v, envActif, garder, boite);
  const hautAvant = repere?.getBoundingClientRect().top;
  const presentes = new Set(v.lignes.children);
  const neuves = voulues.filter((env) => !presentes.has(env));
  for (const n of presentes) if (!garder.has(n)) n.remove();
  let curseur = v.lignes.firstElementChild;
  for (const env of voulues) {
    if (env === curseur) curseur = curseur.nextElementSibling;
    else v.lignes.insertBefore(env, curseur);
  }
  // A row left unrendered out of sight has a guessed height: the new ones are laid out now,
  // so that what is measured below is where they stay.
  for (const env of neuves) env.style.contentVisibility = 'visible';
  // a focused row rebuilt gives the focus to its new row, a removed one to the row that takes its place
  if (envActif && document.activeElement !== actif) {
    const k = remplacant(clesAvant, v.cleDe.get(envActif), (x) => v.rangs.has(x));
    const nouvelle = k !== null ? v.rangs.get(k).env : v.lignes.firstElementChild;
    (actif.isConnected ? actif : nouvelle?.querySelector('button'))?.focus({ preventScroll: true });
  }
  const ecart = repere ? repere.getBoundingClientRect().top - hautAvant : 0;
  if (ecart) {
    if (boite) boite.scrollTop += ecart;
    else window.scrollBy(0, ecart);
  }
  // once drawn, their height is known even when they are out of sight again
  if (neuves.length) requestAnimationFrame(() => requestAnimationFrame(() => { for (const env of neuves) env.style.removeProperty('content-visibility'); }));
  guetter(v);
}
