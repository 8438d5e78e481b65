// Example spaces: three fictional spaces held in memory that answer the site app
// API as real sites would, for the example tour and the local trials. Nothing is
// sent anywhere and nothing is stored: what the answers change lasts as long as
// the page. Every person, business, address and text below is invented.
import { jourIso, propre } from './outils.js';

// ── Base de temps ──
// Noted once: every relative date stays on the load day, even after midnight.

const CHARGE = new Date();

const dateDuJour = (jours, h = 12, m = 0) =>
  new Date(CHARGE.getFullYear(), CHARGE.getMonth(), CHARGE.getDate() + jours, h, m, 0, 0);

// A local day, as YYYY-MM-DD.
const jour = (jours) => jourIso(dateDuJour(jours));

// A local time of a day, as universal ISO text.
const instant = (jours, h, m = 0) => dateDuJour(jours, h, m).toISOString();

// A message of the load day is never received after the moment the tour shows: one
// still to come today arrived the day before, at the same time.
function recuLe(jours, h, m = 0) {
  const d = dateDuJour(jours, h, m);
  if (d > CHARGE) d.setDate(d.getDate() - 1);
  return d.toISOString();
}

const maintenantIso = () => new Date().toISOString();

// ── Fixtures ──

const rapide = (cle, nom, exemple) => ({ cle, emoji: '', nom, exemple });
const RAPIDE_TACHE = (exemple) => rapide('tache', 'Tâche', exemple);
const RAPIDE_IDEE = (exemple) => rapide('idee', 'Idée', exemple);
const RAPIDE_HEURES = (exemple) => rapide('heures', 'Heures', exemple);

function message(m) {
  return {
    statut: 'a_traiter', lu: false, assigne: null, rappel_le: null, reponse: 'natif', lien: null, contexte: {},
    ...m,
    priorite_auto: m.priorite,
    personne: { ...m.personne, avatar: null },
  };
}

const partie = (cle, nom, icone, badge, groupe) => ({ cle, nom, icone, badge, groupe });

const element = (type, titre, heure, sous, autres = {}) =>
  ({ type, titre, heure, ...(sous ? { sous } : {}), ...autres });

const ATELIER = {
  fiche: {
    id: 'demo:atelier',
    site: 'https://atelier-morel.example',
    admin: 'https://atelier-morel.example/gestion',
    nom: 'Morel Plomberie Chauffage',
    sous: 'Plomberie · Chauffage · Dépannage',
    couleur: '#1D6B7B',
    personne: 'Julien Morel',
    rapides: [
      RAPIDE_TACHE('Ex. : Rappeler Mme Perrin pour la pièce'),
      RAPIDE_HEURES('Ex. : 2,5 h chantier Perrin'),
      RAPIDE_IDEE("Ex. : Proposer l'entretien annuel par SMS"),
    ],
  },
  equipe: [{ id: 12, nom: 'Karim Benali' }, { id: 13, nom: 'Lucie Faure' }],
  messages: [
    message({
      id: 101, source: 'formulaire', source_nom: 'Formulaire du site', genre: 'demande',
      personne: { id: 501, nom: 'Sophie Perrin', initiales: 'SP' },
      objet: "Plus d'eau chaude depuis ce matin",
      apercu: "La chaudière affiche un voyant rouge et nous n'avons plus d'eau chaude…",
      texte: "Bonjour,\nLa chaudière affiche un voyant rouge depuis ce matin et nous n'avons plus d'eau chaude.\n"
        + "Nous avons un bébé à la maison : pouvez-vous passer aujourd'hui ?\nMerci beaucoup,\nSophie Perrin",
      priorite: 4, recu_le: recuLe(0, 8, 12), categorie: 'depannage', categorie_nom: 'Dépannage',
      contexte: {
        Adresse: '14 rue des Tilleuls, Villeurbanne',
        Téléphone: '06 39 98 41 27',
        Équipement: 'Chaudière gaz murale, posée en 2014',
        Contrat: 'Entretien annuel',
      },
    }),
    message({
      id: 102, source: 'mail', source_nom: 'Mail', genre: 'demande',
      personne: { id: 502, nom: 'Thomas Girard', initiales: 'TG' },
      objet: 'Devis pour une salle de bain',
      apercu: "Nous aimerions remplacer la baignoire par une douche à l'italienne…",
      texte: "Bonjour,\nNous aimerions remplacer la baignoire par une douche à l'italienne, avec un nouveau lavabo.\n"
        + 'Pourriez-vous passer pour un devis ? Nous sommes disponibles en fin de journée.\nThomas Girard',
      priorite: 3, recu_le: recuLe(-1, 14, 37), categorie: 'devis', categorie_nom: 'Devis',
      contexte: { Adresse: '3 impasse du Moulin, Caluire', 'Budget indiqué': 'Environ 6 000 €' },
    }),
    message({
      id: 103, source: 'whatsapp', source_nom: 'WhatsApp', genre: 'message',
      personne: { id: 503, nom: 'Nadia Haddad', initiales: 'NH' },
      objet: "Fuite sous l'évier",
      apercu: "Ça goutte sous l'évier de la cuisine, vous pouvez passer cette semaine ?",
      texte: "Bonjour, ça goutte sous l'évier de la cuisine depuis hier soir.\n"
        + "J'ai mis une bassine. Vous pouvez passer cette semaine ?",
      priorite: 2, recu_le: recuLe(-1, 19, 2), categorie: 'depannage', categorie_nom: 'Dépannage',
      reponse: 'lien', lien: 'https://whatsapp.example/conversation/503',
      contexte: { Téléphone: '06 39 98 12 84' },
    }),
    message({
      id: 104, source: 'telegram', source_nom: 'Telegram', genre: 'message',
      personne: { id: 504, nom: 'Hervé Blanc', initiales: 'HB' },
      objet: 'Précision pour le devis du cumulus',
      apercu: 'Le ballon actuel fait 200 litres, il est au sous-sol.',
      texte: "Bonjour, pour le devis : le ballon actuel fait 200 litres, il est au sous-sol, l'accès est facile.",
      priorite: 2, recu_le: recuLe(-2, 10, 25), categorie: 'devis', categorie_nom: 'Devis', lu: true,
      assigne: { id: 12, nom: 'Karim Benali' },
    }),
    message({
      id: 105, source: 'instagram', source_nom: 'Instagram', genre: 'commentaire',
      personne: { id: 505, nom: 'Camille Roux', initiales: 'CR' },
      objet: 'Commentaire sur votre dernière publication',
      apercu: 'Super travail sur cette chaufferie ! Vous intervenez à Bron ?',
      texte: 'Super travail sur cette chaufferie ! Vous intervenez à Bron ?',
      priorite: 1, recu_le: recuLe(-3, 21, 15), categorie: 'avis', categorie_nom: 'Avis',
      reponse: 'lien', lien: 'https://instagram.example/p/chaufferie-morel',
    }),
    message({
      id: 106, source: 'telephone', source_nom: 'Téléphone', genre: 'message',
      personne: { id: 506, nom: 'Gérard Fontaine', initiales: 'GF' },
      objet: 'Appel : changer le rendez-vous de jeudi',
      apercu: 'Appel noté par Lucie : M. Fontaine préfère vendredi matin.',
      texte: "Appel noté par Lucie.\nM. Fontaine ne peut pas jeudi, il préfère vendredi matin.\n"
        + 'Le rappeler pour confirmer.',
      priorite: 1, recu_le: recuLe(-4, 11, 50), categorie: 'rdv', categorie_nom: 'Rendez-vous', lu: true,
      reponse: null,
      contexte: { Téléphone: '06 39 98 77 10', 'Noté par': 'Lucie Faure' },
    }),
    message({
      id: 107, source: 'mail', source_nom: 'Mail', genre: 'demande',
      personne: { id: 507, nom: 'Martine Lopez', initiales: 'ML' },
      objet: "Facture de l'intervention",
      apercu: 'Pourriez-vous me renvoyer la facture ? Je ne la retrouve plus.',
      texte: "Bonjour,\nPourriez-vous me renvoyer la facture de l'intervention ? Je ne la retrouve plus.\n"
        + 'Merci,\nMartine Lopez',
      priorite: 3, recu_le: recuLe(-5, 9, 30), categorie: 'factures', categorie_nom: 'Factures',
      statut: 'gere', lu: true,
    }),
  ],
  fils: {
    101: [
      {
        id: 1011, source: 'mail', source_nom: 'Mail', sens: 'entrant', recu_le: '2025-10-06T09:14:00',
        texte: "Bonjour, pouvez-vous passer pour l'entretien annuel de la chaudière ? Merci, Sophie Perrin",
        objet: '', apercu: '', priorite: 1,
      },
      {
        id: 1012, source: 'mail', source_nom: 'Mail', sens: 'sortant', recu_le: '2025-10-06T11:40:00',
        texte: "Bonjour Madame Perrin, c'est noté pour jeudi 16 octobre à 9 h. Bonne journée, Julien Morel",
        objet: '', apercu: '', priorite: 1,
      },
      {
        id: 1013, source: 'mail', source_nom: 'Mail', sens: 'entrant', recu_le: '2025-10-16T17:05:00',
        texte: "Merci pour votre passage, tout fonctionne. À l'année prochaine !",
        objet: '', apercu: '', priorite: 1,
      },
    ],
  },
  aujourdhui: {
    moment: 'matin',
    points: {
      Chantiers: ['La chaudière de Mme Perrin est posée demain matin.'],
      Argent: ['Deux factures attendent leur paiement.'],
    },
    taches: [
      { titre: "Commander le vase d'expansion", tableau: 'Chantiers en cours', echeance: jour(0) + ' 12:00',
        retard: false, lien: '' },
      { titre: 'Préparer le devis salle de bain Girard', tableau: 'Chantiers en cours', echeance: jour(1),
        retard: false, lien: '' },
    ],
    reunion: null,
    votes: [],
    non_lues: 3,
  },
  agenda: {
    0: [
      element('rdv', 'Entretien chaudière chez M. Fontaine', '10:30', '8 allée des Cèdres, Bron'),
      element('tache', "Commander le vase d'expansion", '12:00', 'Chantiers en cours'),
      element('echeance', 'Devis Girard à envoyer', '15:00', 'Salle de bain'),
      element('rappel', 'Rappeler Mme Haddad', '17:30', "Fuite sous l'évier"),
    ],
    1: [
      element('rdv', 'Pose de la chaudière chez Mme Perrin', '9:00', '14 rue des Tilleuls, Villeurbanne'),
      element('rappel', 'Relancer le fournisseur de radiateurs', '14:00', 'Commande n° 2231'),
    ],
    3: [element('rdv', 'Visite pour le devis Girard', '8:30')],
    6: [element('echeance', 'Fin de validité du devis Blanc', null)],
    9: [element('rdv', 'Entretien annuel chez Mme Lopez', '9:00')],
  },
  menu: [
    partie('messages', 'Messages et demandes', 'bulle', 2, 'Relation'),
    partie('gestion-projets', 'Projets et tâches', 'feuille', null, 'Gestion'),
    partie('gestion-prestations', 'Devis et factures', 'document', null, 'Gestion'),
    partie('gestion-heures', 'Heures', 'eclair', null, 'Gestion'),
    partie('contacts', 'Contacts', 'utilisateur', null, 'Relation'),
    partie('gestion-compta', 'Compta', 'panier', null, 'Gestion'),
    partie('pages', 'Pages du site', 'document', null, 'Contenu'),
    partie('avis', 'Avis', 'etoile', null, 'Contenu'),
    partie('gestion-moi', 'Mes préférences', 'utilisateur', null, 'Réglages'),
    partie('options', 'Mes options', 'cube', null, 'Réglages'),
  ],
  ajouts: ['tache', 'idee', 'heures', 'rappel', 'contact', 'argent', 'projet', 'devis'],
};

const ASSOCIATION = {
  fiche: {
    id: 'demo:asso',
    site: 'https://jardins-du-coteau.example',
    admin: 'https://jardins-du-coteau.example/gestion',
    nom: 'Les Jardins du Coteau',
    sous: 'Association · 23 membres',
    couleur: '#4F7A2B',
    personne: 'Claire Rousseau',
    rapides: [
      RAPIDE_TACHE('Ex. : Acheter les graines de tomates'),
      RAPIDE_IDEE('Ex. : Un troc de plants au printemps'),
      RAPIDE_HEURES('Ex. : 3 h de permanence samedi'),
    ],
  },
  equipe: [{ id: 31, nom: 'Marc Dupuis' }, { id: 32, nom: 'Anne Lefèvre' }],
  messages: [
    message({
      id: 201, source: 'formulaire', source_nom: 'Formulaire du site', genre: 'demande',
      personne: { id: 601, nom: 'Léa Martin', initiales: 'LM' },
      objet: "Demande d'adhésion",
      apercu: "Je viens d'emménager dans le quartier et j'aimerais une parcelle…",
      texte: "Bonjour,\nJe viens d'emménager dans le quartier et j'aimerais une parcelle, même petite.\n"
        + "Comment se passe l'adhésion ?\nLéa Martin",
      priorite: 2, recu_le: recuLe(0, 7, 48), categorie: 'adhesions', categorie_nom: 'Adhésions',
      contexte: { Quartier: 'Croix-Rousse', 'Parcelle souhaitée': 'Petite (10 m²)' },
    }),
    message({
      id: 202, source: 'mail', source_nom: 'Mail', genre: 'message',
      personne: { id: 602, nom: 'Service des espaces verts', initiales: 'EV' },
      objet: 'Convention pour le terrain',
      apercu: 'Veuillez trouver ci-joint le projet de convention pour le terrain.',
      texte: "Madame la présidente,\nVeuillez trouver ci-joint le projet de convention pour le terrain.\n"
        + 'Merci de nous le retourner signé avant la fin du mois.',
      priorite: 2, recu_le: recuLe(-1, 10, 5), categorie: 'mairie', categorie_nom: 'Mairie',
      contexte: { Expéditeur: 'Mairie du 4e arrondissement' },
    }),
    message({
      id: 203, source: 'commentaire', source_nom: 'Commentaire du site', genre: 'commentaire',
      personne: { id: 603, nom: 'Paul Morin', initiales: 'PM' },
      objet: 'Sur « Fête des jardins »',
      apercu: "Est-ce qu'on peut venir avec des enfants ? Il y aura des ateliers ?",
      texte: "Est-ce qu'on peut venir avec des enfants ? Il y aura des ateliers ?",
      priorite: 1, recu_le: recuLe(-1, 16, 40), categorie: 'evenements', categorie_nom: 'Événements', lu: true,
    }),
    message({
      id: 204, source: 'telegram', source_nom: 'Telegram', genre: 'message',
      personne: { id: 604, nom: 'Anne Lefèvre', initiales: 'AL' },
      objet: 'Tables pour la fête',
      apercu: "J'ai trouvé six tables chez mon voisin, je les apporte samedi.",
      texte: "J'ai trouvé six tables chez mon voisin, je les apporte samedi. Il faudrait deux bras de plus !",
      priorite: 1, recu_le: recuLe(-2, 20, 10), categorie: 'evenements', categorie_nom: 'Événements', lu: true,
    }),
    message({
      id: 205, source: 'mail', source_nom: 'Mail', genre: 'demande',
      personne: { id: 605, nom: 'Jacques Petit', initiales: 'JP' },
      objet: 'Prêt de la motobineuse',
      apercu: 'La motobineuse est-elle libre le week-end prochain ?',
      texte: 'Bonjour,\nLa motobineuse est-elle libre le week-end prochain ? Je la rapporte dimanche soir.\nJacques',
      priorite: 2, recu_le: recuLe(-3, 9, 0), categorie: 'outils', categorie_nom: 'Outils', lu: true,
    }),
  ],
  fils: {},
  aujourdhui: {
    moment: 'matin',
    points: {
      'Cette semaine': ["Trois demandes d'adhésion à valider.", 'Le vote sur la date de la fête se termine dans 3 jours.'],
    },
    taches: [
      { titre: "Envoyer la convocation de l'AG", tableau: "Vie de l'association", echeance: jour(1),
        retard: false, lien: '' },
      { titre: 'Relancer la mairie pour la salle', tableau: 'Fête des jardins', echeance: jour(-2),
        retard: true, lien: '' },
    ],
    reunion: { titre: 'Réunion du bureau', debut: instant(0, 18, 30), visio: null, lien: '' },
    votes: [{ titre: 'Date de la fête des jardins', cloture: instant(3, 20, 0), lien: '' }],
    non_lues: 5,
  },
  agenda: {
    0: [
      element('reunion', 'Réunion du bureau', '18:30', 'Local du jardin'),
      element('tache', 'Relancer la mairie pour la salle', null, null, { retard: true }),
    ],
    1: [element('tache', "Envoyer la convocation de l'AG", null)],
    3: [element('vote', 'Date de la fête des jardins', '20:00', '14 votes sur 23')],
    4: [element('reunion', 'Atelier compost', '14:00')],
    12: [element('reunion', 'Assemblée générale', '18:00')],
  },
  menu: [
    partie('messages', 'Messages et demandes', 'bulle', 1, 'Relation'),
    partie('gestion-projets', 'Projets et tâches', 'feuille', null, 'Association'),
    partie('gestion-reunions', 'Réunions', 'document', null, 'Association'),
    partie('gestion-votes', 'Votes', 'etoile', 1, 'Association'),
    partie('gestion-membres', 'Membres', 'utilisateur', null, 'Association'),
    partie('gestion-adhesions', 'Adhésions', 'utilisateur', null, 'Association'),
    partie('gestion-compta', 'Compta', 'panier', null, 'Association'),
    partie('gestion-documents', 'Documents', 'document', null, 'Association'),
    partie('gestion-moi', 'Mes préférences', 'utilisateur', null, 'Réglages'),
  ],
  ajouts: ['tache', 'idee', 'note', 'heures', 'rappel', 'argent', 'projet', 'reunion'],
};

const BOUTIQUE = {
  fiche: {
    id: 'demo:boutique',
    site: 'https://bobine-verte.example',
    admin: 'https://bobine-verte.example/gestion',
    nom: 'La Bobine Verte',
    sous: 'Mercerie en ligne',
    couleur: '#B4433F',
    personne: 'Inès Moreau',
    rapides: [
      RAPIDE_TACHE('Ex. : Préparer les colis du jour'),
      RAPIDE_IDEE('Ex. : Un kit tricot pour débutants'),
    ],
  },
  equipe: [],
  messages: [
    message({
      id: 301, source: 'formulaire', source_nom: 'Formulaire du site', genre: 'demande',
      personne: { id: 701, nom: 'Julie Bernard', initiales: 'JB' },
      objet: 'Quelle laine pour un bonnet de bébé ?',
      apercu: 'Je cherche une laine douce et lavable en machine…',
      texte: 'Bonjour,\nJe cherche une laine douce et lavable en machine pour un bonnet de naissance.\n'
        + 'Que me conseillez-vous ?\nJulie',
      priorite: 3, recu_le: recuLe(-1, 18, 22), categorie: 'questions', categorie_nom: 'Questions',
    }),
    message({
      id: 302, source: 'instagram', source_nom: 'Instagram', genre: 'message',
      personne: { id: 702, nom: 'Élodie Garnier', initiales: 'ÉG' },
      objet: 'Ma commande n° 1048',
      apercu: "Ma commande est-elle partie ? J'en ai besoin pour samedi.",
      texte: "Bonjour ! Ma commande n° 1048 est-elle partie ? J'en ai besoin pour samedi.",
      priorite: 2, recu_le: recuLe(0, 9, 3), categorie: 'commandes', categorie_nom: 'Commandes',
      reponse: 'lien', lien: 'https://instagram.example/direct/bobine-verte',
      contexte: { Commande: 'n° 1048, 3 articles', Livraison: 'Point relais' },
    }),
    message({
      id: 303, source: 'avis', source_nom: 'Avis clients', genre: 'avis',
      personne: { id: 703, nom: 'Michel Caron', initiales: 'MC' },
      objet: 'Avis 4 étoiles',
      apercu: 'Très beau fil, livraison un peu longue.',
      texte: 'Très beau fil, les couleurs sont fidèles aux photos. Livraison un peu longue.',
      priorite: 1, recu_le: recuLe(-2, 12, 0), categorie: 'avis', categorie_nom: 'Avis', lu: true,
    }),
    message({
      id: 304, source: 'mail', source_nom: 'Mail', genre: 'message',
      personne: { id: 704, nom: 'Filatures du Nord', initiales: 'FN' },
      objet: 'Nouveau catalogue de printemps',
      apercu: 'Vous trouverez nos nouveautés et nos tarifs en pièce jointe.',
      texte: 'Bonjour,\nVous trouverez nos nouveautés et nos tarifs en pièce jointe.\n'
        + "Commandes groupées possibles jusqu'à la fin du mois.",
      priorite: 2, recu_le: recuLe(-1, 8, 45), categorie: 'fournisseurs', categorie_nom: 'Fournisseurs', lu: true,
    }),
  ],
  fils: {},
  aujourdhui: {
    moment: 'matin',
    points: {
      Commandes: ["Deux commandes à expédier aujourd'hui.", 'Un retour en cours.'],
      Stock: ['Le fil de lin naturel passe sous cinq pelotes.'],
    },
    taches: [
      { titre: 'Expédier la commande de Mme Garnier', tableau: 'Expéditions', echeance: jour(0) + ' 14:00',
        retard: false, lien: '' },
      { titre: 'Mettre à jour la fiche du kit débutant', tableau: 'Catalogue', echeance: jour(0),
        retard: false, lien: '' },
    ],
    reunion: null,
    votes: [],
    non_lues: 4,
  },
  agenda: {
    0: [
      element('tache', 'Expédier la commande de Mme Garnier', '14:00', 'Commande n° 1048'),
      element('tache', 'Mettre à jour la fiche du kit débutant', null),
    ],
    3: [element('rdv', 'Rendez-vous avec les Filatures du Nord', '10:00')],
    5: [element('echeance', "Soldes d'hiver : remises prêtes", null)],
    8: [element('rdv', 'Séance photo des nouveautés', '9:00')],
  },
  menu: [
    partie('boutique-commandes', 'Commandes', 'panier', 2, 'Boutique'),
    partie('boutique-produits', 'Produits', 'cadeau', null, 'Boutique'),
    partie('contacts', 'Contacts', 'utilisateur', null, 'Relation'),
    partie('mails-campagnes', 'Mails', 'mail', null, 'Relation'),
    partie('gestion-compta', 'Compta', 'panier', null, 'Gestion'),
    partie('gestion-moi', 'Mes préférences', 'utilisateur', null, 'Réglages'),
  ],
  ajouts: ['tache', 'idee', 'rappel', 'contact', 'argent', 'projet'],
};

const ESPACES = [ATELIER, ASSOCIATION, BOUTIQUE];

const champ = (cle, nom, type, autres = {}) => ({ cle, nom, type, requis: false, ...autres });
const choix = (...paires) => paires.map(([v, t, si]) => (si ? { v, t, si } : { v, t }));

// The task form's project choices name the space's own boards (see `ajouts`).
const FORMULAIRES = {
  tache: {
    nom: 'Tâche', icone: 'tache', aide: 'Une chose à faire, pour toi ou pour un projet.', bouton: 'Ajouter la tâche',
    champs: [
      champ('titre', 'Titre', 'texte', { requis: true, exemple: 'Ex. : Rappeler le client' }),
      champ('projet', 'Projet', 'choix', { options: choix(['0', 'Sans projet'], ['1', 'Premier projet']), defaut: '0' }),
      champ('priorite', 'Priorité', 'segments', {
        options: choix(['urgente', 'Urgente'], ['haute', 'Haute'], ['moyenne', 'Moyenne'], ['basse', 'Basse']),
        defaut: 'moyenne',
      }),
      champ('echeance', 'Échéance', 'date'),
      champ('pour_moi', 'Pour moi', 'case', { defaut: true }),
    ],
  },
  idee: {
    nom: 'Idée', icone: 'idee', aide: "Note-la avant qu'elle s'envole.", bouton: "Garder l'idée",
    champs: [champ('texte', 'Idée', 'long', { requis: true })],
  },
  heures: {
    nom: 'Heures', icone: 'horloge', aide: 'Le temps passé, pour suivre les chantiers et les factures.',
    bouton: 'Noter les heures',
    champs: [
      champ('duree', 'Durée en heures', 'texte', { requis: true, exemple: 'Ex. : 1,5', clavier: 'decimal' }),
      champ('activite', 'Activité', 'texte'),
      champ('date', 'Date', 'date', { defaut: jour(0) }),
    ],
  },
  rappel: {
    nom: 'Rappel', icone: 'rappel', aide: 'Le site te le rappellera le jour venu.', bouton: 'Programmer',
    champs: [champ('texte', 'Rappel', 'texte', { requis: true }), champ('date', 'Date', 'date', { requis: true })],
  },
  contact: {
    nom: 'Contact', icone: 'contact', aide: 'Une personne à retrouver dans les contacts.', bouton: 'Ajouter le contact',
    champs: [
      champ('prenom', 'Prénom', 'texte'),
      champ('nom', 'Nom', 'texte'),
      champ('email', 'Adresse mail', 'email', { requis: true }),
      champ('telephone', 'Téléphone', 'tel'),
    ],
  },
  argent: {
    nom: 'Dépense ou recette', icone: 'argent', aide: 'Une ligne de plus dans la compta.', bouton: 'Enregistrer',
    champs: [
      champ('sens', 'Sens', 'segments', { options: choix(['depense', 'Dépense'], ['recette', 'Recette']), defaut: 'depense' }),
      champ('montant', 'Montant', 'montant', { requis: true }),
      champ('libelle', 'Libellé', 'texte', { requis: true }),
      champ('categorie', 'Catégorie', 'choix', {
        options: choix(
          ['materiel', 'Matériel', { sens: 'depense' }],
          ['divers', 'Divers', { sens: 'depense' }],
          ['ventes', 'Ventes', { sens: 'recette' }],
          ['dons', 'Dons', { sens: 'recette' }],
        ),
        defaut: 'divers',
      }),
      champ('date', 'Date', 'date', { defaut: jour(0) }),
    ],
  },
  devis: {
    nom: 'Devis', icone: 'devis', aide: "Un premier jet, à finir dans l'espace web.", bouton: 'Préparer le devis',
    champs: [
      champ('client', 'Client', 'texte', { requis: true }),
      champ('designation', 'Désignation', 'texte', { requis: true }),
      champ('montant', 'Montant', 'montant', { requis: true }),
      champ('quantite', 'Quantité', 'nombre', { defaut: '1' }),
    ],
  },
  reunion: {
    nom: 'Réunion', icone: 'membres', aide: 'Les membres la verront dans leur agenda.', bouton: 'Programmer',
    champs: [
      champ('titre', 'Titre', 'texte'),
      champ('date', 'Date', 'date', { requis: true }),
      champ('heure', 'Heure', 'heure', { requis: true }),
      champ('lieu', 'Lieu', 'texte'),
    ],
  },
  note: {
    nom: 'Note', icone: 'note', aide: 'Un mot pour plus tard.', bouton: 'Garder la note',
    champs: [champ('texte', 'Note', 'long', { requis: true })],
  },
  projet: {
    nom: 'Projet', icone: 'tableau', aide: 'Un projet réunit des tâches, leurs priorités et leurs échéances.',
    bouton: 'Créer le projet',
    champs: [champ('nom', 'Nom du projet', 'texte', { requis: true })],
  },
};

const option = (cle, nom, groupe, apporte, actif, modifiable, autres = {}) => ({
  cle, nom, groupe, groupe_nom: groupe === 'site' ? 'Le site' : 'Gestion', apporte, actif, modifiable,
  requiert: [], aussi_masquees: [], ...autres,
});

const OPTIONS = [
  option('gestion.projets', 'Projets et tâches', 'gestion', 'Des projets, leurs tâches et leurs échéances.', true, true),
  option('gestion.compta', 'Compta', 'gestion', 'Les dépenses, les recettes et le bilan du mois.', true, true),
  option('gestion.votes', 'Votes', 'gestion', 'Des votes en ligne pour les membres.', false, true,
    { requiert: [{ cle: 'gestion.membres', nom: 'Membres' }] }),
  option('boutique', 'Boutique', 'site', 'Vendre en ligne, avec les commandes et le stock.', false, true),
  option('editeur', 'Éditeur de pages', 'site', 'Modifier les pages du site.', true, false, { raison: 'Toujours là.' }),
];

const DEMARCHES = {
  createur: { nom: 'Sur mesure', resume: "L'entreprise qui a créé le site étudie ta demande et te répond." },
  claude: { nom: 'Avec Claude', resume: 'Tu reçois un texte à coller dans Claude pour préparer la demande.' },
};

const sujet = (cle, nom) => ({ cle, nom, canaux: ['admin', 'telegram'] });
const routine = (cle, nom, quand, heure) => ({ cle, nom, quand, heure });

const PREFERENCES = {
  canal: 'telegram',
  canaux_rapides: { app: "Dans l'app", telegram: 'Telegram', les_deux: 'Les deux', mail: 'Par mail' },
  canaux: [
    { cle: 'admin', nom: 'Espace web' },
    { cle: 'push', nom: 'Notification' },
    { cle: 'telegram', nom: 'Telegram' },
    { cle: 'email', nom: 'Mail' },
  ],
  sujets: [
    sujet('reunions', 'Réunions'),
    sujet('taches', 'Tâches'),
    sujet('compta', 'Compta'),
    sujet('formulaires', 'Formulaires du site'),
  ],
  routines: [
    routine('matin', 'Le point du matin', 'Chaque matin', 8),
    routine('soir', 'Le bilan du soir', 'Chaque soir', null),
    routine('lundi', 'La semaine qui vient', 'Le lundi', 8),
  ],
  telegram: { relie: true, lien: '' },
  push: { actif: false },
  lien: '',
};

const GUIDE_FACTURE = {
  titre: 'Envoyer une facture',
  etapes: [
    "Ouvrez « Devis et factures » dans l'espace web.",
    'Choisissez « Nouvelle facture », puis le client et les lignes.',
    'Vérifiez le total et appuyez sur « Envoyer » : le client la reçoit par mail.',
  ],
};

// Outside the example spaces, so that the screens treat it as an outside address.
const PROJETS_AILLEURS = 'https://example.com/gestion/projets/';
const COULEURS_PROJETS = ['#2f6fb5', '#2e7d4f', '#b4530f'];

// ── État changeant ──
// Only the messages and their exchanges change; the state outlives leaving the tour.

const ETAT = new Map(ESPACES.map((x) => [x.fiche.id, {
  messages: structuredClone(x.messages),
  fils: structuredClone(x.fils),
}]));

let dernierEchange = 0;

// ── Règles ──

// Exported for its tests.
export function idTache(titre) {
  let h = 7;
  for (const c of String(titre ?? '')) h = (h * 31 + c.charCodeAt(0)) % 997;
  return 9000 + h;
}

export const delai = (hasard = Math.random) => 120 + hasard() * 160;

const patienter = (ms) => new Promise((fin) => setTimeout(fin, ms));

const refus = (erreur, statut) => (statut ? { ok: false, erreur, statut } : { ok: false, erreur });

const gestion = (esp, chemin) => esp.fiche.site + '/gestion' + chemin;

const texte = (v) => String(v ?? '').trim();

const minuscules = (v) => String(v ?? '').toLowerCase();

const sansDetail = ({ texte: _t, contexte: _c, ...reste }) => reste;

const nonArchives = (etat) => etat.messages.filter((m) => m.statut !== 'archive');

const pourMoi = (m) => m.statut === 'a_traiter' && !m.assigne && m.priorite >= 3;

const FILTRES = {
  a_traiter: (m) => m.statut === 'a_traiter',
  moi: pourMoi,
  gere: (m) => m.statut === 'gere',
};

const trouverMessage = (etat, id) => etat.messages.find((m) => m.id === Number(id));

const avecId = (t) => ({ ...t, id: idTache(t.titre) });

const CANAUX_REPONSE = {
  mail: 'mail',
  formulaire: 'mail',
  telegram: 'Telegram',
  commentaire: 'commentaire du site',
  avis: "réponse publique à l'avis",
};

const canalReponse = (m) => (Object.hasOwn(CANAUX_REPONSE, m.source) ? CANAUX_REPONSE[m.source] : m.source_nom);

function categoriesDe(liste) {
  const parCle = new Map();
  for (const m of liste) {
    const c = parCle.get(m.categorie);
    if (c) c.nb++;
    else parCle.set(m.categorie, { cle: m.categorie, nom: m.categorie_nom, nb: 1 });
  }
  return [...parCle.values()];
}

const recu = (m) => Date.parse(m.recu_le) || 0;
const plusRecent = (a, b) => recu(b) - recu(a);
const plusImportant = (a, b) => (b.priorite - a.priorite) || plusRecent(a, b);

function messages(_esp, _corps, params, etat) {
  const tous = nonArchives(etat);
  const filtre = params.filtre || 'a_traiter';
  let liste = Object.hasOwn(FILTRES, filtre) ? tous.filter(FILTRES[filtre]) : tous;
  const categories = categoriesDe(liste);
  if (params.categorie) liste = liste.filter((m) => m.categorie === params.categorie);
  const q = minuscules(params.q);
  if (q) liste = liste.filter((m) => minuscules(m.personne.nom + ' ' + m.objet + ' ' + m.apercu).includes(q));
  liste = [...liste].sort(params.tri === 'date' ? plusRecent : plusImportant);
  return {
    ok: true,
    messages: liste.map(sansDetail),
    compteurs: {
      a_traiter: tous.filter(FILTRES.a_traiter).length,
      moi: tous.filter(pourMoi).length,
      gere: tous.filter(FILTRES.gere).length,
      tout: tous.length,
    },
    categories,
    suite: null,
  };
}

function echangeComplet(m, x) {
  return {
    ...x, personne: m.personne, genre: 'message', statut: 'gere', assigne: null, rappel_le: null,
    reponse: null, lien: null, priorite_auto: 1,
  };
}

function unMessage(esp, _corps, params, etat) {
  const m = trouverMessage(etat, params.id);
  if (!m) return refus("Ce message n'existe plus.", 404);
  m.lu = true;
  const mode = m.reponse ?? 'lien';
  return {
    ok: true,
    message: { ...m, donnees: {} },
    fil: [...(etat.fils[m.id] || []).map((x) => echangeComplet(m, x)), { ...sansDetail(m), texte: m.texte, sens: 'entrant' }],
    reponse: {
      mode,
      lien: mode === 'lien' ? m.lien : null,
      canal_nom: canalReponse(m),
      signature: esp.fiche.personne.split(/\s+/)[0],
    },
    equipe: esp.equipe,
  };
}

function changerMessage(m, corps, esp) {
  switch (corps.action) {
    case 'gerer': m.statut = 'gere'; break;
    case 'rouvrir': m.statut = 'a_traiter'; break;
    case 'archiver': m.statut = 'archive'; break;
    case 'priorite': {
      const v = Number(corps.valeur);
      m.priorite = v && Number.isFinite(v) ? v : m.priorite_auto;
      break;
    }
    case 'deleguer': {
      const membre = esp.equipe.find((x) => x.id === Number(corps.uid));
      m.assigne = membre ? { ...membre } : null;
      break;
    }
    case 'rappeler': m.rappel_le = texte(corps.quand) ? corps.quand : maintenantIso(); break;
    default: break;
  }
}

function actionMessage(esp, corps, _params, etat) {
  const m = trouverMessage(etat, corps.id);
  if (!m) return refus("Ce message n'existe plus.");
  changerMessage(m, corps, esp);
  return { ok: true, message: sansDetail(m) };
}

function repondreMessage(esp, corps, _params, etat) {
  const m = trouverMessage(etat, corps.id);
  if (!m) return refus("Ce message n'existe plus.");
  // A real site never sends an empty reply; neither does the example.
  if (!texte(corps.texte)) return refus("Écrivez d'abord votre réponse.");
  dernierEchange = Math.max(Date.now(), dernierEchange + 1);
  const fil = etat.fils[m.id] || (etat.fils[m.id] = []);
  fil.push({
    id: dernierEchange, source: m.source, source_nom: m.source_nom, sens: 'sortant', recu_le: maintenantIso(),
    texte: corps.texte, objet: '', apercu: '', priorite: 1,
  });
  m.statut = 'gere';
  return { ok: true, envoye: true, mode: 'natif', lien: null, message: sansDetail(m) };
}

function nombreDeJours(valeur) {
  const n = Math.trunc(Number(valeur));
  if (!n) return 14;
  return Math.min(31, Math.max(1, n));
}

function agenda(esp, _corps, params) {
  const jours = [];
  for (let i = 0; i < nombreDeJours(params.jours); i++) {
    const elements = (esp.agenda[i] || []).map((x) => ({
      retard: false,
      lien: gestion(esp, '/aujourdhui'),
      ...x,
      ...(x.type === 'tache' ? { tache: idTache(x.titre) } : {}),
    }));
    jours.push({ date: jour(i), elements });
  }
  return { ok: true, jours };
}

const NOMS_RAPIDES = { tache: 'Tâche', idee: 'Idée', heures: 'Heures' };

function rapideNote(_esp, corps) {
  const t = texte(corps.texte);
  if (!t) return { ok: false, message: "Écrivez d'abord ce qu'il faut noter." };
  const nom = Object.hasOwn(NOMS_RAPIDES, corps.type) ? NOMS_RAPIDES[corps.type] : 'Note';
  return { ok: true, message: nom + ' notée : « ' + t + ' ». (Exemple : rien n\'est enregistré.)' };
}

const DEBUTS_QUESTION = ['comment', 'où', 'ou', 'quand', 'pourquoi', 'est-ce', 'qui', 'que', 'quel'];

const estQuestion = (q) => q.endsWith('?') || DEBUTS_QUESTION.some((d) => minuscules(q).startsWith(d));

function chercher(esp, _corps, params, etat) {
  const q = texte(params.q);
  if (estQuestion(q)) {
    if (minuscules(q).includes('factur')) {
      return {
        ok: true, type: 'question', resultats: [], proposer: null,
        reponse: { ...GUIDE_FACTURE, lien: gestion(esp, '/gestion/prestations') },
      };
    }
    return {
      ok: true, type: 'question', reponse: null, resultats: [],
      proposer: {
        texte: "Je n'ai pas de réponse sûre à cette question. Elle est notée dans « Questions sans réponse » : "
          + "l'équipe y répondra.",
        action: 'questions',
      },
    };
  }
  const mot = minuscules(q);
  const resultats = etat.messages
    .filter((m) => minuscules(m.personne.nom + ' ' + m.objet).includes(mot))
    .slice(0, 5)
    .map((m) => ({
      type: 'message', titre: m.personne.nom + ' : ' + m.objet, extrait: m.apercu,
      lien: gestion(esp, '/gestion/messages/' + m.id),
    }));
  return {
    ok: true, type: 'mots', reponse: null, resultats,
    proposer: resultats.length ? null
      : { texte: 'Rien trouvé pour « ' + q + ' ». Essayez un nom ou un autre mot.', action: 'preciser' },
  };
}

// Boards of the space's today tasks, in order of first appearance.
function tableaux(esp) {
  return [...new Set(esp.aujourdhui.taches.map((t) => t.tableau))];
}

// The task form offers every project of the space, numbered as its projects list does.
function ajouts(esp) {
  const projets = tableaux(esp).map((nom, i) => [String(i + 1), nom]);
  return {
    ok: true,
    ajouts: esp.ajouts.map((cle) => {
      const f = structuredClone(FORMULAIRES[cle]);
      if (cle === 'tache' && projets.length) f.champs.find((c) => c.cle === 'projet').options = choix(['0', 'Sans projet'], ...projets);
      return { cle, ...f };
    }),
  };
}

function creer(esp, corps) {
  const cle = corps.type;
  if (!Object.hasOwn(FORMULAIRES, cle) || !esp.ajouts.includes(cle)) {
    return refus("Cet ajout n'est pas possible dans cet espace avec ton compte.", 403);
  }
  const f = FORMULAIRES[cle];
  const valeurs = corps.valeurs && typeof corps.valeurs === 'object' ? corps.valeurs : {};
  const manquant = f.champs.find((c) => c.requis && !texte(propre(valeurs, c.cle)));
  if (manquant) return refus('À remplir : ' + manquant.nom.toLowerCase() + '.', 400);
  return { ok: true, message: f.nom + " : c'est noté (rien n'est enregistré dans l'exemple).", id: null, lien: null };
}

// A project's counts come from its open tasks and the few already done, so that the list
// and the project itself say the same.
const FAITES_PROJET = 2;
function comptesProjet(esp, nom) {
  const ouvertes = esp.aujourdhui.taches.filter((t) => t.tableau === nom);
  const nb = ouvertes.length + FAITES_PROJET;
  return { nb, faits: FAITES_PROJET, retards: ouvertes.filter((t) => t.retard).length, avancement: Math.round((100 * FAITES_PROJET) / nb) };
}

function resumesProjets(esp) {
  return tableaux(esp).map((nom, i) => ({
    id: i + 1,
    nom,
    couleur: COULEURS_PROJETS[i % 3],
    ...comptesProjet(esp, nom),
    lien: PROJETS_AILLEURS + (i + 1),
  }));
}

function tacheProjet(esp, p, t) {
  const retard = !!t.retard;
  return {
    id: idTache(t.titre),
    titre: t.titre,
    fini: false,
    retard,
    echeance: t.echeance ? String(t.echeance).slice(0, 10) : null,
    priorite: retard ? 'urgente' : 'haute',
    priorite_nom: retard ? 'Urgente' : 'Haute',
    statut_nom: 'À faire',
    sous: 0,
    sous_faites: 0,
    pour_moi: true,
    lien: gestion(esp, '/gestion/projets/' + p.id),
  };
}

function projet(esp, _corps, params) {
  const p = resumesProjets(esp).find((x) => x.id === Number(params.id));
  if (!p) return refus("Ce projet n'existe plus.", 404);
  const taches = esp.aujourdhui.taches.filter((t) => t.tableau === p.nom).map((t) => tacheProjet(esp, p, t));
  return {
    ok: true,
    projet: { id: p.id, nom: p.nom, couleur: p.couleur, nb: p.nb, faits: p.faits, lien: p.lien, taches: true },
    groupes: [{ cle: 'courant', nom: 'En cours', couleur: '', taches }],
    peut_modifier: true,
  };
}

function tache(_esp, corps) {
  const fait = Boolean(corps.fait);
  return {
    ok: true,
    message: fait ? 'Tâche faite.' : 'Tâche de nouveau à faire.',
    tache: { id: Number(corps.id), fini: fait },
  };
}

const REPONSES = {
  espace: (esp) => {
    const { site, nom, couleur, personne, rapides } = esp.fiche;
    return { ok: true, site, nom, couleur, personne, icone: null, version: 'exemple', rapides };
  },
  aujourdhui: (esp) => ({ ok: true, ...esp.aujourdhui, taches: esp.aujourdhui.taches.map(avecId) }),
  notifications: () => ({ ok: true, notifications: [], non_lues: 0 }),
  messages,
  message: unMessage,
  'message-action': actionMessage,
  'message-repondre': repondreMessage,
  agenda,
  // The messages part counts what the Messages list counts, handled ones gone.
  menu: (esp, _corps, _params, etat) => ({
    ok: true,
    parties: esp.menu.map((p) => ({
      ...p,
      ...(p.cle === 'messages' ? { badge: nonArchives(etat).filter(FILTRES.a_traiter).length || null } : {}),
      lien: gestion(esp, '/' + p.cle.replaceAll('-', '/')),
    })),
  }),
  rapide: rapideNote,
  chercher,
  ouvrir: () => refus("Dans l'exemple, l'espace web n'existe pas : rien ne s'ouvre."),
  lues: () => ({ ok: true }),
  tache,
  ajouts,
  creer,
  projets: (esp) => ({ ok: true, peut_creer: true, projets: resumesProjets(esp) }),
  projet,
  options: () => ({ ok: true, options: OPTIONS, groupes: {}, proposees: {}, demarches: DEMARCHES, demandes: [] }),
  option: () => ({ ok: true, message: 'Exemple : rien ne change vraiment.', allumees: [], masquees: [] }),
  demande: () => ({ ok: true, id: 1, transmis: [], texte_claude: null }),
  preferences: (_esp, corps) => ({
    ok: true,
    ...PREFERENCES,
    ...(Object.keys(corps).length ? { message: "Exemple : rien n'est enregistré." } : {}),
  }),
};

// ── Interface ──

export function espacesDemo() {
  return ESPACES.map((x) => ({ ...structuredClone(x.fiche), demo: true }));
}

// `attendre` is only swapped by the tests, which do not wait.
export async function repondre(e, action, corps = {}, params = {}, attendre = patienter) {
  await attendre(delai());
  const esp = ESPACES.find((x) => x.fiche.id === e?.id);
  if (!esp) return refus("Cet espace d'exemple n'existe pas.", 404);
  if (!Object.hasOwn(REPONSES, action)) return refus('Action inconnue.', 404);
  // A fresh copy each time: what a screen does with an answer never reaches the state.
  return structuredClone(REPONSES[action](esp, corps || {}, params || {}, ETAT.get(esp.fiche.id)));
}
