// Today feed rules: sources, de-duplication, groups, orders and summary, at fixed
// moments and in several time zones.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { elementsDuJour, autresDuJour, fil, resume, normaliser, ICONE_TYPE, NOM_TYPE, avecAttentes, listeAvecAttentes, tacheEnRetard } from '../../app-tilve/js/jour.js';

// Runs `fn` with the process in time zone `tz` (Node reads TZ again on change).
function dans(tz, fn) {
  const avant = process.env.TZ;
  process.env.TZ = tz;
  try { return fn(); } finally { process.env.TZ = avant; }
}

// Thursday 5 March 2026, 10:00 local time.
const moment = () => new Date(2026, 2, 5, 10, 0);
const titres = (liste) => liste.map((x) => x.titre);

test('normalised titles: case, accents and punctuation fold; every script stays', () => {
  const cas = [
    ['Envoyer le DÉVIS !', 'envoyer le devis'],
    ['  ¡¿…!!  ', ''],
    [undefined, ''],
    ['Réunion   n°3', 'reunion n 3'],
    ['Отправить счёт', 'отправить счет'],
    ['会議の準備', '会議の準備'],
    ['काल', 'काल'],
    ['कल', 'कल'],
    ['★ ☆ ✓', ''],
  ];
  for (const [titre, cle] of cas) assert.equal(normaliser(titre), cle, String(titre));
  assert.notEqual(normaliser('काल'), normaliser('कल'), 'vowel signs tell Hindi words apart');
  assert.notEqual(normaliser('が'), normaliser('か'), 'voicing marks tell kana apart');
});

test('messages: only those to handle, one item per title, wording of the receipt', () => {
  const msgs = { messages: [
    { id: 1, personne: { nom: 'Léa Roux' }, objet: 'Devis', recu_le: '2026-03-05 08:12:00', priorite: 3 },
    { id: 2, personne: { nom: 'Léa Roux' }, objet: 'Autre', recu_le: '2026-03-05 09:00:00' },
    { id: 3, statut: 'traite', personne: { nom: 'Paul' } },
    { id: 4, statut: 'a_traiter', apercu: 'Bonjour', recu_le: '2026-03-02 17:00:00', priorite: 1 },
    { id: 5, personne: { nom: 'Zoé' }, recu_le: '2026-03-04 23:59:00', priorite: 'x' },
    { id: 6, personne: { nom: 'Ana' }, recu_le: '2026-02-20 10:00:00' },
    { id: 7, personne: { nom: 'Hugo' }, recu_le: 'pas une date' },
  ] };
  const { tous } = elementsDuJour({ msgs }, moment());
  assert.deepEqual(tous.map((x) => [x.cle, x.titre, x.sous, x.heure, x.prio, x.etoiles]), [
    ['m1', 'Répondre à Léa Roux', 'Devis', '8:12', 3, 3],
    ['m4', 'Répondre à un message', 'Bonjour', 'lun.', 1, 1],
    ['m5', 'Répondre à Zoé', '', 'hier', 2, 0],
    ['m6', 'Répondre à Ana', '', '20 févr.', 2, 0],
    ['m7', 'Répondre à Hugo', '', '', 2, 0],
  ]);
  assert.ok(tous.every((x) => x.jour === '2026-03-05' && x.retard === false && x.type === 'message'));
  assert.equal(tous[0].message, 1);
  const f = fil({ msgs }, moment());
  assert.match(resume({ msgs }, f, moment()), /^6 messages attendent une réponse\.$/);
});

test('agenda: two first days only; its fields; unknown types', () => {
  const agenda = { jours: [
    { date: '2026-03-05', elements: [
      { type: 'rdv', titre: 'Dentiste', heure: '14:30', lien: '/rdv/1', message: 9 },
      { type: 'tache', titre: 'Facture Dupont', retard: true, tache: 12 },
      { type: 'inventaire', titre: 'Compter le stock' },
      { type: 'echeance', titre: 'TVA', sous: 'Trimestre' },
    ] },
    { date: '2026-03-06', elements: [{ type: 'vote', titre: 'Budget' }] },
    { date: '2026-03-07', elements: [{ type: 'rappel', titre: 'Trop loin' }] },
  ] };
  const { tous } = elementsDuJour({ agenda }, moment());
  assert.deepEqual(tous.map((x) => [x.cle, x.icone, x.sous, x.heure, x.jour, x.retard, x.prio, x.tache]), [
    ['ardvdentiste', 'rdv', 'Rendez-vous', '14:30', '2026-03-05', false, 3, null],
    ['atachefacture dupont', 'tache', 'En retard', null, '2026-03-05', true, 4, 12],
    ['ainventairecompter le stock', 'agenda', '', null, '2026-03-05', false, 2, null],
    ['aecheancetva', 'echeance', 'Trimestre', null, '2026-03-05', false, 2, null],
    ['avotebudget', 'vote', "Fin d'un vote", null, '2026-03-06', false, 3, null],
  ]);
  assert.equal(tous[0].lien, '/rdv/1');
  assert.equal(tous[0].message, undefined, 'the message id of an agenda element is not carried over');
  assert.equal(ICONE_TYPE.point, 'note');
  assert.equal(NOM_TYPE.inventaire, undefined);
});

test('the meeting of the day only when the agenda gave no day', () => {
  const reunion = (debut) => ({ auj: { reunion: { titre: 'Conseil', debut, lien: '/r' } } });
  const cas = [
    ['2026-03-05 18:00:00', '2026-03-05', '18:00'],
    ['2026-03-06T09:30', '2026-03-06', '9:30'],
    ['2026-03-07 09:00:00', null],
    ['2026-03-02 09:00:00', null],
    ['2026-03-06', '2026-03-06', null],
    ['demain', null],
  ];
  for (const [debut, jour, heure] of cas) {
    const { tous } = elementsDuJour(reunion(debut), moment());
    if (!jour) { assert.equal(tous.length, 0, debut); continue; }
    assert.deepEqual(tous.map((x) => [x.cle, x.type, x.sous, x.jour, x.heure, x.prio, x.lien]),
      [['r', 'reunion', 'Réunion', jour, heure, 3, '/r']], debut);
  }
  const avecAgenda = { ...reunion('2026-03-05 18:00:00'), agenda: { jours: [{ date: '2026-03-05', elements: [] }] } };
  assert.equal(elementsDuJour(avecAgenda, moment()).tous.length, 0);
  const agendaVide = { ...reunion('2026-03-05 18:00:00'), agenda: { jours: [] } };
  assert.equal(elementsDuJour(agendaVide, moment()).tous.length, 1);
  const passee = fil(reunion('2026-03-02 09:00:00'), moment());
  assert.deepEqual(passee.tous, [], 'a meeting begun on an earlier day is past');
});

// Answers read on Wednesday 4 March at 20:00 and kept: the feed of Thursday morning, and of the
// evening they were read, days taken by their dates. An earlier day's appointments, meetings and
// votes are past; its tasks are not done, so late, whether or not the site had marked them.
test('a kept answer is read for the day it was read: an earlier day\'s task is late, the rest is past', () => {
  const donnees = {
    agenda: { jours: [
      { date: '2026-03-04', elements: [
        { type: 'rdv', titre: 'Visite chez Mme Dubois', heure: '10:30' },
        { type: 'tache', titre: 'Relancer la mairie', retard: true },
        { type: 'tache', titre: 'Poser la faïence', sous: 'Chantiers', heure: '14:00', tache: 9 },
      ] },
      { date: '2026-03-05', elements: [{ type: 'reunion', titre: 'Point chantier', heure: '9:00' }] },
      { date: '2026-03-06', elements: [{ type: 'rdv', titre: 'Livraison', heure: '8:00' }] },
      { date: '2026-03-07', elements: [{ type: 'rappel', titre: 'Trop loin' }] },
      { date: 'hier', elements: [{ type: 'rdv', titre: 'Sans date' }] },
    ] },
    auj: {
      votes: [{ titre: 'Logo', cloture: '2026-03-04 18:00:00' }, { titre: 'Budget', cloture: '2026-03-05 18:00:00' }],
      taches: [
        { id: 1, titre: 'Devis Morel', tableau: 'Bureau', echeance: '2026-03-04' },
        { id: 2, titre: 'Vieille facture', echeance: '2026-02-26', retard: true },
        { id: 3, titre: 'Commander', echeance: '2026-03-06' },
        { id: 4, titre: 'Poser la faïence', echeance: '2026-03-04 14:00' },
      ],
    },
  };
  const cas = [
    {
      quand: new Date(2026, 2, 4, 20, 0),
      maintenant: ['Relancer la mairie', 'Vieille facture', 'Visite chez Mme Dubois'],
      plusTard: ['Poser la faïence', 'Voter : Logo', 'Voter : Budget', 'Devis Morel'],
      demain: ['Point chantier'],
      compte: 7,
      enRetard: [],
      taches: ['Vieille facture'],
    },
    {
      quand: new Date(2026, 2, 5, 7, 40),
      maintenant: ['Poser la faïence', 'Relancer la mairie', 'Devis Morel'],
      plusTard: ['Point chantier', 'Vieille facture', 'Voter : Budget'],
      demain: ['Livraison', 'Commander'],
      compte: 6,
      enRetard: [
        ['Poser la faïence', 'En retard', '14:00', '2026-03-04', 4, 9],
        ['Devis Morel', 'En retard', null, '2026-03-05', 4, 1],
      ],
      taches: ['Devis Morel', 'Vieille facture', 'Poser la faïence'],
    },
    {
      quand: new Date(2026, 2, 8, 7, 40),
      maintenant: ['Poser la faïence', 'Relancer la mairie', 'Devis Morel'],
      plusTard: ['Vieille facture', 'Commander'],
      demain: [],
      compte: 5,
      enRetard: [
        ['Poser la faïence', 'En retard', '14:00', '2026-03-04', 4, 9],
        ['Devis Morel', 'En retard', null, '2026-03-08', 4, 1],
      ],
      taches: ['Devis Morel', 'Vieille facture', 'Commander', 'Poser la faïence'],
    },
  ];
  for (const { quand, maintenant, plusTard, demain, compte, enRetard, taches } of cas) {
    const f = fil(donnees, quand);
    const dit = quand.toString();
    assert.deepEqual([titres(f.maintenant), titres(f.plusTard), titres(f.demain)], [maintenant, plusTard, demain], dit);
    const devenus = f.tous.filter((x) => ['Poser la faïence', 'Devis Morel'].includes(x.titre) && x.retard);
    assert.deepEqual(devenus.map((x) => [x.titre, x.sous, x.heure, x.jour, x.prio, x.tache]), enRetard, dit);
    const { autres, aujIso } = autresDuJour(donnees, quand);
    assert.equal(autres.filter((x) => x.jour <= aujIso).length, compte, dit);
    // the home's Tasks block reads its late tasks by the same rule
    assert.deepEqual(donnees.auj.taches.filter((t) => tacheEnRetard(t, quand)).map((t) => t.titre), taches, dit);
  }
  // the summary counts them with the late items
  assert.equal(resume(donnees, fil(donnees, cas[1].quand), cas[1].quand), "Un rendez-vous aujourd'hui et 4 choses en retard.");
});

test('votes and tasks of the today answer', () => {
  const auj = {
    votes: [
      { titre: 'Budget 2026', cloture: '2026-03-06 18:00:00', lien: '/v/1' },
      { titre: 'Logo' },
    ],
    taches: [
      { id: 1, titre: 'Vieille facture', echeance: '2026-02-26', retard: true },
      { id: 2, titre: 'Sans date', tableau: 'Atelier' },
      { id: 3, titre: 'Dans deux jours', echeance: '2026-03-07' },
      { id: 4, titre: 'Midi', echeance: '2026-03-05 12:00' },
      { id: 5, titre: 'Demain matin', echeance: '2026-03-06' },
      { titre: 'Sans numéro', echeance: '2026-03-05' },
    ],
  };
  const { tous } = elementsDuJour({ auj }, moment());
  assert.deepEqual(tous.map((x) => [x.titre, x.sous, x.heure, x.jour, x.retard, x.prio, x.tache ?? x.lien]), [
    ['Voter : Budget 2026', 'Avant 6 mars', null, '2026-03-05', undefined, 3, '/v/1'],
    ['Voter : Logo', 'Vote ouvert', null, '2026-03-05', undefined, 3, undefined],
    ['Vieille facture', 'En retard', null, '2026-03-05', true, 4, 1],
    ['Sans date', 'Atelier', null, '2026-03-05', false, 2, 2],
    ['Midi', 'Tâche', '12:00', '2026-03-05', false, 2, 4],
    ['Demain matin', 'Tâche', null, '2026-03-06', false, 2, 5],
    ['Sans numéro', 'Tâche', null, '2026-03-05', false, 2, null],
  ]);
});

test('the first source of a title wins; empty titles are dropped', () => {
  const donnees = {
    agenda: { jours: [{ date: '2026-03-05', elements: [
      { type: 'tache', titre: 'Rappeler la Mairie', heure: '9:30', tache: 40, retard: true },
      { type: 'rdv', titre: '!!!' },
      { type: 'rdv' },
    ] }, { date: '2026-03-06', elements: [{ type: 'rappel', titre: 'RAPPELER  LA  MAIRIE' }] }] },
    auj: { taches: [{ id: 41, titre: 'rappeler la mairie…', echeance: '2026-03-05' }] },
  };
  const { tous } = elementsDuJour(donnees, moment());
  assert.equal(tous.length, 1);
  assert.deepEqual([tous[0].cle, tous[0].heure, tous[0].tache, tous[0].retard], ['atacherappeler la mairie', '9:30', 40, true]);
});

test('groups: urgent order, cut at three, the rest by time; tomorrow apart', () => {
  const el = (titre, x) => ({ type: 'rdv', titre, ...x });
  const donnees = {
    msgs: { messages: [
      { id: 1, personne: { nom: 'Trois étoiles' }, priorite: 3, recu_le: '2026-03-05 07:00:00' },
      { id: 2, personne: { nom: 'Une étoile' }, priorite: 1, recu_le: '2026-03-05 16:00:00' },
    ] },
    agenda: { jours: [
      { date: '2026-03-05', elements: [
        el('Retard sans heure', { type: 'tache', retard: true }),
        el('Rdv 16h', { heure: '16:00' }),
        el('Rdv 8h', { heure: '8:00' }),
        el('Rdv sans heure', {}),
        el('Ordinaire 16h', { type: 'rappel', heure: '16:00' }),
        el('Retard 11h', { type: 'tache', retard: true, heure: '11:00' }),
      ] },
      { date: '2026-03-06', elements: [el('Demain 15h', { heure: '15:00' }), el('Demain tôt', { type: 'rappel', heure: '7:05' })] },
    ] },
  };
  const f = fil(donnees, moment());
  assert.deepEqual(titres(f.maintenant), ['Retard 11h', 'Retard sans heure', 'Répondre à Trois étoiles']);
  assert.deepEqual(titres(f.plusTard), ['Rdv 8h', 'Rdv 16h', 'Ordinaire 16h', 'Répondre à Une étoile', 'Rdv sans heure']);
  assert.deepEqual(titres(f.demain), ['Demain tôt', 'Demain 15h']);
  assert.equal(f.tous.length, 10);
});

test('full ties keep the order of the sources', () => {
  const donnees = {
    msgs: { messages: [{ id: 1, personne: { nom: 'A' }, priorite: 3, recu_le: '2026-03-01 10:00:00' }] },
    agenda: { jours: [{ date: '2026-03-05', elements: [{ type: 'vote', titre: 'B' }] }] },
    auj: { votes: [{ titre: 'C' }] },
  };
  assert.deepEqual(titres(fil(donnees, moment()).maintenant), ['Répondre à A', 'B', 'Voter : C']);
});

test('summary sentences', () => {
  const late = (titre) => ({ type: 'tache', titre, retard: true });
  const cas = [
    [{}, "Rien d'urgent aujourd'hui."],
    [{ msgs: { messages: [{ id: 1 }] }, agenda: { jours: [{ date: '2026-03-05', elements: [late('x'), late('y')] }] } },
      'Un message attend une réponse et 2 choses en retard.'],
    [{ agenda: { jours: [{ date: '2026-03-05', elements: [{ type: 'rdv', titre: 'r' }] }] } }, "Un rendez-vous aujourd'hui."],
    [{ msgs: { messages: [{ id: 1 }, { id: 2 }, { id: 3 }] },
      agenda: { jours: [{ date: '2026-03-05', elements: [{ type: 'reunion', titre: 'r' }, late('z')] }] } },
      "3 messages attendent une réponse, un rendez-vous aujourd'hui et une chose en retard."],
    [{ auj: { taches: [{ id: 1, titre: 'a' }, { id: 2, titre: 'b', echeance: '2026-03-05' }, { id: 3, titre: 'c', echeance: '2026-03-06' }] } },
      "2 tâches pour aujourd'hui."],
  ];
  for (const [donnees, attendu] of cas) assert.equal(resume(donnees, fil(donnees, moment()), moment()), attendu);
  // From failed reads, what was found is still said; nothing found says nothing.
  const partiel = (donnees) => resume(donnees, { ...fil(donnees, moment()), partiel: true }, moment());
  assert.equal(partiel({}), null);
  assert.equal(partiel(cas[2][0]), cas[2][1]);
});

test('a bare due day is that local day west of Greenwich', () => {
  dans('America/New_York', () => {
    const soir = new Date(2026, 2, 5, 22, 0);
    const donnees = { auj: {
      taches: [{ id: 1, titre: 'Demain', echeance: '2026-03-06' }, { id: 2, titre: "Aujourd'hui", echeance: '2026-03-05' }],
      votes: [{ titre: 'Clôture demain', cloture: '2026-03-06' }],
    } };
    const f = fil(donnees, soir);
    assert.deepEqual(titres(f.demain), ['Demain']);
    assert.deepEqual(titres(f.plusTard), ["Aujourd'hui"]);
    assert.equal(f.maintenant[0].sous, 'Avant 6 mars');
    assert.equal(resume(donnees, f, soir), "Une tâche pour aujourd'hui.");
  });
});

test('tomorrow is the next calendar day on summer-time nights', () => {
  const cas = [
    ['Europe/Paris', [2026, 9, 25, 0, 30], '2026-10-25', '2026-10-26'],
    ['Europe/Paris', [2026, 2, 29, 23, 30], '2026-03-29', '2026-03-30'],
    ['America/New_York', [2026, 10, 1, 0, 30], '2026-11-01', '2026-11-02'],
    ['Pacific/Auckland', [2026, 3, 5, 0, 15], '2026-04-05', '2026-04-06'],
  ];
  for (const [tz, quand, auj, dem] of cas) {
    dans(tz, () => {
      const m = new Date(...quand);
      const donnees = { agenda: { jours: [
        { date: auj, elements: [{ type: 'rappel', titre: 'ce jour' }] },
        { date: dem, elements: [{ type: 'rappel', titre: 'le lendemain' }] },
      ] } };
      const r = elementsDuJour(donnees, m);
      assert.deepEqual([r.aujIso, r.demIso], [auj, dem], tz);
      assert.deepEqual(titres(fil(donnees, m).demain), ['le lendemain'], tz);
    });
  }
});

test('malformed answers read as empty lists, never as a failure', () => {
  const donnees = {
    msgs: { messages: [null, 'x', { id: 1, personne: { nom: 'Léa' } }] },
    agenda: { jours: { 0: [] } },
    auj: { votes: 'aucun', taches: [null, { id: 2, titre: 'Ranger' }], reunion: { titre: 'Conseil', debut: '2026-03-05 18:00:00' } },
  };
  const f = fil(donnees, moment());
  assert.deepEqual(titres(f.tous), ['Répondre à Léa', 'Conseil', 'Ranger']);
  assert.equal(resume(donnees, f, moment()), "Un message attend une réponse, un rendez-vous aujourd'hui et une tâche pour aujourd'hui.");
});

test('the items that are not messages: the same as the whole feed gives, the messages gone through only when a title could be theirs', () => {
  const agenda = (titres) => ({ jours: [{ date: '2026-03-05', elements: titres.map((titre) => ({ type: 'rdv', titre, heure: '11:00' })) }] });
  const msgs = { messages: [{ id: 1, personne: { nom: 'Léa Roux' }, recu_le: '2026-03-05 08:00:00' }, { id: 2, personne: { nom: 'Paul' } }] };
  for (const titres of [['Visite'], ['Répondre à Léa Roux', 'Visite'], ['RÉPONDRE À léa roux !'], ['Répondre à Zoé'], []]) {
    const donnees = { auj: { taches: [{ id: 1, titre: 'Visite' }] }, agenda: agenda(titres), msgs };
    let formes = 0;
    const { autres, aujIso } = autresDuJour(donnees, moment(), (m) => { formes += 1; return m; });
    const { tous } = elementsDuJour(donnees, moment());
    assert.deepEqual(autres, tous.filter((x) => x.type !== 'message'), titres.join());
    assert.equal(aujIso, '2026-03-05');
    assert.equal(formes, titres.some((t) => normaliser(t).startsWith('repondre a')) ? 1 : 0, titres.join());
  }
  assert.deepEqual(autresDuJour({ agenda: agenda(['Répondre à Léa']) }, moment()).autres.map((x) => x.titre), ['Répondre à Léa']);
});

test('a messages answer with the writes still waiting: their status, and the counts they move', () => {
  const msgs = { messages: [{ id: 1, statut: 'a_traiter' }, { id: 2, statut: 'a_traiter' }, { id: 3, statut: 'gere' }], compteurs: { a_traiter: 2, gere: 1, tout: 3 } };
  const cas = [
    ['nothing waits', {}, [['a_traiter', 'a_traiter', 'gere'], { a_traiter: 2, gere: 1, tout: 3 }]],
    ['one handled', { 1: { statut: 'gere', ecart: -1 } }, [['gere', 'a_traiter', 'gere'], { a_traiter: 1, gere: 2, tout: 3 }]],
    ['handled then reopened', { 2: { statut: 'a_traiter', ecart: 0 } }, [['a_traiter', 'a_traiter', 'gere'], { a_traiter: 2, gere: 1, tout: 3 }]],
    ['one reopened, one handled elsewhere', { 3: { statut: 'a_traiter', ecart: 1 }, 9: { statut: 'gere', ecart: -1 } }, [['a_traiter', 'a_traiter', 'a_traiter'], { a_traiter: 2, gere: 1, tout: 3 }]],
  ];
  for (const [nom, attentes, [statuts, compteurs]] of cas) {
    const r = avecAttentes(msgs, attentes);
    assert.deepEqual([r.messages.map((m) => m.statut), r.compteurs], [statuts, compteurs], nom);
    // a list under "À traiter" no longer holds what is handled and waiting; the other filters do
    const sous = listeAvecAttentes(msgs, attentes, 'a_traiter');
    const geres = new Set(Object.entries(attentes).filter(([, w]) => w.statut === 'gere').map(([id]) => Number(id)));
    assert.deepEqual([sous.messages.map((m) => m.id), sous.compteurs], [[1, 2, 3].filter((id) => !geres.has(id)), compteurs], nom);
    assert.deepEqual(listeAvecAttentes(msgs, attentes, 'tout'), r, nom);
  }
  assert.equal(msgs.messages[0].statut, 'a_traiter');
  assert.equal(avecAttentes(undefined, { 1: { statut: 'gere', ecart: -1 } }), undefined);
  assert.deepEqual(avecAttentes({ messages: [{ id: 1 }] }, { 1: { statut: 'gere', ecart: -1 } }), { messages: [{ id: 1, statut: 'gere' }], compteurs: undefined });
});
