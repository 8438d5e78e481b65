// Toolkit shared by the shell and every screen: building elements (never markup
// from text), French wording of dates and counts, the icon set and the space colours.

// ── Éléments et sélection ──

export const $ = (s, r = document) => r.querySelector(s);
export const $$ = (s, r = document) => [...r.querySelectorAll(s)]; // exported for its tests

// Children may be nested lists; null, undefined and false are dropped, 0 is kept.
function aplatir(enfants) {
  const sortie = [];
  for (const e of enfants.flat(Infinity)) {
    if (e === null || e === undefined || e === false) continue;
    sortie.push(e instanceof Node ? e : document.createTextNode(insecables(String(e))));
  }
  return sortie;
}

export function el(tag, attributs, ...enfants) {
  const n = document.createElement(tag);
  for (const [cle, valeur] of Object.entries(attributs || {})) {
    if (valeur === null || valeur === undefined || valeur === false) continue;
    if (cle === 'texte') n.textContent = insecables(String(valeur));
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

// As `remplir`, leaving the children in place when the new ones are the same to the letter:
// a part of the frame drawn again at each count keeps the button under a press, or focused.
export function remplirSiChange(n, ...enfants) {
  const neufs = aplatir(enfants);
  const anciens = n.childNodes;
  if (neufs.length === anciens.length && neufs.every((x, i) => x === anciens[i] || x.isEqualNode(anciens[i]))) return n;
  n.replaceChildren(...neufs);
  return n;
}

// A screen's heading, and its line below when given.
export function enTete(main, titre, sous) {
  const h1 = el('h1', { texte: titre });
  h1.style.marginTop = '6px';
  main.append(h1);
  if (sous) main.append(el('p', { classe: 'petit doux sous-titre', texte: sous }));
}

// A group of rows: its head holds a level-2 title and, when given, a count.
export function groupe(titre, compte, ...enfants) {
  return el('section', { classe: 'groupe' },
    el('div', { classe: 'groupe-titre' }, el('h2', { texte: titre }),
      compte != null ? el('span', { classe: 'compte', texte: String(compte) }) : null),
    ...enfants);
}

// A space's name, in a title or a sentence: its name, else its site's address.
export const nomEspace = (e) => (typeof e?.nom === 'string' && e.nom.trim() ? e.nom : e?.site || '');

// Which home the current choice opens: the overview's, or the space's.
export const ecranAccueil = (courant) => (courant === 'ensemble' ? 'ensemble' : 'accueil');

// The current choice once the linked spaces are known: a space no longer linked falls back to
// the overview (two spaces or more) or the first space; so does the overview with fewer than two.
export function courantCorrige(courant, ids) {
  let c = courant;
  if (c !== 'ensemble' && !ids.includes(c)) c = ids.length >= 2 ? 'ensemble' : (ids[0] ?? null);
  if (c === 'ensemble' && ids.length < 2) c = ids[0] ?? null;
  return c;
}

export function etoiles(n) {
  const brut = Number(n);
  const v = Number.isFinite(brut) ? Math.min(4, Math.max(0, brut)) : 0;
  const span = el('span', { classe: 'etoiles', role: 'img', 'aria-label': 'priorité ' + v + ' sur 4' });
  for (let i = 1; i <= 4; i++) span.append(ic('etoile', i <= v ? 'pleine' : ''));
  return span;
}

// Page setting.

// A row of chips that scrolls sideways: the chosen one is brought into sight, and so is
// each chip as it takes the focus (the browser leaves a half-shown one where it is).
const CHOISI = '[aria-selected="true"], [aria-pressed="true"], [aria-checked="true"]';
// Sideways only: the page itself never scrolls for it (a sticky row sits under the page's
// scroll padding, where scrollIntoView would move the whole page).
function montrer(rangee, b) {
  if (!b || !rangee.contains(b)) return;
  const style = getComputedStyle(rangee);
  const boite = rangee.getBoundingClientRect();
  const gauche = boite.left + (parseFloat(style.scrollPaddingLeft) || 0);
  const droite = boite.right - (parseFloat(style.scrollPaddingRight) || 0);
  const x = b.getBoundingClientRect();
  if (x.left < gauche) rangee.scrollLeft -= gauche - x.left;
  else if (x.right > droite) rangee.scrollLeft += Math.min(x.right - droite, x.left - gauche);
}
export function rangeeDefilante(rangee) {
  if (!rangee.dataset.defile) {
    rangee.dataset.defile = '1';
    rangee.addEventListener('focusin', (ev) => montrer(rangee, ev.target));
  }
  if (rangee.isConnected) montrer(rangee, rangee.querySelector(CHOISI));
  return rangee;
}

// Tab lists and radio groups: one tab stop on the chosen item, the arrow keys move inside
// (a radio is chosen as it takes the focus; a tab waits for Enter or Space).
const ITEM_FLECHES = '[role="tab"], [role="radio"]';
const estChoisi = (b) => b.getAttribute('aria-selected') === 'true' || b.getAttribute('aria-checked') === 'true';
export function fleches(groupe) {
  const items = () => [...groupe.querySelectorAll(ITEM_FLECHES)].filter((b) => !b.disabled && !b.hidden);
  const arreter = (cible) => {
    const l = items();
    const arret = cible || l.find(estChoisi) || l[0];
    for (const b of l) b.tabIndex = b === arret ? 0 : -1;
  };
  arreter();
  if (groupe.dataset.fleches) return groupe;
  groupe.dataset.fleches = '1';
  groupe.addEventListener('click', (ev) => { const b = ev.target.closest(ITEM_FLECHES); if (b) arreter(b); });
  groupe.addEventListener('keydown', (ev) => {
    const l = items();
    const i = l.indexOf(document.activeElement);
    const pas = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[ev.key];
    if (i < 0 || (!pas && ev.key !== 'Home' && ev.key !== 'End') || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    ev.preventDefault();
    const b = l[ev.key === 'Home' ? 0 : ev.key === 'End' ? l.length - 1 : (i + pas + l.length) % l.length];
    arreter(b);
    b.focus();
    if (b.getAttribute('role') === 'radio' && !estChoisi(b)) b.click();
  });
  return groupe;
}

export const attendre = (ms) => new Promise((fin) => setTimeout(fin, ms));

// A part of the app fetched on need: one that did not arrive is asked for again, a few times;
// the last failure says so (`reessayer`), so that the error page offers to try once more.
export async function chargerAvecEssais(charger, essais = 3) {
  for (let i = 1; ; i++) {
    try {
      return await charger();
    } catch (err) {
      if (i >= essais) throw Object.assign(new Error(err?.message || String(err)), { reessayer: true });
    }
  }
}

// `faire` on each item, at most `borne` at a time, started in the list's order: one
// promise per item, settled with its own outcome.
export function enParallele(liste, borne, faire) {
  let suivant = 0;
  const issues = liste.map(() => {
    let tenir;
    const promesse = new Promise((resoudre, rejeter) => { tenir = { resoudre, rejeter }; });
    return { promesse, tenir };
  });
  const lancer = () => {
    if (suivant >= liste.length) return;
    const i = suivant++;
    Promise.resolve().then(() => faire(liste[i], i))
      .then(issues[i].tenir.resoudre, issues[i].tenir.rejeter)
      .finally(lancer);
  };
  for (let k = 0; k < Math.min(borne, liste.length); k++) lancer();
  return issues.map((x) => x.promesse);
}

const correspond = (requete) => typeof matchMedia === 'function' && matchMedia(requete).matches;
export const mouvementReduit = () => correspond('(prefers-reduced-motion: reduce)');
export const estBureau = () => correspond('(min-width: 1024px)');

// Local trials only: plain http on a loopback name (never the desktop host's own scheme).
export function estLocal(lieu = globalThis.location) {
  if (!lieu || lieu.protocol !== 'http:') return false;
  return ['127.0.0.1', 'localhost', '[::1]'].includes(lieu.hostname);
}

// ── Lecture des réponses des sites ──
// Sites answer what their version of the software answers: a screen reads only the
// shapes it expects, and anything else counts as absent.

// Exported for its tests.
export const TEXTE_MAX = 4000;

export const estObjet = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// A plain object, or null.
export const objet = (v) => (estObjet(v) ? v : null);

const memeDonnee = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// The stored record with only the members changed from `vu` (the record as this
// page last knew it) to `actuel`, object members member by member: what another
// page changed meanwhile stays.
export function changerMembres(stocke, vu, actuel) {
  const r = estObjet(stocke) ? { ...stocke } : {};
  for (const k of new Set([...Object.keys(vu || {}), ...Object.keys(actuel || {})])) {
    const [avant, apres] = [vu?.[k], actuel?.[k]];
    if (memeDonnee(avant, apres)) continue;
    if (estObjet(avant) && estObjet(apres) && estObjet(r[k])) r[k] = changerMembres(r[k], avant, apres);
    else if (apres === undefined) delete r[k];
    else r[k] = structuredClone(apres);
  }
  return r;
}

// A list, or an empty one.
export const liste = (v) => (Array.isArray(v) ? v : []);

// The entries of a list that are objects.
export const objets = (v) => liste(v).filter(estObjet);

// A text cut at a sensible length, or null when it is not one.
export function texte(v, max = TEXTE_MAX) {
  if (typeof v !== 'string') return null;
  return v.length > max ? v.slice(0, max - 1) + '…' : v;
}

// A finite number, or null.
export const nombre = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

// A site's key looks up own members only: "constructor" never reads a built-in.
export const propre = (table, cle) => (table && typeof cle === 'string' && Object.hasOwn(table, cle) ? table[cle] : undefined);

const booleen = (v) => (typeof v === 'boolean' ? v : null);

// The sentence of a site's refusal: its `erreur`, else its `message`, when they are texts.
export const phraseSite = (r, defaut = 'Le site a refusé.') => texte(r?.erreur) || texte(r?.message) || defaut;

// The texts of a list, each cut.
export const textes = (v, max = TEXTE_MAX) => liste(v).filter((x) => typeof x === 'string').map((x) => texte(x, max));

// An id as the sites send it: a number, or a short text.
// Exported for its tests.
export const ident = (v) => nombre(v) ?? (typeof v === 'string' && v && v.length <= 200 ? v : null);

// A record of the members a screen reads, each through its reader; the others,
// and the members that read as absent, are left out. Null when not an object.
export function fiche(v, lecteurs) {
  if (!estObjet(v)) return null;
  const r = {};
  // the readers' own members, without a list made for each record
  for (const cle in lecteurs) {
    const x = lecteurs[cle](Object.hasOwn(v, cle) ? v[cle] : undefined);
    if (x !== null && x !== undefined) r[cle] = x;
  }
  return r;
}

export const fiches = (v, lecteurs) => objets(v).map((x) => fiche(x, lecteurs));

// A decoded answer cut below a depth and its texts cut at a length, so that no
// later copy, wording or drawing meets a runaway structure.
// Exported for its tests.
export const PROFONDEUR_MAX = 12;
const TEXTE_BRUT_MAX = 200000;

export function borne(v, profondeur = PROFONDEUR_MAX) {
  if (typeof v === 'string') return texte(v, TEXTE_BRUT_MAX);
  if (v === null || typeof v !== 'object') return v;
  if (profondeur <= 0) return null;
  if (Array.isArray(v)) return v.map((x) => borne(x, profondeur - 1));
  // A member named "__proto__" is defined, so that it stays a plain member; the others are
  // set, which keeps a list of thousands of records fast to build and read.
  const r = {};
  for (const cle of Object.keys(v)) {
    const x = borne(v[cle], profondeur - 1);
    if (cle === '__proto__') Object.defineProperty(r, cle, { value: x, enumerable: true, writable: true, configurable: true });
    else r[cle] = x;
  }
  return r;
}

// ·· Formes des réponses
// What the screens read of each site answer, rebuilt with only the members a
// screen reads, each of the expected kind, before anything draws it. An action
// of a screen still to come passes as it came until its shape is added here.

// A message's full text and its thread may be longer than a name or a title.
const TEXTE_LONG = 100000;
const long = (v) => texte(v, TEXTE_LONG);

// Labelled values, own members only, each a text or a number.
function valeurs(v) {
  if (!estObjet(v)) return null;
  return Object.fromEntries(Object.entries(v)
    .filter(([, x]) => typeof x === 'string' || nombre(x) !== null)
    .map(([k, x]) => [texte(k, 200), typeof x === 'string' ? texte(x) : x]));
}

const MEMBRE = { id: ident, nom: texte };
const PERSONNE = { nom: texte, initiales: (x) => texte(x, 4), avatar: texte };

const MESSAGE = {
  id: ident, statut: texte, lu: booleen,
  personne: (v) => fiche(v, PERSONNE),
  source: texte, source_nom: texte, genre: texte, categorie: texte, categorie_nom: texte,
  objet: texte, apercu: texte, texte: long, recu_le: texte,
  priorite: nombre, priorite_auto: nombre,
  assigne: (v) => fiche(v, MEMBRE), rappel_le: texte, reponse: texte, lien: texte,
  contexte: (v) => texte(v) ?? valeurs(v),
  // optional: the detail's own list stands in when the message has none
  equipe: (v) => (Array.isArray(v) ? fiches(v, MEMBRE) : null),
};

const CADRE = { ok: booleen, erreur: texte, message: texte };

const ELEMENT = {
  type: texte, titre: texte, sous: texte, heure: (v) => texte(v, 10), retard: booleen,
  lien: texte, tache: ident, message: ident, a_vote: booleen,
};

// A day without a readable date is left out; the others still draw.
const jourLisible = (j) => /^\d{4}-\d{2}-\d{2}$/.test(j.date || '') && date(j.date) !== null;

function points(v) {
  if (!estObjet(v)) return null;
  return Object.fromEntries(Object.entries(v).map(([k, x]) => [texte(k, 200), textes(x)]).filter(([, l]) => l.length));
}

const VOLET = {
  chemin: texte, nom: texte, icone: texte, desc: texte, lien: texte, site: booleen,
  action: texte, badge: nombre, groupe: texte,
};

const avecCle = (l) => l.filter((x) => x.cle);

const CHOIX = {
  v: (v) => texte(v) ?? (nombre(v) === null ? null : String(v)),
  t: texte,
  si: (v) => (estObjet(v) ? Object.fromEntries(Object.entries(v).filter(([, x]) => typeof x === 'string')) : null),
};

const CHAMP = {
  cle: texte, nom: texte, type: texte, requis: booleen, exemple: texte,
  defaut: (v) => texte(v) ?? booleen(v), clavier: texte,
  options: (v) => fiches(v, CHOIX).filter((o) => o.v !== undefined),
};

const FORMULAIRE = {
  cle: texte, nom: texte, icone: texte, aide: texte, bouton: texte,
  champs: (v) => avecCle(fiches(v, CHAMP)), rapide: booleen,
};

const FORMES = {
  aujourdhui: {
    ...CADRE,
    reunion: (v) => fiche(v, { titre: texte, debut: texte, lien: texte }),
    votes: (v) => fiches(v, { titre: texte, cloture: texte, lien: texte }),
    taches: (v) => fiches(v, { id: ident, titre: texte, tableau: texte, echeance: texte, retard: booleen, lien: texte }),
    points,
  },
  agenda: {
    ...CADRE,
    jours: (v) => fiches(v, { date: texte, elements: (x) => fiches(x, ELEMENT) }).filter(jourLisible),
  },
  messages: {
    ...CADRE,
    messages: (v) => fiches(v, MESSAGE),
    compteurs: (v) => fiche(v, { a_traiter: nombre, moi: nombre, gere: nombre, tout: nombre }),
    categories: (v) => avecCle(fiches(v, { cle: texte, nom: texte, nb: nombre })),
    suite: (v) => texte(v, 1000) ?? nombre(v),
  },
  message: {
    ok: booleen, erreur: texte,
    message: (v) => fiche(v, MESSAGE),
    fil: (v) => fiches(v, { id: ident, sens: texte, source: texte, source_nom: texte, recu_le: texte, texte: long, apercu: texte }),
    reponse: (v) => fiche(v, { mode: texte, lien: texte, canal_nom: texte, signature: texte }),
    equipe: (v) => fiches(v, MEMBRE),
  },
  menu: {
    ...CADRE,
    parties: (v) => fiches(v, { cle: texte, nom: texte, icone: texte, lien: texte, badge: nombre, groupe: texte }),
    entrees: (v) => avecCle(fiches(v, {
      cle: texte, nom: texte, icone: texte, badge: nombre, resume: textes, volets: (x) => fiches(x, VOLET),
    })),
  },
  ajouts: { ...CADRE, ajouts: (v) => avecCle(fiches(v, FORMULAIRE)) },
  espace: {
    ok: booleen, erreur: texte, site: texte, nom: texte, couleur: texte, icone: texte, personne: texte, version: texte,
    rapides: (v) => avecCle(fiches(v, { cle: texte, nom: texte, exemple: texte })),
  },
};

// The answer of `action` as the screens read it; an action without a known
// shape passes as it came (the client has already bounded its depth).
export function formeReponse(action, d) {
  if (!estObjet(d)) return {};
  return Object.hasOwn(FORMES, action) ? fiche(d, FORMES[action]) : d;
}

// Answers whose long list is shaped a record at a time, as its rows are drawn: the
// member holding it and the shape of one record. A record sits two levels down.
const EN_LOTS = { messages: { membre: 'messages', forme: MESSAGE } };
const PROFONDEUR_LOT = PROFONDEUR_MAX - 2;

// The answer of `action` bounded and shaped, but for its long list, left as it was
// decoded (its objects only, in order): `formeLot` bounds and shapes one record of it.
export function formeEnLots(action, brut) {
  const lots = Object.hasOwn(EN_LOTS, action) ? EN_LOTS[action] : null;
  if (!lots || !estObjet(brut)) return formeReponse(action, borne(brut));
  const { [lots.membre]: longue, ...reste } = brut;
  const d = formeReponse(action, borne(reste));
  d[lots.membre] = Array.isArray(longue) ? longue.filter(estObjet) : [];
  return d;
}

export function formeLot(action, x) {
  return fiche(borne(x, PROFONDEUR_LOT), EN_LOTS[action].forme);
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

// ── Focus ──

const montre = (n) => n instanceof Element && n.isConnected && n.getClientRects().length > 0 && !n.closest('[hidden], [inert]');

// What stands for `n` once a redraw has put a new element in its place: the shown element of
// the same tag with the same data attributes, else the same accessible name, else the same
// classes and text. A function, asked again at each redraw.
export function equivalent(n) {
  if (!(n instanceof Element)) return () => null;
  const tag = n.tagName.toLowerCase();
  const donnees = [...n.attributes].filter((a) => a.name.startsWith('data-'));
  const label = n.getAttribute('aria-label');
  const classes = String(n.getAttribute('class') || '').split(/\s+/).filter(Boolean);
  const texte = n.textContent;
  const selecteur = donnees.length ? tag + donnees.map((a) => `[${a.name}="${CSS.escape(a.value)}"]`).join('')
    : label ? `${tag}[aria-label="${CSS.escape(label)}"]`
      : tag + classes.map((c) => `.${CSS.escape(c)}`).join('');
  const parTexte = !donnees.length && !label;
  return () => {
    if (montre(n)) return n;
    return [...document.querySelectorAll(selecteur)].find((x) => montre(x) && (!parTexte || x.textContent === texte)) || null;
  };
}

// A redraw the app makes of itself (`redessiner`) leaves the focus where the person put it in
// `zone`: on the same control, or what took its place. Answers what `redessiner` answers.
export function sansPerdreFocus(zone, redessiner) {
  const actif = document.activeElement;
  const retrouver = zone && actif !== zone && zone.contains(actif) ? equivalent(actif) : null;
  const fait = redessiner();
  if (retrouver) placerFocus(retrouver, { defiler: false });
  return fait;
}

// The one rule of every list for what takes the place of a row that leaves, as a key: of the
// rows `cles` showed then, in their order, the row `cle` itself while it stays (the action
// failed), else the nearest next row that stays, else the nearest previous one; null when
// none stays. `reste(k)` tells whether row k is still there; a `cle` not among `cles` is
// followed by all of them, the first first.
export function remplacant(cles, cle, reste) {
  const i = cles.indexOf(cle);
  const apres = i < 0 ? cles : cles.slice(i + 1);
  return [cle, ...apres, ...(i < 0 ? [] : cles.slice(0, i).reverse())].find(reste) ?? null;
}

// The element that takes the focus of a row leaving (`rangee(k)`, the row of key k): the
// one rule's, else the heading.
export function apresRetrait(cles, cle, rangee, titre) {
  return () => {
    const k = remplacant(cles, cle, (x) => montre(rangee(x)));
    if (k !== null) return rangee(k);
    const t = titre?.();
    return montre(t) ? t : null;
  };
}

// The page holds the focus, or the content area a redraw left it on: nobody chose a place.
const focusPerdu = (a) => !a || a === document.body || a.matches('[data-contenu]');

// Puts the focus on what `trouver` finds, at once when `maintenant`, else once the focused
// element is taken away; and again whenever a redraw within `duree` ms takes it away (the
// focus would fall to the page). When it finds nothing and the page has been still for a
// moment, `repli` gives the place. A place the person or the page chooses ends it, and so does
// the person's next key: the focus belongs to their last action, never to an older one.
export function placerFocus(trouver, { maintenant = false, duree = 8000, defiler = true, repli = null } = {}) {
  const depart = document.activeElement;
  let pose = null;
  let surRepli = false;
  let fini = false;
  let attente = null;
  let posant = false;
  const focaliser = (n, commeRepli = false) => {
    if (n.tabIndex < 0 && !n.hasAttribute('tabindex')) n.setAttribute('tabindex', '-1');
    pose = n;
    surRepli = commeRepli;
    posant = true;
    try {
      n.focus({ preventScroll: !defiler });
    } finally {
      posant = false;
    }
  };
  const poser = () => {
    clearTimeout(attente);
    const n = trouver();
    if (n) return focaliser(n);
    if (repli) {
      attente = setTimeout(() => {
        const r = !fini && focusPerdu(document.activeElement) ? repli() : null;
        if (montre(r)) focaliser(r, true);
      }, 250);
    }
  };
  const arreter = () => {
    fini = true;
    suivi.disconnect();
    clearTimeout(minuterie);
    clearTimeout(attente);
    removeEventListener('pointerdown', arreter, true);
    removeEventListener('keydown', surTouche, true);
    removeEventListener('focusin', surFocus, true);
  };
  const surTouche = (ev) => {
    if (ev.isTrusted) arreter();
  };
  // a redraw leaving the focus on the content, or this watcher's own placing, is no choice; nor
  // is a focus the page gives and at once takes away again (a sheet closing onto a screen redrawn)
  const surFocus = (ev) => {
    const n = ev.target;
    if (posant || n === pose || focusPerdu(n)) return;
    queueMicrotask(() => {
      if (document.activeElement === n) arreter();
    });
  };
  const verifier = () => {
    if (fini) return;
    const a = document.activeElement;
    // left on the fallback, the element itself still takes the focus once it is drawn again
    if (a === pose && surRepli) {
      const n = trouver();
      if (n) focaliser(n);
      return;
    }
    // still on the element the action is about to take away
    if (a === pose || (a === depart && !focusPerdu(a))) return;
    if (focusPerdu(a)) poser();
    else arreter();
  };
  const suivi = new MutationObserver(verifier);
  suivi.observe(document.body, { childList: true, subtree: true });
  const minuterie = setTimeout(arreter, duree);
  // a tap or a click is the person choosing, even where nothing takes the focus
  addEventListener('pointerdown', arreter, true);
  addEventListener('keydown', surTouche, true);
  addEventListener('focusin', surFocus, true);
  if (maintenant) poser();
  else verifier();
  return arreter;
}

// ── Panneau latéral ──

// The side panel's one current row: the row standing for the screen shown, else for its
// parent (the registry's `parent`, else its tab), climbing until one is found; null when no
// row stands for any of them. `rangs`: { cle, ecrans, partie } in the panel's order, the
// first one found winning; a plan part (`partie`) stands for the part screen of its key.
export function rangCourant(rangs, etat, defs) {
  const vus = new Set();
  let ecran = etat?.ecran;
  let p = etat?.p || {};
  while (typeof ecran === 'string' && !vus.has(ecran)) {
    vus.add(ecran);
    const cle = ecran;
    const rang = cle === 'partie' && p.cle != null
      ? rangs.find((r) => r.partie != null && String(r.partie) === String(p.cle))
      : rangs.find((r) => Array.isArray(r.ecrans) && r.ecrans.includes(cle));
    if (rang) return rang.cle;
    const def = defs && Object.hasOwn(defs, cle) ? defs[cle] : null;
    ecran = def?.parent || def?.onglet;
    p = {};
  }
  return null;
}

// A message's sender: the photo (an https address only), else the initials, with the
// channel's small badge; hidden from assistive technology, the name follows it.
export function avatar(m) {
  const photo = typeof m.personne?.avatar === 'string' && m.personne.avatar.startsWith('https://');
  return el('span', { classe: 'avatar', 'aria-hidden': 'true' },
    photo ? el('img', { src: m.personne.avatar, alt: '' }) : el('span', { texte: m.personne?.initiales || initiales(m.personne?.nom) }),
    el('span', { classe: 'source', title: m.source_nom || m.source || null }, ic(iconeSource(m.source), 'ic-xs')));
}

// A message handled (or reopened) on this device, not yet on its site.
export const etiquetteAttente = () => el('span', { classe: 'etiquette' }, ic('horloge', 'ic-xs'), "En attente d'envoi");

// A message row's inside, in its space and in the overview: the unread dot, the avatar,
// then the name and the time above the row's other lines.
export function dansLigneMessage(m, { lu, nom, lignes }) {
  return [
    el('span', { classe: lu ? 'point vide' : 'point' }),
    avatar(m),
    el('span', { classe: 'ligne-corps' },
      el('span', { classe: 'msg-tete' },
        el('span', { classe: 'msg-nom', texte: nom }),
        el('span', { classe: 'msg-quand', texte: quandCourt(m.recu_le) })),
      lignes),
  ];
}

// ── Mots ──

// A title keeps its name on its line: "M. Fontaine", "Mme Perrin", "Dr Roux".
const TITRE_NOM = /(^|[\s(«"])(MM?\.|Mmes?|Mlles?|Me|Dr|Pr|Mgr)\s+(?=\p{Lu})/gu;

export function insecables(texte) {
  return /[MDP][a-z.]{0,4}\s/.test(texte) ? texte.replace(TITRE_NOM, '$1$2\u00a0') : texte;
}

// Words whose h is aspirated: "de" and "que" stay whole before them.
const H_ASPIRE = new Set(['hache', 'haie', 'haine', 'hall', 'halle', 'halte', 'hamac', 'hameau', 'hamster', 'hanche',
  'handicap', 'hangar', 'hanneton', 'harpe', 'hasard', 'hate', 'hausse', 'haut', 'havre', 'herisson', 'hernie',
  'heron', 'heros', 'hetre', 'hibou', 'hierarchie', 'hockey', 'hollande', 'homard', 'hongrie', 'honte', 'hoquet',
  'horde', 'hors', 'hotte', 'houblon', 'houle', 'housse', 'houx', 'hublot', 'huit', 'hurle', 'hutte']);

const sansAccents = (t) => t.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

// True when a word elides the one before it: a vowel, a y before a consonant (Yves), or a
// mute h (Hélène, hôtel; not Haut, Hongrie).
export function commenceParVoyelle(mot) {
  const premier = sansAccents(String(mot ?? '').trim().replace(/^[«"'(\s]+/, '')).split(/[\s\-'’.,]/)[0];
  if (/^[aeiouœæ]/.test(premier)) return true;
  if (/^y[^aeiouy]/.test(premier)) return true;
  if (!premier.startsWith('h') || !/^h[aeiouy]/.test(premier)) return false;
  return !H_ASPIRE.has(premier) && !H_ASPIRE.has(premier.replace(/s$/, ''));
}

// "de" or "que" (or any word ending in a mute e) before a name: "d'Atelier", "qu'Atelier",
// "de Morel", keeping the word's own capital ("Qu'Atelier").
export function elider(mot, suite) {
  const texte = String(suite ?? '');
  return commenceParVoyelle(texte) ? `${mot.slice(0, -1)}'${texte}` : `${mot} ${texte}`;
}

// ·· Counts drawn from the counters: one number for the same messages wherever it shows.

const STATUT_ACTION = { gerer: 'gere', rouvrir: 'a_traiter' };

// The handled and reopened messages still waiting in the offline queue, per space: message id →
// the status the person gave it, and what that takes from the messages to handle (−1, 0 or +1:
// reopened again after being handled, nothing changed). Lines refused or left unanswered wait for
// the person, not for the network: not counted.
export function attentesMessages(lignes) {
  const par = {};
  for (const l of Array.isArray(lignes) ? lignes : []) {
    const statut = STATUT_ACTION[l?.corps?.action];
    if (l?.action !== 'message-action' || !statut || !(l.etat === 'attente' || l.etat === 'envoi')) continue;
    const espace = (par[l.espace] ||= {});
    const id = String(l.corps.id);
    const depart = espace[id]?.depart ?? (statut === 'gere' ? 'a_traiter' : 'gere');
    espace[id] = { statut, depart, ecart: statut === depart ? 0 : statut === 'gere' ? -1 : 1 };
  }
  return par;
}

function deplacerCompteurs(A, id, delta) {
  for (const compteur of [A.nb, A.nbMsg]) {
    if (compteur) compteur[id] = Math.max(0, (Number(compteur[id]) || 0) + delta);
  }
  // the messages the total holds move with it
  if (typeof A.nbMsgDansNb[id] === 'number') A.nbMsgDansNb[id] = Math.max(0, A.nbMsgDansNb[id] + delta);
}

// The site counts what reached it before it worked a read out, in an order the page cannot see. A
// read that landed before a message action left does not count it; one that left after its answer
// does. Any other read crossed the action: the site may have counted it on either side. The counters
// take such a read as if the site had kept the order things left in, and one fresh read follows once
// the action has answered. Times are `performance.now()`; a tie counts as a crossing.
// Without `parti` nothing moves: a move of unknown age would be counted again by every later read.
const PRIS_GARDES = 20;
// `lu`, `luJour`: when the last reads the counters took (messages, today's feed) left; `arrivee`: when
// the last landed; `lance`: when the last read of the counts left; `pris`: the actions the site took
// (`rang`: their order; `enSuite`: its write is drawing its screen again); `suivi`: the last action a
// fresh read was sent after; `attendue`: the last action crossed whose fresh read waits for a follow-up.
const lectureDe = (A, id) => ((A.lecturesMsg ||= {})[id] ||= { lu: -Infinity, luJour: -Infinity, arrivee: -Infinity, lance: -Infinity, pris: [], rang: 0, suivi: 0, attendue: null });

// The fresh count read of a space, given by the loader.
let relireComptes = null;
export function relireComptesAvec(faire) {
  relireComptes = faire;
}

// One fresh read per action crossed at most: none once one has left after its answer (a read of the
// write's own follow-up, or an earlier fresh read), so that no read is ever followed for the same actions.
function relireApres(A, id, action) {
  const lecture = lectureDe(A, id);
  if (action.rang <= lecture.suivi || !relireComptes) return;
  lecture.suivi = lecture.rang;
  if (lecture.lance > action.fini) return;
  Promise.resolve().then(() => relireComptes(A, id)).catch(() => {});
}

// A read of the counts leaving at `depart`.
export function lectureLancee(A, id, depart) {
  const lecture = lectureDe(A, id);
  lecture.lance = Math.max(lecture.lance, depart);
}

// A fresh read owed for `action`, sent once no action up to it is still doing its follow-up.
function devoirRelire(A, id, action) {
  const lecture = lectureDe(A, id);
  if (!lecture.attendue || lecture.attendue.rang < action.rang) lecture.attendue = action;
  const attendue = lecture.attendue;
  if (lecture.pris.some((x) => x.enSuite && x.rang <= attendue.rang)) return;
  lecture.attendue = null;
  relireApres(A, id, attendue);
}

// Once the write that moved the counters has done its follow-up (`action`, as `bougerCompteurs`
// answered it; the screen drawn again reads the counts afresh, or not): the fresh read a crossing
// owes, if none has left since the answer.
export function relireSiCroisee(A, id, action = null) {
  const lecture = lectureDe(A, id);
  if (action) action.enSuite = false;
  if (lecture.attendue) devoirRelire(A, id, lecture.attendue);
}

// `fini`: when the site's answer came; `suite`: the write draws its screen again before it calls
// `relireSiCroisee` with the action answered here, and no fresh read redraws that screen meanwhile
// (it would take the place of the follow-up's drawing, and of where that one puts the focus).
export function bougerCompteurs(A, id, delta, parti, fini = performance.now(), { suite = false } = {}) {
  const lecture = lectureDe(A, id);
  const action = { parti, fini, delta, rang: ++lecture.rang, enSuite: suite };
  lecture.pris = [...lecture.pris, action].slice(-PRIS_GARDES);
  if (lecture.lu < parti) deplacerCompteurs(A, id, delta);
  // a read landed while it was out: `relireSiCroisee` follows it
  if (lecture.arrivee >= parti) lecture.attendue = action;
  return action;
}

// Whether a read that left at `depart` is as fresh as the last one the counters took of its kind
// (`jour`: the today feed's; else the messages'): an older answer landing late changes nothing.
export function lectureAJour(A, id, depart, jour = false) {
  const lecture = lectureDe(A, id);
  return depart >= (jour ? lecture.luJour : lecture.lu);
}

export function jourLuA(A, id, depart) {
  lectureDe(A, id).luJour = depart;
}

// Counters just read from a read that left at `depart` and landed at `arrivee`: the actions taken
// since it left follow. One that left before an action's answer crossed it.
export function compteursLusA(A, id, depart, arrivee = performance.now()) {
  const lecture = lectureDe(A, id);
  lecture.lu = depart;
  lecture.arrivee = arrivee;
  for (const x of lecture.pris) if (x.parti > depart) deplacerCompteurs(A, id, x.delta);
  const croisees = lecture.pris.filter((x) => x.fini >= depart);
  if (croisees.length) devoirRelire(A, id, croisees[croisees.length - 1]);
}

// What a message action sent takes from the messages to handle.
export const ECART_ACTION = Object.freeze({ gerer: -1, rouvrir: 1 });

const ecartDe = (A, id) => Object.values(A?.attentesMsg?.[id] || {}).reduce((t, x) => t + (x.ecart || 0), 0);

// A space's messages to handle as drawn: the latest read, less what waits to be sent.
export function compteMessages(A, id) {
  const n = A?.nbMsg?.[id];
  return n == null ? n : Math.max(0, (Number(n) || 0) + ecartDe(A, id));
}

// A space's things to handle as drawn: its counter, moved by the messages read since it was counted
// (`nbMsgDansNb`: the messages it holds), so that a read of messages alone never leaves it below
// them, and by what waits in the offline queue.
export function totalEspace(A, id) {
  const msg = A?.nbMsg?.[id];
  const dedans = A?.nbMsgDansNb?.[id];
  const lus = msg != null && dedans != null ? (Number(msg) || 0) - dedans : 0;
  return Math.max(0, (Number(A?.nb?.[id]) || 0) + lus + ecartDe(A, id));
}

export const totalEspaces = (A) => (A?.espaces || []).reduce((t, e) => t + totalEspace(A, e.id), 0);

// The overview's line: the things to handle of the spaces it drew, and in how many.
export function ligneEnsemble(total, espacesAvecTotal) {
  if (total > 0) return `${pluriel(total, 'chose', 'choses')} à traiter dans ${pluriel(espacesAvecTotal, 'espace', 'espaces')}`;
  return "Rien d'urgent dans vos espaces";
}

// The counts a screen drew from the counters, drawn again from them after any change, so that a
// space reads the same number here as in the side panel and the selector: a badge marked with its
// space (`data-compte`), and the overview's line (`data-compte-ensemble`: the spaces it drew;
// `data-incertain` when a read failed, so that nothing urgent is not said unseen).
export function majComptesDans(A, racine) {
  if (racine?.querySelectorAll) for (const n of racine.querySelectorAll('[data-compte], [data-compte-ensemble]')) dessinerCompte(A, n);
}

export function dessinerCompte(A, n) {
  if ('compte' in n.dataset) {
    const total = totalEspace(A, n.dataset.compte);
    n.textContent = String(total);
    n.hidden = !total;
    return;
  }
  let ids = [];
  try {
    ids = JSON.parse(n.dataset.compteEnsemble);
  } catch {
    // no space drawn yet
  }
  const totaux = (Array.isArray(ids) ? ids : []).map((id) => totalEspace(A, id));
  const somme = totaux.reduce((a, b) => a + b, 0);
  if (somme || !('incertain' in n.dataset)) n.textContent = ligneEnsemble(somme, totaux.filter((t) => t > 0).length);
}

// A plan entry's count: the site's counts of its panes, the messages box's replaced by the
// latest messages read (`ecranDe` names the screen a pane opens).
export function compteVolet(v, nbMsg, ecranDe) {
  return nbMsg != null && ecranDe(v) === 'messages' ? nbMsg : Number(v?.badge) || 0;
}

export function compteEntree(x, nbMsg, ecranDe) {
  const volets = Array.isArray(x?.volets) ? x.volets : [];
  const ecart = volets.reduce((t, v) => t + compteVolet(v, nbMsg, ecranDe) - (Number(v?.badge) || 0), 0);
  return Math.max(0, (Number(x?.badge) || 0) + ecart);
}

// A late item keeps its own second line after the word that says it is late.
export function sousEnRetard(sous) {
  const t = typeof sous === 'string' ? sous.trim() : '';
  return t ? `En retard, ${t[0].toLowerCase()}${t.slice(1)}` : 'En retard';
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

// Only the ISO forms the sites use: "5" or "mardi" is no date.
const ISO_DATE_HEURE = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d{1,9})?)?(?:Z|[+-]\d{2}:?\d{2})?$/;

// A Date, a number of milliseconds since the epoch, or a date text; null when unreadable.
export function date(valeur) {
  if (valeur === null || valeur === undefined || valeur === '' || valeur === 0 || valeur === false) return null;
  if (valeur instanceof Date) return instantValide(valeur);
  if (typeof valeur === 'number') return Number.isFinite(valeur) ? instantValide(new Date(valeur)) : null;
  if (typeof valeur !== 'string') return null;
  const texte = valeur.trim();
  const jour = jourLocal(texte);
  if (jour !== undefined) return jour;
  if (!ISO_DATE_HEURE.test(texte)) return null;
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
  accueil: 'M3.5 11 12 4l8.5 7M5.5 9.8V18.5a1.5 1.5 0 0 0 1.5 1.5h10a1.5 1.5 0 0 0 1.5-1.5V9.8M10 20v-4.5a1 1 0 0 1 1-1h2a1 1 0 0 1 1 1V20',
  messages: 'M6.5 17v3.6l4.3-3.6H18a3 3 0 0 0 3-3V7a3 3 0 0 0-3-3H6a3 3 0 0 0-3 3v7a3 3 0 0 0 3 3Z',
  plus: 'M12 5v14M5 12h14',
  agenda: 'M5.5 5.5L18.5 5.5A2 2 0 0 1 20.5 7.5L20.5 18.5A2 2 0 0 1 18.5 20.5L5.5 20.5A2 2 0 0 1 3.5 18.5L3.5 7.5A2 2 0 0 1 5.5 5.5ZM3.5 10h17M8 3.5v4M16 3.5v4',
  menu: 'M4 7h16M4 12h16M4 17h10',
  recherche: 'M4 10.5a6.5 6.5 0 1 0 13 0a6.5 6.5 0 1 0 -13 0M15.2 15.2 20 20',
  assistant: 'M11 4q.9 7 8 8-7.1 1-8 8-.9-7-8-8 7.1-1 8-8ZM18.5 2.8v3.4M16.8 4.5h3.4',
  retour: 'M15 5 8 12l7 7',
  bas: 'M6 9l6 6 6-6',
  haut: 'M6 15l6-6 6 6',
  chevron: 'M9 5l7 7-7 7',
  fermer: 'M6 6l12 12M18 6 6 18',
  externe: 'M13.5 4H20v6.5M20 4l-8.5 8.5M18 14v4a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4',
  ensemble: 'M9.5 5.5a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0 -5 0M3 17.5a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0 -5 0M16 17.5a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0 -5 0M10.8 7.7 6.7 15.3M13.2 7.7l4.1 7.6M8 17.5h8',
  reglages: 'M4 8h9M17 8h3M4 16h3M11 16h9M13 8a2 2 0 1 0 4 0a2 2 0 1 0 -4 0M7 16a2 2 0 1 0 4 0a2 2 0 1 0 -4 0',
  horsligne: 'M12 19h.01M9 15.8a4.6 4.6 0 0 1 6 0M6 12.6a9 9 0 0 1 12 0M3 9.4a13.4 13.4 0 0 1 18 0M4 3.5l16 17',
  actualiser: 'M19.34 10.43A7.6 7.6 0 1 1 13.06 4.87M9.49 6.17L13.06 4.87L11.39 1.46',
  rouvrir: 'M4.66 10.43A7.6 7.6 0 1 0 10.94 4.87M12.61 1.46L10.94 4.87L14.51 6.17',
  poignee: 'M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01',
  glisser: 'M4 12h16M14 6l6 6-6 6',
  signaler: 'M5.5 21V4M5.5 4.5c2.5-1.3 4.5-1.3 6.5 0s4 1.3 6.5 0v9c-2.5 1.3-4.5 1.3-6.5 0s-4-1.3-6.5 0',
  plus_menu: 'M6 12h.01M12 12h.01M18 12h.01',
  coche: 'M4.5 12.5l5 5L19.5 7',
  etoile: 'M12.84 5.62L14.22 9.26A0.3 0.3 0 0 0 14.49 9.45L18.38 9.64A0.9 0.9 0 0 1 18.9 11.24L15.86 13.68A0.3 0.3 0 0 0 15.76 13.99L16.78 17.75A0.9 0.9 0 0 1 15.42 18.74L12.16 16.61A0.3 0.3 0 0 0 11.84 16.61L8.58 18.74A0.9 0.9 0 0 1 7.22 17.75L8.24 13.99A0.3 0.3 0 0 0 8.14 13.68L5.1 11.24A0.9 0.9 0 0 1 5.62 9.64L9.51 9.45A0.3 0.3 0 0 0 9.78 9.26L11.16 5.62A0.9 0.9 0 0 1 12.84 5.62Z',
  horloge: 'M3.5 12a8.5 8.5 0 1 0 17 0a8.5 8.5 0 1 0 -17 0M12 7.5V12l3 2',
  tache: 'M3.5 12a8.5 8.5 0 1 0 17 0a8.5 8.5 0 1 0 -17 0M8.3 12.3l2.6 2.6 4.9-5.1',
  attention: 'M13.31 5.82L19.74 17.26A1.5 1.5 0 0 1 18.44 19.5L5.56 19.5A1.5 1.5 0 0 1 4.26 17.26L10.69 5.82A1.5 1.5 0 0 1 13.31 5.82ZM12 9.5v4.3M12 16.8h.01',
  archiver: 'M4 4L20 4A1 1 0 0 1 21 5L21 7.5A1 1 0 0 1 20 8.5L4 8.5A1 1 0 0 1 3 7.5L3 5A1 1 0 0 1 4 4ZM5 8.5V18a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8.5M10 12.5h4',
  deleguer: 'M6 8a3.5 3.5 0 1 0 7 0a3.5 3.5 0 1 0 -7 0M3 20a6.5 6.5 0 0 1 13 0M19 8.5v6M16 11.5h6',
  envoyer: 'M20.44 4.35L14.25 19.19A0.8 0.8 0 0 1 12.77 19.18L10.55 13.62A0.3 0.3 0 0 0 10.38 13.45L4.82 11.23A0.8 0.8 0 0 1 4.81 9.75L19.65 3.56A0.6 0.6 0 0 1 20.44 4.35ZM20.5 3.5l-10 10',
  lien: 'M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1.2 1.2M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1.2-1.2',
  qr: 'M5 4L9 4A1 1 0 0 1 10 5L10 9A1 1 0 0 1 9 10L5 10A1 1 0 0 1 4 9L4 5A1 1 0 0 1 5 4ZM15 4L19 4A1 1 0 0 1 20 5L20 9A1 1 0 0 1 19 10L15 10A1 1 0 0 1 14 9L14 5A1 1 0 0 1 15 4ZM5 14L9 14A1 1 0 0 1 10 15L10 19A1 1 0 0 1 9 20L5 20A1 1 0 0 1 4 19L4 15A1 1 0 0 1 5 14ZM7 7h.01M17 7h.01M7 17h.01M14 14h3v3M20 14v.01M14 20h.01M17 20h3v-3',
  verrou: 'M6.5 10.5L17.5 10.5A2 2 0 0 1 19.5 12.5L19.5 18.5A2 2 0 0 1 17.5 20.5L6.5 20.5A2 2 0 0 1 4.5 18.5L4.5 12.5A2 2 0 0 1 6.5 10.5ZM8 10.5V7.5a4 4 0 0 1 8 0v3M12 14.3v2.7',
  rdv: 'M5.5 5.5L18.5 5.5A2 2 0 0 1 20.5 7.5L20.5 18.5A2 2 0 0 1 18.5 20.5L5.5 20.5A2 2 0 0 1 3.5 18.5L3.5 7.5A2 2 0 0 1 5.5 5.5ZM3.5 10h17M8 3.5v4M16 3.5v4M15.5 15.5h.01',
  document: 'M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8ZM14 3v3.5a1.5 1.5 0 0 0 1.5 1.5H19M9 13h6M9 17h6',
  facture: 'M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8ZM14 3v3.5a1.5 1.5 0 0 0 1.5 1.5H19M14.88 11.97A3.4 3.4 0 1 0 14.88 17.03M7.9 13.2h4.5M7.9 15.8h4.5',
  paiement: 'M5 5.5L19 5.5A2 2 0 0 1 21 7.5L21 16.5A2 2 0 0 1 19 18.5L5 18.5A2 2 0 0 1 3 16.5L3 7.5A2 2 0 0 1 5 5.5ZM3 10h18M7 14.5h3',
  idee: 'M9.2 17v-1.3c0-1.1-.5-2-1.4-2.8a6 6 0 1 1 8.4 0c-.9.8-1.4 1.7-1.4 2.8V17ZM10 20.5h4',
  note: 'M7 3L17 3A2 2 0 0 1 19 5L19 19A2 2 0 0 1 17 21L7 21A2 2 0 0 1 5 19L5 5A2 2 0 0 1 7 3ZM9 8h6M9 12h6M9 16h3.5',
  contact: 'M8 8a4 4 0 1 0 8 0a4 4 0 1 0 -8 0M4.5 20.5a7.5 7.5 0 0 1 15 0',
  membres: 'M5.5 8a3.5 3.5 0 1 0 7 0a3.5 3.5 0 1 0 -7 0M2.5 20a6.5 6.5 0 0 1 13 0M15.5 4.7a3.5 3.5 0 0 1 0 6.6M18 14a6.5 6.5 0 0 1 3.5 6',
  vote: 'M4 12.5h16v6.5a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2ZM8 12.5V4.5a1 1 0 0 1 1-1h6a1 1 0 0 1 1 1v8M10 8.2l1.5 1.5 2.7-2.9',
  colis: 'M12 3 20 7.5v9L12 21 4 16.5v-9ZM4 7.5 12 12l8-4.5M12 12v9',
  argent: 'M3.5 12a8.5 8.5 0 1 0 17 0a8.5 8.5 0 1 0 -17 0M15.48 9.03A4 4 0 1 0 15.48 14.97M7.5 10.6h5.1M7.5 13.4h5.1',
  echeance: 'M7 19.5v-5.5a5 5 0 0 1 10 0v5.5M5 19.5h14M12 3v2.5M5.2 6.2l1.6 1.6M18.8 6.2l-1.6 1.6M2.8 12.5h2.2M19 12.5h2.2',
  rappel: 'M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 2h-15ZM10 21h4M12 3v2',
  tableau: 'M5 4L10 4A1 1 0 0 1 11 5L11 12A1 1 0 0 1 10 13L5 13A1 1 0 0 1 4 12L4 5A1 1 0 0 1 5 4ZM14 4L19 4A1 1 0 0 1 20 5L20 8A1 1 0 0 1 19 9L14 9A1 1 0 0 1 13 8L13 5A1 1 0 0 1 14 4ZM14 11L19 11A1 1 0 0 1 20 12L20 19A1 1 0 0 1 19 20L14 20A1 1 0 0 1 13 19L13 12A1 1 0 0 1 14 11ZM5 15L10 15A1 1 0 0 1 11 16L11 19A1 1 0 0 1 10 20L5 20A1 1 0 0 1 4 19L4 16A1 1 0 0 1 5 15Z',
  carte: 'M9 12a3 3 0 1 0 6 0a3 3 0 1 0 -6 0M3 5a2 2 0 1 0 4 0a2 2 0 1 0 -4 0M17 5a2 2 0 1 0 4 0a2 2 0 1 0 -4 0M3 19a2 2 0 1 0 4 0a2 2 0 1 0 -4 0M17 19a2 2 0 1 0 4 0a2 2 0 1 0 -4 0M6.4 6.4l3.5 3.5M17.6 6.4l-3.5 3.5M6.4 17.6l3.5-3.5M17.6 17.6l-3.5-3.5',
  essentiel: 'M4 7h16M4 12h11M4 17h6',
  fil: 'M6 3v3.5M6 9.5v5M6 17.5V21M4.5 8a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0M4.5 16a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0M11 8h9M11 16h7',
  blocs: 'M5.5 4L9 4A1.5 1.5 0 0 1 10.5 5.5L10.5 9A1.5 1.5 0 0 1 9 10.5L5.5 10.5A1.5 1.5 0 0 1 4 9L4 5.5A1.5 1.5 0 0 1 5.5 4ZM15 4L18.5 4A1.5 1.5 0 0 1 20 5.5L20 9A1.5 1.5 0 0 1 18.5 10.5L15 10.5A1.5 1.5 0 0 1 13.5 9L13.5 5.5A1.5 1.5 0 0 1 15 4ZM5.5 13.5L9 13.5A1.5 1.5 0 0 1 10.5 15L10.5 18.5A1.5 1.5 0 0 1 9 20L5.5 20A1.5 1.5 0 0 1 4 18.5L4 15A1.5 1.5 0 0 1 5.5 13.5ZM15 13.5L18.5 13.5A1.5 1.5 0 0 1 20 15L20 18.5A1.5 1.5 0 0 1 18.5 20L15 20A1.5 1.5 0 0 1 13.5 18.5L13.5 15A1.5 1.5 0 0 1 15 13.5Z',
  globe: 'M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0M12 3a4 9 0 0 0 0 18a4 9 0 0 0 0-18M3 12h18M4.6 7h14.8M4.6 17h14.8',
  mail: 'M5 5.5L19 5.5A2 2 0 0 1 21 7.5L21 16.5A2 2 0 0 1 19 18.5L5 18.5A2 2 0 0 1 3 16.5L3 7.5A2 2 0 0 1 5 5.5ZM3.5 7.5l8.5 6 8.5-6',
  whatsapp: 'M4 20.3l1.3-4.2A8.5 8.5 0 1 1 8.3 19.2ZM9.2 8.3c-.3 3.5 3 6.8 6.5 6.5l.9-1.7-2-1-.9.8c-.9-.4-1.6-1.1-2-2l.8-.9-1-2Z',
  telegram: 'M21 4 2.8 11.3l5.9 2.3L18 7.5l-7.5 7.3V20l3.2-3.6 4.8 3.5Z',
  reseau: 'M8.5 3.5L15.5 3.5A5 5 0 0 1 20.5 8.5L20.5 15.5A5 5 0 0 1 15.5 20.5L8.5 20.5A5 5 0 0 1 3.5 15.5L3.5 8.5A5 5 0 0 1 8.5 3.5ZM8 12a4 4 0 1 0 8 0a4 4 0 1 0 -8 0M16.8 7.2h.01',
  video: 'M5.5 5L18.5 5A3 3 0 0 1 21.5 8L21.5 16A3 3 0 0 1 18.5 19L5.5 19A3 3 0 0 1 2.5 16L2.5 8A3 3 0 0 1 5.5 5ZM10.9 9.52L14.3 11.48A0.6 0.6 0 0 1 14.3 12.52L10.9 14.48A0.6 0.6 0 0 1 10 13.96L10 10.04A0.6 0.6 0 0 1 10.9 9.52Z',
  telephone: 'M5.2 3.5h3l1.8 4.5-2.3 1.5a11.5 11.5 0 0 0 6.8 6.8l1.5-2.3 4.5 1.8v3a1.7 1.7 0 0 1-1.7 1.7A16.3 16.3 0 0 1 3.5 5.2a1.7 1.7 0 0 1 1.7-1.7Z',
  graphique: 'M3.5 20.5h17M7 17v-5M12 17V6M17 17v-8',
  soleil: 'M8.2 12a3.8 3.8 0 1 0 7.6 0a3.8 3.8 0 1 0 -7.6 0M12 5.7L12 3M16.45 7.55L18.36 5.64M18.3 12L21 12M16.45 16.45L18.36 18.36M12 18.3L12 21M7.55 16.45L5.64 18.36M5.7 12L3 12M7.55 7.55L5.64 5.64',
  camera: 'M3 9a2 2 0 0 1 2-2h2.5l1.5-2.5h6L16.5 7H19a2 2 0 0 1 2 2v8.5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2ZM8.4 13a3.6 3.6 0 1 0 7.2 0a3.6 3.6 0 1 0 -7.2 0',
  cle: 'M3 16.5a4.5 4.5 0 1 0 9 0a4.5 4.5 0 1 0 -9 0M7.5 16.5h.01M10.7 13.3 20 4M17 7l2.5 2.5M14.5 9.5l2 2',
  eclair: 'M12.4 3.84L5.17 12.68A0.5 0.5 0 0 0 5.56 13.5L10.93 13.5A0.5 0.5 0 0 1 11.43 14.06L10.72 19.78A0.5 0.5 0 0 0 11.6 20.16L18.83 11.32A0.5 0.5 0 0 0 18.44 10.5L13.07 10.5A0.5 0.5 0 0 1 12.57 9.94L13.28 4.22A0.5 0.5 0 0 0 12.4 3.84Z',
  panier: 'M2.5 3.5h2.2a1 1 0 0 1 1 .8L7.6 15a1 1 0 0 0 1 .8h9.2a1 1 0 0 0 1-.8l1.6-7.2H6.3M9 20h.01M17 20h.01',
  cadeau: 'M4 8L20 8A1 1 0 0 1 21 9L21 10.5A1 1 0 0 1 20 11.5L4 11.5A1 1 0 0 1 3 10.5L3 9A1 1 0 0 1 4 8ZM4.5 11.5v8a1 1 0 0 0 1 1h13a1 1 0 0 0 1-1v-8M12 8v12.5M12 8C11 5 7.5 3.8 6.8 5.6S8.5 8 12 8c3.5 0 5.9-.6 5.2-2.4S13 5 12 8',
  bouclier: 'M12 3 4.5 6v5.5c0 4.5 3.1 7.9 7.5 9.5 4.4-1.6 7.5-5 7.5-9.5V6Z',
  micro: 'M12 3L12 3A3 3 0 0 1 15 6L15 11A3 3 0 0 1 12 14L12 14A3 3 0 0 1 9 11L9 6A3 3 0 0 1 12 3ZM5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7',
  stop: 'M8.5 6L15.5 6A2.5 2.5 0 0 1 18 8.5L18 15.5A2.5 2.5 0 0 1 15.5 18L8.5 18A2.5 2.5 0 0 1 6 15.5L6 8.5A2.5 2.5 0 0 1 8.5 6Z',
  lecture: 'M9.02 5.93L17.6 11.15A1 1 0 0 1 17.6 12.85L9.02 18.07A1 1 0 0 1 7.5 17.22L7.5 6.78A1 1 0 0 1 9.02 5.93Z',
  telecharger: 'M12 4v11M7 10.5l5 5 5-5M5 20h14',
  crayon: 'M15.91 5.01L18.99 8.09A1 1 0 0 1 18.99 9.51L9.49 19.01A0.4 0.4 0 0 1 9.27 19.12L4.55 19.91A0.4 0.4 0 0 1 4.09 19.45L4.88 14.73A0.4 0.4 0 0 1 4.99 14.51L14.49 5.01A1 1 0 0 1 15.91 5.01ZM12.5 7l4.5 4.5M13.5 20h6.5',
  boutique: 'M3 9l1.5-4.5a1 1 0 0 1 1-.5h13a1 1 0 0 1 1 .5L21 9M3 9a2.25 2.25 0 0 0 4.5 0 2.25 2.25 0 0 0 4.5 0 2.25 2.25 0 0 0 4.5 0 2.25 2.25 0 0 0 4.5 0M4.8 12v8h14.4v-8M10 20v-4.5h4V20',
  groupe: 'M4.7 9a2.8 2.8 0 1 0 5.6 0a2.8 2.8 0 1 0 -5.6 0M13.7 9a2.8 2.8 0 1 0 5.6 0a2.8 2.8 0 1 0 -5.6 0M2.5 19a5 5 0 0 1 10 0M11.5 19a5 5 0 0 1 10 0',
  aide: 'M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0M9.5 9.6a2.6 2.6 0 1 1 3.7 2.4c-.7.3-1.2.9-1.2 1.7v.4M12 17h.01',
  cadenas: 'M5 11H19V21H5ZM8 11V7.5a4 4 0 0 1 8 0V11',
  euro: 'M18.05 6.95A6.8 6.8 0 1 0 18.05 17.05M5.4 10.2h7.9M5.4 13.8h7.9',
  smartphone: 'M9 2.5L15 2.5A2.5 2.5 0 0 1 17.5 5L17.5 19A2.5 2.5 0 0 1 15 21.5L9 21.5A2.5 2.5 0 0 1 6.5 19L6.5 5A2.5 2.5 0 0 1 9 2.5ZM10.5 18.5h3',
  image: 'M5 4.5L19 4.5A2 2 0 0 1 21 6.5L21 17.5A2 2 0 0 1 19 19.5L5 19.5A2 2 0 0 1 3 17.5L3 6.5A2 2 0 0 1 5 4.5ZM3.5 17l5-5 4 4 3-3 5 5M15.5 9h.01',
  langue: 'M2.5 19 6.3 9.5 10 19M3.9 15.8h4.8M13 5.5h8M17 3.5v2M19.5 5.5c-1 3.7-3.5 6.5-6.5 8M15.2 8.6c1.2 2.5 3.3 4.3 5.8 5.3',
  palette: 'M12 3a9 9 0 0 0 0 18c1.3 0 2.2-.8 2.2-2 0-1.4-1.1-1.8-1.1-3.1 0-1.1.9-1.9 2.1-1.9H18a3 3 0 0 0 3-3C21 6.6 17 3 12 3ZM7.5 11.5h.01M9.5 7.3h.01M14.3 7h.01',
  formulaire: 'M4.5 3H19.5V21H4.5ZM8 8h8M8 12h8M8 16h8',
  interrupteur: 'M7.5 7L16.5 7A5 5 0 0 1 21.5 12L21.5 12A5 5 0 0 1 16.5 17L7.5 17A5 5 0 0 1 2.5 12L2.5 12A5 5 0 0 1 7.5 7ZM4.8 12a2.7 2.7 0 1 0 5.4 0a2.7 2.7 0 1 0 -5.4 0',
  historique: 'M4.66 10.43A7.6 7.6 0 1 0 10.94 4.87M12.61 1.46L10.94 4.87L14.51 6.17M12 8.5v4l2.8 1.8',
};
// Names that share a drawing.
for (const [nom, dessin] of Object.entries({
  bulle: 'messages',
  devis: 'document',
  page: 'note',
  feuille: 'note',
  utilisateur: 'contact',
  cube: 'colis',
  cloche: 'rappel',
  grille: 'blocs',
})) D[nom] = D[dessin];

// Site picto names without a drawing of their own.
const ALIAS = {
  maison: 'accueil',
  taches: 'tache',
  calendrier: 'agenda',
  sante: 'graphique',
  calques: 'blocs',
  modele: 'page',
  code: 'document',
  etiquette: 'cadeau',
  'carte-bancaire': 'paiement',
  urne: 'vote',
  reseaux: 'reseau',
  cible: 'etoile',
  balance: 'echeance',
  boite: 'colis',
  import: 'telecharger',
  signal: 'signaler',
  fusee: 'idee',
  epingle: 'tache',
};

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
