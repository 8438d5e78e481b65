// The icon set: which drawing each name gets, and the shape of what `ic` returns.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { NOMS } from '../noms-icones.js';

const PARTAGES = [
  ['messages', 'bulle'], ['devis', 'document'], ['note', 'page', 'feuille'], ['contact', 'utilisateur'],
  ['colis', 'cube'], ['rappel', 'cloche'], ['blocs', 'grille'],
];
const ALIAS = {
  maison: 'accueil', taches: 'tache', calendrier: 'agenda', sante: 'graphique', calques: 'blocs',
  modele: 'page', code: 'document', etiquette: 'cadeau', 'carte-bancaire': 'paiement', urne: 'vote',
  reseaux: 'reseau', cible: 'etoile', balance: 'echeance', boite: 'colis', import: 'telecharger',
  signal: 'signaler', fusee: 'idee', epingle: 'tache',
};
const POINTS = ['plus_menu', 'poignee', 'rdv', 'panier', 'cle', 'image', 'palette', 'attention', 'aide', 'horsligne', 'reseau'];

// Just enough of a document for `ic`, which builds SVG elements.
function faux(ns, nom) {
  return {
    namespaceURI: ns, localName: nom, attributs: {}, enfants: [],
    setAttribute(k, v) { this.attributs[k] = String(v); },
    getAttribute(k) { return this.attributs[k] ?? null; },
    append(...e) { this.enfants.push(...e); },
  };
}

let ic, aIcone;
before(async () => {
  globalThis.document ??= { createElementNS: faux };
  ({ ic, aIcone } = await import('../../app-tilve/js/outils.js'));
});
const trace = (nom) => ic(nom).enfants[0].getAttribute('d');

test('91 names over 83 drawings, the shared ones sharing theirs', () => {
  assert.equal(NOMS.length, 91);
  for (const nom of NOMS) {
    assert.ok(aIcone(nom), nom);
    assert.match(trace(nom), /^M[\d.\s,MmLlHhVvCcSsQqTtAaZz-]+$/, nom);
  }
  assert.equal(new Set(NOMS.map(trace)).size, 83);
  for (const groupe of PARTAGES) {
    assert.equal(new Set(groupe.map(trace)).size, 1, groupe.join(' = '));
  }
});

test('aliases draw their target and have no drawing of their own', () => {
  for (const [alias, cible] of Object.entries(ALIAS)) {
    assert.ok(!NOMS.includes(alias), alias);
    assert.ok(aIcone(alias), alias);
    assert.equal(trace(alias), trace(cible), alias);
  }
  assert.equal(trace('maison'), trace('accueil'));
  assert.notEqual(trace('carte'), trace('contact'), 'carte a son propre dessin : la carte mentale');
});

test('a name outside both tables draws the sheet of document and is refused', () => {
  const ailleurs = ['', 'inconnu', 'Accueil', 'MAISON', 'constructor', 'toString', '__proto__', 'hasOwnProperty', 'valueOf', null, undefined, 42, {}];
  for (const nom of ailleurs) {
    assert.equal(aIcone(nom), false, String(nom));
    assert.equal(trace(nom), trace('document'), String(nom));
  }
});

test('the element: class, view box and hidden from assistive technology, one path', () => {
  const seul = ic('plus');
  assert.equal(seul.namespaceURI, 'http://www.w3.org/2000/svg');
  assert.equal(seul.localName, 'svg');
  assert.deepEqual(seul.attributs, { class: 'ic', viewBox: '0 0 24 24', 'aria-hidden': 'true', focusable: 'false' });
  assert.equal(seul.enfants.length, 1);
  assert.equal(seul.enfants[0].localName, 'path');
  assert.equal(ic('chevron', 'ic-s chevron externe').attributs.class, 'ic ic-s chevron externe');
  assert.notEqual(ic('plus'), ic('plus'), 'un nouvel élément à chaque appel');
});

test('dots are segments of 0.01 unit', () => {
  for (const nom of POINTS) assert.match(trace(nom), /h\.01/, nom);
});
