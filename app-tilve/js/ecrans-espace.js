// The space screens drawn first: the home in its three dispositions and the overview.
import { el, ic, propre, etoiles, nomEspace, remplir, prenom, pluriel, date, jourIso, jourLong, quandCourt, titreJour, estBureau, couleurValide, ligneEnsemble, dessinerCompte } from './outils.js';
import { LECTURES_ACCUEIL, fil, resume, NOM_TYPE, avecAttentes, tacheEnRetard } from './jour.js';
import { charger, chargerMenu, montrerGarde, ligne, ligneTache, marqueLien, squelette, vide, blocErreur, titreEspace } from './communs.js';

// ── Accueil ──
// Exported for its tests.
export function salutation(maintenant = new Date()) {
  const h = maintenant.getHours();
  return h < 12 ? 'Bonjour' : h < 18 ? 'Bon après-midi' : 'Bonsoir';
}

// The day's count is the space's own count of things to handle (its badge in the selector and
// the side panel), of which the urgent ones listed under "À faire maintenant".
// With a read failed (`partiel`), what is not seen is never called "nothing urgent".
// Exported for its tests.
export function ligneDuJour(total, urgents, partiel = false) {
  if (!total && !urgents) return partiel ? '' : ", rien d'urgent";
  const tout = pluriel(Math.max(total, urgents), 'chose', 'choses') + ' à traiter';
  if (urgents) return `, ${tout}, dont ${urgents} maintenant`;
  return partiel ? `, ${tout}` : `, ${tout}, rien d'urgent`;
}

function teteAccueil(e, f, maintenant, msgs) {
  const nom = prenom(e.personne);
  let ligneDate = jourLong(maintenant);
  if (f) {
    const autres = f.tous.filter((x) => x.type !== 'message' && x.jour <= jourIso(maintenant)).length;
    ligneDate += ligneDuJour(compteATraiter(msgs) + autres, f.maintenant.length, f.partiel);
  }
  return el('div', { classe: 'salut' },
    el('h1', { texte: `${salutation(maintenant)}${nom ? ' ' + nom : ''}.` }),
    el('p', { classe: 'date', texte: ligneDate }));
}

// A feed item opens its message, else its page in the web space, else the agenda.
function ouvrirElement(A, e, x) {
  if (x?.message != null) return A.aller('message', { id: x.message });
  if (x?.lien) return A.ouvrir(e, x.lien);
  return A.aller('agenda');
}

const petit = (texte) => el('p', { classe: 'petit doux', texte });

function ligneDuFil(A, e, x) {
  const o = {
    heure: x.heure || '', icone: x.icone, iconeClasse: x.retard ? 'retard' : null,
    titre: x.titre, sous: x.sous, chevron: marqueLien(x), onclick: () => ouvrirElement(A, e, x),
  };
  return x.type === 'tache' ? ligneTache(A, e, x, o) : ligne(o);
}

function groupe(titre, contenu) {
  return el('section', { classe: 'groupe' }, el('div', { classe: 'groupe-titre' }, el('h2', { texte: titre })), contenu);
}

// A feed built from failed reads shows what it holds, never that nothing is to do.
export const siEntier = (f, texte) => (f.partiel ? null : texte);

function rendreFil(A, e, f) {
  if (!f.tous.length) {
    return f.partiel ? [] : [vide('soleil', 'Rien à faire pour l\'instant', 'Les messages, rendez-vous et tâches du jour apparaîtront ici.')];
  }
  const lignes = (liste) => liste.map((x) => ligneDuFil(A, e, x));
  const urgent = f.maintenant.length ? lignes(f.maintenant) : siEntier(f, petit("Rien d'urgent."));
  return [
    urgent ? groupe('À faire maintenant', urgent) : null,
    f.plusTard.length ? groupe('Plus tard', lignes(f.plusTard)) : null,
    f.demain.length ? groupe('Demain', lignes(f.demain)) : null,
  ].filter(Boolean);
}

const BLOCS_FIXES = {
  messages: { nom: 'Messages', icone: 'messages' },
  agenda: { nom: 'Agenda', icone: 'agenda' },
  taches: { nom: 'Tâches', icone: 'tache' },
};

// Exported for its tests.
export function iconePoint(cle) {
  const k = String(cle).toLowerCase();
  if (/argent|vente|compta/.test(k)) return 'argent';
  if (k.includes('stock')) return 'colis';
  if (k.includes('heure')) return 'horloge';
  return 'note';
}

const aTraiter = (m) => m && (m.statut == null || m.statut === 'a_traiter');

function compteATraiter(msgs) {
  if (!msgs) return 0;
  return msgs.compteurs ? Number(msgs.compteurs.a_traiter) || 0 : (msgs.messages || []).length;
}

function piedBloc(texte, action) {
  return el('div', { classe: 'bloc-pied' }, el('button', { type: 'button', classe: 'btn-ligne', onclick: action }, texte));
}

function blocMessages(A, e, msgs, f) {
  const premiers = (msgs.messages || []).filter(aTraiter).slice(0, 2);
  const n = compteATraiter(msgs);
  return [
    premiers.length ? premiers.map((m) => ligne({
      titre: m.personne?.nom || 'Message', sous: m.objet || m.apercu || '',
      fin: el('span', { classe: 'ligne-fin', texte: quandCourt(m.recu_le) }),
      onclick: () => A.aller('message', { id: m.id }),
    })) : siEntier(f, petit('Aucun message à traiter.')),
    n ? piedBloc(n === 1 ? 'Voir le message à traiter' : `Voir les ${n} messages à traiter`, () => A.aller('messages')) : null,
  ];
}

// "ce soir" from 17:00 today, else "aujourd'hui"; later days by their title.
// Exported for its tests.
export function quandAgenda(x, aujIso, maintenant = new Date()) {
  if (x.jour <= aujIso) return Number((x.heure || '').split(':')[0]) >= 17 && /^\d/.test(x.heure || '') ? 'ce soir' : "aujourd'hui";
  return titreJour(x.jour, maintenant).toLowerCase();
}

function blocAgenda(A, e, f, maintenant, aujIso) {
  const items = f.tous.filter((x) => x.type !== 'message' && x.type !== 'tache').slice(0, 3);
  return [
    items.length ? items.map((x) => ligne({
      titre: x.titre, sous: [x.heure, x.sous].filter(Boolean).join(', '),
      fin: el('span', { classe: 'ligne-fin', texte: quandAgenda(x, aujIso, maintenant) }),
      onclick: () => ouvrirElement(A, e, x),
    })) : siEntier(f, petit(f.tous.some((x) => x.type === 'tache')
      // the day's tasks have their own block: the agenda is not empty of them
      ? 'Pas de rendez-vous ni d\'échéance aujourd\'hui ni demain, seulement des tâches.'
      : 'Rien de prévu aujourd\'hui ni demain.')),
    piedBloc('Voir les 14 prochains jours', () => A.aller('agenda')),
  ];
}

function sousTache(t, maintenant) {
  if (tacheEnRetard(t, maintenant)) return 'En retard';
  if (t.echeance) {
    const jour = date(t.echeance) ? jourIso(t.echeance) : jourIso(maintenant);
    return `Pour ${titreJour(jour, maintenant).toLowerCase()}`;
  }
  return t.tableau || '';
}

function blocTaches(A, e, auj, f, maintenant) {
  const taches = (auj.taches || []).slice(0, 4);
  if (!taches.length) return [siEntier(f, petit('Aucune tâche à votre nom.'))];
  return taches.map((t) => ligneTache(A, e, { ...t, tache: t.id, type: 'tache' }, {
    icone: 'tache', iconeClasse: tacheEnRetard(t, maintenant) ? 'retard' : 'neutre', titre: t.titre, sous: sousTache(t, maintenant),
    chevron: t.lien ? 'externe' : false, onclick: t.lien ? () => A.ouvrir(e, t.lien) : null,
  }));
}

// Every block the answers allow, each { cle, nom, icone, contenu }.
function blocsPresents(A, e, d, f, maintenant) {
  const aujIso = jourIso(maintenant);
  const blocs = [];
  if (d.msgs) blocs.push({ cle: 'messages', ...BLOCS_FIXES.messages, contenu: () => blocMessages(A, e, d.msgs, f) });
  blocs.push({ cle: 'agenda', ...BLOCS_FIXES.agenda, contenu: () => blocAgenda(A, e, f, maintenant, aujIso) });
  if (d.auj) blocs.push({ cle: 'taches', ...BLOCS_FIXES.taches, contenu: () => blocTaches(A, e, d.auj, f, maintenant) });
  for (const [titre, phrases] of Object.entries(d.auj?.points || {})) {
    if (!Array.isArray(phrases) || !phrases.length) continue;
    blocs.push({
      cle: `point:${titre}`, nom: titre, icone: iconePoint(titre),
      contenu: () => phrases.map((p) => el('p', { classe: 'point-ligne', texte: p })),
    });
  }
  return blocs;
}

// The saved order first (keys still present), then the rest in the default order.
// Exported for its tests.
export function ordonnerBlocs(cles, ordre) {
  const presentes = new Set(cles);
  const devant = (Array.isArray(ordre) ? ordre : []).filter((k, i, t) => presentes.has(k) && t.indexOf(k) === i);
  return [...devant, ...cles.filter((k) => !devant.includes(k))];
}

let pretGestes = null;
const chargerGestes = () => (pretGestes ||= import('./gestes.js').catch((err) => { pretGestes = null; throw err; }));

export function rendreBlocs(A, e, d, f, maintenant = new Date()) {
  const blocs = blocsPresents(A, e, d, f, maintenant);
  const parCle = new Map(blocs.map((b) => [b.cle, b]));
  let ordre = ordonnerBlocs(blocs.map((b) => b.cle), A.prefs.ordreBlocs);
  const conteneur = el('div', { classe: 'blocs' });
  const bas = el('div');

  const deplacer = (i, pas) => {
    [ordre[i], ordre[i + pas]] = [ordre[i + pas], ordre[i]];
    dessiner(true);
    focaliserBloc(i + pas, pas);
  };
  const terminer = async () => {
    A.prefs.ordreBlocs = [...ordre];
    const garde = await A.sauverPrefs();
    dessiner(false);
    focaliserBloc(0);
    if (garde !== false) A.toast('Ordre des blocs enregistré.');
  };
  const teteBloc = (b, i, tri) => el('div', { classe: 'bloc-tete' },
    el('span', { classe: 'rond-ic' }, ic(b.icone, 'ic-s')),
    el('h2', { texte: b.nom }),
    tri
      ? el('span', { classe: 'tri-boutons' },
        el('button', { type: 'button', classe: 'entete-bouton', 'aria-label': `Monter « ${b.nom} »`, disabled: i === 0, onclick: () => deplacer(i, -1) }, ic('haut', 'ic-s')),
        el('button', { type: 'button', classe: 'entete-bouton', 'aria-label': `Descendre « ${b.nom} »`, disabled: i === ordre.length - 1, onclick: () => deplacer(i, 1) }, ic('bas', 'ic-s')))
      : el('button', { type: 'button', classe: 'poignee-tri', 'aria-label': `Changer l'ordre des blocs (« ${b.nom} »)`, onclick: () => { dessiner(true); focaliserBloc(i); } }, ic('poignee', 'ic-s')));

  // The buttons are drawn anew: keep the focus on the block that moved, in the direction it went.
  const focaliserBloc = (i, pas) => {
    const boutons = [...(conteneur.children[i]?.querySelectorAll('.bloc-tete button') || [])].filter((b) => !b.disabled);
    (boutons.find((b) => b.getAttribute('aria-label').startsWith(pas < 0 ? 'Monter' : 'Descendre')) || boutons[0])?.focus();
  };

  function dessiner(tri) {
    conteneur.classList.toggle('tri-actif', tri);
    remplir(conteneur, ordre.map((cle, i) => {
      const b = parCle.get(cle);
      const section = el('section', { classe: 'bloc', 'aria-label': b.nom }, teteBloc(b, i, tri), el('div', { classe: 'bloc-corps' }, b.contenu()));
      // the gestures arrive with their module, after the first drawing
      if (!tri) chargerGestes().then(({ appuiLong }) => appuiLong(section, () => dessiner(true)), () => {});
      return section;
    }));
    remplir(bas, tri
      ? el('div', { classe: 'voir-tout' }, el('button', { type: 'button', classe: 'btn btn-principal', onclick: terminer }, 'Terminé'))
      : el('p', { classe: 'petit doux centre note-bas', texte: 'Maintenez un bloc pour changer l\'ordre.' }));
  }
  dessiner(false);
  return [conteneur, bas];
}

// The priority's second line: its `sous`, with its time unless already there.
// Exported for its tests.
export function sousPriorite(x) {
  const sous = String(x.sous ?? '').trim();
  const heure = x.heure || '';
  if (!heure || sous.includes(heure)) return sous || heure;
  if (!sous) return heure;
  return /[.?!:]$/.test(sous) ? `${sous} ${heure}` : `${sous}, ${heure}`;
}

function piedEssentiel(d, f, aujIso) {
  const n = compteATraiter(d.msgs);
  const rdv = f.tous.filter((x) => x.jour === aujIso && (x.type === 'rdv' || x.type === 'reunion')).length;
  const point = Object.values(d.auj?.points || {}).find((l) => Array.isArray(l) && l.length)?.[0];
  const comptes = [n ? pluriel(n, 'message', 'messages') : null, rdv ? `${rdv} rendez-vous` : null].filter(Boolean).join(', ');
  // the site's sentence stands on its own after the counts, with its own capital
  return [comptes && point ? `${comptes}.` : comptes, point].filter(Boolean).join(' ');
}

export function resumeVu(d, f, maintenant) {
  const texte = resume(d, f, maintenant);
  return texte ? el('p', { classe: 'resume', texte }) : null;
}

export function rendreEssentiel(A, e, d, f, maintenant = new Date()) {
  const priorites = [...f.maintenant, ...f.plusTard].slice(0, 3);
  const sortie = [resumeVu(d, f, maintenant)];
  if (priorites.length) {
    sortie.push(el('div', { classe: 'priorites' }, priorites.map((x, i) => el('button', {
      type: 'button', classe: 'priorite', onclick: () => ouvrirElement(A, e, x),
    }, el('span', { classe: 'num', 'aria-hidden': 'true', texte: String(i + 1) }),
    el('span', { classe: 'ligne-corps' },
      el('span', { classe: 'ligne-titre', texte: x.titre }),
      el('span', { classe: 'ligne-sous', texte: sousPriorite(x) })),
    ic('chevron', 'ic-s chevron')))));
  }
  if (f.tous.length > priorites.length) {
    const tout = el('div', { hidden: true }, rendreFil(A, e, f));
    const bouton = el('button', { type: 'button', classe: 'btn btn-second', 'aria-expanded': 'false' });
    const basculer = (ouvert) => {
      tout.hidden = !ouvert;
      bouton.setAttribute('aria-expanded', String(ouvert));
      remplir(bouton, ic(ouvert ? 'haut' : 'bas', 'ic-s'), ouvert ? 'Voir moins' : 'Voir tout');
    };
    bouton.addEventListener('click', () => basculer(tout.hidden));
    basculer(false);
    sortie.push(el('div', { classe: 'voir-tout' }, bouton), tout);
  }
  const pied = piedEssentiel(d, f, jourIso(maintenant));
  if (pied) sortie.push(el('p', { classe: 'petit doux centre note-bas', texte: pied }));
  return sortie;
}

// The next days by their dates: a kept answer of an earlier day starts with days gone by.
function carteProchainsJours(A, e, agenda, maintenant) {
  const aujIso = jourIso(maintenant);
  const jours = (agenda?.jours || []).filter((j) => typeof j?.date === 'string' && j.date >= aujIso).slice(0, 4).filter((j) => j?.elements?.length);
  return el('aside', { classe: 'carte', 'aria-label': 'Prochains jours' },
    el('h2', { texte: 'Les prochains jours' }),
    jours.length ? jours.map((j) => el('div', { classe: 'jour' },
      el('h3', { classe: 'jour-titre', texte: titreJour(j.date, maintenant) }),
      j.elements.slice(0, 3).map((x) => ligne({
        heure: x.heure || '', titre: x.titre, sous: propre(NOM_TYPE, x.type) || '', chevron: 'externe',
        onclick: () => A.ouvrir(e, x.lien || undefined),
      })))) : agenda ? petit('Rien de prévu.') : petit("L'agenda ne répond pas pour l'instant."),
    el('div', { classe: 'bloc-pied' }, el('button', { type: 'button', classe: 'btn-ligne', onclick: () => A.aller('agenda') }, 'Tout l\'agenda')));
}

// The queue banner arrives with its module; nothing shows while the queue is empty.
async function remplirZoneFile(A, zone, vivant) {
  try {
    const { bandeauFile } = await import('./file-vue.js');
    const bandeau = typeof bandeauFile === 'function' ? await bandeauFile(A) : null;
    if (bandeau && vivant()) remplir(zone, bandeau);
  } catch {
    // no banner: the home stays whole
  }
}

// The feed of the answers, marked `partiel` when a fresh read failed (a part the
// site does not have yet hides nothing).
const echecs = (erreurs) => Object.entries(erreurs || {}).filter(([, err]) => err?.genre !== 'absente');

export function filVu(d, erreurs, maintenant) {
  return { ...fil(d, maintenant), partiel: echecs(erreurs).length > 0 };
}

// The first read that failed with nothing to show in its place.
export const echecSansDonnees = (d, erreurs) => echecs(erreurs).find(([k]) => !d[k])?.[1];

function corpsAccueil(A, e, d, erreurs, f, disposition, vivant, maintenant) {
  const sortie = [];
  const echec = echecSansDonnees(d, erreurs);
  if (echec) sortie.push(blocErreur(A, e, echec, () => A.redessiner()));
  if (echec && !d.auj && !d.agenda && !d.msgs) return sortie;
  if (disposition === 'blocs') sortie.push(...rendreBlocs(A, e, d, f, maintenant));
  else if (disposition === 'essentiel') sortie.push(...rendreEssentiel(A, e, d, f, maintenant));
  else sortie.push(...rendreFil(A, e, f));
  return sortie;
}

// The home reads as the person left them: a message handled offline is no longer one to
// handle, nor counted (`attentes`: the queue's waiting messages, read once per drawing).
async function avecAttentesDe(d, attentes, e) {
  return d.msgs ? { ...d, msgs: avecAttentes(d.msgs, (await attentes)?.[e.id]) } : d;
}

async function rendreAccueil(A, p, zone, vivant) {
  const e = A.espace();
  if (!e) return A.aller(A.espaces.length ? 'ensemble' : 'bienvenue', {}, { remplacer: true });
  const disposition = p.disposition || A.prefs.disposition || 'fil';
  const maintenant = new Date();
  const colonne = el('div', { classe: 'accueil-principal' });
  remplir(colonne, teteAccueil(e, null, maintenant), squelette(5));
  zone.setAttribute('aria-busy', 'true');
  remplir(zone, colonne);
  let menuLu = false;
  const attentes = Promise.resolve(A.lireAttentes()).catch(() => null);
  await charger(A, e, LECTURES_ACCUEIL, vivant, async (lus, { erreurs }) => {
    const d = await avecAttentesDe(lus, attentes, e);
    if (!vivant()) return;
    // The menu is warmed once the home is drawn, not before.
    if (!menuLu) {
      menuLu = true;
      setTimeout(() => chargerMenu(A, e).then(() => A.majBadges(), () => {}), 0);
    }
    zone.removeAttribute('aria-busy');
    const f = filVu(d, erreurs, maintenant);
    const zoneFile = el('div', { classe: 'zone-file' });
    remplir(colonne, teteAccueil(e, f, maintenant, d.msgs), zoneFile, corpsAccueil(A, e, d, erreurs, f, disposition, vivant, maintenant));
    remplirZoneFile(A, zoneFile, vivant);
    if (estBureau()) {
      zone.classList.add('accueil-bureau');
      remplir(zone, colonne, carteProchainsJours(A, e, d.agenda, maintenant));
    } else {
      zone.classList.remove('accueil-bureau');
      remplir(zone, colonne);
    }
  });
}

export const ACCUEIL = {
  rendu: rendreAccueil, titre: 'Accueil', racine: true, onglet: 'accueil', entete: 'espace', actualiser: true,
  titreDoc: (A) => A.espace()?.nom || 'Accueil',
};


// ── Vue d'ensemble ──
// Stable: late first, then the higher priority, the feed's order among equals.
// Exported for its tests.
export function troisPremiers(f) {
  return [...f.maintenant, ...f.plusTard]
    .map((x, i) => ({ x, i }))
    .sort((a, b) => (!!b.x.retard - !!a.x.retard) || (b.x.prio - a.x.prio) || (a.i - b.i))
    .slice(0, 3)
    .map(({ x }) => x);
}

// Exported for its tests.
export { ligneEnsemble };

function finElement(e, x) {
  if (x.type === 'message' && x.etoiles) return etoiles(x.etoiles);
  if (!x.heure) return null;
  const etiquette = el('span', { classe: 'etiquette etiquette-accent espace-accent', texte: x.heure });
  etiquette.style.setProperty('--accent', couleurValide(e.couleur));
  return etiquette;
}

async function rendreEnsemble(A, p, zone, vivant) {
  if (A.espaces.length < 2) {
    if (A.espaces.length === 1) {
      A.prefs.courant = A.espaces[0].id;
      return A.aller('accueil', {}, { remplacer: true });
    }
    return A.aller('bienvenue', {}, { remplacer: true });
  }
  const maintenant = new Date();
  const ligneTotal = el('p', { classe: 'date', texte: `Ce qui attend dans vos ${A.espaces.length} espaces` });
  remplir(zone, el('div', { classe: 'salut' }, el('h1', { texte: jourLong(maintenant) }), ligneTotal));
  // The spaces drawn, whose counts the line adds up; it follows the counters wherever they move.
  const totaux = new Set();
  // The spaces whose reads failed: nothing urgent is then not known.
  const incertains = new Set();
  const majTotal = () => {
    ligneTotal.dataset.compteEnsemble = JSON.stringify([...totaux]);
    if (incertains.size) ligneTotal.dataset.incertain = '';
    dessinerCompte(A, ligneTotal);
  };
  // The banner shows while any space's load fell back on kept answers, whichever answered last.
  const gardes = new Map();
  const attentes = Promise.resolve(A.lireAttentes()).catch(() => null);
  let restants = A.espaces.length;
  await Promise.all(A.espaces.map(async (e) => {
    // As many rows as a group shows at most: a full group does not push the next ones down.
    const corps = el('div', {}, squelette(3));
    zone.append(el('section', { classe: 'groupe-espace', 'aria-label': nomEspace(e) },
      titreEspace(A, e, () => A.choisirEspace(e.id)), corps));
    const hors = await charger(A, e, LECTURES_ACCUEIL, vivant, async (lus, { erreurs }) => {
      const d = await avecAttentesDe(lus, attentes, e);
      if (!vivant()) return;
      const f = filVu(d, erreurs, maintenant);
      if (f.partiel) incertains.add(e.id);
      const echec = echecSansDonnees(d, erreurs);
      if (echec && !d.auj) {
        // unlinked, it counts nothing; otherwise what it last counted stands
        if (echec.genre === 'relier') totaux.delete(e.id);
        majTotal();
        return remplir(corps, blocErreur(A, e, echec, () => A.redessiner()));
      }
      const items = troisPremiers(f);
      totaux.add(e.id);
      majTotal();
      remplir(corps, items.length ? items.map((x) => ligne({
        icone: x.icone, iconeClasse: x.retard ? 'retard' : 'neutre', titre: x.titre, sous: x.sous,
        fin: finElement(e, x),
        onclick: () => {
          A.prefs.courant = e.id;
          A.sauverPrefs();
          ouvrirElement(A, e, x);
        },
      })) : siEntier(f, el('p', { classe: 'petit doux', texte: 'Rien à traiter.' })));
    }, { silencieux: true });
    if (hors) gardes.set(e.id, { e, err: hors });
    // a banner trying again stays while a space has not answered
    restants -= 1;
    if (vivant() && (gardes.size || !restants)) montrerGarde(A, [...gardes.values()]);
  }));
}

export const ENSEMBLE = {
  rendu: rendreEnsemble, titre: "Vue d'ensemble", racine: true, onglet: 'accueil', entete: 'espace', espace: false, actualiser: true,
};
