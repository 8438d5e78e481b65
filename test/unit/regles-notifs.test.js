// Notification rules: times, quiet hours, events of a space, verdicts and
// summaries, at fixed moments, in Paris, west of Greenwich and on the nights of
// a summer-time change.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  enMinutes, dansCalme, reglesEspace, evenements, decider, resumeDu, pourResume, texteResume, jourDe,
} from '../../app-tilve/js/regles-notifs.js';

// Runs `fn` with the process in time zone `tz` (Node reads TZ again on change).
function dans(tz, fn) {
  const avant = process.env.TZ;
  process.env.TZ = tz;
  try {
    return fn();
  } finally {
    if (avant === undefined) delete process.env.TZ;
    else process.env.TZ = avant;
  }
}

const DEFAUT = Object.freeze({
  urgent: true, matinActif: true, matin: '08:00', soirActif: true, soir: '18:30',
  calme: true, calmeDebut: '22:00', calmeFin: '07:00', seuilMessages: 3,
  rappelAgenda: '1h', argentDirect: true, app: true, espaces: {},
});
const prefs = (champs = {}) => ({ ...DEFAUT, ...champs });
// Wednesday 16 December 2026 at a local clock time.
const le = (heure, jour = 16, mois = 11, an = 2026) => {
  const [h, m] = heure.split(':').map(Number);
  return new Date(an, mois, jour, h, m);
};
const ESPACE = { id: 'https://atelier.example', nom: 'Atelier' };
const titres = (liste) => liste.map((x) => x.titre);

test('clock times: one or two digits, a colon, two digits, anything after', () => {
  const cas = [['7:05', 425], ['07:05:30', 425], ['08:30:00', 510], ['0:00', 0], ['25:99', 1599],
    ['7h05', null], ['', null], [undefined, null], [null, null], [' 7:05', null], ['123:00', null], [705, null]];
  for (const [t, attendu] of cas) assert.equal(enMinutes(t), attendu, String(t));
});

test('quiet hours: the start minute is quiet, the end minute is not, with or without midnight', () => {
  const cas = [
    [{}, '22:00', true], [{}, '06:59', true], [{}, '07:00', false], [{}, '21:59', false], [{}, '00:00', true],
    [{ calmeDebut: '09:00', calmeFin: '17:00' }, '09:00', true],
    [{ calmeDebut: '09:00', calmeFin: '17:00' }, '16:59', true],
    [{ calmeDebut: '09:00', calmeFin: '17:00' }, '17:00', false],
    [{ calmeDebut: '09:00', calmeFin: '17:00' }, '08:59', false],
    [{ calmeDebut: '09:00', calmeFin: '17:00' }, '23:00', false],
    [{ calmeDebut: '22:00', calmeFin: '22:00' }, '22:00', false],
    [{ calmeDebut: '22h', calmeFin: '07:00' }, '23:00', false],
    [{ calmeFin: undefined }, '23:00', false],
    [{ calme: false }, '23:00', false],
  ];
  for (const [champs, heure, attendu] of cas) {
    assert.equal(dansCalme(prefs(champs), le(heure)), attendu, `${JSON.stringify(champs)} ${heure}`);
  }
});

test('rules of a space: defaults filled in, only false switches off, any true pauses', () => {
  const n = prefs({
    espaces: {
      a: { soir: false }, b: { urgent: 0, matin: null, muet: 'oui' }, c: 'rien', d: { muet: false },
    },
  });
  assert.deepEqual(reglesEspace(n, 'a'), { urgent: true, matin: true, soir: false, muet: false });
  assert.deepEqual(reglesEspace(n, 'b'), { urgent: true, matin: true, soir: true, muet: true });
  for (const id of ['c', 'd', 'inconnu', '__proto__']) {
    assert.deepEqual(reglesEspace(n, id), { urgent: true, matin: true, soir: true, muet: false }, id);
  }
  assert.deepEqual(reglesEspace(undefined, 'a'), { urgent: true, matin: true, soir: true, muet: false });
});

test('site notifications: unread ones, their subject, money only when direct', () => {
  const notifs = {
    notifications: [
      { id: 1, titre: 'Paiement reçu', texte: 'Facture payée.', sujet: 'argent', urgent: true, lue: false },
      { id: 2, titre: 'Connexion', sujet: 'securite', urgent: true },
      { id: 3, titre: 'Déjà lue', urgent: true, lue: true },
      { id: 4, titre: 'Sans sujet', urgent: 'oui' },
      'pas un objet',
    ],
  };
  const liste = evenements(ESPACE, { notifs }, prefs(), le('10:00'));
  assert.deepEqual(liste, [
    { cle: 'https://atelier.example:n1', espace: ESPACE.id, sujet: 'argent', urgent: true, titre: 'Paiement reçu', texte: 'Facture payée.' },
    { cle: 'https://atelier.example:n2', espace: ESPACE.id, sujet: 'securite', urgent: true, titre: 'Connexion', texte: 'Atelier' },
    { cle: 'https://atelier.example:n4', espace: ESPACE.id, sujet: 'autre', urgent: false, titre: 'Sans sujet', texte: 'Atelier' },
  ]);
  const indirect = evenements(ESPACE, { notifs }, prefs({ argentDirect: false }), le('10:00'));
  assert.deepEqual(indirect.map((x) => x.urgent), [false, true, false]);
  assert.equal(evenements({ id: 'x' }, { notifs }, prefs(), le('10:00'))[1].texte, 'Votre espace');
});

test('messages to handle: urgent from the threshold, "important" from 4 stars', () => {
  const msgs = {
    messages: [
      { id: 1, statut: 'a_traiter', priorite: 4, personne: { nom: 'Claire' }, objet: 'Devis' },
      { id: 2, priorite: '3', personne: { nom: 'Marc' }, apercu: 'Pouvez-vous…' },
      { id: 3, statut: 'gere', priorite: 5, personne: { nom: 'Paul' } },
      { id: 4, priorite: 'beaucoup' },
    ],
  };
  const cas = [
    [3, [true, true, false]], [4, [true, false, false]], [1, [true, true, false]],
    [0, [true, true, false]], ['trois', [true, true, false]],
  ];
  for (const [seuil, urgents] of cas) {
    const liste = evenements(ESPACE, { msgs }, prefs({ seuilMessages: seuil }), le('10:00'));
    assert.deepEqual(liste.map((x) => x.urgent), urgents, String(seuil));
    assert.deepEqual(titres(liste), ['Message important de Claire', 'Message de Marc', "Message de quelqu'un"]);
  }
  const [premier, second, troisieme] = evenements(ESPACE, { msgs }, prefs(), le('10:00'));
  assert.deepEqual(premier, {
    cle: 'https://atelier.example:m1', espace: ESPACE.id, sujet: 'messages', urgent: true,
    titre: 'Message important de Claire', texte: 'Devis', message: 1,
  });
  assert.equal(second.texte, 'Pouvez-vous…');
  assert.equal(troisieme.texte, 'Atelier');
});

test('a message title elides "de" before a name that calls for it', () => {
  const cas = [
    [4, 'Hélène Morel', "Message important d'Hélène Morel"],
    [2, 'Olivier', "Message d'Olivier"],
    [1, 'Yves', "Message d'Yves"],
    [2, 'Marc', 'Message de Marc'],
    [2, '', "Message de quelqu'un"],
  ];
  for (const [priorite, nom, titre] of cas) {
    const msgs = { messages: [{ id: 1, priorite, personne: { nom } }] };
    assert.equal(evenements(ESPACE, { msgs }, prefs(), le('10:00'))[0].titre, titre, nom);
  }
});

// Today's meeting at 10:30 and tomorrow's at 10:30 of the agenda answer read at `d`.
function agendaDe(d, elementsAujourdhui, elementsDemain = []) {
  const demain = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 12);
  return { jours: [{ date: jourDe(d), elements: elementsAujourdhui }, { date: jourDe(demain), elements: elementsDemain }] };
}
const VISITE = { type: 'rdv', titre: 'Visite', heure: '10:30' };
const RENCONTRE = { type: 'reunion', titre: 'Bureau', heure: '10:30' };

test('meeting reminders: the window of the setting, then "Maintenant"', () => {
  const cas = [
    ['1h', '09:29', []], ['1h', '09:30', ['Dans 1 h : Visite']], ['1h', '10:00', ['Dans 30 min : Visite']],
    ['1h', '10:28', ['Dans 2 min : Visite']], ['1h', '10:29', ['Maintenant : Visite']],
    ['1h', '10:30', ['Maintenant : Visite']], ['1h', '10:31', []],
    ['15min', '10:00', []], ['15min', '10:15', ['Dans 15 min : Visite']],
    ['1j', '10:00', []], ['non', '10:00', []], [undefined, '10:00', []],
  ];
  for (const [rappel, heure, attendus] of cas) {
    const d = le(heure);
    const liste = evenements(ESPACE, { agenda: agendaDe(d, [VISITE]) }, prefs({ rappelAgenda: rappel }), d);
    assert.deepEqual(titres(liste), attendus, `${rappel} ${heure}`);
  }
  const [ev] = evenements(ESPACE, { agenda: agendaDe(le('10:00'), [VISITE]) }, prefs(), le('10:00:40'));
  assert.deepEqual(ev, {
    cle: 'https://atelier.example:a2026-12-1610:30Visite', espace: ESPACE.id, sujet: 'agenda', urgent: true,
    titre: 'Dans 30 min : Visite', texte: 'Atelier',
  });
});

test('agenda: the eve with "1j", votes ending today, meetings without a readable time', () => {
  const d = le('10:00');
  const demain = [RENCONTRE, { type: 'rdv', titre: 'Sans heure' }, { type: 'tache', titre: 'Tâche', heure: '9:00' }];
  const veille = evenements(ESPACE, { agenda: agendaDe(d, [VISITE], demain) }, prefs({ rappelAgenda: '1j' }), d);
  assert.deepEqual(veille, [
    { cle: 'https://atelier.example:v2026-12-1710:30Bureau', espace: ESPACE.id, sujet: 'agenda', urgent: false, titre: 'Demain à 10:30 : Bureau', texte: 'Atelier' },
    { cle: 'https://atelier.example:v2026-12-17Sans heure', espace: ESPACE.id, sujet: 'agenda', urgent: false, titre: 'Demain : Sans heure', texte: 'Atelier' },
  ]);

  const votes = [{ type: 'vote', titre: 'Budget' }, { type: 'vote', titre: 'Fait', a_vote: true }, { type: 'vote', titre: 'Non', a_vote: false }];
  const fin = evenements(ESPACE, { agenda: agendaDe(d, votes, [{ type: 'vote', titre: 'Demain' }]) }, prefs(), d);
  assert.deepEqual(fin.map((x) => [x.cle, x.titre, x.texte, x.urgent]), [
    ['https://atelier.example:f2026-12-16Budget', "Le vote se termine aujourd'hui", 'Budget', true],
    ['https://atelier.example:f2026-12-16Non', "Le vote se termine aujourd'hui", 'Non', true],
  ]);

  const flou = { type: 'rdv', titre: 'Flou', heure: 'dix heures' };
  for (const heure of ['00:00', '09:45', '23:59']) {
    const m = le(heure);
    assert.deepEqual(evenements(ESPACE, { agenda: agendaDe(m, [flou]) }, prefs(), m), [], heure);
  }
  // odd answers give nothing, never an error
  for (const agenda of [null, {}, { jours: 'x' }, { jours: [null, { date: jourDe(d), elements: 'x' }] }]) {
    assert.deepEqual(evenements(ESPACE, { agenda }, prefs(), d), []);
  }
  assert.deepEqual(evenements(ESPACE, undefined, prefs(), d), []);
});

test('events come in order: site notifications, messages, agenda', () => {
  const d = le('10:00');
  const liste = evenements(ESPACE, {
    agenda: agendaDe(d, [VISITE]),
    msgs: { messages: [{ id: 9, priorite: 1 }] },
    notifs: { notifications: [{ id: 5, titre: 'Note' }] },
  }, prefs(), d);
  assert.deepEqual(liste.map((x) => x.sujet), ['autre', 'messages', 'agenda']);
});

test('verdict: nothing without the channel or when paused; urgent waits in quiet hours', () => {
  const urgent = { urgent: true };
  const calme = { urgent: false };
  const r = reglesEspace(prefs(), 'x');
  const cas = [
    [urgent, {}, r, '08:00', 'maintenant'],
    [urgent, {}, r, '23:00', 'resume'],
    [calme, {}, r, '08:00', 'resume'],
    [urgent, { urgent: false }, r, '08:00', 'resume'],
    [urgent, {}, { ...r, urgent: false }, '08:00', 'resume'],
    [urgent, { app: false }, r, '08:00', 'rien'],
    [calme, {}, { ...r, muet: true }, '08:00', 'rien'],
    [urgent, { calme: false }, r, '23:00', 'maintenant'],
  ];
  for (const [ev, champs, regles, heure, attendu] of cas) {
    assert.equal(decider(ev, prefs(champs), regles, le(heure)), attendu, `${JSON.stringify(champs)} ${heure}`);
  }
});

test('summary due: once a date, the evening first, the morning only before the evening', () => {
  const auj = '2026-12-16';
  const hier = '2026-12-15';
  const cas = [
    [{}, '07:59', {}, null],
    [{}, '08:00', {}, 'matin'],
    [{}, '08:00', { matin: hier }, 'matin'],
    [{}, '12:00', { matin: auj }, null],
    [{}, '18:29', {}, 'matin'],
    [{}, '18:30', {}, 'soir'],
    [{}, '18:45', { soir: auj }, null],
    [{}, '21:59', { matin: hier, soir: hier }, 'soir'],
    [{}, '22:30', {}, null],
    [{ soirActif: false }, '19:00', {}, null],
    [{ soirActif: false }, '19:00', { matin: hier }, null],
    [{ soir: 'le soir' }, '23:30', {}, null],
    [{ soir: 'le soir', calme: false }, '23:30', {}, 'matin'],
    [{ matin: '' }, '09:00', {}, null],
    [{ matinActif: false }, '09:00', {}, null],
    [{ app: false }, '09:00', {}, null],
    [{ calmeDebut: '07:00', calmeFin: '09:00' }, '08:30', {}, null],
  ];
  for (const [champs, heure, derniers, attendu] of cas) {
    assert.equal(resumeDu(prefs(champs), le(heure), derniers), attendu, `${JSON.stringify(champs)} ${heure} ${JSON.stringify(derniers)}`);
  }
  assert.equal(resumeDu(prefs(), le('09:00')), 'matin');
});

test('summaries take what the space accepts and word it per space', () => {
  const attente = [
    { cle: 'a:1', espace: 'a', titre: 'Un', sujet: 'messages' },
    { cle: 'b:1', espace: 'b', titre: 'Deux', sujet: 'agenda' },
    { cle: 'c:1', espace: 'c', titre: 'Trois', sujet: 'autre' },
    { cle: 'a:2', espace: 'a', titre: 'Quatre', sujet: 'messages' },
  ];
  const n = prefs({ espaces: { b: { soir: false }, c: { muet: true } } });
  assert.deepEqual(pourResume(attente, n, 'matin').map((x) => x.cle), ['a:1', 'b:1', 'a:2']);
  assert.deepEqual(pourResume(attente, n, 'soir').map((x) => x.cle), ['a:1', 'a:2']);
  assert.deepEqual(pourResume(undefined, n, 'soir'), []);

  const cinq = ['Un', 'Deux', 'Trois', 'Quatre', 'Cinq'].map((titre) => ({ espace: 'a', titre }));
  assert.deepEqual(texteResume('matin', cinq, { a: 'Atelier' }), {
    titre: 'Résumé du matin : 5 choses', corps: 'Atelier : Un ; Deux ; Trois et 2 de plus',
  });
  assert.deepEqual(texteResume('soir', [{ espace: 'a', titre: 'Un' }]), { titre: 'Résumé du soir : 1 chose', corps: 'Espace : Un' });
  assert.deepEqual(texteResume('matin', pourResume(attente, n, 'matin'), { a: 'Atelier', b: 'Bureau' }), {
    titre: 'Résumé du matin : 3 choses', corps: 'Atelier : Un ; Quatre\nBureau : Deux',
  });
  const quatre = cinq.slice(0, 4).map((x, i) => ({ ...x, espace: i % 2 ? 'b' : 'a' }));
  assert.equal(texteResume('soir', [...quatre, ...quatre]).corps,
    'Espace : Un ; Trois ; Un et 1 de plus\nEspace : Deux ; Quatre ; Deux et 1 de plus');
});

test('local dates and clock minutes west of Greenwich', () => {
  dans('America/Los_Angeles', () => {
    // 19:00 here is already the next day in universal time
    const soir = new Date(2026, 11, 16, 19, 0);
    assert.equal(jourDe(soir), '2026-12-16');
    assert.equal(resumeDu(prefs(), soir, { soir: '2026-12-16' }), null);
    assert.equal(resumeDu(prefs(), soir, { soir: '2026-12-15' }), 'soir');
    assert.equal(dansCalme(prefs(), new Date(2026, 11, 16, 21, 59)), false);
    assert.equal(dansCalme(prefs(), new Date(2026, 11, 16, 22, 0)), true);
    const tard = new Date(2026, 11, 16, 23, 30);
    const veille = evenements(ESPACE, { agenda: agendaDe(tard, [], [RENCONTRE]) }, prefs({ rappelAgenda: '1j' }), tard);
    assert.deepEqual(titres(veille), ['Demain à 10:30 : Bureau']);
    assert.match(veille[0].cle, /:v2026-12-17/);
  });
});

test('nights of a summer-time change: tomorrow is the next calendar day, reminders count real minutes', () => {
  const cas = [
    // zone, [year, month, day, hour, minute] of the moment, tomorrow's date
    ['Europe/Paris', [2026, 9, 25, 0, 30], '2026-10-26'], // day of 25 hours
    ['Europe/Paris', [2026, 2, 29, 23, 30], '2026-03-30'], // day of 23 hours
    ['America/New_York', [2026, 10, 1, 0, 30], '2026-11-02'],
    ['America/New_York', [2026, 2, 8, 23, 30], '2026-03-09'],
  ];
  for (const [zone, parties, demain] of cas) {
    dans(zone, () => {
      const d = new Date(...parties);
      const agenda = { jours: [{ date: jourDe(d), elements: [RENCONTRE] }, { date: demain, elements: [{ ...RENCONTRE, titre: 'Demain' }] }] };
      const liste = evenements(ESPACE, { agenda }, prefs({ rappelAgenda: '1j' }), d);
      assert.deepEqual(titres(liste), ['Demain à 10:30 : Demain'], `${zone} ${parties}`);
    });
  }
  const sauts = [['Europe/Paris', [2026, 2, 29, 1, 45]], ['America/New_York', [2026, 2, 8, 1, 45]]];
  for (const [zone, parties] of sauts) {
    dans(zone, () => {
      // the clock jumps from 2:00 to 3:00: a meeting at 3:30 is 45 minutes away
      const d = new Date(...parties);
      const agenda = { jours: [{ date: jourDe(d), elements: [{ type: 'rdv', titre: 'Tôt', heure: '03:30' }] }] };
      assert.deepEqual(titres(evenements(ESPACE, { agenda }, prefs(), d)), ['Dans 45 min : Tôt'], zone);
      assert.equal(dansCalme(prefs(), new Date(d.getTime() + 30 * 60000)), true, zone);
      assert.equal(resumeDu(prefs(), new Date(2026, parties[1], parties[2], 8, 0), {}), 'matin', zone);
    });
  }
});
