// The views of one space (map, dashboard, essential, page), the assistant and search.
// ── Vues, assistant et recherche ──
import { el, ic, remplir, estBureau, fleches, rangeeDefilante, jourIso, jourLong, nomEspace, elider } from './outils.js';
import { api } from './api.js';
import { LECTURES_ACCUEIL } from './jour.js';
import { blocErreur, charger, chargerMenu, erreurDeRefus, refus, squelette, ligne } from './communs.js';
import { echecSansDonnees, filVu, rendreBlocs, rendreEssentiel, resumeVu, siEntier } from './ecrans-espace.js';
// Readers of site answers, renamed where the short names are taken by locals.
import {
  aIcone as aIconeVues, objet as objetLu, objets as objetsLus, liste as listeLue, texte as texteLu, nombre as nombreLu,
  propre as propreLu,
} from './outils.js';

const VUES = [
  { cle: 'tableau', nom: 'Tableau de bord', icone: 'tableau' },
  { cle: 'carte', nom: 'Carte mentale', icone: 'carte' },
  { cle: 'essentiel', nom: 'Essentiel', icone: 'essentiel' },
  { cle: 'page', nom: 'Page', icone: 'page' },
];

// Parts that the map leaves out: the tabs already there, and the settings side.
const HORS_CARTE = new Set(['messages', 'gestion-boite', 'gestion-moi', 'options', 'reglages', 'gestion-reglages',
  'signaler', 'maj', 'sante', 'equipe', 'accueil', 'aujourdhui', 'gestion']);

const PLACES_CARTE = [[27, 13], [73, 13], [15, 50], [85, 50], [26, 87], [74, 87]];

const cleVue = (v) => (VUES.some((x) => x.cle === v) ? v : null);

const badgeDe = (p) => Math.max(0, nombreLu(p.badge) ?? 0);

const selon = (n, un, plusieurs) => (n === 1 ? un : plusieurs);

// A menu part as the views read it; a part without a key or a name is left out.
function partiesLues(parties) {
  return objetsLus(parties)
    .map((p) => ({ cle: texteLu(p.cle), nom: texteLu(p.nom), icone: texteLu(p.icone), lien: texteLu(p.lien) || undefined, badge: badgeDe(p), groupe: texteLu(p.groupe) }))
    .filter((p) => p.cle && p.nom);
}

// Up to four parts, those with the most waiting first (the sort keeps the menu's order between equals).
function partiesCarte(parties) {
  return parties.filter((p) => !HORS_CARTE.has(p.cle)).sort((a, b) => b.badge - a.badge).slice(0, 4);
}

// A straight line to a node level with the centre, else a curve bending halfway.
function traceLien([x, y]) {
  if (y === 50) return `M50 50 L${x} ${y}`;
  const h = (50 + y) / 2;
  return `M50 50 C50 ${h} ${x} ${h} ${x} ${y}`;
}

// What every form reads: the feed, the messages to handle (null when unknown), today's next timed item.
function valeursVues(d, erreurs, maintenant) {
  const f = filVu(d, erreurs, maintenant);
  const aujIso = jourIso(maintenant);
  const compteurs = objetLu(objetLu(d.msgs)?.compteurs);
  const aTraiter = compteurs ? Math.max(0, nombreLu(Number(compteurs.a_traiter)) ?? 0) : null;
  const prochain = f.tous.find((x) => x.type !== 'message' && x.jour === aujIso && x.heure) || null;
  return { f, aujIso, aTraiter, prochain };
}

function sousAgendaCarte(prochain, f) {
  if (!prochain) return siEntier(f, "rien aujourd'hui");
  const mot = String(prochain.titre ?? '').trim().split(/\s+/)[0].toLowerCase();
  return `${mot} ${prochain.heure}`;
}

// The "+" goes back from the views when it opens them; else its long press opens them.
// A computer has no "+" and no touch: a click is all there is to say.
function indiceVues(plusVues) {
  if (estBureau()) return 'Cliquez sur un élément pour l\'ouvrir.';
  return plusVues
    ? 'Touchez un élément pour l\'ouvrir. Ici, le « + » referme les vues ; un appui long sur le « + » ouvre l\'ajout rapide.'
    : 'Touchez un élément pour l\'ouvrir. Un appui long sur le « + » ouvre ces vues ; dans les réglages, le « + » peut les ouvrir directement.';
}

const SVG_NS = 'http://www.w3.org/2000/svg';

function elSvg(tag, attributs) {
  const n = document.createElementNS(SVG_NS, tag);
  for (const [cle, valeur] of Object.entries(attributs)) n.setAttribute(cle, String(valeur));
  return n;
}

function noeud(nom, sous, action) {
  return el('button', { type: 'button', classe: 'noeud', onclick: action },
    nom, sous ? el('small', { texte: sous }) : null);
}

function carteMentale(A, e, parties, v, maintenant) {
  const noeuds = [
    noeud('Messages', v.aTraiter !== null ? `${v.aTraiter} à traiter` : 'boîte', () => A.aller('messages')),
    noeud('Agenda', sousAgendaCarte(v.prochain, v.f), () => A.aller('agenda')),
    ...partiesCarte(parties).map((p) => noeud(p.nom, p.badge ? `${p.badge} en attente` : null, () => A.ouvrir(e, p.lien))),
  ];
  const dessin = elSvg('svg', { viewBox: '0 0 100 100', preserveAspectRatio: 'none', 'aria-hidden': 'true', focusable: 'false' });
  noeuds.forEach((n, i) => {
    const [x, y] = PLACES_CARTE[i];
    n.style.setProperty('--x', `${x}%`);
    n.style.setProperty('--y', `${y}%`);
    dessin.append(elSvg('path', { d: traceLien([x, y]) }));
  });
  const centre = el('div', { classe: 'noeud centre' }, nomEspace(e), el('small', { texte: jourLong(maintenant).toLowerCase() }));
  return el('div', { classe: 'carte-mentale', role: 'group', 'aria-label': `Carte ${elider('de', nomEspace(e))}` }, dessin, centre, noeuds);
}

function chiffre(n, label, action) {
  return el('button', { type: 'button', classe: 'chiffre', onclick: action }, el('b', { texte: String(n) }), el('span', { texte: label }));
}

function tableauDeBord(A, e, d, parties, v, maintenant) {
  const duJour = v.f.tous.filter((x) => x.type !== 'message' && x.jour <= v.aujIso).length;
  const taches = listeLue(objetLu(d.auj)?.taches).length;
  // From failed reads a zero is not known: only what was found is counted.
  const connu = (n) => n || !v.f.partiel;
  const bande = el('div', { classe: 'bande' },
    v.aTraiter !== null ? chiffre(v.aTraiter, selon(v.aTraiter, 'message à traiter', 'messages à traiter'), () => A.aller('messages')) : null,
    connu(duJour) ? chiffre(duJour, "dans l'agenda aujourd'hui", () => A.aller('agenda')) : null,
    connu(taches) ? chiffre(taches, selon(taches, 'tâche à votre nom', 'tâches à votre nom'), () => A.ouvrir(e)) : null,
    parties.filter((p) => p.badge).slice(0, 2).map((p) => chiffre(p.badge, p.nom.toLowerCase(), () => A.ouvrir(e, p.lien))));
  return [bande, ...rendreBlocs(A, e, d, v.f, maintenant)];
}

function pageVue(A, e, d, parties, v, maintenant) {
  const groupes = new Map();
  for (const p of parties) {
    const nom = p.groupe || 'Espace';
    if (!groupes.has(nom)) groupes.set(nom, []);
    groupes.get(nom).push(p);
  }
  return el('div', { classe: 'vue-page' },
    resumeVu(d, v.f, maintenant),
    [...groupes].map(([nom, liste]) => el('section', { 'aria-label': nom },
      el('h2', { texte: nom }),
      el('ul', {}, liste.map((p) => el('li', {}, ligne({
        icone: aIconeVues(p.icone) ? p.icone : 'document', iconeClasse: 'neutre', titre: p.nom, chevron: 'externe',
        fin: p.badge ? el('span', { classe: 'badge badge-doux', texte: String(p.badge) }) : null,
        onclick: () => A.ouvrir(e, p.lien),
    })))))));
}

function dessinerVue(A, e, vue, parties, d, erreurs, maintenant) {
  const v = valeursVues(d, erreurs, maintenant);
  const echec = echecSansDonnees(d, erreurs);
  const corps = vue === 'tableau' ? tableauDeBord(A, e, d, parties, v, maintenant)
    : vue === 'essentiel' ? rendreEssentiel(A, e, d, v.f, maintenant)
      : vue === 'page' ? [pageVue(A, e, d, parties, v, maintenant)]
        : [carteMentale(A, e, parties, v, maintenant)];
  return [echec ? blocErreur(A, e, echec, () => A.redessiner()) : null, ...corps,
    el('p', { classe: 'petit doux note-bas', texte: indiceVues(!!A.prefs.plusVues) })];
}

function choisirVue(A, cle) {
  A.prefs.vue = cle;
  A.sauverPrefs();
  return Promise.resolve(A.aller('vues', { vue: cle }, { remplacer: true }))
    .then(() => document.querySelector('.contenu [role="tab"][aria-selected="true"]')?.focus());
}

// Drawn for a current space (the table sends the overview to itself).
export async function rendreVues(A, p, zone, vivant) {
  const e = A.espace();
  const vue = cleVue(p.vue) || cleVue(A.prefs.vue) || 'carte';
  const titre = el('h1', { texte: 'Voir autrement' });
  titre.style.marginTop = '6px';
  const puces = el('div', { classe: 'puces', role: 'tablist', 'aria-label': "Forme de l'espace" }, VUES.map((x) => el('button', {
    type: 'button', classe: 'puce', role: 'tab', 'aria-selected': String(x.cle === vue), onclick: () => choisirVue(A, x.cle),
  }, ic(x.icone, 'ic-s'), x.nom)));
  fleches(puces);
  puces.style.marginTop = '14px';
  const corps = el('div', { classe: 'vues' }, squelette(4));
  remplir(zone, titre, el('p', { classe: 'petit doux', texte: 'Le même espace, sous la forme qui vous parle.' }), puces, corps);
  rangeeDefilante(puces);
  const parties = partiesLues(await chargerMenu(A, e));
  if (!vivant()) return;
  await charger(A, e, LECTURES_ACCUEIL, vivant, (d, { erreurs }) => {
    if (vivant()) remplir(corps, dessinerVue(A, e, vue, parties, d, erreurs, new Date()));
  });
}

// ·· Assistant et recherche: one sheet, one site action, the mode changes only the words.

const MODES_ASSISTANT = {
  question: {
    titre: 'Assistant', placeholder: 'Votre question…', label: 'Votre question', icone: 'assistant', bouton: 'Demander',
    sous: (nom) => `Posez une question sur ${nom}, ou cherchez un nom, un mot.`,
    indice: () => [
      el('p', { classe: 'doux note-bas', texte: 'Exemples : « comment j\'envoie une facture ? », « facture Martin ».' }),
      el('p', { classe: 'doux note-bas', texte: 'Les réponses viennent du guide de l\'espace, jamais inventées.' }),
    ],
  },
  recherche: {
    titre: 'Rechercher', placeholder: 'Une personne, un mot…', label: 'Rechercher', icone: 'recherche', bouton: 'Chercher',
    sous: () => 'Une personne, un message, une page, un document…',
    indice: () => [el('p', { classe: 'doux note-bas', texte: 'Les résultats suivent vos droits dans l\'espace.' })],
  },
};

const ICONE_RESULTAT = {
  message: 'messages', contact: 'contact', tache: 'tache', document: 'document', piece: 'facture',
  membre: 'membres', aide: 'assistant', page: 'page', article: 'feuille',
};

const iconeResultat = (type) => propreLu(ICONE_RESULTAT, type) || 'document';

// A result opens in the space that gave it, whatever space is chosen since.
function ouvrirResultat(A, e, x) {
  if (x.cle !== 'messages') return A.ouvrir(e, texteLu(x.lien) || undefined);
  if (A.prefs.courant !== e.id) {
    A.prefs.courant = e.id;
    A.sauverPrefs();
  }
  return A.aller('messages');
}

function reponseGuide(A, e, r) {
  const lien = texteLu(r.lien);
  return el('section', { classe: 'guide' },
    el('h3', { texte: texteLu(r.titre) || '' }),
    el('ol', { classe: 'etapes' }, listeLue(r.etapes).filter((t) => typeof t === 'string').map((t) => el('li', { texte: t }))),
    lien ? el('button', { type: 'button', classe: 'btn-ligne', onclick: () => A.ouvrir(e, lien) }, ic('externe', 'ic-s'), "Ouvrir dans l'espace") : null);
}

function proposition(A, e, p) {
  const choix = objetsLus(p.choix);
  return el('div', { classe: 'encadre note-bas' },
    el('p', { texte: texteLu(p.texte) || '' }),
    choix.length ? el('div', { classe: 'suggestions' }, choix.map((c) => el('button', {
      type: 'button', classe: 'btn-ligne', texte: texteLu(c.titre) || '', onclick: () => A.ouvrir(e, texteLu(c.lien) || undefined),
    }))) : null);
}

function resultatsRecherche(A, e, r) {
  const guide = objetLu(r?.reponse);
  const trouves = objetsLus(r?.resultats);
  const proposer = objetLu(r?.proposer);
  const sortie = [
    guide ? reponseGuide(A, e, guide) : null,
    trouves.length ? el('div', { classe: 'resultats-liste' }, trouves.map((x) => ligne({
      icone: iconeResultat(x.type), iconeClasse: 'neutre', titre: texteLu(x.titre) || '', sous: texteLu(x.extrait) || '',
      chevron: x.cle !== 'messages' ? 'externe' : true, onclick: () => ouvrirResultat(A, e, x),
    }))) : null,
    proposer ? proposition(A, e, proposer) : null,
  ].filter(Boolean);
  return sortie.length ? sortie : [el('p', { classe: 'doux note-bas', texte: 'Rien trouvé. Essayez un autre mot.' })];
}

function echecRecherche(e, err) {
  const texte = err?.genre === 'absente'
    ? `La recherche n'est pas encore sur ${nomEspace(e)} : elle arrive avec sa prochaine mise à jour.`
    : err?.message || String(err);
  return el('p', { classe: 'doux note-bas', texte });
}

export function ouvrirAssistant(A, mode) {
  const ensemble = A.prefs.courant === 'ensemble' && A.espaces.length >= 2;
  let e = A.espace() || A.espaces[0];
  if (!e) return;
  const t = mode === 'recherche' ? MODES_ASSISTANT.recherche : MODES_ASSISTANT.question;
  // Each send has its number; only the latest one's answer is drawn.
  let envoi = 0;
  A.feuille({
    titre: t.titre,
    sous: t.sous(ensemble ? 'vos espaces' : nomEspace(e)),
    contenu: (zone) => {
      const champ = el('input', {
        type: 'search', placeholder: t.placeholder, 'aria-label': t.label, autocomplete: 'off', autocapitalize: 'sentences',
        enterkeyhint: 'search', autofocus: true,
      });
      const resultats = el('div', { classe: 'resultats', 'aria-live': 'polite' }, t.indice());
      const envoyer = async () => {
        const q = champ.value.trim();
        if (q.length < 2) return;
        const n = ++envoi;
        const pour = e;
        resultats.classList.add('repond');
        remplir(resultats, squelette(3));
        let contenuReponse;
        try {
          const r = await api(pour, 'chercher', { params: { q } });
          if (refus(r)) throw erreurDeRefus(r);
          contenuReponse = resultatsRecherche(A, pour, r);
        } catch (err) {
          contenuReponse = echecRecherche(pour, err);
        }
        if (n === envoi) remplir(resultats, contenuReponse);
      };
      const choix = ensemble ? el('div', { classe: 'choix-espace puces', role: 'group', 'aria-label': 'Chercher dans' }, A.espaces.map((x) => el('button', {
        type: 'button', classe: 'puce', 'aria-pressed': String(x === e),
        onclick: (ev) => {
          e = x;
          for (const b of ev.currentTarget.parentElement.children) b.setAttribute('aria-pressed', String(b === ev.currentTarget));
          if (champ.value.trim()) envoyer();
        },
      }, A.pastille(x, false), nomEspace(x)))) : null;
      const formulaire = el('form', {
        classe: 'recherche-champ', role: 'search',
        onsubmit: (ev) => {
          ev.preventDefault();
          envoyer();
        },
      }, ic(t.icone, 'ic-s'), champ, el('button', { type: 'submit', classe: 'btn-ligne', texte: t.bouton }));
      remplir(zone, choix, formulaire, resultats);
    },
  });
}
