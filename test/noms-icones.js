// The 91 icon names of the set, shared by the unit and browser tests.
export const NOMS = [
  'accueil', 'messages', 'plus', 'agenda', 'menu', 'recherche', 'assistant', 'retour', 'bas', 'haut',
  'chevron', 'fermer', 'externe', 'ensemble', 'reglages', 'horsligne', 'actualiser', 'poignee', 'glisser',
  'signaler', 'plus_menu', 'coche', 'etoile', 'horloge', 'tache', 'attention', 'rouvrir', 'archiver',
  'deleguer', 'envoyer', 'lien', 'qr', 'verrou', 'rdv', 'devis', 'facture', 'paiement', 'idee', 'note',
  'contact', 'membres', 'vote', 'colis', 'argent', 'echeance', 'rappel', 'cloche', 'tableau', 'carte',
  'essentiel', 'page', 'fil', 'blocs', 'globe', 'mail', 'whatsapp', 'telegram', 'reseau', 'video',
  'telephone', 'graphique', 'soleil', 'document', 'feuille', 'camera', 'cle', 'bulle', 'utilisateur',
  'eclair', 'panier', 'cadeau', 'bouclier', 'cube', 'micro', 'stop', 'lecture', 'telecharger', 'crayon',
  'boutique', 'groupe', 'aide', 'cadenas', 'euro', 'smartphone', 'grille', 'image', 'langue', 'palette',
  'formulaire', 'interrupteur', 'historique',
];
