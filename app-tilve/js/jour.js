// Today feed of one space: three site answers (today, agenda, messages to handle)
// become one list without repeats, three groups and a one-sentence summary.
// Pure: every rule takes the moment as its last argument (now when omitted) and
// works in the device's local time zone.

import { date, jourIso, heureCourte, quandCourt, propre } from './outils.js';

export const ICONE_TYPE = {
  message: 'messages', reunion: 'membres', rdv: 'rdv', echeance: 'echeance',
  tache: 'tache', vote: 'vote', rappel: 'rappel', point: 'note',
};

export const NOM_TYPE = {
  reunion: 'Réunion', rdv: 'Rendez-vous', echeance: 'Échéance', tache: 'Tâche',
  vote: "Fin d'un vote", rappel: 'Rappel', message: 'Message',
};

const SANS_HEURE = 10000;

// The three reads the feed is made of, as the home makes them; the same parameter
// objects everywhere, so that every screen meets the same kept answers (the cache
// key holds the parameters).
export const LECTURES_ACCUEIL = Object.freeze({
  auj: ['aujourdhui'],
  agenda: ['agenda', { jours: 14 }],
  msgs: ['messages', { filtre: 'a_traiter' }],
});

function momentDe(maintenant) {
  return date(maintenant ?? Date.now()) || new Date();
}

// A site date read as local time (a bare day is that local day): { d, jour,
// heure } or null; `heure` is null when the text gives no time of day.
function lireDate(v) {
  const d = date(v);
  if (!d) return null;
  const heure = v instanceof Date || typeof v === 'number' || /\d:\d{2}/.test(String(v)) ? heureCourte(d) : null;
  return { d, jour: jourIso(d), heure };
}

// The de-duplication key: letters and digits of every script, without Latin
// accents, case or punctuation. Other combining marks stay: they tell words apart.
// Exported for its tests.
export function normaliser(titre) {
  const texte = String(titre ?? '').toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  const cle = texte.replace(/[^\p{L}\p{N}\p{M}]+/gu, ' ').trim();
  return /[\p{L}\p{N}]/u.test(cle) ? cle : '';
}

function minutes(x) {
  const m = /^(\d{1,2}):(\d{2})/.exec(x.heure || '');
  return m ? Number(m[1]) * 60 + Number(m[2]) : SANS_HEURE;
}

const ordreUrgent = (a, b) => (!!b.retard - !!a.retard) || (b.prio - a.prio) || (minutes(a) - minutes(b));
const ordreHeure = (a, b) => (minutes(a) - minutes(b)) || (b.prio - a.prio);
const aTraiter = (m) => m.statut == null || m.statut === 'a_traiter';
// A list from a site answer: anything but a list of objects reads as empty.
const liste = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);

// A messages answer as the person left it: the handled or reopened messages still waiting in the
// offline queue (`attentes`: id → { statut, ecart }) take that status, and its counts follow.
export function avecAttentes(msgs, attentes) {
  const lignes = Object.values(attentes || {});
  if (!msgs || typeof msgs !== 'object' || !lignes.length) return msgs;
  const ecart = lignes.reduce((t, w) => t + (w.ecart || 0), 0);
  const plus = (n, d) => (typeof n === 'number' ? Math.max(0, n + d) : n);
  const c = msgs.compteurs;
  return {
    ...msgs,
    messages: Array.isArray(msgs.messages)
      ? msgs.messages.map((m) => (attentes[String(m?.id)] ? { ...m, statut: attentes[String(m.id)].statut } : m)) : msgs.messages,
    compteurs: c && typeof c === 'object' && ecart ? { ...c, a_traiter: plus(c.a_traiter, ecart), gere: plus(c.gere, -ecart) } : c,
  };
}

// A list of messages under a filter, as the person left it: `avecAttentes`, and under
// "À traiter" a message handled offline and still waiting is gone, as its count no longer holds
// it (under the other filters it shows, marked waiting).
export function listeAvecAttentes(msgs, attentes, filtre) {
  const r = avecAttentes(msgs, attentes);
  if (filtre !== 'a_traiter' || !Array.isArray(r?.messages)) return r;
  return { ...r, messages: r.messages.filter((m) => attentes?.[String(m?.id)]?.statut !== 'gere') };
}

function depuisMessages(msgs, aujIso, maintenant) {
  return liste(msgs?.messages).filter(aTraiter).map((m) => {
    const recu = lireDate(m.recu_le);
    const etoiles = Number(m.priorite) || 0;
    return {
      cle: `m${m.id}`, type: 'message', icone: 'messages',
      titre: `Répondre à ${m.personne?.nom || 'un message'}`,
      sous: m.objet || m.apercu || '',
      heure: recu && recu.jour === aujIso ? (recu.heure || '') : quandCourt(recu?.d, maintenant),
      jour: aujIso, retard: false, prio: etoiles || 2, message: m.id, etoiles,
    };
  });
}

// A task still listed is not done: once its due day is past it is late, whether or not the site
// had marked it so when it was read (a kept answer is read for the day it was read).
export function tacheEnRetard(t, maintenant) {
  if (t?.retard === true) return true;
  const echeance = lireDate(t?.echeance);
  return !!echeance && echeance.jour < jourIso(momentDe(maintenant));
}

// A kept answer is read for the day it was read: its days are taken by their dates, today's and
// tomorrow's. Of an earlier day, what the site marked late and the tasks (not done, so late now)
// are still to do; the rest (appointments, meetings, reminders) is past.
function joursDuFil(agenda, aujIso, demIso) {
  return liste(agenda?.jours).flatMap((j) => {
    const jour = typeof j.date === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(j.date) ? j.date : null;
    if (!jour || jour > demIso) return [];
    const elements = liste(j.elements);
    if (jour >= aujIso) return [{ date: jour, elements }];
    const restent = elements.flatMap((x) => (x.retard === true ? [x] : x.type === 'tache' ? [{ ...x, retard: true, sous: 'En retard' }] : []));
    return [{ date: jour, elements: restent }];
  });
}

function depuisAgenda(agenda, aujIso, demIso) {
  return joursDuFil(agenda, aujIso, demIso).flatMap((j) => j.elements.map((x) => ({
    cle: `a${x.type}${normaliser(x.titre)}`, type: x.type, icone: propre(ICONE_TYPE, x.type) || 'agenda',
    titre: x.titre, sous: x.sous || (x.retard ? 'En retard' : propre(NOM_TYPE, x.type) || ''),
    heure: x.heure || null, jour: j.date, retard: x.retard === true,
    prio: x.retard ? 4 : ['rdv', 'reunion', 'vote'].includes(x.type) ? 3 : 2,
    lien: x.lien || null, tache: x.tache ?? null,
  })));
}

function depuisReunion(auj, agenda, aujIso, demIso) {
  const r = auj.reunion;
  if (!r || liste(agenda?.jours).length) return [];
  const debut = lireDate(r.debut);
  // a meeting of an earlier day is past
  if (!debut || debut.jour > demIso || debut.jour < aujIso) return [];
  return [{
    cle: 'r', type: 'reunion', icone: 'membres', titre: r.titre, sous: 'Réunion',
    heure: debut.heure, jour: debut.jour, prio: 3, lien: r.lien,
  }];
}

function depuisVotes(auj, aujIso, maintenant) {
  return liste(auj.votes).flatMap((v) => {
    const cloture = lireDate(v.cloture);
    // closed on an earlier day: past
    if (cloture && cloture.jour < aujIso) return [];
    return [{
      cle: `v${normaliser(v.titre)}`, type: 'vote', icone: 'vote', titre: `Voter : ${v.titre}`,
      sous: cloture ? `Avant ${quandCourt(cloture.d, maintenant)}` : 'Vote ouvert',
      heure: null, jour: aujIso, prio: 3, lien: v.lien,
    }];
  });
}

function depuisTaches(auj, aujIso, demIso, maintenant) {
  return liste(auj.taches).flatMap((t) => {
    const echeance = lireDate(t.echeance);
    // due after tomorrow: not in the feed
    if (echeance && echeance.jour > demIso) return [];
    const retard = tacheEnRetard(t, maintenant);
    const heure = /\d{2}:\d{2}/.test(String(t.echeance ?? '')) && echeance ? echeance.heure : null;
    return [{
      cle: `t${normaliser(t.titre)}`, type: 'tache', icone: 'tache', titre: t.titre,
      sous: retard ? 'En retard' : t.tableau || 'Tâche', heure,
      jour: retard || !echeance ? aujIso : echeance.jour, retard,
      prio: retard ? 4 : 2, lien: t.lien || null, tache: t.id ?? null,
    }];
  });
}

// Every item of the feed, the first source offering a title winning it.
// Exported for its tests.
export function elementsDuJour(donnees, maintenant) {
  const now = momentDe(maintenant);
  const aujIso = jourIso(now);
  const demIso = jourIso(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1));
  const { auj, agenda, msgs } = donnees || {};
  const offerts = [
    ...depuisMessages(msgs, aujIso, now),
    ...depuisAgenda(agenda, aujIso, demIso),
    ...(auj ? [...depuisReunion(auj, agenda, aujIso, demIso), ...depuisVotes(auj, aujIso, now), ...depuisTaches(auj, aujIso, demIso, now)] : []),
  ];
  const vus = new Set();
  const tous = offerts.filter((x) => {
    const cle = normaliser(x.titre);
    if (!cle || vus.has(cle)) return false;
    vus.add(cle);
    return true;
  });
  return { tous, aujIso, demIso };
}

// The feed's items that are not messages, as `elementsDuJour` finds them. A message's item
// ("Répondre à …") only takes the place of another whose title reads the same, so the
// messages, however many, are gone through (after `former`, when given) only when such a
// title is there.
export function autresDuJour(donnees, maintenant, former = (msgs) => msgs) {
  const sans = elementsDuJour({ ...donnees, msgs: undefined }, maintenant);
  const repondre = donnees?.msgs && sans.tous.some((x) => normaliser(x.titre).startsWith('repondre a'));
  const { tous, aujIso } = repondre ? elementsDuJour({ ...donnees, msgs: former(donnees.msgs) }, maintenant) : sans;
  return { autres: tous.filter((x) => x.type !== 'message'), aujIso };
}

export function fil(donnees, maintenant) {
  const { tous, aujIso, demIso } = elementsDuJour(donnees, maintenant);
  const duJour = tous.filter((x) => x.jour <= aujIso);
  const maintenantListe = duJour.filter((x) => x.retard || x.prio >= 3).sort(ordreUrgent).slice(0, 3);
  const pris = new Set(maintenantListe);
  return {
    maintenant: maintenantListe,
    plusTard: duJour.filter((x) => !pris.has(x)).sort(ordreHeure),
    demain: tous.filter((x) => x.jour === demIso).sort(ordreHeure),
    tous,
  };
}

function phrase(n, un, plusieurs) {
  return n === 0 ? null : n === 1 ? un : `${n} ${plusieurs}`;
}

export function resume(donnees, f, maintenant) {
  const aujIso = jourIso(momentDe(maintenant));
  const tous = f?.tous || [];
  const duJour = tous.filter((x) => x.jour === aujIso);
  const phrases = [
    phrase(liste(donnees?.msgs?.messages).filter(aTraiter).length, 'un message attend une réponse', 'messages attendent une réponse'),
    phrase(duJour.filter((x) => x.type === 'rdv' || x.type === 'reunion').length, "un rendez-vous aujourd'hui", "rendez-vous aujourd'hui"),
    phrase(duJour.filter((x) => x.type === 'tache' && !x.retard).length, "une tâche pour aujourd'hui", "tâches pour aujourd'hui"),
    phrase(tous.filter((x) => x.retard).length, 'une chose en retard', 'choses en retard'),
  ].filter(Boolean);
  // From failed reads (`partiel`), nothing found is not nothing to do.
  if (!phrases.length) return f?.partiel ? null : "Rien d'urgent aujourd'hui.";
  const texte = phrases.length === 1 ? phrases[0] : `${phrases.slice(0, -1).join(', ')} et ${phrases.at(-1)}`;
  return `${texte[0].toUpperCase()}${texte.slice(1)}.`;
}
