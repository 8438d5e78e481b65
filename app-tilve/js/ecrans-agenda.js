// The 14-day agenda of one space.
// ── Agenda ──
import { el, ic, remplir, propre, jourLong, titreJour, nomEspace, elider, sousEnRetard } from './outils.js';
import { ICONE_TYPE, NOM_TYPE, LECTURES_ACCUEIL } from './jour.js';
import { blocErreur, charger, ligne, ligneTache, marqueLien, squelette, vide } from './communs.js';

// The days to draw: { jour, elements, titre, date } for a section (the long date
// beside today and tomorrow), { vide } for a folded run of empty days.
// Exported for its tests.
export function plierJours(jours, maintenant = new Date()) {
  const liste = Array.isArray(jours) ? jours : [];
  const sortie = [];
  let debut = null;
  const fermer = (fin) => {
    if (debut === null) return;
    const titre = titreJour(liste[fin]?.date, maintenant);
    sortie.push({ vide: fin === debut ? `${titre} : rien de prévu` : `Rien de prévu jusqu'au ${titre.toLowerCase()}` });
    debut = null;
  };
  liste.forEach((j, i) => {
    const elements = Array.isArray(j?.elements) ? j.elements.filter((x) => x && typeof x === 'object') : [];
    if (i > 0 && !elements.length) {
      debut ??= i;
      if (i === liste.length - 1) fermer(i);
      return;
    }
    fermer(i - 1);
    // Beside "Aujourd'hui" and "Demain" alone, wherever a kept agenda has them: another day's title is its date already.
    const titre = titreJour(j?.date, maintenant);
    const long = jourLong(`${j?.date}T12:00`);
    sortie.push({ jour: j, elements, titre, date: titre !== long ? long : null });
  });
  return sortie;
}

// Exported for its tests.
export function sousAgenda(x) {
  const sous = typeof x?.sous === 'string' ? x.sous : '';
  if (x?.retard) return sousEnRetard(sous);
  return sous || propre(NOM_TYPE, x?.type) || '';
}

function ligneAgenda(A, e, x) {
  const action = x.message != null ? () => A.aller('message', { id: x.message })
    : x.lien ? () => A.ouvrir(e, x.lien) : null;
  const o = {
    heure: x.heure || '', icone: propre(ICONE_TYPE, x.type) || 'agenda', iconeClasse: x.retard ? 'retard' : null,
    titre: x.titre, sous: sousAgenda(x), chevron: !!action && marqueLien(x), onclick: action,
  };
  return x.type === 'tache' ? ligneTache(A, e, x, o) : ligne(o);
}

function joursAgenda(A, e, agenda, maintenant) {
  return plierJours(agenda?.jours, maintenant).map((j) => {
    if (j.vide) return el('p', { classe: 'jour-vide', texte: j.vide });
    return el('section', { classe: 'jour', 'aria-label': j.titre },
      el('div', { classe: 'jour-titre' }, el('h2', { texte: j.titre }), j.date ? el('span', { texte: j.date }) : null),
      j.elements.length ? j.elements.map((x) => ligneAgenda(A, e, x)) : el('p', { classe: 'jour-vide', texte: "Rien de prévu aujourd'hui." }));
  });
}

function agendaSansReponse(A, e, err) {
  if (err?.genre !== 'absente') return blocErreur(A, e, err, () => A.redessiner());
  return vide('agenda', `L'agenda n'est pas encore dans l'app pour ${nomEspace(e)}`, "Il arrive avec la prochaine mise à jour de l'espace.",
    el('button', { type: 'button', classe: 'btn btn-second', onclick: () => A.ouvrir(e) }, ic('externe', 'ic-s'), "Ouvrir l'espace web"));
}

export async function rendreAgenda(A, p, zone, vivant) {
  const e = A.espace();
  const titre = el('h1', { texte: 'Agenda' });
  titre.style.marginTop = '6px';
  const liste = el('div', { classe: 'agenda' }, squelette(6));
  remplir(zone, titre, el('p', { classe: 'petit doux', texte: `Les 14 prochains jours ${elider('de', nomEspace(e))}.` }), liste);
  await charger(A, e, { agenda: LECTURES_ACCUEIL.agenda }, vivant, (d, { erreurs }) => {
    if (!vivant()) return;
    remplir(liste, d.agenda ? joursAgenda(A, e, d.agenda, new Date()) : agendaSansReponse(A, e, erreurs.agenda));
  });
}
