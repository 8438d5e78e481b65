// Management screens of a space: its plan of entries and panes, the Menu tab and
// the entry screen. Their own texts say "tu".
import { el, ic, aIcone, remplir } from './outils.js';
import { etoiles, quandCourt } from './outils.js';
import { charger, chargerMenu, ligne, squelette, blocErreur, titreEspace } from './ecrans-espace.js';

// ── Plan de l'espace ──

export const ENTREES = [
  { cle: 'accueil', nom: 'Accueil', icone: 'maison' },
  { cle: 'site', nom: 'Mon site', icone: 'crayon' },
  { cle: 'messages', nom: 'Messages et contacts', icone: 'bulle' },
  { cle: 'boutique', nom: 'Boutique', icone: 'boutique' },
  { cle: 'projets', nom: 'Projets', icone: 'taches' },
  { cle: 'reglages', nom: 'Réglages', icone: 'reglages' },
];

export const ANCIENS = {
  piloter: 'accueil', accueil: 'accueil',
  contenu: 'site', apparence: 'site', 'mon site': 'site',
  relation: 'messages', 'messages et contacts': 'messages',
  boutique: 'boutique',
  gestion: 'projets', association: 'projets', projets: 'projets',
  reglages: 'reglages', réglages: 'reglages',
};

export const CACHES = ['/app/relier'];

const icone = (nom) => (aIcone(nom) ? nom : 'document');
const visible = (v) => !CACHES.includes(v?.chemin);

// The pane's path below the management folder; empty when the address is not absolute.
export function cheminDe(lien) {
  let u;
  try {
    u = new URL(String(lien));
  } catch {
    return '';
  }
  return u.pathname.replace(/^\/[^/]+/, '') || '/';
}

export function planDe(d) {
  if (Array.isArray(d?.entrees) && d.entrees.length) return d.entrees;
  const volets = new Map(ENTREES.map((x) => [x.cle, []]));
  for (const p of Array.isArray(d?.parties) ? d.parties : []) {
    const entree = Object.hasOwn(ANCIENS, String(p?.groupe ?? '').toLowerCase()) ? ANCIENS[String(p.groupe).toLowerCase()] : 'site';
    volets.get(entree).push({
      chemin: cheminDe(p.lien), nom: p.nom, icone: p.icone, lien: p.lien,
      badge: Number(p.badge) || null, desc: '', action: '', groupe: '', site: false,
    });
  }
  return ENTREES.filter((x) => volets.get(x.cle).length).map((x) => {
    const liste = volets.get(x.cle);
    const somme = liste.reduce((s, v) => s + (v.badge || 0), 0);
    return { ...x, badge: somme || null, resume: [], volets: liste };
  });
}

const ROUTES = {
  '/aujourdhui': { ecran: 'accueil' },
  '/messages': { ecran: 'messages' },
  '/gestion/projets': { ecran: 'projets' },
  '/options': { ecran: 'options' },
  '/gestion/moi': { ecran: 'preferences' },
  '/aide': { assistant: true },
};

export function natif(v) {
  if (v?.action === 'nouveau-projet') return { ajout: 'projet' };
  if (v?.site === true) return null;
  const chemin = String(v?.chemin ?? '');
  if (Object.hasOwn(ROUTES, chemin)) return { p: {}, ...ROUTES[chemin] };
  const projet = /^\/gestion\/projets\/(\d+)$/.exec(chemin);
  return projet ? { ecran: 'projet', p: { id: projet[1] } } : null;
}

export function ouvrirVolet(A, e, v) {
  const route = natif(v);
  if (!route) return A.ouvrir(e, v.lien, { site: v.site === true });
  if (route.ajout) return A.ouvrirAjout?.(route.ajout);
  if (route.assistant) return A.ouvrirAssistant?.('question');
  return A.aller(route.ecran, route.p || {});
}

const badge = (n) => (Number(n) ? el('span', { classe: 'badge', texte: String(n) }) : null);

export function ligneVolet(A, e, v) {
  const web = !natif(v);
  let label = v.nom;
  if (Number(v.badge)) label += `, ${v.badge} en attente`;
  if (web) label += v.site ? " (s'ouvre sur le site)" : " (s'ouvre dans l'espace web)";
  return ligne({
    icone: icone(v.icone), iconeClasse: 'neutre', titre: v.nom, sous: v.desc || undefined, label,
    fin: [badge(v.badge), ic(web ? 'externe' : 'chevron', web ? 'ic-s chevron externe' : 'ic-s chevron')],
    onclick: () => ouvrirVolet(A, e, v),
  });
}

// ── Blocs communs des écrans de gestion ──

export function enTete(main, titre, sous) {
  const h1 = el('h1', { texte: titre });
  h1.style.marginTop = '6px';
  main.append(h1);
  if (sous) main.append(el('p', { classe: 'petit doux sous-titre', texte: sous }));
}

export function groupe(titre, compte, ...enfants) {
  return el('section', { classe: 'groupe' },
    el('div', { classe: 'groupe-titre' }, el('h2', { texte: titre }),
      compte != null ? el('span', { classe: 'compte', texte: String(compte) }) : null),
    ...enfants);
}

export function sectionApp(A) {
  const rangee = (icon, titre, sous, action, chevron = true) => ligne({ icone: icon, iconeClasse: 'neutre', titre, sous, chevron, onclick: action });
  return groupe("L'app", null,
    rangee('reglages', "Réglages de l'app", 'Accueil, bouton « + », verrou, espaces', () => A.aller('reglages')),
    rangee('cloche', "Notifications de l'app", "L'urgent, les résumés, les heures calmes", () => A.aller('notifications')),
    rangee('micro', 'Notes vocales', 'Gardées sur cet appareil', () => A.aller('vocales')),
    A.espaces.length > 1 ? rangee('ensemble', "Changer d'espace", undefined, () => {
      const bouton = document.querySelector('[data-selecteur-bouton]');
      if (bouton) A.ouvrirSelecteur(bouton);
    }) : null,
    rangee('lien', A.demo ? 'Relier mon vrai espace' : 'Relier un autre espace', undefined, () => A.aller('relier')),
    A.demo ? rangee('fermer', "Quitter l'exemple", 'Les espaces d\'exemple sont fictifs', () => A.quitterDemo(), false) : null);
}

// ── Menu ──

function hoteDe(e) {
  for (const adresse of [e.admin, e.site]) {
    try {
      return new URL(adresse).host;
    } catch {
      // try the next address
    }
  }
  return undefined;
}

function vosEspaces(A) {
  return groupe('Vos espaces', A.espaces.length, A.espaces.map((e) => ligne({
    titre: e.nom || e.site, sous: hoteDe(e), chevron: true,
    fin: [A.pastille(e), Number(A.nb?.[e.id]) ? el('span', { classe: 'badge badge-doux', texte: String(A.nb[e.id]) }) : null],
    onclick: async () => {
      await A.choisirEspace(e.id);
      A.aller('menu');
    },
  })));
}

function sousEntree(x) {
  if (Array.isArray(x.resume) && x.resume.length) return x.resume.join(', ');
  const noms = x.volets.filter(visible).slice(0, 3).map((v) => v.nom);
  return noms.join(', ') + (x.volets.length > 3 ? '…' : '');
}

function groupeEspace(A, e, erreur) {
  const entrees = (A.plans?.[e.id] || []).filter((x) => (x.volets || []).some(visible));
  const titre = el('h2', { classe: 'titre-pastille' }, A.pastille(e), e.nom || e.site);
  let corps = entrees.map((x) => ligne({
    icone: icone(x.icone), iconeClasse: 'neutre', titre: x.nom, sous: sousEntree(x), chevron: true,
    fin: badge(x.badge), onclick: () => A.aller('partie', { cle: x.cle }),
  }));
  if (!entrees.length && erreur?.genre === 'absente') {
    corps = [el('p', { classe: 'petit doux note-bas', texte: `La liste des parties arrive avec la prochaine mise à jour de ${e.nom}. Tout reste accessible depuis l'espace complet.` })];
  } else if (!entrees.length && erreur) {
    corps = [blocErreur(A, e, erreur, () => A.redessiner())];
  }
  return el('section', { classe: 'groupe' }, el('div', { classe: 'groupe-titre' }, titre), corps);
}

function raccourcis(A, e) {
  return groupe('Raccourcis', null,
    ligne({ icone: 'externe', iconeClasse: 'neutre', titre: "Ouvrir l'espace complet", sous: 'Sans retaper ton mot de passe', chevron: true, onclick: () => A.ouvrir(e) }),
    ligne({ icone: 'cloche', iconeClasse: 'neutre', titre: "Notifications de l'espace", sous: `Ce que ${e.nom} te signale`, chevron: true, onclick: () => A.aller('notifsEspace') }));
}

async function rendreMenu(A, p, zone, vivant) {
  enTete(zone, 'Menu');
  const e = A.espace();
  if (!e) {
    if (A.espaces.length >= 2) zone.append(vosEspaces(A));
    zone.append(sectionApp(A));
    return;
  }
  const conteneur = el('div', {}, squelette(6));
  zone.append(conteneur);
  await charger(A, e, { menu: ['menu'] }, vivant, (d, { erreurs }) => {
    if (!vivant()) return;
    if (d.menu) {
      A.menus ||= {};
      A.plans ||= {};
      A.menus[e.id] = Array.isArray(d.menu.parties) ? d.menu.parties : [];
      A.plans[e.id] = planDe(d.menu);
    }
    remplir(conteneur, groupeEspace(A, e, d.menu ? null : erreurs.menu), raccourcis(A, e), sectionApp(A));
  });
}

// ── Entrée du plan ──

async function rendrePartie(A, p, zone, vivant) {
  const e = A.espace();
  if (!e) return A.aller('menu', {}, { remplacer: true });
  if (!A.plans?.[e.id]) {
    remplir(zone, squelette(5));
    await chargerMenu(A, e);
    if (!vivant()) return;
    remplir(zone);
  }
  const entree = (A.plans?.[e.id] || []).find((x) => x.cle === p.cle);
  if (!entree) return A.aller('menu', {}, { remplacer: true });
  document.title = `${entree.nom} · TILVER`;
  enTete(zone, entree.nom, Array.isArray(entree.resume) && entree.resume.length ? `${entree.resume.join(', ')}.` : undefined);
  const montres = (entree.volets || []).filter(visible);
  const groupes = new Map();
  for (const v of montres) {
    const nom = v.groupe || '';
    if (!groupes.has(nom)) groupes.set(nom, []);
    groupes.get(nom).push(v);
  }
  for (const [nom, volets] of groupes) {
    zone.append(el('section', { classe: 'groupe' }, nom ? el('h2', { texte: nom }) : null, volets.map((v) => ligneVolet(A, e, v))));
  }
  if (montres.some((v) => !natif(v))) {
    zone.append(el('p', { classe: 'petit doux note-bas legende-externe' }, ic('externe', 'ic-xs'), " s'ouvre dans l'espace web, sans retaper ton mot de passe."));
  }
}

// ── Listes de la vue d'ensemble ──

async function choisirPuis(A, e, ecran, p = {}) {
  A.prefs.courant = e.id;
  await A.sauverPrefs();
  return A.aller(ecran, p);
}

export async function messagesEnsemble(A, p, main, vivant) {
  enTete(main, 'Messages', `À traiter dans tes ${A.espaces.length} espaces, du plus important au moins important.`);
  await Promise.all(A.espaces.map((e) => {
    const corps = el('div', {}, squelette(2));
    main.append(el('section', { classe: 'groupe-espace', 'aria-label': e.nom || e.site },
      titreEspace(A, e, () => choisirPuis(A, e, 'messages')), corps));
    const lecture = { msgs: ['messages', { filtre: 'a_traiter', tri: 'priorite' }] };
    return charger(A, e, lecture, vivant, (d, { erreurs }) => {
      if (!vivant()) return;
      const r = d.msgs;
      if (!r) {
        return remplir(corps, erreurs.msgs?.genre === 'absente'
          ? el('p', { classe: 'petit doux', texte: 'La boîte Messages arrive avec la prochaine mise à jour de cet espace.' })
          : blocErreur(A, e, erreurs.msgs, () => A.redessiner()));
      }
      const messages = Array.isArray(r.messages) ? r.messages : [];
      const compte = r.compteurs ? Number(r.compteurs.a_traiter) || 0 : messages.length;
      remplir(corps,
        messages.length ? messages.slice(0, 4).map((m) => ligne({
          titre: m.personne?.nom || 'Message', sous: m.objet || m.apercu || '',
          fin: [etoiles(m.priorite), el('span', { classe: 'ligne-fin', texte: quandCourt(m.recu_le) })],
          onclick: () => choisirPuis(A, e, 'message', { id: m.id }),
        })) : el('p', { classe: 'petit doux', texte: 'Tout est traité.' }),
        compte > 4 ? el('div', { classe: 'bloc-pied' }, el('button', {
          type: 'button', classe: 'btn-ligne', onclick: () => choisirPuis(A, e, 'messages'),
        }, `Voir les ${compte} messages à traiter`)) : null);
    }, { silencieux: true });
  }));
}

// ── Table des écrans ──

export const ECRANS_GESTION = {
  menu: { rendu: rendreMenu, racine: true, onglet: 'menu', entete: 'espace', titre: 'Menu' },
  partie: { rendu: rendrePartie, onglet: 'menu', parent: 'menu', titre: 'Menu', titreEntete: '' },
};
