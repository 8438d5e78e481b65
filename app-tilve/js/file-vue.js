// What the screens show of the offline queue: the task checkbox that sends through it,
// the queue banner and its sheet. Small, so the home's first drawing carries nothing else.
import { el, ic, remplir, pluriel, quandCourt, heureCourte, jourIso, phraseSite, nomEspace, elider, placerFocus, apresRetrait } from './outils.js';
// The queue loads with its first use, not with the home that shows task boxes.
const file = () => import('./file.js');

const labelCase = (titre, fait) => (fait ? `Rouvrir « ${titre} »` : `Marquer « ${titre} » comme faite`);

// The state a tick still waiting in the queue gives the task, when there is one:
// the site's list does not know it yet.
async function etatEnFile(A, e, id) {
  if (A.demo) return undefined;
  const lignes = await (await file()).lireFile();
  return lignes.filter((l) => l.etat === 'attente' && l.espace === e.id && l.action === 'tache' && Number(l.corps.id) === id)
    .at(-1)?.corps.fait;
}

// Ticks at once on the screen, then on the site (through the queue without network).
export function caseTache(A, e, t, ligneEl) {
  const id = Number(t?.tache ?? t?.id);
  if (!id) return null;
  const titre = t.titre || '';
  // the task's id in the element: the box drawn again stands for this one, ticked or not
  const bouton = el('button', { type: 'button', classe: 'case-tache', role: 'checkbox', 'aria-checked': 'false', 'aria-label': labelCase(titre, false), 'data-tache': String(id) }, ic('coche', 'ic-xs'));
  const montrer = (fait) => {
    bouton.setAttribute('aria-checked', String(fait));
    bouton.setAttribute('aria-label', labelCase(titre, fait));
    ligneEl?.()?.classList.toggle('tache-faite', fait);
  };
  const envoyer = async (fait, avecAnnuler) => {
    // One tick at a time: a second press while the site has not answered sends nothing.
    if (bouton.getAttribute('aria-busy') === 'true') return;
    montrer(fait);
    bouton.setAttribute('aria-busy', 'true');
    let r;
    try {
      r = await (await file()).appelOuFile(A, e, 'tache', { id, fait }, `${fait ? 'Cocher' : 'Rouvrir'} : ${titre}`);
    } catch (err) {
      montrer(!fait);
      A.toast(err?.genre === 'absente'
        ? `Cocher une tâche depuis l'app arrive avec la prochaine mise à jour ${elider('de', nomEspace(e))}. En attendant, ouvrez la tâche.`
        : err?.message || String(err));
      return;
    } finally {
      bouton.removeAttribute('aria-busy');
    }
    if (r?.ok === false) {
      montrer(!fait);
      A.toast(phraseSite(r));
      return;
    }
    if (r?.enFile) {
      A.toast(r.message);
      return;
    }
    const texte = (e.demo ? 'Exemple : ' : '') + (fait ? 'Tâche faite.' : 'Tâche de nouveau à faire.');
    A.toast(texte, fait && avecAnnuler ? { label: 'Annuler', faire: () => envoyer(false, false) } : undefined);
  };
  bouton.addEventListener('click', (ev) => {
    ev.stopPropagation();
    ev.preventDefault();
    envoyer(bouton.getAttribute('aria-checked') !== 'true', true);
  });
  etatEnFile(A, e, id).then((fait) => {
    if (typeof fait === 'boolean' && bouton.getAttribute('aria-busy') !== 'true') montrer(fait);
  }, () => {});
  return bouton;
}

// The example tour never shows the device's real queue. What is drawn from the queue is drawn
// again (`redessiner`: its kind and its drawing) as soon as a line leaves or lands, here or in
// another page; asked before the read, so that no change made during it goes unseen.
async function etatDe(A, redessiner) {
  if (A.demo) return { lignes: [], illisible: false };
  const F = await file();
  F.apresVol(...redessiner);
  return F.etatFile();
}

// Drawings that may overlap (a change arriving during one): only the last one begun is shown.
function dernier() {
  let n = 0;
  return () => {
    n += 1;
    const mien = n;
    return () => mien === n;
  };
}
const bandeauxDernier = dernier();
const enVol = (l) => l.etat === 'envoi';
const EN_VOL = "En cours d'envoi…";
const ILLISIBLE = 'Des envois gardés sur cet appareil ne peuvent plus être lus.';

// What the waiting lines are, in the banner's words: a tick is no addition.
const MOTS_ATTENTE = {
  rapide: ['ajout attend', 'ajouts attendent'],
  creer: ['ajout attend', 'ajouts attendent'],
  tache: ['tâche cochée attend', 'tâches cochées attendent'],
  'message-action': ['message attend', 'messages attendent'],
};

const attendDelai = (l, maintenant) => l.etat === 'attente' && l.apres > maintenant;

// What the waiting lines wait for: the network, or a site that did not answer or asked to wait.
function attendu(lignes, maintenant) {
  if (lignes.some((l) => attendDelai(l, maintenant))) return 'le délai demandé par le site';
  return lignes.some((l) => l.cause === 'site' || l.cause === 'delai') ? 'que le site réponde' : 'le réseau';
}

function motsBandeau(lignes, illisible = false, maintenant = Date.now()) {
  if (illisible) return ILLISIBLE;
  const compter = (etat) => lignes.filter((l) => l.etat === etat).length;
  const refus = compter('refus');
  if (refus) return `${pluriel(refus, 'envoi refusé', 'envois refusés')} : à regarder`;
  const muets = compter('sans-reponse');
  if (muets) return `${pluriel(muets, 'envoi sans réponse', 'envois sans réponse')} : à vérifier`;
  const attente = lignes.filter((l) => l.etat === 'attente');
  // a send is running: what waits goes with it, not with the network
  if (!attente.length || lignes.some(enVol)) return `${pluriel(lignes.length, 'envoi en cours', 'envois en cours')}…`;
  const mots = new Set(attente.map((l) => (MOTS_ATTENTE[l.action] || []).join('|')));
  const [un, plusieurs] = mots.size === 1 && !mots.has('') ? [...mots][0].split('|') : ['envoi attend', 'envois attendent'];
  return `${pluriel(attente.length, un, plusieurs)} ${attendu(attente, maintenant)}`;
}

const arretee = (l) => l.etat === 'refus' || l.etat === 'sans-reponse';

export async function bandeauFile(A) {
  const { lignes, illisible } = await etatDe(A, ['bandeaux', () => majBandeaux(A)]);
  if (!lignes.length && !illisible) return null;
  const alerte = illisible || lignes.some(arretee);
  return el('button', { type: 'button', classe: alerte ? 'file-bandeau refus' : 'file-bandeau', 'data-file': true, onclick: () => ouvrirFile(A) },
    ic(alerte ? 'attention' : lignes.some(enVol) ? 'envoyer' : 'horloge', 'ic-s'), el('span', { texte: motsBandeau(lignes, illisible) }), ic('chevron', 'ic-xs'));
}

// The banners the page shows follow the queue in place: under the sheet as it acts, and on a
// screen that keeps a place for one (`data-file-place`) as writes join the queue.
export async function majBandeaux(A) {
  const places = [...document.querySelectorAll('[data-contenu] [data-file-place]')];
  const seuls = [...document.querySelectorAll('[data-contenu] [data-file]')].filter((n) => !n.closest('[data-file-place]'));
  const encoreMoi = bandeauxDernier();
  const neufs = await Promise.all([...places, ...seuls].map(() => bandeauFile(A).catch(() => undefined)));
  if (!encoreMoi()) return;
  places.forEach((n, i) => {
    if (neufs[i] !== undefined) remplir(n, neufs[i]);
  });
  seuls.forEach((n, i) => {
    const neuf = neufs[places.length + i];
    if (neuf === undefined || !n.isConnected) return;
    if (neuf) n.replaceWith(neuf);
    else n.remove();
  });
}

// An unanswered creation goes back to waiting only when it can leave now: no
// reply or request is left to go later without the person.
async function renvoyer(A, l) {
  if (l.etat === 'sans-reponse' && A.horsLigne()) return;
  await (await file()).relancer(l.id);
}

// Until when the site asks to wait; a wait that ends in the very minute the line was kept
// has no time of its own to give.
function jusqua(l, maintenant) {
  const fin = heureCourte(l.apres);
  if (jourIso(l.apres) === jourIso(l.le) && fin === heureCourte(l.le)) return "le site demande d'attendre quelques secondes";
  return `le site demande d'attendre jusqu'à ${jourIso(l.apres) === jourIso(maintenant) ? '' : 'demain '}${fin}`;
}

// A refused line says why; an unanswered one, that the site may hold it already; a
// waiting one, since when and what for when it is not the network.
// Exported for its tests.
export function sousLigneFile(l, maintenant = Date.now()) {
  if (l.etat === 'refus') return `Refusé : ${l.raison || ''}`;
  if (enVol(l)) return EN_VOL;
  if (l.etat === 'sans-reponse') return "Sans réponse : vérifiez dans l'espace avant de renvoyer";
  const depuis = `en attente depuis ${quandCourt(l.le).toLowerCase()}`;
  if (attendDelai(l, maintenant)) return `${depuis} · ${jusqua(l, maintenant)}`;
  return l.cause === 'site' ? `${depuis} · le site n'a pas répondu` : depuis;
}

// Kept writes this device can no longer read: said, and dropped only by the person.
function ligneIllisible(A, { agir, occupe }) {
  return el('div', { classe: 'ligne ligne-file', 'data-etat': 'illisible', 'data-id': 'illisible' },
    el('span', { classe: 'rond-ic retard' }, ic('attention', 'ic-s')),
    el('span', { classe: 'ligne-corps' },
      el('span', { classe: 'ligne-titre', texte: ILLISIBLE }),
      el('span', { classe: 'ligne-sous', texte: 'Ni leur contenu ni leur espace ne peuvent être montrés.' }),
      el('span', { classe: 'ligne-boutons' },
        el('button', { type: 'button', classe: 'btn-ligne', 'aria-busy': occupe('illisible'), onclick: agir('illisible', async () => { await (await file()).retirerIllisibles(); A.toast('Retiré de la file.'); }, { retrait: true }) }, 'Retirer'))));
}

// A line on its way can be neither sent again nor withdrawn: the site may be taking it.
function ligneFile(A, l, { agir, occupe }) {
  const arret = arretee(l);
  const cle = String(l.id);
  return el('div', { classe: 'ligne ligne-file', 'data-etat': l.etat, 'data-id': String(l.id) },
    el('span', { classe: arret ? 'rond-ic retard' : 'rond-ic neutre' }, ic(arret ? 'attention' : enVol(l) ? 'envoyer' : 'horloge', 'ic-s')),
    el('span', { classe: 'ligne-corps' },
      el('span', { classe: 'ligne-titre', texte: l.libelle || l.action }),
      el('span', { classe: 'ligne-sous', texte: `${l.nom} · ${sousLigneFile(l)}` }),
      enVol(l) ? null : el('span', { classe: 'ligne-boutons' },
        arret ? el('button', { type: 'button', classe: 'btn-ligne', 'aria-busy': occupe(cle), onclick: agir(cle, () => renvoyer(A, l), { puisEnvoyer: true }) }, ic('actualiser', 'ic-xs'), 'Renvoyer') : null,
        el('button', { type: 'button', classe: 'btn-ligne', 'aria-busy': occupe(cle), onclick: agir(cle, async () => { await (await file()).retirer(l.id); A.toast('Retiré de la file.'); }, { retrait: true }) }, 'Retirer'))));
}

// What a send did: "nothing left" only when lines still wait for a site.
function motsEnvoi(bilan, lignes, maintenant = Date.now()) {
  if (bilan.envoyes > 0) return `${pluriel(bilan.envoyes, 'envoi fait', 'envois faits')}.`;
  if (!bilan.reste) return 'Plus rien n\'attend : tout est parti.';
  if (bilan.reste > bilan.refus + (bilan.sansReponse || 0)) {
    const enAttente = lignes.filter((l) => l.etat === 'attente');
    if (enAttente.length && enAttente.every((l) => attendDelai(l, maintenant))) return 'Rien n\'est parti : le site demande d\'attendre.';
    return 'Rien n\'est parti : le site ne répond pas.';
  }
  if (bilan.refus) return 'Le site a refusé : la raison est indiquée.';
  return "Toujours sans réponse : vérifiez dans l'espace.";
}

// The sheet's send, among the lines its presses act on.
const ENVOI = 'envoi';

// Without network the send waits for it, and says so in its place.
function boutonEnvoi(A, { agir, occupe }) {
  if (A.horsLigne()) return el('button', { type: 'button', classe: 'btn btn-second', disabled: true }, ic('horsligne', 'ic-s'), 'Envoi au retour du réseau');
  return el('button', { type: 'button', classe: 'btn btn-second', 'aria-busy': occupe(ENVOI), onclick: agir(ENVOI, () => {}, { puisEnvoyer: true }) }, ic('envoyer', 'ic-s'), 'Envoyer maintenant');
}

function ouvrirFile(A) {
  // the send follows the network while the sheet is open
  let surReseau = null;
  A.feuille({
    titre: 'En attente d\'envoi',
    sous: 'Gardé chiffré sur cet appareil. Tout part dans l\'ordre dès que le réseau revient.',
    fermeture: () => {
      removeEventListener('online', surReseau);
      removeEventListener('offline', surReseau);
      A.redessiner();
    },
    contenu: (zone) => {
      const envoyerMaintenant = async () => {
        if (A.horsLigne()) return A.toast('Toujours pas de réseau.');
        const F = await file();
        const bilan = await F.envoyerFile(A);
        A.toast(motsEnvoi(bilan, await F.lireFile()));
      };
      // A line withdrawn: the focus goes to the next line's "Retirer", else the previous one's,
      // else the sheet's title.
      const suivreRetrait = (cle) => {
        const cles = [...zone.querySelectorAll('.ligne-file[data-id]')].map((n) => n.dataset.id);
        placerFocus(apresRetrait(cles, cle, (k) => zone.querySelector(`.ligne-file[data-id="${CSS.escape(k)}"] .btn-ligne:last-child`),
          () => document.getElementById('feuille-titre')));
      };
      // A press acts once while its call is out: the button says it is busy and a second press does
      // nothing, nor does a press on what a drawing made meanwhile puts in its place (`cle`: the line,
      // or the send, acted on).
      const occupes = new Map();
      const occupe = (cle) => (occupes.get(cle) > 0 ? 'true' : null);
      const agir = (cle, faire, { puisEnvoyer = false, retrait = false } = {}) => async (ev) => {
        const bouton = ev.currentTarget;
        if (bouton.getAttribute('aria-busy') === 'true') return;
        bouton.setAttribute('aria-busy', 'true');
        const cles = puisEnvoyer && cle !== ENVOI ? [cle, ENVOI] : [cle];
        for (const k of cles) occupes.set(k, (occupes.get(k) || 0) + 1);
        if (retrait) suivreRetrait(cle);
        try {
          await faire();
          if (puisEnvoyer) await envoyerMaintenant();
        } catch (err) {
          // the queue could not be read or written (a full device, a failing database), or the line
          // is on its way: nothing changed
          A.toast(err?.message || String(err));
        }
        for (const k of cles) occupes.set(k, occupes.get(k) - 1);
        // busy until the list drawn again has replaced it: a late second press acts on nothing
        try {
          await dessiner();
        } finally {
          bouton.removeAttribute('aria-busy');
        }
      };
      const actions = { agir, occupe };
      const dessiner = async () => {
        majBandeaux(A);
        const encoreMoi = dessinDernier();
        const { lignes, illisible } = await etatDe(A, ['feuille', () => zone.isConnected && dessiner()]);
        if (!encoreMoi()) return undefined;
        if (!lignes.length && !illisible) return remplir(zone, el('p', { texte: 'Plus rien n\'attend : tout est parti.' }));
        remplir(zone,
          el('div', { classe: 'liste-file' }, illisible ? ligneIllisible(A, actions) : null, lignes.map((l) => ligneFile(A, l, actions))),
          lignes.some((l) => !enVol(l)) ? boutonEnvoi(A, actions) : null);
      };
      const dessinDernier = dernier();
      surReseau = () => { dessiner(); };
      addEventListener('online', surReseau);
      addEventListener('offline', surReseau);
      return dessiner();
    },
  });
}
