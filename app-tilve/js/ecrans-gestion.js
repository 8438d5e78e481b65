// Management screens of a space: the Menu tab and the entry screen of its plan, the
// overview's lists, the add sheet, projects, options and preferences. Their own texts say "tu".
import { el, ic, aIcone, remplir, propre, objets, formeReponse, fleches, phraseSite, nomEspace } from './outils.js';
import { etoiles, quandCourt, elider, dansLigneMessage, sousEnRetard, dessinerCompte, compteEntree, compteVolet, compteMessages, etiquetteAttente } from './outils.js';
import { charger, chargerMenu, garderMenu, ligne, squelette, blocErreur, titreEspace, marqueLien, vide } from './communs.js';
import { natif } from './plan.js';

// ── Volets du plan ──

const CACHES = ['/app/relier'];

const icone = (nom) => (aIcone(nom) ? nom : 'document');
const visible = (v) => !CACHES.includes(v?.chemin);

// A native route whose screen this app does not have opens the pane in the web space.
function routeDe(A, v) {
  const route = natif(v);
  return route?.ecran && !A.ecrans[route.ecran] ? null : route;
}

function ouvrirVolet(A, e, v) {
  const route = routeDe(A, v);
  if (!route) return A.ouvrir(e, v.lien, { site: v.site === true });
  if (route.ajout) return A.ouvrirAjout(route.ajout);
  if (route.assistant) return A.ouvrirAssistant('question');
  return A.aller(route.ecran, route.p || {});
}

const badge = (n) => (Number(n) ? el('span', { classe: 'badge', texte: String(n) }) : null);

function ligneVolet(A, e, v) {
  const web = !routeDe(A, v);
  const compte = compteVolet(v, compteMessages(A, e.id), (x) => routeDe(A, x)?.ecran);
  let label = v.nom;
  if (compte) label += `, ${compte} en attente`;
  if (web) label += v.site ? " (s'ouvre sur le site)" : " (s'ouvre dans l'espace web)";
  return ligne({
    icone: icone(v.icone), iconeClasse: 'neutre', titre: v.nom, sous: v.desc || undefined, label,
    fin: [badge(compte), ic(web ? 'externe' : 'chevron', web ? 'ic-s chevron externe' : 'ic-s chevron')],
    onclick: () => ouvrirVolet(A, e, v),
  });
}

// ── Blocs communs des écrans de gestion ──
// The heading and the group builder live in the toolkit, so that the other screens need not load this module.
import { groupe, enTete } from './outils.js';

function sectionApp(A) {
  const rangee = (icon, titre, sous, action, chevron = true) => ligne({ icone: icon, iconeClasse: 'neutre', titre, sous, chevron, onclick: action });
  const vers = (ecran, ...r) => (A.ecrans[ecran] ? rangee(...r, () => A.aller(ecran)) : null);
  return groupe("L'app", null,
    vers('reglages', 'reglages', "Réglages de l'app", 'Accueil, bouton « + », verrou, espaces'),
    vers('notifications', 'cloche', "Notifications de l'app", "L'urgent, les résumés, les heures calmes"),
    vers('vocales', 'micro', 'Notes vocales', 'Gardées sur cet appareil'),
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

function badgeEspace(A, e) {
  const n = el('span', { classe: 'badge badge-doux', 'data-compte': e.id });
  dessinerCompte(A, n);
  return n;
}

function vosEspaces(A) {
  return groupe('Vos espaces', A.espaces.length, A.espaces.map((e) => ligne({
    titre: nomEspace(e), sous: hoteDe(e), chevron: true,
    // drawn again with the side panel's whenever the counters move
    fin: [A.pastille(e), badgeEspace(A, e)],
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
  const entrees = (A.plans[e.id] || []).filter((x) => (x.volets || []).some(visible));
  const titre = el('h2', { classe: 'titre-pastille' }, A.pastille(e), nomEspace(e));
  let corps = entrees.map((x) => ligne({
    icone: icone(x.icone), iconeClasse: 'neutre', titre: x.nom, sous: sousEntree(x), chevron: true,
    fin: badge(compteEntree(x, compteMessages(A, e.id), (v) => routeDe(A, v)?.ecran)), onclick: () => A.aller('partie', { cle: x.cle }),
  }));
  if (!entrees.length && erreur?.genre === 'absente') {
    corps = [el('p', { classe: 'petit doux note-bas', texte: `La liste des parties arrive avec la prochaine mise à jour ${elider('de', nomEspace(e))}. Tout reste accessible depuis l'espace complet.` })];
  } else if (!entrees.length && erreur) {
    corps = [blocErreur(A, e, erreur, () => A.redessiner())];
  }
  return el('section', { classe: 'groupe' }, el('div', { classe: 'groupe-titre' }, titre), corps);
}

function raccourcis(A, e) {
  return groupe('Raccourcis', null,
    ligne({ icone: 'externe', iconeClasse: 'neutre', titre: "Ouvrir l'espace complet", sous: 'Sans retaper ton mot de passe', chevron: 'externe', onclick: () => A.ouvrir(e) }),
    A.ecrans.notifsEspace ? ligne({ icone: 'cloche', iconeClasse: 'neutre', titre: "Notifications de l'espace", sous: `${elider('Ce que', nomEspace(e))} te signale`, chevron: true, onclick: () => A.aller('notifsEspace') }) : null);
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
    if (d.menu) garderMenu(A, e, d.menu);
    remplir(conteneur, groupeEspace(A, e, d.menu ? null : erreurs.menu), raccourcis(A, e), sectionApp(A));
  });
}

// ── Entrée du plan ──

async function rendrePartie(A, p, zone, vivant) {
  const e = A.espace();
  if (!e) return A.aller('menu', {}, { remplacer: true });
  if (!A.plans[e.id]) {
    remplir(zone, squelette(5));
    await chargerMenu(A, e);
    if (!vivant()) return;
    remplir(zone);
  }
  const entree = (A.plans[e.id] || []).find((x) => x.cle === p.cle);
  if (!entree) return A.aller('menu', {}, { remplacer: true });
  document.title = `${entree.nom} · TILVER`;
  enTete(zone, entree.nom, Array.isArray(entree.resume) && entree.resume.length ? `${entree.resume.join(', ')}.` : undefined);
  // A pane that leads nowhere (no screen here, no page there) is left out.
  const montres = (entree.volets || []).filter((v) => visible(v) && (routeDe(A, v) || v.lien));
  for (const [nom, volets] of grouperPar(montres, (v) => v.groupe || '')) {
    zone.append(el('section', { classe: 'groupe' }, nom ? el('h2', { texte: nom }) : null, volets.map((v) => ligneVolet(A, e, v))));
  }
  if (montres.some((v) => !routeDe(A, v))) {
    zone.append(el('p', { classe: 'petit doux note-bas legende-externe' }, ic('externe', 'ic-xs'), " s'ouvre dans l'espace web, sans retaper ton mot de passe."));
  }
}

// ── Listes de la vue d'ensemble ──

async function choisirPuis(A, e, ecran, p = {}) {
  A.prefs.courant = e.id;
  await A.sauverPrefs();
  return A.aller(ecran, p);
}

// A message of the overview looks as it does in its space (unread dot, avatar, name and
// time, subject, stars), without the space's gestures.
function ligneMessageEnsemble(A, e, m, enAttente) {
  const lu = m.lu === true || m.statut === 'gere';
  const objet = m.objet || m.apercu;
  return el('div', { classe: 'glisse' }, el('button', {
    type: 'button', classe: lu ? 'msg lu' : 'msg', 'data-id': String(m.id), onclick: () => choisirPuis(A, e, 'message', { id: m.id }),
  }, dansLigneMessage(m, {
    lu, nom: m.personne?.nom || 'Message',
    lignes: [objet ? el('span', { classe: 'msg-objet', texte: objet }) : null, el('span', { classe: 'msg-meta' }, enAttente ? etiquetteAttente() : null, etoiles(m.priorite))],
  })));
}

export async function messagesEnsemble(A, p, main, vivant) {
  enTete(main, 'Messages', `À traiter dans tes ${A.espaces.length} espaces, du plus important au moins important.`);
  const lues = Promise.resolve(A.lireAttentes()).catch(() => null);
  await Promise.all(A.espaces.map((e) => {
    const corps = el('div', {}, squelette(2));
    main.append(el('section', { classe: 'groupe-espace', 'aria-label': nomEspace(e) },
      titreEspace(A, e, () => choisirPuis(A, e, 'messages')), corps));
    const lecture = { msgs: ['messages', { filtre: 'a_traiter', tri: 'priorite' }] };
    return charger(A, e, lecture, vivant, async (d, { erreurs }) => {
      // handled or reopened offline: shown as the person left it, as in the space's own list
      const attentes = (await lues)?.[e.id] || {};
      if (!vivant()) return;
      const r = listeAvecAttentes(d.msgs, attentes, 'a_traiter');
      if (!r) {
        return remplir(corps, erreurs.msgs?.genre === 'absente'
          ? el('p', { classe: 'petit doux', texte: 'La boîte Messages arrive avec la prochaine mise à jour de cet espace.' })
          : blocErreur(A, e, erreurs.msgs, () => A.redessiner()));
      }
      const messages = Array.isArray(r.messages) ? r.messages : [];
      const compte = r.compteurs ? Number(r.compteurs.a_traiter) || 0 : messages.length;
      // A kept list that is empty tells nothing while the site does not answer.
      if (!messages.length && erreurs.msgs) return remplir(corps, blocErreur(A, e, erreurs.msgs, () => A.redessiner()));
      remplir(corps,
        messages.length ? messages.slice(0, 4).map((m) => ligneMessageEnsemble(A, e, m, !!attentes[String(m.id)])) : el('p', { classe: 'petit doux', texte: 'Tout est traité.' }),
        compte > 4 ? el('div', { classe: 'bloc-pied' }, el('button', {
          type: 'button', classe: 'btn-ligne', onclick: () => choisirPuis(A, e, 'messages'),
        }, `Voir les ${compte} messages à traiter`)) : null);
    }, { silencieux: true });
  }));
}

import { LECTURES_ACCUEIL, listeAvecAttentes } from './jour.js';
import { jourIso, jourLong, titreJour } from './outils.js';

// Per date in date order, each space's elements that day (spaces in their order).
function fusionnerAgendas(espaces, resultats) {
  const parDate = new Map();
  for (const e of espaces) {
    for (const j of resultats.get(e.id)?.agenda?.jours || []) {
      const elements = Array.isArray(j?.elements) ? j.elements.filter((x) => x && typeof x === 'object') : [];
      if (!elements.length || typeof j.date !== 'string') continue;
      const blocs = parDate.get(j.date) || [];
      const deja = blocs.find((b) => b.e === e);
      if (deja) deja.elements.push(...elements);
      else blocs.push({ e, elements: [...elements] });
      parDate.set(j.date, blocs);
    }
  }
  return [...parDate.keys()].sort().map((date) => ({ date, blocs: parDate.get(date) }));
}

function texteErreurAgenda(err) {
  if (err?.genre === 'absente') return "l'agenda arrive avec sa prochaine mise à jour.";
  return err?.message || 'pas de réponse.';
}

function ligneAgendaEnsemble(A, e, x) {
  const action = x.message != null ? () => choisirPuis(A, e, 'message', { id: x.message })
    : x.lien ? () => A.ouvrir(e, x.lien) : null;
  return ligne({
    heure: x.heure || '', titre: x.titre, sous: x.retard ? sousEnRetard(x.sous) : x.sous || '',
    chevron: !!action && marqueLien(x), onclick: action, retard: !!x.retard,
  });
}

function dessinerAgendaEnsemble(A, resultats, maintenant) {
  const erreurs = A.espaces.filter((e) => resultats.get(e.id)?.erreur).map((e) => el('p', { classe: 'petit doux jour-vide' },
    A.pastille(e, false), ' ', nomEspace(e), ' : ', resultats.get(e.id).erreur));
  const dates = fusionnerAgendas(A.espaces, resultats);
  if (!dates.length) {
    const tous = A.espaces.every((e) => resultats.has(e.id));
    // Nothing planned is said only when every space answered.
    if (tous && A.espaces.some((e) => resultats.get(e.id).echec)) return erreurs;
    return [...erreurs, tous
      ? vide('agenda', 'Rien de prévu', 'Aucun rendez-vous, échéance ou tâche datée dans les 14 prochains jours.')
      : squelette(4)];
  }
  const aujIso = jourIso(maintenant);
  return [...erreurs, ...dates.map(({ date, blocs }) => {
    const titre = titreJour(date, maintenant);
    return el('section', { classe: 'jour', 'aria-label': titre },
      el('div', { classe: 'jour-titre' }, el('h2', { texte: titre }), date === aujIso ? el('span', { texte: jourLong(`${date}T12:00`) }) : null),
      blocs.map(({ e, elements }) => el('div', { classe: 'agenda-espace' },
        el('h3', { classe: 'agenda-espace-nom' }, A.pastille(e, false), nomEspace(e)),
        elements.map((x) => ligneAgendaEnsemble(A, e, x)))));
  })];
}

// The agenda screen reaches it by its name.
export async function agendaEnsemble(A, p, main, vivant) {
  enTete(main, 'Agenda', `Les 14 prochains jours de tes ${A.espaces.length} espaces.`);
  const liste = el('div', { classe: 'agenda' }, squelette(6));
  main.append(liste);
  const maintenant = new Date();
  const resultats = new Map();
  await Promise.all(A.espaces.map((e) => charger(A, e, { agenda: LECTURES_ACCUEIL.agenda }, vivant, (d, { erreurs }) => {
    const echec = Boolean(erreurs.agenda) && erreurs.agenda.genre !== 'absente';
    resultats.set(e.id, d.agenda ? { agenda: d.agenda, echec } : { agenda: { jours: [] }, erreur: texteErreurAgenda(erreurs.agenda), echec });
    if (vivant()) remplir(liste, dessinerAgendaEnsemble(A, resultats, maintenant));
  }, { silencieux: true })));
}

// ── Feuille d'ajout ──
import { lireAvecCache, lireCache } from './api.js';
import { appelOuFile, appelDirect, peutEtrePartis, retirer } from './file.js';
import { suivreBrouillon } from './brouillons.js';

const RAPIDE_ICONE = { tache: 'tache', idee: 'idee', heures: 'horloge', projet: 'tableau' };
const iconeRapide = (cle) => propre(RAPIDE_ICONE, cle) || 'note';

const AJOUTS_WEB = [
  { chemin: '/gestion/prestations', cle: 'facture', nom: 'Facture', icone: 'facture', page: '/gestion/prestations/nouvelle?type=facture' },
  { chemin: '/gestion/membres', cle: 'membre', nom: 'Membre', icone: 'membres' },
  { chemin: '/gestion/votes', cle: 'vote', nom: 'Vote', icone: 'vote' },
  { chemin: '/boutique/produits', cle: 'produit', nom: 'Produit', icone: 'cadeau' },
  { chemin: '/gestion/inventaire', cle: 'materiel', nom: 'Matériel', icone: 'colis' },
];

async function chargerAjouts(A, e) {
  if (Array.isArray(A.ajouts[e.id])) return A.ajouts[e.id];
  try {
    const r = await lireAvecCache(e, 'ajouts');
    if (r?.ok === false) return null;
    A.ajouts[e.id] = formeReponse('ajouts', r).ajouts;
    return A.ajouts[e.id];
  } catch (err) {
    if (err?.genre !== 'reseau') return null;
    const garde = await lireCache(e, 'ajouts').catch(() => null);
    return garde && garde.ok !== false ? formeReponse('ajouts', garde).ajouts : null;
  }
}

const formeRapide = (q) => ({
  cle: q.cle, nom: q.nom, rapide: true, bouton: 'Noter',
  champs: [{ cle: 'texte', nom: q.nom, type: 'long', requis: true, exemple: q.exemple }],
});

// Tiles in their base order: the site's forms (else the quick types), the voice note, the web additions.
async function tuilesDe(A, e, formulaires) {
  const tuiles = Array.isArray(formulaires)
    ? formulaires.map((f) => ({ cle: f.cle, nom: f.nom, icone: aIcone(f.icone) ? f.icone : 'note', formulaire: f }))
    : objets(e.rapides).filter((q) => typeof q.cle === 'string' && q.cle).map((q) => ({ cle: q.cle, nom: q.nom, icone: iconeRapide(q.cle), formulaire: formeRapide(q) }));
  const plus = await import('./ecrans-plus.js').catch(() => ({}));
  if (typeof plus.ouvrirVocal === 'function') tuiles.push({ cle: 'vocal', nom: 'Note vocale', icone: 'micro', faire: () => plus.ouvrirVocal(A, e) });
  const volets = (A.plans[e.id] || []).flatMap((x) => x.volets || []);
  for (const w of AJOUTS_WEB) {
    const volet = volets.find((v) => v.chemin === w.chemin);
    if (!volet || tuiles.some((t) => t.cle === w.cle)) continue;
    tuiles.push({ cle: w.cle, nom: w.nom, icone: w.icone, web: true, faire: () => A.ouvrir(e, w.page ? e.admin + w.page : volet.lien) });
  }
  return tuiles;
}

// Offline, one line says why some tiles are inactive and others missing: the site's own
// forms when none were kept, the web space's additions. Nothing to say: null.
function motHorsLigne(formulaires, tuiles) {
  if (!Array.isArray(formulaires)) return 'Hors ligne : les autres ajouts reviennent avec le réseau.';
  if (tuiles.some((t) => t.web)) return "Hors ligne : les ajouts dans l'espace web reviennent avec le réseau.";
  return null;
}

function noteHorsLigne(note, texte) {
  note.hidden = !texte;
  remplir(note, texte ? [ic('horsligne', 'ic-xs'), el('span', { texte })] : []);
}

// Exported for its tests.
export function ordonnerTuiles(tuiles, usage, idEspace) {
  const score = (t, i) => (Number(usage?.[`${idEspace}:${t.cle}`]) || 0) * 100 - i;
  return tuiles.map((t, i) => ({ t, s: score(t, i) })).sort((a, b) => b.s - a.s).map(({ t }) => t);
}

// Each drop-down's choices, the ones it offers now and the value chosen; a list
// is rebuilt only when the choices offered change.
const choixDe = new WeakMap();
const PREMIERS_CHOIX = 200;

function controle(f, ch, id, valeur, conditions) {
  const texte = valeur === null || valeur === undefined ? null : String(valeur);
  const ligneSimple = (attrs) => el('input', {
    id, classe: 'champ-texte', type: 'text', placeholder: ch.exemple || null, autocomplete: 'off', enterkeyhint: 'next', autocapitalize: 'sentences', ...attrs, value: texte,
  });
  switch (ch.type) {
    case 'long': {
      const t = el('textarea', { id, classe: 'champ-texte', rows: 3, maxlength: 5000, placeholder: ch.exemple || null });
      if (texte !== null) t.value = texte;
      return t;
    }
    case 'choix': {
      const s = el('select', { id, classe: 'champ-texte' });
      const choix = { options: ch.options || [], offertes: null, valeur: texte ?? '', aucun: false };
      choixDe.set(s, choix);
      s.addEventListener('change', () => {
        choix.valeur = s.value;
        choix.aucun = false;
      });
      return s;
    }
    case 'segments': {
      const groupeRadio = el('div', { id, classe: 'puces', role: 'radiogroup', 'aria-label': ch.nom });
      for (const o of ch.options || []) {
        const puce = el('button', { type: 'button', classe: 'puce', role: 'radio', 'data-v': o.v, 'aria-checked': String(texte !== null && String(o.v) === texte) }, o.t);
        puce.addEventListener('click', () => {
          for (const b of groupeRadio.children) b.setAttribute('aria-checked', String(b === puce));
          conditions();
        });
        groupeRadio.append(puce);
      }
      return fleches(groupeRadio);
    }
    case 'case': {
      const b = el('button', { id, type: 'button', role: 'switch', classe: 'interrupteur', 'aria-checked': String(!!valeur), 'aria-label': ch.nom });
      b.addEventListener('click', () => b.setAttribute('aria-checked', String(b.getAttribute('aria-checked') !== 'true')));
      return b;
    }
    case 'date': return ligneSimple({ type: 'date' });
    case 'heure': return ligneSimple({ type: 'time', step: 300 });
    case 'email': return ligneSimple({ type: 'email', autocomplete: 'email', autocapitalize: 'none', spellcheck: 'false' });
    case 'tel': return ligneSimple({ type: 'tel', autocomplete: 'tel' });
    case 'montant': return ligneSimple({ inputmode: 'decimal' });
    case 'nombre': return ligneSimple({ inputmode: 'numeric' });
    default: return ligneSimple({ inputmode: ch.clavier === 'decimal' ? 'decimal' : null });
  }
}

function valeurDe(form, ch, id) {
  const n = form.querySelector(`#${CSS.escape(id)}`);
  if (!n) return '';
  if (ch.type === 'case') return n.getAttribute('aria-checked') === 'true';
  if (ch.type === 'segments') return n.querySelector('[aria-checked="true"]')?.dataset.v ?? '';
  return choixDe.get(n)?.valeur ?? n.value;
}

// A value asked for that no choice offers shows no choice at all, never the first one.
const offre = (ch, v) => (ch.options || []).some((o) => String(o.v) === String(v));

function montrerChoix(s, choix) {
  if (choix.aucun) s.selectedIndex = -1;
  else s.value = choix.valeur;
}

// A long list shows its first choices at once and the rest in short steps, each
// leaving the next frame to the page. An addition costs more as the list grows (the
// browser goes through its choices again), so each step is sized from the time the
// last one took, addition included: more steps, but none long enough to be seen.
const PAS_CHOIX_MS = 6;
const PAS_CHOIX_MAX = 300;
const PAS_CHOIX_MIN = 10;

function remplirChoix(s, choix, offertes) {
  choix.offertes = offertes;
  const option = (o) => el('option', { value: o.v, texte: o.t });
  remplir(s, offertes.slice(0, PREMIERS_CHOIX).map(option));
  montrerChoix(s, choix);
  let i = PREMIERS_CHOIX;
  let pas = PAS_CHOIX_MAX / 4;
  const suite = () => {
    if (choix.offertes !== offertes) return;
    const debut = performance.now();
    const lot = document.createDocumentFragment();
    const fin = Math.min(offertes.length, i + pas);
    while (i < fin && performance.now() - debut < PAS_CHOIX_MS) lot.append(option(offertes[i++]));
    // the browser would select the first choice of a list with none chosen, or whose choice is still to come
    const montrer = choix.aucun || s.value !== choix.valeur;
    s.append(lot);
    if (montrer) montrerChoix(s, choix);
    const duree = performance.now() - debut;
    pas = Math.round(Math.min(PAS_CHOIX_MAX, Math.max(PAS_CHOIX_MIN, pas * (duree > PAS_CHOIX_MS ? 0.5 : 1.25))));
    if (i < offertes.length) setTimeout(suite);
  };
  if (i < offertes.length) setTimeout(suite);
}

// Choices narrowed by the other fields' current values.
function appliquerConditions(form, f, ids) {
  for (const ch of f.champs || []) {
    if (ch.type !== 'choix') continue;
    const s = form.querySelector(`#${CSS.escape(ids[ch.cle])}`);
    const choix = choixDe.get(s);
    if (!choix) continue;
    const offertes = choix.options.filter((o) => !o.si || Object.entries(o.si).every(([k, v]) => {
      const autre = (f.champs || []).find((c) => c.cle === k);
      const val = autre ? valeurDe(form, autre, ids[k]) : '';
      return String(val === false ? '' : val ?? '') === String(v);
    }));
    if (!choix.aucun && !offertes.some((o) => String(o.v) === choix.valeur)) choix.valeur = offertes[0]?.v ?? '';
    const memes = choix.offertes?.length === offertes.length && offertes.every((o, i) => o === choix.offertes[i]);
    if (memes) montrerChoix(s, choix);
    else remplirChoix(s, choix, offertes);
  }
}

// A field the site left unnamed is shown by its key.
const nomChamp = (ch) => (typeof ch.nom === 'string' && ch.nom.trim() ? ch.nom : String(ch.cle ?? ''));

function avecFacultatif(ch) {
  const facultatif = !ch.requis && ch.type !== 'choix' && ch.type !== 'segments' && (ch.defaut === null || ch.defaut === undefined || ch.defaut === '');
  return nomChamp(ch) + (facultatif ? ' (facultatif)' : '');
}

function libelleFile(f, valeurs) {
  const premier = ['titre', 'texte', 'nom', 'libelle', 'client'].map((k) => String(valeurs[k] ?? '').trim()).find(Boolean) || '';
  return `${f.nom} : ${premier}`;
}

async function apresCreation(A, e, f, r) {
  A.fermerFeuille();
  // A queued addition keeps the kept reads (offline they are all there is); the queue drops them once it is sent.
  if (!r.enFile) A.S.cacheVider(A.S.prefixeEspace(e.id)).catch(() => {});
  delete A.ajouts[e.id];
  if (f.cle === 'projet') {
    delete A.menus[e.id];
    chargerMenu(A, e).then(() => A.majBadges());
  }
  const texte = (e.demo ? 'Exemple : ' : '') + (typeof r.message === 'string' && r.message ? r.message : "C'est noté.");
  let action;
  if (!r.enFile) {
    if (r.message_id != null) action = { label: 'Voir', faire: () => A.aller('message', { id: r.message_id }) };
    else if (f.cle === 'projet' && r.projet != null && A.ecrans.projet) action = { label: 'Voir', faire: () => A.aller('projet', { id: String(r.projet) }) };
    else if (r.lien) action = { label: 'Ouvrir', faire: () => A.ouvrir(e, r.lien) };
  }
  A.toast(texte, action);
  if (['projet', 'projets', 'accueil', 'agenda'].includes(A.etatCourant?.ecran)) A.redessiner();
}

function formulaire(A, e, f, valeurs, { titreEn, retour }) {
  const ids = Object.fromEntries((f.champs || []).map((ch) => [ch.cle, `ch-${f.cle}-${ch.cle}`]));
  const statut = el('p', { id: `statut-${f.cle}`, classe: 'message-champ', role: 'status' });
  // a field to correct is marked and tied to the sentence, and takes the focus
  const erreur = (texte, cle) => {
    statut.textContent = texte;
    statut.className = 'message-champ erreur';
    const champ = propre(ids, cle) ? form.querySelector(`#${CSS.escape(ids[cle])}`) : null;
    if (!champ) return;
    champ.setAttribute('aria-invalid', 'true');
    champ.setAttribute('aria-describedby', statut.id);
    champ.focus();
  };
  const form = el('form', { classe: 'formulaire-rapide formulaire-ajout', novalidate: true });
  const conditions = () => appliquerConditions(form, f, ids);
  const blocs = (f.champs || []).map((ch) => {
    const donnee = propre(valeurs, ch.cle);
    const initial = donnee !== undefined ? donnee : ch.defaut;
    const c = controle(f, ch, ids[ch.cle], initial, conditions);
    if (ch.type === 'choix' && donnee !== undefined && !offre(ch, donnee)) Object.assign(choixDe.get(c), { aucun: true, valeur: '' });
    if (ch.type === 'case') return el('div', { classe: 'reglage champ-case' }, el('label', { for: ids[ch.cle], texte: nomChamp(ch) }), c);
    const etiquette = ch.type === 'segments'
      ? el('span', { classe: 'etiquette-champ', texte: avecFacultatif(ch) })
      : el('label', { classe: 'etiquette-champ', for: ids[ch.cle], texte: avecFacultatif(ch) });
    const court = ch.type === 'date' || ch.type === 'heure';
    return el('div', { classe: court ? 'champ-bloc champ-court' : 'champ-bloc' }, etiquette, c);
  });
  const bouton = el('button', { type: 'submit', classe: 'btn btn-principal' }, f.bouton || 'Ajouter');
  form.append(
    f.aide ? el('p', { classe: 'petit doux', texte: f.aide }) : '',
    ...blocs, statut, bouton,
    el('button', { type: 'button', classe: 'btn btn-texte', onclick: retour }, 'Autre chose'));
  form.addEventListener('input', () => {
    if (statut.classList.contains('erreur')) {
      statut.textContent = '';
      statut.className = 'message-champ';
    }
    for (const n of form.querySelectorAll('[aria-invalid]')) {
      n.removeAttribute('aria-invalid');
      n.removeAttribute('aria-describedby');
    }
  });
  conditions();
  const valeursDuForm = () => Object.fromEntries((f.champs || []).map((ch) => [ch.cle, valeurDe(form, ch, ids[ch.cle])]));
  form.addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const vals = valeursDuForm();
    const manque = (f.champs || []).find((ch) => ch.requis && ch.type !== 'case' && !String(vals[ch.cle]).trim());
    if (manque) {
      erreur(`À remplir : ${nomChamp(manque).toLowerCase()}.`, manque.cle);
      return;
    }
    const sansChoix = (f.champs || []).find((ch) => ch.type === 'choix' && choixDe.get(form.querySelector(`#${CSS.escape(ids[ch.cle])}`))?.aucun);
    if (sansChoix) {
      erreur(`À choisir : ${nomChamp(sansChoix).toLowerCase()}.`, sansChoix.cle);
      return;
    }
    bouton.classList.add('occupe');
    bouton.disabled = true;
    try {
      const texte = String(vals.texte ?? '').trim();
      const r = f.rapide
        ? await appelOuFile(A, e, 'rapide', { type: f.cle, texte }, `${f.nom} : ${texte}`)
        : await appelOuFile(A, e, 'creer', { type: f.cle, valeurs: vals }, libelleFile(f, vals));
      if (r?.ok === false) erreur(phraseSite(r, 'Pas enregistré.'));
      else await apresCreation(A, e, f, r || {});
    } catch (err) {
      erreur(err?.message || String(err), err?.donnees?.champ);
    } finally {
      bouton.classList.remove('occupe');
      bouton.disabled = false;
    }
  });
  const titre = el('h3', { classe: 'formulaire-titre' },
    el('span', { classe: 'rond-ic' }, ic(aIcone(f.icone) ? f.icone : iconeRapide(f.cle), 'ic-s')), f.nom + (titreEn || ''));
  return { titre, form, valeursDuForm };
}

const valeursOffertes = (f, valeurs) => (f.champs || [])
  .every((ch) => ch.type !== 'choix' || propre(valeurs, ch.cle) === undefined || offre(ch, propre(valeurs, ch.cle)));

// ·· The add sheet: the tiles of the space (of the space chosen, on the overview), or one form
// of them. What it shows follows from the forms and the preferences (`sousAjout`, `vueTuile`,
// `usageApres`, `ajoutsARelire`); one record holds the sheet's elements and what is open.

// Exported for its tests.
export const sousAjout = (ensemble, e) => (ensemble
  ? 'Choisis l\'espace. Les plus utilisés en premier.' : `Dans ${nomEspace(e)}. Les plus utilisés en premier.`);

// The four most used tiles stand out; an addition made on the web space says so in its name.
// Exported for its tests.
export const vueTuile = (t, rang) => ({
  classe: rang < 4 ? 'ajout frequent' : 'ajout',
  label: t.nom + (t.web ? " (s'ouvre dans l'espace web)" : ''),
});

// Exported for its tests.
export const usageApres = (usage, idEspace, cle) => {
  const k = `${idEspace}:${cle}`;
  return { ...(usage || {}), [k]: (Number(usage?.[k]) || 0) + 1 };
};

// Forms kept from earlier may not know a project made since: the form asked for is read
// again when it offers none of the values given for one of its choices.
// Exported for its tests.
export function ajoutsARelire(formulaires, type, valeurs) {
  const demande = type && Array.isArray(formulaires) ? formulaires.find((f) => f.cle === type) : null;
  return !!demande && !valeursOffertes(demande, valeurs);
}

// `espace`: the id of the space to add to, when not the current one.
export function ouvrirAjout(A, type, valeurs = {}, espace = undefined) {
  const e = A.espaces.find((x) => x.id === espace) || A.espace() || A.espaces[0];
  if (!e) return;
  const x = {
    ensemble: A.prefs.courant === 'ensemble', e, valeurs,
    // the form asked for, opened once the tiles are drawn
    typeDirect: type,
    formOuvert: false,
    zone: null,
    grille: el('div', { classe: 'grille-ajout' }),
    note: el('p', { classe: 'petit doux note-ajout', hidden: true }),
    zoneForm: el('div'),
  };
  // offline, what needs the network stays in the sheet, inactive; its return brings it back
  const surReseau = () => { if (!x.formOuvert) dessinerTuiles(A, x); };
  A.feuille({
    titre: 'Ajouter',
    label: 'Ajouter',
    sous: sousAjout(x.ensemble, e),
    fermeture: () => {
      removeEventListener('online', surReseau);
      removeEventListener('offline', surReseau);
    },
    contenu: (zone) => {
      x.zone = zone;
      remplir(x.grille, Array.from({ length: 8 }, () => el('div', { classe: 'ajout squelette-ajout', 'aria-hidden': 'true' }, el('span', { classe: 'rond-ic' }))));
      remplir(zone, x.ensemble ? pucesEspaces(A, x) : null, x.grille, x.note, x.zoneForm);
      addEventListener('online', surReseau);
      addEventListener('offline', surReseau);
      dessinerTuiles(A, x);
    },
  });
}

function pucesEspaces(A, x) {
  return el('div', { classe: 'choix-espace puces', role: 'group', 'aria-label': 'Espace' }, A.espaces.map((e) => {
    const puce = el('button', { type: 'button', classe: 'puce', 'aria-pressed': String(e === x.e) }, A.pastille(e, false), nomEspace(e));
    puce.addEventListener('click', () => {
      if (x.formOuvert) return;
      x.e = e;
      for (const b of puce.parentElement.children) b.setAttribute('aria-pressed', String(b === puce));
      dessinerTuiles(A, x);
    });
    return puce;
  }));
}

// the sheet's line about the tiles does not apply to a form
function sousTuiles(x, cache) {
  const n = x.zone.parentElement?.querySelector(':scope > .petit.doux');
  if (n) n.hidden = cache;
}

function ouvrirFormulaire(A, x, f, vals = {}) {
  x.formOuvert = true;
  x.grille.hidden = true;
  x.note.hidden = true;
  sousTuiles(x, true);
  const { titre, form, valeursDuForm } = formulaire(A, x.e, f, vals, {
    titreEn: x.ensemble ? ` dans ${nomEspace(x.e)}` : '',
    retour: () => fermerFormulaire(x),
  });
  // kept across the app's own reloads while it is open
  const pour = x.e;
  suivreBrouillon('ajout', () => (form.isConnected ? { espace: pour.id, type: f.cle, valeurs: valeursDuForm() } : null));
  remplir(x.zoneForm, titre, form);
  form.querySelector('input.champ-texte, textarea, select')?.focus({ preventScroll: true });
}

function fermerFormulaire(x) {
  x.formOuvert = false;
  remplir(x.zoneForm);
  x.grille.hidden = false;
  x.note.hidden = !x.note.textContent;
  sousTuiles(x, false);
  x.grille.querySelector('button')?.focus();
}

async function dessinerTuiles(A, x) {
  const pour = x.e;
  let [formulaires] = await Promise.all([chargerAjouts(A, pour), chargerMenu(A, pour)]);
  if (ajoutsARelire(formulaires, x.typeDirect, x.valeurs)) {
    delete A.ajouts[pour.id];
    formulaires = (await chargerAjouts(A, pour)) || formulaires;
  }
  // another space chosen, or a form opened, meanwhile
  const depasse = () => x.formOuvert || pour !== x.e;
  if (depasse()) return;
  const tuiles = ordonnerTuiles(await tuilesDe(A, pour, formulaires), A.prefs.usage, pour.id);
  if (depasse()) return;
  const horsLigne = !!A.horsLigne();
  noteHorsLigne(x.note, horsLigne && motHorsLigne(formulaires, tuiles));
  remplir(x.grille, tuiles.map((t, i) => boutonTuile(A, x, pour, t, i, horsLigne)));
  if (x.typeDirect) ouvrirDemande(A, x, pour, tuiles);
}

function boutonTuile(A, x, pour, t, rang, horsLigne) {
  const { classe, label } = vueTuile(t, rang);
  return el('button', {
    type: 'button', classe, 'data-ajout': t.cle, 'aria-label': label,
    // what needs the network stays in its place, inactive until it comes back
    disabled: horsLigne && t.web,
    onclick: () => {
      A.prefs.usage = usageApres(A.prefs.usage, pour.id, t.cle);
      A.sauverPrefs();
      if (t.formulaire) ouvrirFormulaire(A, x, t.formulaire);
      else t.faire();
    },
  }, el('span', { classe: 'rond-ic' }, ic(t.icone), t.web ? el('span', { classe: 'ajout-externe' }, ic('externe', 'ic-xs')) : null), el('span', { texte: t.nom }));
}

// The form asked for (a site's form, or a quick type) opens once, prefilled; a type the space
// does not offer says so.
function ouvrirDemande(A, x, pour, tuiles) {
  const cle = x.typeDirect;
  x.typeDirect = null;
  const f = tuiles.find((t) => t.cle === cle && t.formulaire)?.formulaire;
  if (f) ouvrirFormulaire(A, x, f, x.valeurs);
  else A.toast(`Cet ajout n'est pas possible dans ${nomEspace(pour)} avec ton compte.`);
}

// ── Blocs des écrans projets, options et préférences ──
import { api, ErreurEspace } from './api.js';
import { caseTache } from './file-vue.js';
import { pluriel, liste, objet, texte, nombre, estObjet } from './outils.js';

// A refusal, or an answer without what the screen draws, read as the site's error.
function illisible(r, lisible) {
  if (r?.ok === false) return new ErreurEspace(phraseSite(r), 'site', 200, r);
  return lisible(r) ? null : new ErreurEspace("La réponse de l'espace est illisible.", 'site', 200);
}

async function lireDirect(e, action, lisible) {
  try {
    const d = await api(e, action);
    const err = illisible(d, lisible);
    return err ? { err } : { d };
  } catch (err) {
    return { err };
  }
}

const versWeb = (A, e, chemin) => el('button', { type: 'button', classe: 'btn btn-second', onclick: () => A.ouvrir(e, e.admin + chemin) },
  ic('externe', 'ic-s'), "Ouvrir dans l'espace web");

const bouton = (classe, icone, libelle, faire) => el('button', { type: 'button', classe, onclick: faire }, icone ? ic(icone, 'ic-s') : null, libelle);

function repli(titre, compte, ...corps) {
  return el('details', { classe: 'repli' },
    el('summary', {}, el('span', { classe: 'repli-titre', texte: titre }), el('span', { classe: 'compte', texte: compte }), ic('bas', 'ic-s repli-chevron')),
    el('div', { classe: 'repli-corps' }, ...corps));
}

function reglage(nom, desc, ...fin) {
  return el('div', { classe: 'reglage' },
    el('div', { classe: 'reglage-corps' }, el('span', { classe: 'reglage-nom', texte: nom }), desc), ...fin);
}

const descReglage = (t) => (t ? el('span', { classe: 'reglage-desc', texte: t }) : null);

// Items in groups, groups in the order of their first item.
function grouperPar(items, nomDe) {
  const groupes = new Map();
  for (const x of items) {
    const nom = nomDe(x);
    if (!groupes.has(nom)) groupes.set(nom, []);
    groupes.get(nom).push(x);
  }
  return groupes;
}

// ── Projets ──

const COULEUR_PROJET = /^#[0-9a-f]{6}$/i;
const faitesSur = (faits, nb) => `${pluriel(nombre(faits) ?? 0, 'tâche faite', 'tâches faites')} sur ${nombre(nb) ?? 0}`;

// Exported for its tests.
export function sousProjet(x) {
  const retards = nombre(x.retards) ?? 0;
  return faitesSur(x.faits, x.nb) + (retards ? `, ${pluriel(retards, 'en retard', 'en retard')}` : '');
}

function avancement(valeur) {
  const a = nombre(valeur) ?? 0;
  const marque = el('i');
  marque.style.setProperty('width', `${Math.min(100, Math.max(0, a))}%`);
  return el('span', { classe: 'avancement', role: 'img', 'aria-label': `${a} % fait` },
    el('span', { classe: 'avancement-barre' }, marque), el('span', { texte: `${a} %` }));
}

function ligneProjet(A, x) {
  const rangee = ligne({
    icone: 'tableau', iconeClasse: 'neutre', titre: texte(x.nom) || 'Projet', sous: sousProjet(x),
    fin: avancement(x.avancement), chevron: true, onclick: () => A.aller('projet', { id: x.id }),
  });
  const couleur = texte(x.couleur);
  if (couleur && COULEUR_PROJET.test(couleur)) {
    const rond = rangee.querySelector('.rond-ic');
    rond.classList.add('rond-projet');
    rond.style.setProperty('--projet', couleur);
  }
  return rangee;
}

function dessinerProjets(A, e, d) {
  const projets = objets(d.projets);
  return [
    projets.length
      ? el('section', { classe: 'groupe' }, projets.map((x) => ligneProjet(A, x)))
      : vide('tableau', 'Aucun projet pour l\'instant', 'Un projet réunit des tâches, leurs priorités et leurs échéances.'),
    d.peut_creer === true ? el('div', { classe: 'voir-tout' }, bouton('btn btn-principal', 'plus', 'Nouveau projet', () => A.ouvrirAjout('projet'))) : null,
  ];
}

function erreurProjets(A, e, err) {
  if (err?.genre === 'absente') return vide('tableau', `Les projets arrivent dans l'app avec la prochaine mise à jour ${elider('de', nomEspace(e))}`, undefined, versWeb(A, e, '/gestion/projets'));
  if (err?.statut === 403) return vide('tableau', 'Pas de projets ici', err.message, versWeb(A, e, '/gestion/projets'));
  return blocErreur(A, e, err, () => A.redessiner());
}

async function rendreProjets(A, p, zone, vivant) {
  const e = A.espace();
  if (!e) return A.aller('menu', {}, { remplacer: true });
  enTete(zone, 'Projets');
  const conteneur = el('div', {}, squelette(4));
  zone.append(conteneur);
  await charger(A, e, { pr: ['projets'] }, vivant, (d, { erreurs }) => {
    const err = d.pr ? illisible(d.pr, estObjet) : erreurs.pr;
    remplir(conteneur, err ? erreurProjets(A, e, err) : dessinerProjets(A, e, d.pr));
  });
}

const JOUR = /^\d{4}-\d{2}-\d{2}$/;

export function sousTache(t, maintenant = new Date()) {
  const jour = typeof t.echeance === 'string' ? t.echeance.slice(0, 10) : '';
  const quand = t.retard === true ? 'En retard' : JOUR.test(jour) ? `Pour ${titreJour(jour, maintenant).toLowerCase()}` : '';
  const sous = nombre(t.sous) ?? 0;
  return [
    quand,
    texte(t.priorite_nom),
    t.fini === true ? '' : texte(t.statut_nom),
    sous ? `${nombre(t.sous_faites) ?? 0}/${sous} sous-tâches` : '',
  ].filter(Boolean).join(' · ');
}

function ligneTacheProjet(A, e, t, cocher) {
  const titre = texte(t.titre) || '';
  const fini = t.fini === true;
  const id = nombre(t.id);
  let rangee = null;
  const boite = cocher && id > 0 ? caseTache(A, e, { tache: id, titre }, () => rangee) : null;
  if (boite && fini) {
    boite.setAttribute('aria-checked', 'true');
    boite.setAttribute('aria-label', `Rouvrir « ${titre} »`);
  }
  // the task opens in the web space: the outside mark says so
  const cible = ligne({ titre, sous: sousTache(t), chevron: 'externe', onclick: () => A.ouvrir(e, texte(t.lien) || '') });
  cible.classList.add('ligne-cible');
  const classes = ['ligne', 'ligne-tache', fini ? 'tache-faite' : '', t.retard === true ? 'en-retard' : ''].filter(Boolean).join(' ');
  rangee = el('div', { classe: classes },
    boite ? el('div', { classe: 'case-zone' }, boite) : el('span', { classe: 'rond-ic neutre' }, ic('tache', 'ic-s')),
    cible);
  return rangee;
}

function dessinerProjet(A, e, d, id) {
  const pr = d.projet;
  const nom = texte(pr.nom) || 'Projet';
  document.title = `${nom} · TILVER`;
  const cocher = d.peut_modifier === true && pr.taches === true;
  const groupes = objets(d.groupes);
  return [
    el('div', { classe: 'salut' }, el('h1', { texte: nom }), el('p', { classe: 'date', texte: faitesSur(pr.faits, pr.nb) })),
    groupes.length
      ? groupes.map((g) => {
        const taches = objets(g.taches);
        return groupe(texte(g.nom) || '', taches.length, taches.map((t) => ligneTacheProjet(A, e, t, cocher)));
      })
      : vide('tache', 'Aucune tâche', 'Ajoute la première avec le bouton ci-dessous.'),
    el('div', { classe: 'voir-tout actions-pile' },
      cocher ? bouton('btn btn-principal', 'plus', 'Ajouter une tâche', () => A.ouvrirAjout('tache', { projet: String(pr.id ?? id) })) : null,
      bouton('btn btn-second', 'externe', "Kanban et frise dans l'espace web", () => A.ouvrir(e, texte(pr.lien) || ''))),
  ];
}

async function rendreProjet(A, p, zone, vivant) {
  const e = A.espace();
  const id = p.id == null ? '' : String(p.id);
  if (!e || !id) return A.aller('projets', {}, { remplacer: true });
  const conteneur = el('div', {}, squelette(6));
  zone.append(conteneur);
  await charger(A, e, { pr: ['projet', { id }] }, vivant, (d, { erreurs }) => {
    const err = d.pr ? illisible(d.pr, (r) => estObjet(r?.projet)) : erreurs.pr;
    remplir(conteneur, err ? blocErreur(A, e, err, () => A.redessiner()) : dessinerProjet(A, e, d.pr, id));
  });
}

// ── Mes options ──

const nomGroupeOption = (o, groupes) => texte(o.groupe_nom) || texte(propre(objet(groupes), o.groupe)) || 'Autres';

function avertissement(o, nom, allumer) {
  const noms = allumer
    ? objets(o.requiert).map((x) => texte(x.nom) || texte(x.cle))
    : liste(o.aussi_masquees).map((x) => texte(x));
  const presents = noms.filter(Boolean);
  if (!presents.length) return '';
  return allumer ? `Allumer « ${nom} » allume aussi : ${presents.join(', ')}.` : `Éteindre « ${nom} » masque aussi : ${presents.join(', ')}.`;
}

async function envoyerOption(A, e, o, b, allumer, vivant) {
  b.disabled = true;
  try {
    const r = await api(e, 'option', { corps: { cle: o.cle, actif: allumer } });
    const err = illisible(r, () => true);
    if (err) throw err;
    A.toast(texte(r.message) || (allumer ? 'Allumée.' : 'Éteinte.'));
  } catch (err) {
    b.setAttribute('aria-checked', String(!allumer));
    b.disabled = false;
    A.toast(err?.message || String(err));
    return;
  }
  // The plan and the add forms follow the options; the side panel keeps the space's
  // parts until the new plan has come.
  A.menus = {};
  A.ajouts = {};
  chargerMenu(A, e).then(() => A.majBadges());
  if (vivant()) A.redessiner();
}

function basculerOption(A, e, o, nom, b, vivant) {
  if (b.disabled) return;
  const avant = b.getAttribute('aria-checked') === 'true';
  const allumer = !avant;
  b.setAttribute('aria-checked', String(allumer));
  const alerte = avertissement(o, nom, allumer);
  if (!alerte) return envoyerOption(A, e, o, b, allumer, vivant);
  const verbe = allumer ? 'Allumer' : 'Éteindre';
  A.feuille({
    titre: `${verbe} « ${nom} » ?`,
    sous: `${alerte} Rien n'est supprimé.`,
    // Any closing but the confirmation finds the switch still enabled, and puts it back.
    fermeture: () => { if (!b.disabled) b.setAttribute('aria-checked', String(avant)); },
    contenu: (zone, fermer) => remplir(zone, el('div', { classe: 'actions-pile note-bas' },
      bouton('btn btn-principal', null, verbe, () => {
        b.disabled = true;
        fermer();
        envoyerOption(A, e, o, b, allumer, vivant);
      }),
      bouton('btn btn-texte', null, 'Annuler', fermer))),
  });
  return undefined;
}

function ligneOption(A, e, o, vivant) {
  const nom = texte(o.nom) || texte(o.cle) || '';
  const modifiable = o.modifiable === true;
  const raison = texte(o.raison);
  const lien = texte(o.lien);
  const cout = texte(o.cout)?.trim();
  let fin;
  if (modifiable) {
    fin = el('button', { type: 'button', role: 'switch', classe: 'interrupteur', 'aria-checked': String(o.actif === true), 'aria-label': nom });
    fin.addEventListener('click', () => basculerOption(A, e, o, nom, fin, vivant));
  } else {
    fin = el('span', { classe: 'valeur', texte: o.actif === true ? 'Allumée' : 'Éteinte' });
  }
  return reglage(nom, [
    descReglage(texte(o.apporte)),
    !modifiable && (raison || lien) ? el('span', { classe: 'reglage-desc' }, raison || '',
      lien ? el('button', { type: 'button', classe: 'btn-ligne', onclick: () => A.ouvrir(e, lien) }, 'Régler', ic('externe', 'ic-xs')) : null) : null,
    cout && cout.toLowerCase() !== 'gratuit' ? descReglage(`Coût : ${cout}`) : null,
  ], fin);
}

function groupesOptions(A, e, d, vivant) {
  return [...grouperPar(objets(d.options), (o) => nomGroupeOption(o, d.groupes))].map(([nom, options]) => {
    const n = options.filter((o) => o.actif === true).length;
    return repli(nom, `${n} allumée${n > 1 ? 's' : ''} sur ${options.length}`, options.map((o) => ligneOption(A, e, o, vivant)));
  });
}

// The request's time is universal time without zone.
function quandDemande(le) {
  return typeof le === 'string' && le ? quandCourt(le.replace(' ', 'T') + 'Z') : '';
}

// A request that got no answer may be on the site already: said above the list, which shows
// whether the site holds it, and the sheet opens again with what it said.
const DEMANDE_PARTIE = 'Une demande est peut-être déjà partie : vérifie dans la liste ci-dessous avant de la renvoyer.';

function groupeDemandes(A, e, d) {
  const avis = el('div', { classe: 'encadre', role: 'status', hidden: true });
  let partie = null;
  peutEtrePartis(e, 'demande').then((lignes) => {
    partie = lignes.at(-1) || null;
    if (!partie) return;
    remplir(avis, el('strong', { texte: DEMANDE_PARTIE }), el('p', { texte: `« ${texte(partie.corps?.titre)} »` }));
    avis.hidden = false;
  }, () => {});
  return groupe('Il me manque quelque chose', null,
    el('p', { classe: 'petit doux', texte: "Décris ton besoin : avec Claude, auprès de l'entreprise qui a créé le site, ou en abonnement à une option." }),
    avis,
    el('div', { classe: 'voir-tout' }, bouton('btn btn-second', 'plus', 'Faire une demande', () => feuilleDemande(A, e, d, partie))),
    objets(d.demandes).slice(0, 5).map((x) => ligne({
      icone: 'note', iconeClasse: 'neutre', titre: texte(x.titre) || '',
      sous: [texte(x.statut_nom), texte(x.reponse)].filter(Boolean).join(' : '),
      fin: el('span', { classe: 'ligne-fin', texte: quandDemande(x.le) }),
    })));
}

function erreurOptions(A, e, err) {
  if (err?.statut === 403) {
    return el('div', { classe: 'encadre' }, el('strong', { texte: "Réservé à l'administrateur principal" }), el('p', { texte: err.message }));
  }
  if (err?.genre === 'absente') return vide('interrupteur', `Mes options arrivent dans l'app avec la prochaine mise à jour ${elider('de', nomEspace(e))}`, undefined, versWeb(A, e, '/options'));
  return blocErreur(A, e, err, () => A.redessiner());
}

async function rendreOptions(A, p, zone, vivant) {
  const e = A.espace();
  if (!e) return A.aller('menu', {}, { remplacer: true });
  enTete(zone, 'Mes options', "Allume ou éteins les parties de cet espace. Rien n'est supprimé : les données reviennent quand on rallume.");
  const conteneur = el('div', {}, squelette(6));
  zone.append(conteneur);
  const { d, err } = await lireDirect(e, 'options', (r) => Array.isArray(r?.options));
  if (!vivant()) return;
  remplir(conteneur, err ? erreurOptions(A, e, err) : [groupesOptions(A, e, d, vivant), groupeDemandes(A, e, d)]);
}

function texteClaude(A, zone, fermer, t) {
  const boite = el('textarea', { classe: 'champ-texte', rows: 6, readonly: true, 'aria-label': 'Texte pour Claude' });
  boite.value = t;
  const copier = async () => {
    try {
      await navigator.clipboard.writeText(t);
      A.toast('Texte copié.');
    } catch {
      boite.select();
      A.toast('Copie impossible : sélectionne le texte.');
    }
  };
  remplir(zone,
    el('p', { texte: 'Demande notée. Voici le texte à coller dans Claude :' }),
    boite,
    el('div', { classe: 'actions-pile note-bas' },
      bouton('btn btn-principal', null, 'Copier le texte', copier),
      bouton('btn btn-texte', null, 'Terminé', () => {
        fermer();
        A.redessiner();
      })));
}

function puceRoute(cle, nom, choisie, choisir) {
  const b = el('button', { type: 'button', classe: 'puce', role: 'radio', 'aria-checked': String(cle === choisie) }, nom);
  b.addEventListener('click', () => {
    for (const x of b.parentElement.children) x.setAttribute('aria-checked', String(x === b));
    choisir(cle);
  });
  return b;
}

// `partie`: a request left unanswered, whose words the sheet starts from.
function feuilleDemande(A, e, d, partie = null) {
  const demarches = objet(d?.demarches) || {};
  const routes = Object.keys(demarches).filter((cle) => estObjet(demarches[cle]));
  const avant = partie?.corps || {};
  let choisie = routes.includes(avant.demarche) ? avant.demarche : routes[0] ?? 'createur';
  A.feuille({
    titre: 'Il me manque quelque chose',
    sous: 'Ta demande reste visible dans Mes options, avec sa réponse.',
    contenu: (zone, fermer) => {
      const titre = el('input', { id: 'dem-titre', classe: 'champ-texte', type: 'text', maxlength: 160, autocomplete: 'off', enterkeyhint: 'next', autofocus: true });
      const desc = el('textarea', { id: 'dem-desc', classe: 'champ-texte', rows: 3, maxlength: 4000 });
      titre.value = texte(avant.titre) || '';
      desc.value = texte(avant.description) || '';
      const aide = el('p', { classe: 'petit doux' });
      const montrerAide = () => { aide.textContent = texte(propre(demarches, choisie)?.resume) || ''; };
      const statut = el('p', { classe: 'message-champ', role: 'status' });
      const erreur = (t) => {
        statut.textContent = t;
        statut.className = 'message-champ erreur';
      };
      const envoi = el('button', { type: 'submit', classe: 'btn btn-principal' }, 'Envoyer la demande');
      const form = el('form', { classe: 'formulaire-rapide', novalidate: true },
        el('label', { classe: 'etiquette-champ', for: 'dem-titre', texte: "Ce qu'il te manque" }), titre,
        el('label', { classe: 'etiquette-champ', for: 'dem-desc', texte: 'En quelques mots (facultatif)' }), desc,
        el('span', { classe: 'etiquette-champ', texte: 'Comment' }),
        el('div', { classe: 'segments', role: 'radiogroup', 'aria-label': 'Comment' },
          routes.map((cle) => puceRoute(cle, texte(demarches[cle].nom) || cle, choisie, (c) => {
            choisie = c;
            montrerAide();
          }))),
        aide, statut, envoi);
      montrerAide();
      form.addEventListener('submit', async (ev) => {
        ev.preventDefault();
        const t = titre.value.trim();
        if (!t) {
          erreur('Donne un titre à ta demande.');
          titre.focus();
          return;
        }
        envoi.classList.add('occupe');
        envoi.disabled = true;
        let r;
        try {
          r = await appelDirect(A, e, 'demande', { titre: t, description: desc.value.trim(), demarche: choisie }, `Demande : ${t}`);
          if (r?.ok === false) throw illisible(r, () => true);
        } catch (err) {
          erreur(err?.message || String(err));
          envoi.classList.remove('occupe');
          envoi.disabled = false;
          return;
        }
        // sent again: the unanswered one is done with (left unanswered again, its new line stands for it)
        if (partie) await retirer(partie.id).catch(() => {});
        const claude = texte(r?.texte_claude);
        if (claude) return texteClaude(A, zone, fermer, claude);
        fermer();
        A.toast(r.enFile ? r.message : 'Demande transmise.');
        return A.redessiner();
      });
      remplir(zone, form);
    },
  });
}

// ── Mes préférences ──

const lisiblePrefs = (r) => estObjet(r?.canaux_rapides) || Array.isArray(r?.sujets) || Array.isArray(r?.routines);
const canauxDe = (s) => liste(s.canaux).filter((k) => typeof k === 'string');

function feuilleSujet(A, d, s, nomCanal, envoyer) {
  const propres = canauxDe(s);
  const actifs = new Set(propres);
  const ajoutes = [];
  const interrupteur = (cle, nom) => {
    const b = el('button', { type: 'button', role: 'switch', classe: 'interrupteur', 'aria-checked': String(actifs.has(cle)), 'aria-label': nom });
    b.addEventListener('click', () => {
      const allume = !actifs.has(cle);
      if (allume) actifs.add(cle);
      else actifs.delete(cle);
      const i = ajoutes.indexOf(cle);
      if (i >= 0) ajoutes.splice(i, 1);
      if (allume && !propres.includes(cle)) ajoutes.push(cle);
      b.setAttribute('aria-checked', String(allume));
    });
    return b;
  };
  A.feuille({
    titre: texte(s.nom) || String(s.cle ?? ''),
    sous: 'Où recevoir ce sujet.',
    contenu: (zone, fermer) => remplir(zone,
      el('div', {}, objets(d.canaux).map((c) => {
        const nom = texte(c.nom) || String(c.cle ?? '');
        return reglage(nom, null, interrupteur(c.cle, nom));
      })),
      el('div', { classe: 'voir-tout' }, bouton('btn btn-principal', null, 'Enregistrer', () => {
        fermer();
        envoyer({ sujet: s.cle, canaux: [...propres, ...ajoutes].filter((k) => actifs.has(k)) });
      }))),
  });
}

function selectHeure(r, nom, envoyer) {
  const s = el('select', { 'aria-label': `${nom} : heure` },
    el('option', { value: '', texte: 'Arrêtée' }),
    Array.from({ length: 24 }, (_, h) => el('option', { value: String(h), texte: `${h} h` })));
  const h = nombre(r.heure);
  s.value = Number.isInteger(h) && h >= 0 && h <= 23 ? String(h) : '';
  s.addEventListener('change', () => envoyer({ routine: r.cle, heure: s.value === '' ? null : Number(s.value) }));
  return s;
}

function blocsPreferences(A, e, d, nomCanal, envoyer, sujetsOuverts) {
  const rapides = objet(d.canaux_rapides) || {};
  const tg = objet(d.telegram);
  const lienTg = texte(tg?.lien);
  const sujets = objets(d.sujets);
  const plie = repli('Sujet par sujet', String(sujets.length), sujets.map((s) => el('button', {
    type: 'button', classe: 'reglage', onclick: () => feuilleSujet(A, d, s, nomCanal, envoyer),
  }, el('span', { classe: 'reglage-corps' },
    el('span', { classe: 'reglage-nom', texte: texte(s.nom) || String(s.cle ?? '') }),
    descReglage(canauxDe(s).map(nomCanal).join(', ') || 'Nulle part')), ic('chevron', 'ic-s chevron'))));
  plie.open = sujetsOuverts;
  return [
    groupe('Où recevoir mes rappels ?', null,
      el('div', { classe: 'segments segments-pleins', role: 'radiogroup', 'aria-label': 'Où recevoir mes rappels' },
        Object.keys(rapides).map((cle) => puceRoute(cle, texte(rapides[cle]) || cle, d.canal, () => envoyer({ canal: cle })))),
      el('p', { classe: 'petit doux note-bas', texte: d.canal ? 'La même chose pour tous les sujets ; tu peux affiner sujet par sujet ci-dessous.' : 'Réglé sujet par sujet (ci-dessous).' })),
    groupe('Telegram', null, reglage(tg?.relie === true ? 'Relié' : 'Pas encore relié',
      descReglage('Gratuit : rappels, choses en cours, et le bot répond (/aujourdhui, /tache…).'),
      tg?.relie === true ? ic('coche', 'ic-s')
        // Without its own page the link starts from the space's default web page.
        : el('button', { type: 'button', classe: 'btn-ligne', onclick: () => A.ouvrir(e, lienTg || undefined) }, 'Relier', ic('externe', 'ic-xs')))),
    plie,
    groupe('Routines', null, objets(d.routines).map((r) => {
      const nom = texte(r.nom) || String(r.cle ?? '');
      return reglage(nom, descReglage(texte(r.quand)), el('span', { classe: 'valeur' }, selectHeure(r, nom, envoyer), ic('bas', 'ic-xs')));
    })),
    el('div', { classe: 'voir-tout' }, bouton('btn btn-second', 'externe', "Le reste dans l'espace web", () => A.ouvrir(e, texte(d.lien) || ''))),
  ];
}

async function rendrePreferences(A, p, zone, vivant) {
  const e = A.espace();
  if (!e) return A.aller('menu', {}, { remplacer: true });
  enTete(zone, 'Mes préférences', `${elider('Ce que', nomEspace(e))} t'envoie, et où. Les notifications propres à l'app se règlent dans Réglages de l'app.`);
  const conteneur = el('div', {}, squelette(6));
  zone.append(conteneur);
  const premiere = await lireDirect(e, 'preferences', lisiblePrefs);
  if (!vivant()) return;
  if (premiere.err) {
    return remplir(conteneur, premiere.err.genre === 'absente'
      ? vide('cloche', `Mes préférences arrivent dans l'app avec la prochaine mise à jour ${elider('de', nomEspace(e))}`, undefined, versWeb(A, e, '/gestion/moi'))
      : blocErreur(A, e, premiere.err, () => A.redessiner()));
  }
  const noms = new Map(objets(premiere.d.canaux).map((c) => [c.cle, texte(c.nom)]));
  const nomCanal = (cle) => noms.get(cle) || String(cle);
  let montre = premiere.d;
  // Changes go out as they are made; only the latest one's answer speaks and is drawn.
  let envoyes = 0;
  const dessiner = () => {
    const ouvert = conteneur.querySelector('details.repli')?.open === true;
    remplir(conteneur, blocsPreferences(A, e, montre, nomCanal, envoyer, ouvert));
  };
  async function envoyer(corps) {
    const n = ++envoyes;
    let r;
    try {
      r = await api(e, 'preferences', { corps });
      const err = illisible(r, lisiblePrefs);
      if (err) throw err;
    } catch (err) {
      if (!vivant() || n !== envoyes) return;
      A.toast(err?.message || String(err));
      dessiner();
      return;
    }
    if (!vivant() || n !== envoyes) return;
    A.toast(texte(r.message) || 'Enregistré.');
    montre = r;
    dessiner();
  }
  dessiner();
  return undefined;
}

// ── Table des écrans ──

export const ECRANS_GESTION = {
  menu: { rendu: rendreMenu, racine: true, onglet: 'menu', entete: 'espace', titre: 'Menu' },
  partie: { rendu: rendrePartie, onglet: 'menu', parent: 'menu', titre: 'Menu', titreEntete: '' },
  projets: { rendu: rendreProjets, onglet: 'menu', parent: 'menu', titre: 'Projets', titreEntete: '', actualiser: true },
  projet: { rendu: rendreProjet, onglet: 'menu', parent: 'projets', titre: 'Projet', titreEntete: '', actualiser: true },
  options: { rendu: rendreOptions, onglet: 'menu', parent: 'menu', titre: 'Mes options', titreEntete: '' },
  preferences: { rendu: rendrePreferences, onglet: 'menu', parent: 'menu', titre: 'Mes préférences', titreEntete: '' },
};
