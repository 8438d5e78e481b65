// Default content of the test site and the answer of each app action.
// Everything here is plain data that a test may change through `site.donnees`.

const FUSEAU = 'Europe/Paris';

// Local day (YYYY-MM-DD) `decalage` days from today, in the site's time zone.
export function jour(decalage = 0, maintenant = Date.now()) {
  const morceaux = new Intl.DateTimeFormat('en-CA', {
    timeZone: FUSEAU, year: 'numeric', month: '2-digit', day: '2-digit',
  }).formatToParts(new Date(maintenant + decalage * 86_400_000));
  const v = (t) => morceaux.find((m) => m.type === t).value;
  return `${v('year')}-${v('month')}-${v('day')}`;
}

// Local date and time without zone, as the sites write it.
export function instant(decalage, heure) {
  return `${jour(decalage)}T${heure}:00`;
}

function personne(id, nom) {
  const initiales = nom.split(' ').map((m) => m[0]).join('').slice(0, 2).toUpperCase();
  return { id, nom, initiales, avatar: null };
}

function message(id, champs) {
  return {
    id, statut: 'a_traiter', lu: false, source: 'mail', source_nom: 'Mail', genre: 'message',
    categorie: 'demandes', categorie_nom: 'Demandes', objet: '', apercu: '', texte: '',
    recu_le: instant(0, '08:00'), priorite: 2, priorite_auto: 2, assigne: null, rappel_le: null,
    reponse: 'natif', lien: null, contexte: {}, ...champs,
  };
}

function messagesParDefaut() {
  return [
    message(1, {
      personne: personne(501, 'Claire Dubois'), source: 'formulaire', source_nom: 'Formulaire du site',
      genre: 'demande', categorie: 'devis', categorie_nom: 'Devis', objet: 'Devis pour une salle de bains',
      apercu: 'Bonjour, je voudrais un devis pour refaire ma salle de bains.',
      texte: 'Bonjour,\nje voudrais un devis pour refaire ma salle de bains.\nMerci !',
      recu_le: instant(0, '08:12'), priorite: 4, priorite_auto: 4, contexte: { Ville: 'Nantes' },
    }),
    message(2, {
      personne: personne(502, 'Marc Lefèvre'), objet: 'Facture de novembre',
      apercu: 'Pouvez-vous me renvoyer la facture ?', texte: 'Pouvez-vous me renvoyer la facture ?',
      categorie: 'factures', categorie_nom: 'Factures', recu_le: instant(-1, '17:40'), priorite: 3,
      priorite_auto: 3, lu: true,
    }),
    message(3, {
      personne: personne(503, 'Sophie Martin'), source: 'telegram', source_nom: 'Telegram',
      objet: 'Rendez-vous jeudi', apercu: 'Jeudi 10 h, ça vous va ?', texte: 'Jeudi 10 h, ça vous va ?',
      categorie: 'rdv', categorie_nom: 'Rendez-vous', recu_le: instant(-2, '11:05'),
    }),
    message(4, {
      personne: personne(504, 'Paul Girard'), objet: 'Merci pour le chantier',
      apercu: 'Tout fonctionne, merci.', texte: 'Tout fonctionne, merci.', statut: 'gere', lu: true,
      categorie: 'avis', categorie_nom: 'Avis', recu_le: instant(-3, '09:30'), priorite: 1, priorite_auto: 1,
    }),
  ];
}

function champ(cle, nom, type, plus = {}) {
  return { cle, nom, type, requis: false, ...plus };
}

function formulairesParDefaut() {
  return [
    {
      cle: 'tache', nom: 'Tâche', icone: 'tache', aide: 'Une chose à faire, pour toi ou l’équipe.',
      bouton: 'Ajouter la tâche', champs: [
        champ('titre', 'Titre', 'texte', { requis: true, exemple: 'Ex. : rappeler le fournisseur' }),
        champ('projet', 'Projet', 'choix', { options: [{ v: '0', t: 'Sans projet' }, { v: '1', t: 'Chantiers' }], defaut: '0' }),
        champ('echeance', 'Échéance', 'date'),
      ],
    },
    {
      cle: 'idee', nom: 'Idée', icone: 'idee', aide: 'Une idée à garder pour plus tard.',
      bouton: 'Garder l’idée', champs: [champ('texte', 'Idée', 'long', { requis: true })],
    },
    {
      cle: 'projet', nom: 'Projet', icone: 'tableau', aide: 'Un nouveau tableau de tâches.',
      bouton: 'Créer le projet', champs: [champ('nom', 'Nom', 'texte', { requis: true })],
    },
  ];
}

// Fresh default content for a site at `origine`.
// `n` messages to handle, in the order of their ids most important and most recent first, with
// five senders and three categories: a long box for the list's tests and the bench.
export function messagesEnNombre(n) {
  const noms = ['Claire Dubois', 'Marc Lefèvre', 'Sophie Martin', 'Paul Girard', 'Nadia Haddad'];
  const categories = [['devis', 'Devis'], ['factures', 'Factures'], ['rdv', 'Rendez-vous']];
  return Array.from({ length: n }, (_, i) => message(i + 1, {
    priorite: 4 - Math.floor((4 * i) / n), lu: i % 3 === 0,
    personne: personne(600 + i, noms[i % noms.length]),
    categorie: categories[i % 3][0], categorie_nom: categories[i % 3][1],
    objet: `Demande numéro ${i + 1}`, apercu: 'Bonjour, pourriez-vous me rappeler au sujet du chantier ?',
    recu_le: instant(-Math.floor(i / 10), `${String(17 - (i % 10)).padStart(2, '0')}:15`),
  }));
}

export function donneesParDefaut(origine) {
  const gestion = `${origine}/gestion`;
  return {
    espace: {
      site: origine, nom: 'Atelier Test', couleur: '#2f6fb5', icone: 'outils',
      personne: 'Camille Martin', version: 'test',
      rapides: [
        { cle: 'tache', emoji: '', nom: 'Tâche', exemple: 'Ex. : rappeler le fournisseur' },
        { cle: 'idee', emoji: '', nom: 'Idée', exemple: 'Ex. : une vitrine pour Noël' },
      ],
    },
    aujourdhui: {
      moment: 'matin',
      points: { Argent: ['2 factures attendent un paiement.'], Chantiers: ['Livraison du carrelage à 14 h.'] },
      taches: [
        { id: 71, titre: 'Commander le carrelage', tableau: 'Chantiers', echeance: `${jour(0)} 12:00`, retard: false, lien: `${gestion}/projets/1` },
        { id: 72, titre: 'Relancer la mairie', tableau: 'Chantiers', echeance: jour(-2), retard: true, lien: `${gestion}/projets/1` },
      ],
      reunion: { titre: 'Point d’équipe', debut: `${jour(0)} 18:30:00`, visio: null, lien: `${gestion}/reunions/3` },
      votes: [],
      non_lues: 1,
    },
    // Agenda items by day offset from today.
    agenda: {
      0: [
        { type: 'rdv', titre: 'Visite chez Mme Dubois', sous: 'Nantes', heure: '10:30' },
        { type: 'tache', titre: 'Commander le carrelage', sous: 'Chantiers', heure: '12:00', tache: 71 },
      ],
      1: [{ type: 'rappel', titre: 'Appeler le plâtrier', sous: '', heure: '9:00' }],
      3: [{ type: 'echeance', titre: 'Déclaration de TVA', sous: '', heure: null }],
    },
    messages: messagesParDefaut(),
    parPage: null,
    fils: { 1: [] },
    equipe: [{ id: 12, nom: 'Léa Bernard' }, { id: 13, nom: 'Hugo Petit' }],
    menu: [
      { cle: 'messages', nom: 'Messages et demandes', icone: 'bulle', badge: 3, groupe: 'Relation' },
      { cle: 'gestion-projets', nom: 'Projets et tâches', icone: 'feuille', badge: null, groupe: 'Gestion' },
      { cle: 'gestion-prestations', nom: 'Devis et factures', icone: 'document', badge: null, groupe: 'Gestion' },
      { cle: 'contacts', nom: 'Contacts', icone: 'utilisateur', badge: null, groupe: 'Relation' },
      { cle: 'gestion-moi', nom: 'Mes préférences', icone: 'utilisateur', badge: null, groupe: 'Réglages' },
      { cle: 'options', nom: 'Mes options', icone: 'cube', badge: null, groupe: 'Réglages' },
    ].map((p) => ({ ...p, lien: `${gestion}/${p.cle.replaceAll('-', '/')}` })),
    entrees: null,
    // The guide's answer to a question (a text ending in "?"); null: no sure answer.
    guide: {
      titre: 'Envoyer un devis', lien: `${gestion}/prestations`,
      etapes: ['Ouvrez « Devis et factures ».', 'Choisissez le client et les lignes.', 'Appuyez sur « Envoyer ».'],
    },
    ajouts: formulairesParDefaut(),
    crees: [],
    rapides: [],
    projets: [
      { id: 1, nom: 'Chantiers', couleur: '#2f6fb5', nb: 6, faits: 3, retards: 1, avancement: 50, lien: `${gestion}/projets/1` },
      { id: 2, nom: 'Atelier', couleur: '#2e7d4f', nb: 4, faits: 1, retards: 0, avancement: 25, lien: `${gestion}/projets/2` },
    ],
    peutCreerProjet: true,
    options: [
      { cle: 'gestion.projets', nom: 'Projets', groupe: 'gestion', groupe_nom: 'Gestion', apporte: 'Des tableaux de tâches.', actif: true, modifiable: true, requiert: [], aussi_masquees: [] },
      { cle: 'gestion.votes', nom: 'Votes', groupe: 'gestion', groupe_nom: 'Gestion', apporte: 'Des votes en ligne.', actif: false, modifiable: true, requiert: [{ cle: 'gestion.membres', nom: 'Membres' }], aussi_masquees: [] },
      { cle: 'editeur', nom: 'Éditeur', groupe: 'site', groupe_nom: 'Le site', apporte: 'Modifier les pages.', actif: true, modifiable: false, raison: 'Toujours là.', requiert: [], aussi_masquees: [] },
    ],
    // Route key → its chip's name and help line, in display order.
    demarches: {
      createur: { nom: 'Le créateur du site', resume: 'Il lit ta demande et te répond.' },
      claude: { nom: 'L’assistant', resume: 'Une première réponse tout de suite.' },
    },
    demandes: [],
    preferences: {
      canal: 'telegram',
      canaux_rapides: { app: 'Dans l’app', telegram: 'Telegram', les_deux: 'Les deux', mail: 'Mail' },
      canaux: [{ cle: 'admin', nom: 'Espace' }, { cle: 'push', nom: 'Notifications' }, { cle: 'telegram', nom: 'Telegram' }, { cle: 'email', nom: 'Mail' }],
      sujets: [
        { cle: 'taches', nom: 'Tâches', canaux: ['admin', 'telegram'] },
        { cle: 'compta', nom: 'Compta', canaux: ['admin'] },
      ],
      routines: [
        { cle: 'matin', nom: 'Le point du matin', quand: 'Chaque jour', heure: 8 },
        { cle: 'soir', nom: 'Le bilan du soir', quand: 'Chaque soir', heure: null },
      ],
      telegram: { relie: true, lien: '' },
      push: { actif: false },
      lien: `${gestion}/moi`,
    },
    notifications: [
      { id: 1, titre: 'Paiement reçu', texte: 'Facture 2026-041 payée.', sujet: 'argent', urgent: false, lue: false, lien: `${gestion}/compta`, le: new Date(Date.now() - 3_600_000).toISOString().slice(0, 19).replace('T', ' ') },
    ],
  };
}

// ── Answers, one per action: (donnees, demande) → body. `demande` has
// `params` (query object), `corps` (decoded body) and `origine`.

const sansDetail = ({ texte: _t, contexte: _c, ...m }) => m;

function trouverMessage(d, id) {
  return d.messages.find((m) => m.id === Number(id));
}

function repondreMessages(d, { params }) {
  const filtre = params.filtre || 'a_traiter';
  const vivants = d.messages.filter((m) => m.statut !== 'archive');
  const garde = {
    a_traiter: (m) => m.statut === 'a_traiter',
    moi: (m) => m.statut === 'a_traiter' && !m.assigne && m.priorite >= 3,
    gere: (m) => m.statut === 'gere',
  }[filtre] || (() => true);
  let liste = vivants.filter(garde);
  const categories = [];
  for (const m of liste) {
    const c = categories.find((x) => x.cle === m.categorie);
    if (c) c.nb += 1;
    else categories.push({ cle: m.categorie, nom: m.categorie_nom, nb: 1 });
  }
  if (params.categorie) liste = liste.filter((m) => m.categorie === params.categorie);
  const recent = (a, b) => String(b.recu_le).localeCompare(String(a.recu_le));
  liste.sort(params.tri === 'date' ? recent : (a, b) => b.priorite - a.priorite || recent(a, b));
  // Pages of `parPage` messages when set; `suite` is opaque to the app.
  const debut = Number(String(params.avant || '').replace(/^page-/, '')) || 0;
  const fin = d.parPage ? debut + d.parPage : liste.length;
  return {
    ok: true,
    messages: liste.slice(debut, fin).map(sansDetail),
    compteurs: {
      a_traiter: vivants.filter((m) => m.statut === 'a_traiter').length,
      moi: vivants.filter((m) => !m.assigne && m.priorite >= 3).length,
      gere: vivants.filter((m) => m.statut === 'gere').length,
      tout: vivants.length,
    },
    categories,
    suite: fin < liste.length ? `page-${fin}` : null,
  };
}

function repondreMessage(d, { params }) {
  const m = trouverMessage(d, params.id);
  if (!m) return { statut: 404, corps: { ok: false, erreur: 'Ce message n’existe plus.' } };
  m.lu = true;
  return {
    ok: true,
    message: { ...m, donnees: {} },
    fil: [...(d.fils[m.id] || []), { ...sansDetail(m), texte: m.texte, sens: 'entrant' }],
    reponse: { mode: m.reponse || 'lien', lien: m.reponse === 'lien' || !m.reponse ? m.lien : null, canal_nom: 'mail', signature: d.espace.personne.split(' ')[0] },
    equipe: d.equipe,
  };
}

const MESSAGE_INCONNU = { statut: 400, corps: { ok: false, erreur: 'Ce message n’existe plus.' } };

function repondreMessageAction(d, { corps }) {
  const m = trouverMessage(d, corps.id);
  if (!m) return MESSAGE_INCONNU;
  const statuts = { gerer: 'gere', rouvrir: 'a_traiter', archiver: 'archive' };
  if (statuts[corps.action]) m.statut = statuts[corps.action];
  if (corps.action === 'priorite') m.priorite = Number(corps.valeur) || m.priorite_auto;
  if (corps.action === 'deleguer') m.assigne = d.equipe.find((p) => p.id === Number(corps.uid)) || null;
  if (corps.action === 'rappeler') m.rappel_le = corps.quand || new Date().toISOString();
  return { ok: true, message: sansDetail(m) };
}

function repondreMessageRepondre(d, { corps }) {
  const m = trouverMessage(d, corps.id);
  if (!m) return MESSAGE_INCONNU;
  (d.fils[m.id] ||= []).push({
    id: Date.now(), source: m.source, source_nom: m.source_nom, sens: 'sortant',
    recu_le: new Date().toISOString(), texte: corps.texte, objet: '', apercu: '', priorite: 1,
  });
  m.statut = 'gere';
  return { ok: true, envoye: true, mode: 'natif', lien: null, message: sansDetail(m) };
}

function repondreAgenda(d, { params, origine }) {
  const n = Math.min(31, Math.max(1, Number(params.jours) || 14));
  const jours = [];
  for (let i = 0; i < n; i++) {
    const elements = (d.agenda[i] || []).map((x) => ({ retard: false, lien: `${origine}/gestion/aujourdhui`, ...x }));
    jours.push({ date: jour(i), elements });
  }
  return { ok: true, jours };
}

function repondreChercher(d, { params, origine }) {
  const q = String(params.q || '').trim().toLowerCase();
  if (q.endsWith('?')) {
    return d.guide ? { ok: true, type: 'question', reponse: d.guide, resultats: [], proposer: null }
      : { ok: true, type: 'question', reponse: null, resultats: [], proposer: { texte: 'Pas de réponse sûre à cette question.', action: 'questions' } };
  }
  const resultats = d.messages
    .filter((m) => `${m.personne.nom} ${m.objet}`.toLowerCase().includes(q))
    .slice(0, 5)
    .map((m) => ({ type: 'message', titre: `${m.personne.nom} : ${m.objet}`, extrait: m.apercu, lien: `${origine}/gestion/messages/${m.id}` }));
  const proposer = resultats.length ? null
    : { texte: `Rien trouvé pour « ${q} ». Essayez un nom ou un autre mot.`, action: 'preciser' };
  return { ok: true, type: 'mots', reponse: null, resultats, proposer };
}

function repondreCreer(d, { corps }) {
  const f = d.ajouts.find((x) => x.cle === corps.type);
  if (!f) return { statut: 403, corps: { ok: false, erreur: 'Cet ajout n’est pas possible dans cet espace avec ton compte.' } };
  const valeurs = corps.valeurs || {};
  const manque = f.champs.find((c) => c.requis && !String(valeurs[c.cle] ?? '').trim());
  if (manque) return { statut: 400, corps: { ok: false, erreur: `À remplir : ${manque.nom.toLowerCase()}.`, champ: manque.cle } };
  d.crees.push({ type: corps.type, valeurs });
  return { ok: true, message: `${f.nom} : c’est noté.`, id: d.crees.length, lien: null };
}

function repondreRapide(d, { corps }) {
  const texte = String(corps.texte || '').trim();
  if (!texte) return { ok: false, message: 'Écrivez d’abord ce qu’il faut noter.' };
  d.rapides.push({ type: corps.type, texte });
  const nom = (d.espace.rapides.find((r) => r.cle === corps.type) || { nom: 'Note' }).nom;
  return { ok: true, message: `${nom} notée : « ${texte} ».` };
}

function repondreProjet(d, { params }) {
  const p = d.projets.find((x) => x.id === Number(params.id));
  if (!p) return { statut: 404, corps: { ok: false, erreur: 'Ce projet n’existe plus.' } };
  const taches = d.aujourdhui.taches.filter((t) => t.tableau === p.nom).map((t) => ({
    id: t.id, titre: t.titre, fini: false, retard: t.retard, echeance: t.echeance ? t.echeance.slice(0, 10) : null,
    priorite: t.retard ? 'urgente' : 'haute', priorite_nom: t.retard ? 'Urgente' : 'Haute', statut_nom: 'À faire',
    sous: 0, sous_faites: 0, pour_moi: true, lien: p.lien,
  }));
  return {
    ok: true,
    projet: { id: p.id, nom: p.nom, couleur: p.couleur, nb: p.nb, faits: p.faits, lien: p.lien, taches: true },
    groupes: [{ cle: 'courant', nom: 'En cours', couleur: '', taches }],
    peut_modifier: true,
  };
}

function repondreOption(d, { corps }) {
  const o = d.options.find((x) => x.cle === corps.cle);
  if (!o) return { statut: 404, corps: { ok: false, erreur: 'Cette option n’existe pas.' } };
  if (!o.modifiable) return { statut: 403, corps: { ok: false, erreur: o.raison || 'Cette option ne change pas.' } };
  o.actif = Boolean(corps.actif);
  return { ok: true, message: o.actif ? `${o.nom} : allumé.` : `${o.nom} : éteint.`, allumees: o.actif ? [o.cle] : [], masquees: [] };
}

function repondreDemande(d, { corps }) {
  if (!String(corps.titre || '').trim()) return { statut: 400, corps: { ok: false, erreur: 'Donne un titre à ta demande.', champ: 'titre' } };
  const demande = { id: d.demandes.length + 1, titre: corps.titre, description: corps.description || '', demarche: corps.demarche, statut: 'recue', le: new Date().toISOString().slice(0, 19).replace('T', ' ') };
  d.demandes.push(demande);
  return { ok: true, id: demande.id, transmis: [], texte_claude: null };
}

function repondrePreferences(d, { corps, methode }) {
  if (methode === 'GET') return { ok: true, ...d.preferences };
  if (corps.canal) d.preferences.canal = corps.canal;
  const sujet = corps.sujet && d.preferences.sujets.find((s) => s.cle === corps.sujet);
  if (sujet && Array.isArray(corps.canaux)) sujet.canaux = corps.canaux;
  const routine = corps.routine && d.preferences.routines.find((r) => r.cle === corps.routine);
  if (routine && 'heure' in corps) routine.heure = corps.heure;
  return { ok: true, ...d.preferences, message: 'C’est enregistré.' };
}

function repondreOuvrir(d, { corps, origine }) {
  const chemin = String(corps.chemin || '/aujourdhui');
  const base = corps.site ? origine : `${origine}/gestion`;
  const sep = chemin.includes('?') ? '&' : '?';
  return { ok: true, url: `${base}${chemin}${sep}lien=unique` };
}

// Action → { methodes, repondre }. An answer may be { statut, corps } for a non-200 status.
export const ACTIONS = {
  espace: { methodes: ['GET'], repondre: (d) => ({ ok: true, ...d.espace }) },
  aujourdhui: { methodes: ['GET'], repondre: (d) => ({ ok: true, ...structuredClone(d.aujourdhui) }) },
  agenda: { methodes: ['GET'], repondre: repondreAgenda },
  messages: { methodes: ['GET'], repondre: repondreMessages },
  message: { methodes: ['GET'], repondre: repondreMessage },
  'message-action': { methodes: ['POST'], repondre: repondreMessageAction },
  'message-repondre': { methodes: ['POST'], repondre: repondreMessageRepondre },
  chercher: { methodes: ['GET'], repondre: repondreChercher },
  menu: {
    methodes: ['GET'],
    repondre: (d) => (d.entrees ? { ok: true, parties: d.menu, entrees: d.entrees } : { ok: true, parties: d.menu }),
  },
  ajouts: { methodes: ['GET'], repondre: (d) => ({ ok: true, ajouts: d.ajouts }) },
  creer: { methodes: ['POST'], repondre: repondreCreer },
  rapide: { methodes: ['POST'], repondre: repondreRapide },
  projets: { methodes: ['GET'], repondre: (d) => ({ ok: true, peut_creer: d.peutCreerProjet, projets: d.projets }) },
  projet: { methodes: ['GET'], repondre: repondreProjet },
  options: {
    methodes: ['GET'],
    repondre: (d) => ({ ok: true, options: d.options, groupes: {}, proposees: {}, demarches: d.demarches, demandes: d.demandes }),
  },
  option: { methodes: ['POST'], repondre: repondreOption },
  demande: { methodes: ['POST'], repondre: repondreDemande },
  preferences: { methodes: ['GET', 'POST'], repondre: repondrePreferences },
  tache: {
    methodes: ['POST'],
    repondre: (_d, { corps }) => ({
      ok: true, message: corps.fait ? 'Tâche faite.' : 'Tâche de nouveau à faire.',
      tache: { id: Number(corps.id), fini: Boolean(corps.fait) },
    }),
  },
  notifications: {
    methodes: ['GET'],
    repondre: (d) => ({ ok: true, notifications: d.notifications, non_lues: d.notifications.filter((n) => !n.lue).length }),
  },
  lues: {
    methodes: ['POST'],
    repondre: (d) => {
      for (const n of d.notifications) n.lue = true;
      return { ok: true };
    },
  },
  ouvrir: { methodes: ['POST'], repondre: repondreOuvrir },
};
