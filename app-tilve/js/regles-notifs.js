// The app's own notification rules: what a space's answers give to signal,
// what is shown at once, what waits for the morning or evening summary, and
// how a summary reads. Pure: the moment is always an argument, every clock
// time is the device's local time.

import { date, elider } from './outils.js';

// Agenda reminder windows, in minutes before a meeting of today.
const RAPPEL = { '15min': 15, '1h': 60 };

const REGLES0 = Object.freeze({ urgent: true, matin: true, soir: true, muet: false });
const SEUIL_MESSAGES = 3;
const TITRES_PAR_LIGNE = 3;
const MINUTE_MS = 60000;

const estObjet = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
// A list from a site answer: anything but a list of objects reads as empty.
const liste = (v) => (Array.isArray(v) ? v.filter(estObjet) : []);
const texte = (v) => (v === null || v === undefined ? '' : String(v));
const absentOuFaux = (v) => v === undefined || v === null || v === false;
const deux = (n) => String(n).padStart(2, '0');

function momentDe(d) {
  return date(d ?? Date.now()) || new Date();
}

function minutesDe(d) {
  const m = momentDe(d);
  return m.getHours() * 60 + m.getMinutes();
}

// Local calendar day, YYYY-MM-DD.
export function jourDe(d) {
  const m = momentDe(d);
  return m.getFullYear() + '-' + deux(m.getMonth() + 1) + '-' + deux(m.getDate());
}

// The next calendar day, not 24 hours later: days of 23 or 25 hours exist.
function lendemain(d) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 12);
}

// Exported for its tests.
export function enMinutes(t) {
  const m = /^(\d{1,2}):(\d{2})/.exec(texte(t));
  return m ? Number(m[1]) * 60 + Number(m[2]) : null;
}

// Exported for its tests.
export function dansCalme(n, d) {
  if (n?.calme === false) return false;
  const debut = enMinutes(n?.calmeDebut);
  const fin = enMinutes(n?.calmeFin);
  if (debut === null || fin === null || debut === fin) return false;
  const m = minutesDe(d);
  return debut < fin ? m >= debut && m < fin : m >= debut || m < fin;
}

export function reglesEspace(n, id) {
  const espaces = estObjet(n?.espaces) ? n.espaces : {};
  const stocke = Object.hasOwn(espaces, id) && estObjet(espaces[id]) ? espaces[id] : {};
  const r = { ...REGLES0, ...stocke };
  return { urgent: r.urgent !== false, matin: r.matin !== false, soir: r.soir !== false, muet: Boolean(r.muet) };
}

function depuisNotifications(id, reponse, n, nom) {
  return liste(reponse?.notifications).filter((x) => absentOuFaux(x.lue)).map((x) => {
    const sujet = texte(x.sujet) || 'autre';
    return {
      cle: `${id}:n${texte(x.id)}`, espace: id, sujet,
      urgent: x.urgent === true && (sujet !== 'argent' || n?.argentDirect !== false),
      titre: texte(x.titre) || nom, texte: texte(x.texte) || nom,
    };
  });
}

function depuisMessages(id, reponse, n, nom) {
  const seuil = Number(n?.seuilMessages) || SEUIL_MESSAGES;
  return liste(reponse?.messages).filter((m) => m.statut == null || m.statut === 'a_traiter').map((m) => {
    const etoiles = Number(m.priorite) || 0;
    // "d'Olivier", as every screen words a name
    const de = etoiles >= 4 ? 'Message important' : 'Message';
    return {
      cle: `${id}:m${texte(m.id)}`, espace: id, sujet: 'messages', urgent: etoiles >= seuil,
      titre: `${de} ${elider('de', texte(m.personne?.nom) || "quelqu'un")}`,
      texte: texte(m.objet) || texte(m.apercu) || nom, message: m.id,
    };
  });
}

// Minutes from the start of the current minute to a clock time of today, counted
// in real time so that a night of summer-time change does not shift the reminder.
function ecart(maintenant, minutes) {
  const debutMinute = maintenant.getTime() - maintenant.getSeconds() * 1000 - maintenant.getMilliseconds();
  const rdv = new Date(maintenant.getFullYear(), maintenant.getMonth(), maintenant.getDate(), 0, minutes);
  return Math.round((rdv.getTime() - debutMinute) / MINUTE_MS);
}

function rappel(id, jour, x, n, nom, maintenant) {
  const fenetre = RAPPEL[n?.rappelAgenda];
  const minutes = enMinutes(x.heure);
  if (!fenetre || minutes === null) return null;
  const reste = ecart(maintenant, minutes);
  if (reste < 0 || reste > fenetre) return null;
  const quand = reste <= 1 ? 'Maintenant : ' : `Dans ${reste >= 60 ? '1 h' : reste + ' min'} : `;
  return {
    cle: `${id}:a${jour}${texte(x.heure)}${texte(x.titre)}`, espace: id, sujet: 'agenda', urgent: true,
    titre: quand + texte(x.titre), texte: nom,
  };
}

function veille(id, jour, x, nom) {
  const heure = texte(x.heure);
  return {
    cle: `${id}:v${jour}${heure}${texte(x.titre)}`, espace: id, sujet: 'agenda', urgent: false,
    titre: 'Demain' + (heure ? ' à ' + heure : '') + ' : ' + texte(x.titre), texte: nom,
  };
}

function finDeVote(id, jour, x) {
  return {
    cle: `${id}:f${jour}${texte(x.titre)}`, espace: id, sujet: 'agenda', urgent: true,
    titre: "Le vote se termine aujourd'hui", texte: texte(x.titre),
  };
}

function depuisAgenda(id, reponse, n, nom, maintenant) {
  const aujourdhui = jourDe(maintenant);
  const demain = jourDe(lendemain(maintenant));
  const trouves = [];
  for (const j of liste(reponse?.jours)) {
    const jour = texte(j.date);
    for (const x of liste(j.elements)) {
      const reunion = x.type === 'rdv' || x.type === 'reunion';
      if (reunion && jour === aujourdhui) trouves.push(rappel(id, jour, x, n, nom, maintenant));
      if (reunion && jour === demain && n?.rappelAgenda === '1j') trouves.push(veille(id, jour, x, nom));
      if (x.type === 'vote' && jour === aujourdhui && absentOuFaux(x.a_vote)) trouves.push(finDeVote(id, jour, x));
    }
  }
  return trouves.filter(Boolean);
}

// Events of one space from its three answers, each of which may be missing.
export function evenements(e, reponses, n = {}, maintenant = new Date()) {
  const d = momentDe(maintenant);
  const nom = texte(e?.nom) || 'Votre espace';
  const id = e?.id;
  return [
    ...depuisNotifications(id, reponses?.notifs, n, nom),
    ...depuisMessages(id, reponses?.msgs, n, nom),
    ...depuisAgenda(id, reponses?.agenda, n, nom, d),
  ];
}

export function decider(ev, n, r, d = new Date()) {
  if (n?.app === false || r?.muet) return 'rien';
  const direct = ev?.urgent === true && n?.urgent !== false && r?.urgent !== false;
  return direct && !dansCalme(n, d) ? 'maintenant' : 'resume';
}

export function resumeDu(n, d, derniers = {}) {
  if (n?.app === false || dansCalme(n, d)) return null;
  const m = minutesDe(d);
  const jour = jourDe(d);
  const matin = enMinutes(n?.matin);
  const soir = enMinutes(n?.soir);
  if (n?.soirActif !== false && soir !== null && m >= soir && derniers?.soir !== jour) return 'soir';
  const avantSoir = soir === null || m < soir;
  if (n?.matinActif !== false && matin !== null && m >= matin && avantSoir && derniers?.matin !== jour) return 'matin';
  return null;
}

export function pourResume(attente, n, moment) {
  return liste(attente).filter((x) => {
    const r = reglesEspace(n, x.espace);
    return !r.muet && r[moment] !== false;
  });
}

export function texteResume(moment, pris, noms = {}) {
  const retenus = liste(pris);
  const nb = retenus.length;
  const titre = (moment === 'soir' ? 'Résumé du soir : ' : 'Résumé du matin : ') + nb + (nb > 1 ? ' choses' : ' chose');
  const parEspace = new Map();
  for (const x of retenus) {
    if (!parEspace.has(x.espace)) parEspace.set(x.espace, []);
    parEspace.get(x.espace).push(texte(x.titre));
  }
  const lignes = [...parEspace].map(([id, titres]) => {
    const nom = (estObjet(noms) && Object.hasOwn(noms, id) && texte(noms[id])) || 'Espace';
    const plus = titres.length > TITRES_PAR_LIGNE ? ` et ${titres.length - TITRES_PAR_LIGNE} de plus` : '';
    return nom + ' : ' + titres.slice(0, TITRES_PAR_LIGNE).join(' ; ') + plus;
  });
  return { titre, corps: lignes.join('\n') };
}
