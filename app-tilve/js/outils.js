// Toolkit shared by the shell and every screen: building elements (never markup
// from text), French wording of dates and counts, the icon set and the space colours.

// ── Éléments et sélection ──

// ── Mots français : dates et nombres ──

// ── Couleurs des espaces ──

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
