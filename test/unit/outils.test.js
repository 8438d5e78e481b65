// French wording of dates and counts, at fixed moments in Europe/Paris, summer-time
// change nights included (29 March and 25 October 2026).
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import {
  date, jourIso, heureCourte, jourLong, quandCourt, quandProche, quandLong, titreJour,
  initiales, prenom, pluriel, iconeSource, estLocal, changerMembres, enParallele, elider, insecables, remplacant, chargerAvecEssais,
} from '../../app-tilve/js/outils.js';

function dans(tz, fn) {
  const avant = process.env.TZ;
  process.env.TZ = tz;
  try { return fn(); } finally { process.env.TZ = avant; }
}

// Thursday 5 March 2026, 10:00 local time.
const jeudi = new Date(2026, 2, 5, 10, 0);
const local = (a, m, j, h = 0, mi = 0) => new Date(a, m - 1, j, h, mi);

test('date reads dates, texts and milliseconds; unreadable input gives null', () => {
  const cas = [
    [null, null], [undefined, null], ['', null], [0, null], [false, null],
    ['pas une date', null], [new Date('x'), null], ['2026-02-31', null], [Number.NaN, null],
    ['5', null], ['2026', null], ['mars 2026', null], [['2026-03-05'], null], [{ date: '2026-03-05' }, null],
    ['2026-03-05 14:30', local(2026, 3, 5, 14, 30).getTime()],
    ['2026-03-05 14:30:00', local(2026, 3, 5, 14, 30).getTime()],
    ['2026-03-05T14:30', local(2026, 3, 5, 14, 30).getTime()],
    ['2026-03-05T13:30:00Z', Date.UTC(2026, 2, 5, 13, 30)],
    ['2026-03-05T14:30:00+01:00', Date.UTC(2026, 2, 5, 13, 30)],
    [Date.UTC(2026, 2, 5, 13, 30), Date.UTC(2026, 2, 5, 13, 30)],
    [jeudi, jeudi.getTime()],
  ];
  for (const [entree, attendu] of cas) {
    const d = date(entree);
    assert.equal(d === null ? null : d.getTime(), attendu, String(entree));
  }
});

test('a bare day from a site is that local day in every time zone', () => {
  for (const tz of ['Europe/Paris', 'America/New_York', 'Pacific/Kiritimati', 'Pacific/Pago_Pago']) {
    dans(tz, () => {
      assert.equal(jourIso('2026-03-05'), '2026-03-05', tz);
      assert.equal(jourLong('2026-03-05'), 'Jeudi 5 mars', tz);
      assert.equal(titreJour('2026-03-09', local(2026, 3, 5, 23, 59)), 'Lundi 9 mars', tz);
    });
  }
});

test('days, hours and long forms', () => {
  assert.equal(jourIso(local(2026, 1, 7, 23, 59)), '2026-01-07');
  assert.equal(jourIso('n’importe', jeudi), '2026-03-05');
  assert.equal(heureCourte(local(2026, 3, 3, 9, 5)), '9:05');
  assert.equal(heureCourte('2026-03-03 14:30:00'), '14:30');
  assert.equal(heureCourte(local(2026, 3, 3, 0, 0)), '0:00');
  assert.equal(heureCourte(), '');
  assert.equal(jourLong('2026-03-05T12:00'), 'Jeudi 5 mars');
  assert.equal(jourLong(local(2026, 8, 16, 9)), 'Dimanche 16 août');
  assert.equal(jourLong('rien'), '');
  assert.equal(quandLong(local(2026, 3, 3, 9, 5)), 'mardi 3 mars 9:05');
  assert.equal(quandLong(local(2026, 12, 1, 18, 0)), 'mardi 1 décembre 18:00');
  assert.equal(quandLong(null), '');
});

test('jourIso of nothing is today (the clock mocked)', () => {
  mock.timers.enable({ apis: ['Date'], now: local(2026, 10, 25, 1, 30) });
  try {
    assert.equal(jourIso(), '2026-10-25');
    assert.equal(titreJour('2026-10-26'), 'Demain');
  } finally {
    mock.timers.reset();
  }
});

test('quandCourt counts calendar days, 23- and 25-hour days as one', () => {
  const cas = [
    // [instant, now, expected]
    [local(2026, 3, 5, 8, 7), jeudi, '8:07'],
    [local(2026, 3, 4, 23, 59), local(2026, 3, 5, 0, 1), 'hier'],
    [local(2026, 3, 3, 12), jeudi, 'mar.'],
    [local(2026, 2, 27, 12), jeudi, 'ven.'],
    [local(2026, 2, 26, 12), jeudi, '26 févr.'],
    [local(2026, 3, 12, 9), jeudi, '12 mars'],
    [local(2026, 3, 6, 9), jeudi, '6 mars'],
    [local(2025, 1, 3, 9), jeudi, '3 janv.'],
    // Spring forward: 29 March has 23 hours.
    [local(2026, 3, 28, 23, 59), local(2026, 3, 29, 0, 1), 'hier'],
    [local(2026, 3, 29, 0, 30), local(2026, 3, 30, 0, 10), 'hier'],
    [local(2026, 3, 28, 12), local(2026, 3, 30, 9), 'sam.'],
    [local(2026, 3, 29, 3, 30), local(2026, 3, 29, 23, 50), '3:30'],
    // Fall back: 25 October has 25 hours.
    [local(2026, 10, 25, 0, 10), local(2026, 10, 26, 0, 5), 'hier'],
    [local(2026, 10, 24, 23, 50), local(2026, 10, 25, 23, 55), 'hier'],
    [local(2026, 10, 19, 12), local(2026, 10, 25, 23, 30), 'lun.'],
    [local(2026, 10, 18, 12), local(2026, 10, 25, 23, 30), '18 oct.'],
    ['', jeudi, ''],
  ];
  for (const [instant, maintenant, attendu] of cas) {
    assert.equal(quandCourt(instant, maintenant), attendu, `${instant} à ${maintenant}`);
  }
});

test('quandProche: the weekday within the coming day and the past six and a half', () => {
  const heures = (h) => new Date(jeudi.getTime() + h * 3600000);
  const cas = [
    [heures(20), 'vendredi 6:00'],
    [heures(30), '6 mars 16:00'],
    [heures(-2), 'jeudi 8:00'],
    [heures(-6 * 24 - 11), 'jeudi 23:00'],
    [heures(-6 * 24 - 13), '26 février 21:00'],
    ['2026-03-02 08:12:00', 'lundi 8:12'],
    [null, ''],
  ];
  for (const [instant, attendu] of cas) assert.equal(quandProche(instant, jeudi), attendu, String(instant));
});

test('titreJour: today, the next calendar day, else the long day', () => {
  const cas = [
    ['2026-03-05', jeudi, "Aujourd'hui"],
    ['2026-03-06', jeudi, 'Demain'],
    ['2026-03-07', jeudi, 'Samedi 7 mars'],
    ['2026-03-04', jeudi, 'Mercredi 4 mars'],
    // 23:30 the evening before spring forward: now + 24 h lands on the 30th.
    ['2026-03-29', local(2026, 3, 28, 23, 30), 'Demain'],
    ['2026-03-30', local(2026, 3, 28, 23, 30), 'Lundi 30 mars'],
    // 00:30 on the 25-hour day: now + 24 h is still the same day.
    ['2026-10-25', local(2026, 10, 25, 0, 30), "Aujourd'hui"],
    ['2026-10-26', local(2026, 10, 25, 0, 30), 'Demain'],
    ['2026-12-31', local(2026, 12, 30, 12), 'Demain'],
    ['2027-01-01', local(2026, 12, 31, 23, 59), 'Demain'],
  ];
  for (const [iso, maintenant, attendu] of cas) assert.equal(titreJour(iso, maintenant), attendu, `${iso} à ${maintenant}`);
});

test('initials, first names and plurals', () => {
  const cas = [
    ['', '?'], [null, '?'], ['   ', '?'], ['Paul', 'P'], ['paul durand', 'PD'],
    ['Mme Durand', 'MD'], ['  mme  durand ', 'MD'], ['Mme. Durand', 'D'], ['M. Martin', 'M'],
    ['m Martin', 'M'], ['Mlle Sophie Roux', 'SR'], ['Mr Smith', 'S'], ['Mme', 'M'],
    ['Jean-Pierre Martin', 'JM'], ['Jean-Pierre', 'JP'], ['Marie Claire Dupont', 'MD'],
    ['élodie Ñuñez', 'ÉÑ'], ['Mathieu', 'M'], ['Mmeline Roy', 'MR'],
  ];
  for (const [nom, attendu] of cas) assert.equal(initiales(nom), attendu, String(nom));
  assert.equal(prenom('  Jean  Dupont '), 'Jean');
  assert.equal(prenom(''), '');
  assert.equal(prenom(undefined), '');
  assert.equal(pluriel(0, 'message', 'messages'), '0 message');
  assert.equal(pluriel(1, 'message', 'messages'), '1 message');
  assert.equal(pluriel(2, 'message', 'messages'), '2 messages');
});

test('a sentence built around a name elides before a vowel or a mute h', () => {
  const cas = [
    ['de', 'Atelier Test', "d'Atelier Test"], ['Ce que', 'Atelier', "Ce qu'Atelier"],
    ['de', 'Association des parents', "d'Association des parents"], ['de', 'Éole', "d'Éole"],
    ['de', 'Œuvre commune', "d'Œuvre commune"], ['de', 'île verte', "d'île verte"], ['que', 'Un lieu', "qu'Un lieu"],
    ['de', 'Hélène', "d'Hélène"], ['de', 'Hôtel du Lac', "d'Hôtel du Lac"], ['de', 'Yves Roux', "d'Yves Roux"],
    ['de', 'Morel Plomberie', 'de Morel Plomberie'], ['de', 'Les Jardins du Coteau', 'de Les Jardins du Coteau'],
    ['de', 'Haut Jura', 'de Haut Jura'], ['de', 'Hauts-de-France', 'de Hauts-de-France'], ['de', 'Hongrie', 'de Hongrie'],
    ['de', 'Yannick', 'de Yannick'], ['de', '1er arrondissement', 'de 1er arrondissement'],
    ['de', 'https://exemple.fr', 'de https://exemple.fr'], ['de', '', 'de '], ['de', undefined, 'de '],
  ];
  for (const [mot, nom, attendu] of cas) assert.equal(elider(mot, nom), attendu, `${mot} ${nom}`);
});

test('a title keeps its name on its line', () => {
  const n = (t) => insecables(t).replace(/\u00a0/g, '~');
  const cas = [
    ['Répondre à M. Fontaine', 'Répondre à M.~Fontaine'], ['Mme Perrin et MM. Roux', 'Mme~Perrin et MM.~Roux'],
    ['(Dr Martin)', '(Dr~Martin)'], ['Chez Mlle Roy', 'Chez Mlle~Roy'], ['Me voici', 'Me voici'], ['Mme', 'Mme'],
    ['HM. Test', 'HM. Test'], ['Sur « Fête » : oui ?', 'Sur « Fête » : oui ?'], ['Rien de spécial', 'Rien de spécial'],
  ];
  for (const [texte, attendu] of cas) assert.equal(n(texte), attendu, texte);
});

test('iconeSource compares in lower case and falls back to messages', () => {
  const cas = [
    ['Mail', 'mail'], ['email', 'mail'], ['site', 'globe'], ['Avis', 'etoile'], ['TikTok', 'reseau'],
    ['youtube', 'video'], ['appel', 'telephone'], ['sms', 'messages'], ['equipe', 'membres'],
    ['whatsapp', 'whatsapp'], ['telegram', 'telegram'], ['pigeon', 'messages'], ['', 'messages'],
    [null, 'messages'], ['constructor', 'messages'], ['__proto__', 'messages'],
  ];
  for (const [source, icone] of cas) assert.equal(iconeSource(source), icone, String(source));
});

test('estLocal: plain http on a loopback name only', () => {
  const cas = [
    [{ protocol: 'http:', hostname: '127.0.0.1' }, true],
    [{ protocol: 'http:', hostname: 'localhost' }, true],
    [{ protocol: 'http:', hostname: '[::1]' }, true],
    [{ protocol: 'https:', hostname: 'localhost' }, false],
    [{ protocol: 'http:', hostname: 'exemple.fr' }, false],
    [{ protocol: 'http:', hostname: '127.0.0.2' }, false],
    [{ protocol: 'tilver:', hostname: 'localhost' }, false],
    [undefined, false],
  ];
  for (const [lieu, attendu] of cas) assert.equal(estLocal(lieu), attendu, JSON.stringify(lieu));
});

test('a save puts on the stored record only the members this page changed', () => {
  const stocke = { plusVues: true, courant: 'b', notifs: { matin: '07:00', soir: '18:30', espaces: { a: { muet: true } } } };
  const vu = { plusVues: false, courant: 'a', notifs: { matin: '08:00', soir: '18:30', espaces: {} } };
  const cas = [
    // [what this page now holds, what is written]
    [structuredClone(vu), stocke],
    [{ ...structuredClone(vu), notifs: { ...vu.notifs, soir: '19:00' } }, { ...stocke, notifs: { ...stocke.notifs, soir: '19:00' } }],
    [{ ...structuredClone(vu), notifs: { ...vu.notifs, espaces: { c: { muet: false } } } },
      { ...stocke, notifs: { ...stocke.notifs, espaces: { a: { muet: true }, c: { muet: false } } } }],
    [{ ...structuredClone(vu), ordreBlocs: ['agenda'] }, { ...stocke, ordreBlocs: ['agenda'] }],
    [{ plusVues: false, notifs: vu.notifs }, { plusVues: true, notifs: stocke.notifs }],
  ];
  for (const [actuel, attendu] of cas) assert.deepEqual(changerMembres(stocke, vu, actuel), attendu, JSON.stringify(actuel));
});

test('enParallele: never more than the bound at once, started in order, each outcome its own', async () => {
  for (const [n, borne] of [[0, 3], [1, 3], [7, 3], [5, 10]]) {
    let enVol = 0;
    let pic = 0;
    const debuts = [];
    const issues = enParallele(Array.from({ length: n }, (_, i) => i), borne, async (x) => {
      debuts.push(x);
      enVol += 1;
      pic = Math.max(pic, enVol);
      await new Promise((r) => setTimeout(r, (n - x) % 3));
      enVol -= 1;
      if (x === 2) throw new Error('deux');
      return x * 10;
    });
    const fins = await Promise.allSettled(issues);
    assert.deepEqual(debuts, Array.from({ length: n }, (_, i) => i), `${n}/${borne}`);
    assert.equal(pic, Math.min(n, borne), `${n}/${borne}`);
    assert.deepEqual(fins.map((f) => (f.status === 'fulfilled' ? f.value : f.reason.message)),
      Array.from({ length: n }, (_, i) => (i === 2 ? 'deux' : i * 10)));
  }
});

// What takes a removed row's place, in every list (messages, spaces, the queue's lines):
// the next rows that stay come before any previous one.
test('the row that takes a removed row\'s place: itself, else next first, else previous, nearest first', () => {
  const cas = [
    ['stays (the action failed)', ['a', 'b', 'c'], 'b', ['a', 'b', 'c'], 'b'],
    ['the next one', ['a', 'b', 'c'], 'b', ['a', 'c'], 'c'],
    ['the next that stays before the previous', ['a', 'b', 'c', 'd'], 'b', ['a', 'd'], 'd'],
    ['a row new since comes nowhere: the next of the rows then', ['a', 'b', 'c'], 'b', ['n', 'a', 'c'], 'c'],
    ['the last: the previous one', ['a', 'b', 'c'], 'c', ['a', 'b'], 'b'],
    ['the previous nearest first', ['a', 'b', 'c', 'd'], 'd', ['a', 'b'], 'b'],
    ['the first: the one after it', ['a', 'b'], 'a', ['b'], 'b'],
    ['none stays', ['a', 'b'], 'a', ['z'], null],
    ['a row not among them: the first that stays', ['a', 'b', 'c'], 'x', ['b', 'c'], 'b'],
  ];
  for (const [quoi, cles, cle, restent, attendu] of cas) {
    assert.equal(remplacant(cles, cle, (k) => restent.includes(k)), attendu, quoi);
  }
});

test('une partie de l’app qui n’arrive pas est redemandée, puis dite à réessayer', async () => {
  const cas = [
    // [échecs avant qu'elle arrive, ce qu'on obtient, appels]
    [0, 'là', 1],
    [2, 'là', 3],
    [3, 'Failed to fetch', 3],
  ];
  for (const [echecs, attendu, appels] of cas) {
    let n = 0;
    const charger = async () => {
      n += 1;
      if (n <= echecs) throw new TypeError('Failed to fetch');
      return 'là';
    };
    const obtenu = await chargerAvecEssais(charger).catch((err) => (err.reessayer ? err.message : 'sans marque'));
    assert.equal(obtenu, attendu, `${echecs} échecs`);
    assert.equal(n, appels, `${echecs} échecs`);
  }
});
