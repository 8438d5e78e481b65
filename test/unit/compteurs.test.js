// Counters of a space after one load: messages to handle, things to handle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { majCompteurs } from '../../app-tilve/js/communs.js';
import { ligneDuJour } from '../../app-tilve/js/ecrans-espace.js';
import { LECTURES_ACCUEIL } from '../../app-tilve/js/jour.js';
import { jourIso, totalEspace, totalEspaces, compteEntree, compteVolet, attentesMessages, compteMessages, bougerCompteurs, relireComptesAvec, relireSiCroisee, lectureLancee } from '../../app-tilve/js/outils.js';

const e = { id: 'https://a.example' };
const aujourdhui = jourIso(new Date());
const auj = { taches: [{ id: 1, titre: 'Facturer' }, { id: 2, titre: 'Ancienne', retard: true, echeance: '2020-01-02' }], votes: [] };
const agenda = { jours: [
  { date: aujourdhui, elements: [{ type: 'rdv', titre: 'Dentiste' }, { type: 'rappel', titre: 'Facturer' }] },
  { date: '2999-01-01', elements: [{ type: 'rappel', titre: 'Un autre jour' }] },
] };
const msgs = (n, avecCompteurs = true) => ({
  messages: [{ id: 1, personne: { nom: 'Léa' } }, { id: 2, personne: { nom: 'Paul' } }],
  ...(avecCompteurs ? { compteurs: { a_traiter: n } } : {}),
});
const absente = { genre: 'absente', message: 'Cette partie n\'existe pas encore sur ce site.' };
const reseau = { genre: 'reseau', message: 'L\'espace ne répond pas pour l\'instant.' };

test('counters after one load', () => {
  const cas = [
    ['the three home reads', {}, { auj, agenda, msgs: msgs(7) }, {}, { nbMsg: 7, nb: 7 + 3 }],
    ['messages without counts keep the old count', { nbMsg: 4, nb: 9 }, { auj, agenda, msgs: msgs(0, false) }, {}, { nbMsg: 4, nb: 4 + 3 }],
    ['messages absent from the site', { nbMsg: 4, nb: 9 }, { auj, agenda }, { msgs: absente }, { nbMsg: undefined, nb: 3 }],
    ['today failed, first count', {}, { msgs: msgs(5) }, { auj: reseau }, { nbMsg: 5, nb: 5 }],
    ['today failed, a count already there', { nb: 12 }, { msgs: msgs(5) }, { auj: reseau }, { nbMsg: 5, nb: 12 }],
    ['nothing read', { nbMsg: 2, nb: 6 }, {}, { auj: reseau, agenda: reseau, msgs: reseau }, { nbMsg: 2, nb: 6 }],
  ];
  for (const [nom, avant, reponses, erreurs, apres] of cas) {
    const A = { nb: avant.nb == null ? {} : { [e.id]: avant.nb }, nbMsg: avant.nbMsg == null ? {} : { [e.id]: avant.nbMsg } };
    majCompteurs(A, e, LECTURES_ACCUEIL, reponses, erreurs);
    assert.deepEqual({ nbMsg: A.nbMsg[e.id], nb: A.nb[e.id] }, apres, nom);
  }
});

test('the total drawn follows a read of messages alone, never below its messages', () => {
  const A = { nb: {}, nbMsg: {} };
  majCompteurs(A, e, LECTURES_ACCUEIL, { auj, agenda, msgs: msgs(6) }, {});
  assert.equal(totalEspace(A, e.id), 6 + 3);
  // the messages screen reads messages only: the counter stays, the total drawn follows
  majCompteurs(A, e, { msgs: ['messages', { filtre: 'a_traiter', tri: 'priorite' }] }, { msgs: msgs(5) }, {});
  assert.deepEqual([A.nb[e.id], A.nbMsg[e.id], totalEspace(A, e.id)], [9, 5, 5 + 3]);
  const cas = [
    ['no counter', {}, 0],
    ['things only', { nb: 4 }, 4],
    ['a total counted without messages', { nb: 2, nbMsg: 5 }, 2],
    ['two messages more read since the total', { nb: 6, nbMsg: 5, nbMsgDansNb: 3 }, 8],
    ['one message less', { nb: 6, nbMsg: 2, nbMsgDansNb: 3 }, 5],
    ['no messages box', { nb: 3, nbMsgDansNb: 0 }, 3],
  ];
  for (const [nom, c, total] of cas) {
    const B = Object.fromEntries(Object.entries(c).map(([k, v]) => [k, { [e.id]: v }]));
    assert.equal(totalEspace(B, e.id), total, nom);
  }
  assert.equal(totalEspaces({ espaces: [e, { id: 'b' }], nb: { [e.id]: 2, b: 1 }, nbMsg: { b: 4 }, nbMsgDansNb: { b: 1 } }), 6);
});

test('a plan entry counts the messages box from the latest messages read', () => {
  const ecranDe = (v) => (v.chemin === '/messages' ? 'messages' : null);
  const boite = { chemin: '/messages', badge: 6 };
  const contacts = { chemin: '/contacts', badge: 2 };
  const cas = [
    ['the read replaces the site count', { badge: 8, volets: [boite, contacts] }, 5, 7],
    ['no read yet: the site count', { badge: 8, volets: [boite, contacts] }, undefined, 8],
    ['no box among the panes', { badge: 2, volets: [contacts] }, 5, 2],
    ['nothing left to handle', { badge: 6, volets: [boite] }, 0, 0],
    ['an entry without panes', { badge: 3 }, 5, 3],
  ];
  for (const [nom, x, nbMsg, compte] of cas) assert.equal(compteEntree(x, nbMsg, ecranDe), compte, nom);
  assert.deepEqual([compteVolet(boite, 5, ecranDe), compteVolet(contacts, 5, ecranDe), compteVolet({ chemin: '/messages' }, undefined, ecranDe)], [5, 2, 0]);
});

test('messages handled offline: the status they wait with, and what the counts drawn take from them', () => {
  const ligne = (id, action, etat = 'attente', espace = e.id) => ({ action: 'message-action', espace, etat, corps: { id, action } });
  const lignes = [
    ligne(1, 'gerer'), ligne(2, 'gerer'), ligne(2, 'rouvrir'), ligne(3, 'rouvrir', 'envoi'),
    ligne(4, 'gerer', 'refus'), ligne(5, 'gerer', 'sans-reponse'), ligne(6, 'archiver'),
    { action: 'tache', espace: e.id, etat: 'attente', corps: { id: 7, fait: true } }, ligne(1, 'gerer', 'attente', 'b'),
  ];
  const attentes = attentesMessages(lignes);
  assert.deepEqual(Object.fromEntries(Object.entries(attentes[e.id]).map(([id, x]) => [id, [x.statut, x.ecart]])),
    { 1: ['gere', -1], 2: ['a_traiter', 0], 3: ['a_traiter', 1] });
  assert.deepEqual(Object.keys(attentes.b), ['1']);
  const A = { espaces: [e], nb: { [e.id]: 9 }, nbMsg: { [e.id]: 6 }, nbMsgDansNb: { [e.id]: 6 }, attentesMsg: attentes };
  // one handled, one reopened: as many to handle as the site said
  assert.deepEqual([compteMessages(A, e.id), totalEspace(A, e.id)], [6, 9]);
  A.attentesMsg = attentesMessages([ligne(1, 'gerer'), ligne(2, 'gerer')]);
  assert.deepEqual([compteMessages(A, e.id), totalEspace(A, e.id), totalEspaces(A)], [4, 7, 7]);
  assert.equal(compteMessages({ ...A, nbMsg: { [e.id]: 1 } }, e.id), 0);
  assert.equal(compteMessages({ ...A, nbMsg: {} }, e.id), undefined);
  assert.deepEqual(attentesMessages(null), {});
});

// One "Géré" on a space with 3 messages to handle, its call out from 20 to 30, beside a read of the
// counters leaving and landing at the times given and counted by the site before it (3) or after (2).
// Events play in the order of their times; the fresh read that follows a crossing leaves then.
function croisement({ depart, arrivee, n }) {
  const A = { espaces: [e], nb: {}, nbMsg: {} };
  const lire = (m, options) => majCompteurs(A, e, LECTURES_ACCUEIL, { auj, agenda, msgs: msgs(m) }, {}, options);
  lire(3, { depart: 0, arrivee: 1 });
  const relus = [];
  relireComptesAvec((_, id) => relus.push(id));
  // the action's follow-up reads nothing of the counts: its fresh read leaves then
  const repondre = () => {
    bougerCompteurs(A, e.id, -1, 20, 30);
    relireSiCroisee(A, e.id);
  };
  const evenements = [[arrivee, () => lire(n, { depart, arrivee })], [30, repondre]];
  for (const [, faire] of evenements.sort((x, y) => x[0] - y[0])) faire();
  return { A, relus };
}

test('a count that crosses a message action ends at the site once one fresh read follows', async () => {
  const cas = [
    ['read and landed before the action', { depart: 10, arrivee: 15, n: 3 }, 2, false],
    ['left after the answer', { depart: 35, arrivee: 40, n: 2 }, 2, false],
    ['left after the gesture, counted by the site before the action, landed before its answer', { depart: 25, arrivee: 28, n: 3 }, 3, true],
    ['the same read counted after the action', { depart: 25, arrivee: 28, n: 2 }, 2, true],
    ['left before, landed while the call was out', { depart: 10, arrivee: 25, n: 3 }, 2, true],
    ['left before, landed after the answer, counted before the action', { depart: 10, arrivee: 40, n: 3 }, 2, true],
    ['left before, counted late by the site, after the action', { depart: 10, arrivee: 40, n: 2 }, 1, true],
    ['left as the answer came', { depart: 30, arrivee: 40, n: 2 }, 2, true],
    ['left and landed as the action left (a clock held still)', { depart: 20, arrivee: 20, n: 3 }, 3, true],
  ];
  for (const [nom, lecture, avant, croise] of cas) {
    const { A, relus } = croisement(lecture);
    // the badge meanwhile, then one fresh read, sent once the action has answered
    assert.equal(A.nbMsg[e.id], avant, nom);
    await Promise.resolve();
    assert.deepEqual(relus, croise ? [e.id] : [], nom);
    if (!croise) continue;
    // the fresh read leaves as the answer came (a tie): it counts the action, and nothing follows it
    majCompteurs(A, e, { msgs: LECTURES_ACCUEIL.msgs }, { msgs: msgs(2) }, {}, { depart: 30, arrivee: 45 });
    await Promise.resolve();
    assert.deepEqual([A.nbMsg[e.id], totalEspace(A, e.id), relus.length], [2, 2 + 3, 1], nom);
  }
});

test('the fresh read that crossed another action is followed once more, never again for the same', async () => {
  const { A, relus } = croisement({ depart: 25, arrivee: 28, n: 3 });
  await Promise.resolve();
  // a second "Géré" out from 32 to 40 while the fresh read (left at 31) is on its way
  bougerCompteurs(A, e.id, -1, 32, 40);
  await Promise.resolve();
  majCompteurs(A, e, { msgs: LECTURES_ACCUEIL.msgs }, { msgs: msgs(2) }, {}, { depart: 31, arrivee: 45 });
  // another read that crossed the second action lands meanwhile: the fresh read sent after it covers it
  majCompteurs(A, e, LECTURES_ACCUEIL, { auj, agenda, msgs: msgs(2) }, {}, { depart: 31, arrivee: 46 });
  await Promise.resolve();
  assert.deepEqual(relus, [e.id, e.id]);
  majCompteurs(A, e, { msgs: LECTURES_ACCUEIL.msgs }, { msgs: msgs(1) }, {}, { depart: 47, arrivee: 50 });
  await Promise.resolve();
  assert.deepEqual([A.nbMsg[e.id], totalEspace(A, e.id), relus.length], [1, 1 + 3, 2]);
});

test('no fresh read when a read of the counts left after the answer: it counts the action', async () => {
  for (const [nom, lecture] of [['landed while the call was out', { depart: 10, arrivee: 25, n: 3 }], ['landing after the answer', { depart: 10, arrivee: 40, n: 3 }]]) {
    const A = { espaces: [e], nb: {}, nbMsg: {} };
    const lire = (m, options) => majCompteurs(A, e, LECTURES_ACCUEIL, { auj, agenda, msgs: msgs(m) }, {}, options);
    lire(3, { depart: 0, arrivee: 1 });
    const relus = [];
    relireComptesAvec((_, id) => relus.push(id));
    if (lecture.arrivee < 30) lire(lecture.n, lecture);
    bougerCompteurs(A, e.id, -1, 20, 30);
    // the screen drawn again after the action reads the counts
    lectureLancee(A, e.id, 31);
    relireSiCroisee(A, e.id);
    if (lecture.arrivee > 30) lire(lecture.n, lecture);
    await Promise.resolve();
    assert.deepEqual(relus, [], nom);
    lire(2, { depart: 31, arrivee: 45 });
    assert.equal(A.nbMsg[e.id], 2, nom);
  }
});

// The fresh read redraws the list: while the action's own redraw is on its way, it would take that
// drawing's place, and the focus the drawing puts on the next row.
test('a read that crossed an action and lands before its screen is drawn again waits for that drawing', async () => {
  for (const [nom, suiteLit, attendus] of [['the drawing reads the counts', true, []], ['the drawing reads nothing of them', false, [e.id]]]) {
    const A = { espaces: [e], nb: {}, nbMsg: {} };
    const lire = (m, options) => majCompteurs(A, e, LECTURES_ACCUEIL, { auj, agenda, msgs: msgs(m) }, {}, options);
    lire(3, { depart: 0, arrivee: 1 });
    const relus = [];
    relireComptesAvec((_, id) => relus.push(id));
    const action = bougerCompteurs(A, e.id, -1, 20, 30, { suite: true });
    lire(3, { depart: 10, arrivee: 31 });
    await Promise.resolve();
    assert.deepEqual(relus, [], nom);
    if (suiteLit) lectureLancee(A, e.id, 32);
    relireSiCroisee(A, e.id, action);
    await Promise.resolve();
    assert.deepEqual(relus, attendus, nom);
    assert.equal(A.nbMsg[e.id], 2, nom);
  }
});

test('an answer older than the one the counters took changes nothing when it lands late', () => {
  const A = { espaces: [e], nb: {}, nbMsg: {} };
  const liste = { msgs: ['messages', { filtre: 'a_traiter', tri: 'priorite' }] };
  // the home read before three messages reached the site, landing after the messages screen's read
  majCompteurs(A, e, liste, { msgs: msgs(6) }, {}, { depart: 20, arrivee: 30 });
  majCompteurs(A, e, LECTURES_ACCUEIL, { auj, agenda, msgs: msgs(3) }, {}, { depart: 10, arrivee: 40 });
  assert.deepEqual([A.nbMsg[e.id], totalEspace(A, e.id)], [6, 6 + 3]);
  // the today feed it read is the freshest of its kind: it counts
  assert.equal(A.nb[e.id], 6 + 3);
  majCompteurs(A, e, LECTURES_ACCUEIL, { auj: { taches: [], votes: [] }, agenda, msgs: msgs(3) }, {}, { depart: 5, arrivee: 50 });
  assert.deepEqual([A.nbMsg[e.id], totalEspace(A, e.id)], [6, 6 + 3]);
  // each read by when its own answer left: a fresh count beside a feed shared from earlier counts
  majCompteurs(A, e, LECTURES_ACCUEIL, { auj, agenda, msgs: msgs(4) }, {}, { depart: { auj: 8, agenda: 8, msgs: 60 }, arrivee: 61 });
  assert.deepEqual([A.nbMsg[e.id], totalEspace(A, e.id)], [4, 4 + 3]);
});

test('loads without messages or today reads leave both counters', () => {
  const A = { nb: { [e.id]: 3 }, nbMsg: { [e.id]: 1 } };
  majCompteurs(A, e, { agenda: ['agenda', { jours: 14 }] }, { agenda }, {});
  majCompteurs(A, e, { menu: ['menu'] }, { menu: { parties: [] } }, {});
  assert.deepEqual([A.nb[e.id], A.nbMsg[e.id]], [3, 1]);
});

test('the reads are found by their action, whatever their keys', () => {
  const A = {};
  majCompteurs(A, e, { a: ['aujourdhui'], b: ['messages', { filtre: 'a_traiter', tri: 'priorite' }] }, { a: auj, b: msgs(150) }, {});
  assert.deepEqual([A.nbMsg[e.id], A.nb[e.id]], [150, 152]);
});

test('the day line of the home counts what the badge counts, and the urgent part of it', () => {
  const cas = [
    [0, 0, ", rien d'urgent"],
    [1, 0, ", 1 chose à traiter, rien d'urgent"],
    [10, 3, ', 10 choses à traiter, dont 3 maintenant'],
    // never fewer things to handle than urgent ones shown
    [2, 3, ', 3 choses à traiter, dont 3 maintenant'],
    // a read failed: what was not seen is never "nothing urgent"
    [0, 0, '', true],
    [4, 0, ', 4 choses à traiter', true],
    [4, 1, ', 4 choses à traiter, dont 1 maintenant', true],
  ];
  for (const [total, urgents, attendu, partiel] of cas) assert.equal(ligneDuJour(total, urgents, partiel), attendu, `${total}, ${urgents}, ${partiel}`);
});
