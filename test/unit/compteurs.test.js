// Counters of a space after one load: messages to handle, things to handle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { majCompteurs } from '../../app-tilve/js/communs.js';
import { ligneDuJour } from '../../app-tilve/js/ecrans-espace.js';
import { LECTURES_ACCUEIL } from '../../app-tilve/js/jour.js';
import { jourIso, totalEspace, totalEspaces, compteEntree, compteVolet, attentesMessages, compteMessages, bougerCompteurs } from '../../app-tilve/js/outils.js';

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

test('a message action the site took moves only the counters read before it left', () => {
  const lire = (A, n, depart) => majCompteurs(A, e, LECTURES_ACCUEIL, { auj, agenda, msgs: msgs(n) }, {}, depart);
  // each case: the read's departure and answer (3 before the action, 2 after), the action's departure, which lands first
  const cas = [
    ['read, then the action sent', { depart: 10, n: 3 }, 20, 'lecture', 2],
    ['the action sent, then a read that counts it already', { depart: 30, n: 2 }, 20, 'lecture', 2],
    ['a read that left before the action lands after its answer', { depart: 10, n: 3 }, 20, 'action', 2],
    ['a read that left after the action lands after its answer', { depart: 30, n: 2 }, 20, 'action', 2],
  ];
  for (const [nom, lecture, parti, dabord, attendu] of cas) {
    const A = { nb: {}, nbMsg: {} };
    lire(A, 3, 0);
    const etapes = [() => lire(A, lecture.n, lecture.depart), () => bougerCompteurs(A, e.id, -1, parti)];
    for (const faire of dabord === 'lecture' ? etapes : etapes.reverse()) faire();
    assert.deepEqual([A.nbMsg[e.id], totalEspace(A, e.id)], [attendu, attendu + 3], nom);
  }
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
