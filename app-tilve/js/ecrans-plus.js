// The "plus" screen module: app screens and voice notes; the task checkbox and
// the queue banner live in file-vue.js, so the home's first drawing never loads this.

import { el, ic, remplir, quandCourt, phraseSite, nomEspace, elider, placerFocus, apresRetrait } from './outils.js';

// ── Notifications de l'espace ──
import { api } from './api.js';
import { objet, objets, texte, nombre } from './outils.js';
import { vide, blocErreur, oublierComptes } from './communs.js';

const ICONES_SUJET = { argent: 'argent', securite: 'bouclier', messages: 'messages' };

// The site writes universal time without a zone: read it as such, shown in local time.
function heureSite(le) {
  const m = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2}(?::\d{2})?)$/.exec(String(le ?? ''));
  return m ? `${m[1]}T${m[2]}Z` : le;
}

function encadreNotifs(A, e, err) {
  if (err?.genre === 'relier') {
    oublierComptes(A, e);
    A.majBadges();
    return blocErreur(A, e, err);
  }
  const absente = err?.genre === 'absente';
  return el('div', { classe: 'encadre' },
    el('strong', { texte: absente ? `Pas encore sur ${e.nom}` : `Pas de réponse ${elider('de', e.nom)}` }),
    el('p', { texte: absente ? "Les notifications arrivent dans l'app avec la prochaine mise à jour de l'espace." : err?.message || String(err) }),
    absente ? null : el('button', { type: 'button', classe: 'btn-ligne', onclick: () => A.redessiner() }, ic('actualiser', 'ic-s'), 'Réessayer'));
}

function ligneNotif(A, e, x) {
  const lien = texte(x.lien);
  const lue = x.lue === true;
  const sujet = texte(x.sujet);
  const icone = sujet && Object.hasOwn(ICONES_SUJET, sujet) ? ICONES_SUJET[sujet] : 'cloche';
  return el(lien ? 'button' : 'div', {
    type: lien ? 'button' : null, classe: lue ? 'ligne lue' : 'ligne', onclick: lien ? () => A.ouvrir(e, lien) : null,
  },
  el('span', { classe: x.urgent === true ? 'rond-ic retard' : 'rond-ic neutre' }, ic(icone, 'ic-s')),
  el('span', { classe: 'ligne-corps' },
    el('span', { classe: 'ligne-titre', texte: texte(x.titre) || '' }),
    texte(x.texte) ? el('span', { classe: 'ligne-sous', texte: texte(x.texte) }) : null),
  el('span', { classe: 'ligne-fin', texte: [lue ? '' : 'Nouveau', quandCourt(heureSite(x.le))].filter(Boolean).join(' · ') }));
}

// A refusal changes nothing on the screen: the list is not redrawn as read.
async function toutLu(A, e, bouton) {
  if (bouton.classList.contains('occupe')) return;
  bouton.classList.add('occupe');
  let r;
  try {
    r = await api(e, 'lues', { corps: {} });
  } catch (err) {
    A.toast(err?.message || String(err));
    return;
  } finally {
    bouton.classList.remove('occupe');
  }
  if (objet(r)?.ok === false) return A.toast(phraseSite(r));
  A.toast('Tout est marqué comme lu.');
  return A.redessiner();
}

function listeNotifs(A, e, r) {
  const liste = objets(r.notifications);
  if (!liste.length) return vide('cloche', 'Rien à signaler');
  const marquer = el('button', { type: 'button', classe: 'btn-ligne' }, ic('coche', 'ic-xs'), 'Tout marquer comme lu');
  marquer.addEventListener('click', () => toutLu(A, e, marquer));
  return [
    nombre(r.non_lues) > 0 ? el('div', { classe: 'notifs-haut' }, marquer) : null,
    el('div', { classe: 'liste-notifs' }, liste.map((x) => ligneNotif(A, e, x))),
  ];
}

async function dessinerNotifsEspace(A, p, zone, vivant) {
  const e = A.espace();
  if (!e) return A.aller('menu', {}, { remplacer: true });
  const titre = el('h1', { texte: 'Notifications' });
  titre.style.marginTop = '6px';
  const corps = el('div', { classe: 'notifs-espace' }, el('p', { classe: 'doux', texte: 'Chargement…' }));
  zone.append(titre,
    el('p', { classe: 'petit doux sous-titre', texte: `${elider('Ce que', nomEspace(e))} vous signale. L'urgent arrive aussi en notification sur cet appareil, selon vos réglages.` }),
    corps);
  let r;
  try {
    r = await api(e, 'notifications');
  } catch (err) {
    if (vivant()) remplir(corps, encadreNotifs(A, e, err));
    return undefined;
  }
  if (!vivant()) return undefined;
  if (objet(r)?.ok === false) return remplir(corps, encadreNotifs(A, e, { message: phraseSite(r) }));
  return remplir(corps, listeNotifs(A, e, objet(r) || {}));
}

const NOTIFS_ESPACE = {
  titre: 'Notifications', onglet: 'menu', parent: 'menu', titreEntete: '', outils: () => [null, null], rendu: dessinerNotifsEspace,
};

// ── Mises à jour ──
import { majVerifier, majInstaller, estEmballe, plateforme } from './natif.js';
import { groupe } from './outils.js';

// The host rejects with its own plain text; anything else is shown by its message.
const texteHote = (err) => (typeof err === 'string' ? err : err?.message || String(err));

// Only in the desktop host: look for a signed update, then install it on request.
export function groupeMaj(A) {
  if (!estEmballe() || plateforme() === 'Android') return null;
  let trouvee = null;
  const statut = el('span', { classe: 'reglage-desc', texte: "Les mises à jour sont signées : l'app vérifie la signature avant d'installer." });
  const bouton = el('button', { type: 'button', classe: 'btn-ligne' }, ic('actualiser', 'ic-xs'), 'Rechercher');
  bouton.addEventListener('click', async () => {
    if (bouton.classList.contains('occupe')) return;
    bouton.classList.add('occupe');
    const aJour = () => {
      trouvee = null;
      statut.textContent = `Vous avez la dernière version (${A.version}).`;
      remplir(bouton, ic('actualiser', 'ic-xs'), 'Rechercher');
    };
    // What is installed is what is shown: a version found meanwhile is shown before anything.
    const montrer = (dispo) => {
      trouvee = dispo;
      if (!trouvee) return aJour();
      statut.textContent = `Version ${trouvee.version} disponible.${trouvee.notes ? ` ${trouvee.notes}` : ''}`;
      remplir(bouton, 'Installer et relancer');
    };
    try {
      if (!trouvee) {
        try {
          return montrer(await majVerifier());
        } catch {
          statut.textContent = 'Vérification impossible pour l\'instant (pas de réseau, ou aucune version publiée).';
          return;
        }
      }
      statut.textContent = 'Téléchargement et vérification…';
      try {
        // An answer means no restart: nothing newer after all, or another version to show first.
        montrer(await majInstaller(trouvee.version));
      } catch (err) {
        statut.textContent = `Installation impossible : ${texteHote(err)}`;
      }
    } finally {
      bouton.classList.remove('occupe');
    }
  });
  return groupe('Mises à jour', null,
    el('div', { classe: 'reglage' },
      el('span', { classe: 'reglage-corps' }, el('span', { classe: 'reglage-nom', texte: "Mise à jour de l'app" }), statut),
      bouton));
}

// ── Notes vocales ──
import { quandLong, enTete } from './outils.js';
import { peutEnregistrer, enregistrer, garder, liste as listeNotes, son, oublier, nomFichier } from './vocal.js';
import { ecrireDocument } from './natif.js';

const TIC_MS = 250;
const RELEVE_MS = 5000;
const MICRO_REFUSE = "Le micro est refusé. Autorisez-le dans les réglages de l'appareil.";
const MICRO_ABSENT = "Le micro n'est pas accessible.";
const NOTE_ILLISIBLE = 'Cette note ne peut pas être lue sur cet appareil.';

// An error's message set inside a sentence that ends with its own full stop.
const phrase = (err) => String(err?.message || 'erreur inconnue').replace(/\s*\.+$/, '');

// Whole minutes, ":", seconds on two digits; minutes go on counting past an hour.
export function duree(secondes) {
  const s = Math.max(0, Math.round(Number(secondes) || 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// ·· The recording sheet: its steps (ready, asking for the microphone, recording, keeping) and
// what each shows, apart from the drawing; one record holds the sheet's elements and recording.

const ETAPES_VOCAL = Object.freeze({
  pret: { libelle: 'Enregistrer', icone: 'micro', occupe: false, annuler: false, enregistre: false, zero: true },
  demande: { libelle: 'Enregistrer', icone: 'micro', occupe: true, annuler: false, enregistre: false, zero: false },
  enregistre: { libelle: 'Arrêter et garder', icone: 'stop', occupe: false, annuler: true, enregistre: true, zero: true },
  garde: { libelle: 'Arrêter et garder', icone: 'stop', occupe: true, annuler: false, enregistre: false, zero: false },
});
// `zero`: the time shown starts again from 0:00.
// Exported for its tests.
export const vueVocal = (etape) => ETAPES_VOCAL[etape];

// Exported for its tests.
export const phraseMicro = (err) => (err?.name === 'NotAllowedError' ? MICRO_REFUSE : MICRO_ABSENT);
// Exported for its tests.
export const phraseGardee = (note) => (note?.fichier
  ? `Note vocale gardée, et copiée dans ${note.fichier}.` : 'Note vocale gardée sur cet appareil.');
// Exported for its tests.
export const phraseNonGardee = (err) => `La note n'a pas pu être gardée : ${phrase(err)}.`;

export function ouvrirVocal(A) {
  // Nothing is kept on the device in the tour: no recording that could not be kept.
  if (A.demo) return A.toast("Dans l'exemple, rien n'est gardé sur l'appareil : les notes vocales s'enregistrent dans vos vrais espaces.");
  const x = { ouverte: true, enCours: null, minuteur: 0, feuille: null, fermer: null, n: null };
  A.feuille({
    titre: 'Note vocale',
    sous: "Gardée sur cet appareil, sans transcription pour l'instant.",
    // Any way of closing drops a running recording and frees the microphone.
    fermeture: () => quitterVocal(x),
    contenu: (zone, fermer) => {
      x.feuille = zone.closest('[data-feuille]');
      x.fermer = fermer;
      if (!peutEnregistrer()) return zone.append(el('p', { classe: 'message-champ', texte: "Cet appareil ne permet pas d'enregistrer depuis l'app." }));
      x.n = elementsVocal(fermer);
      x.n.bouton.addEventListener('click', () => appuiVocal(A, x));
      return zone.append(el('div', { classe: 'vocal' }, x.n.temps, x.n.bouton, x.n.annuler, x.n.statut));
    },
  });
  return undefined;
}

function elementsVocal(fermer) {
  const v = vueVocal('pret');
  return {
    temps: el('div', { classe: 'vocal-temps', 'aria-live': 'polite', texte: duree(0) }),
    bouton: el('button', { type: 'button', classe: 'btn btn-principal vocal-bouton', autofocus: true }, ic(v.icone), v.libelle),
    annuler: el('button', { type: 'button', classe: 'btn btn-texte', hidden: true, onclick: () => fermer() }, 'Annuler'),
    statut: el('p', { classe: 'message-champ', role: 'status' }),
  };
}

function montrerEtape(x, etape) {
  const v = vueVocal(etape);
  const { bouton, annuler, temps } = x.n;
  bouton.disabled = v.occupe;
  bouton.classList.toggle('occupe', v.occupe);
  bouton.setAttribute('aria-busy', String(v.occupe));
  remplir(bouton, ic(v.icone), v.libelle);
  annuler.hidden = !v.annuler;
  if (v.zero) temps.textContent = duree(0);
  x.feuille?.classList.toggle('enregistre', v.enregistre);
}

function dire(x, texte, erreur = false) {
  x.n.statut.textContent = texte;
  x.n.statut.classList.toggle('erreur', erreur);
}

function arreterMinuteur(x) {
  clearInterval(x.minuteur);
  x.minuteur = 0;
}

function quitterVocal(x) {
  x.ouverte = false;
  arreterMinuteur(x);
  x.enCours?.annuler();
  x.enCours = null;
  x.feuille?.classList.toggle('enregistre', false);
}

function appuiVocal(A, x) {
  if (x.n.bouton.disabled) return;
  if (x.enCours) arreterEtGarder(A, x);
  else commencerNote(x);
}

async function commencerNote(x) {
  dire(x, '');
  montrerEtape(x, 'demande');
  let r;
  try {
    r = await enregistrer();
  } catch (err) {
    if (!x.ouverte) return;
    montrerEtape(x, 'pret');
    dire(x, phraseMicro(err), true);
    return;
  }
  // The sheet went away during the permission prompt: nothing may keep the microphone.
  if (!x.ouverte) {
    r.annuler();
    return;
  }
  x.enCours = r;
  montrerEtape(x, 'enregistre');
  x.minuteur = setInterval(() => {
    const texte = duree((Date.now() - r.debut) / 1000);
    if (x.n.temps.textContent !== texte) x.n.temps.textContent = texte;
  }, TIC_MS);
}

async function arreterEtGarder(A, x) {
  const r = x.enCours;
  x.enCours = null;
  arreterMinuteur(x);
  montrerEtape(x, 'garde');
  try {
    const note = await garder(await r.arreter());
    x.fermer();
    if (A.etatCourant?.ecran === 'vocales') A.redessiner();
    A.toast(phraseGardee(note), { label: 'Voir', faire: () => A.aller('vocales') });
  } catch (err) {
    // The sound of a failed keeping is lost: a press records anew.
    if (!x.ouverte) return;
    montrerEtape(x, 'pret');
    dire(x, phraseNonGardee(err), true);
  }
}

// Decrypts a note's sound; null when it is gone, a toast when it cannot be read.
async function sonDe(A, n) {
  try {
    return await son(n.id);
  } catch {
    A.toast(NOTE_ILLISIBLE);
    return null;
  }
}

function telecharger(url, nom) {
  const lien = el('a', { href: url, download: nom, hidden: true });
  document.body.append(lien);
  lien.click();
  lien.remove();
}

function confirmerRetraitNote(A, n) {
  A.feuille({
    titre: "Retirer cette note de l'app ?",
    sous: n.fichier ? 'La copie de Documents reste à vous.' : "Elle n'est gardée nulle part ailleurs : téléchargez-la avant si vous voulez la garder.",
    contenu: (zone, fermer) => remplir(zone, el('div', { classe: 'actions-pile note-bas' },
      el('button', {
        type: 'button', classe: 'btn btn-danger',
        onclick: async () => {
          try {
            await oublier(n.id);
          } catch (err) {
            return A.toast(`La note n'a pas pu être retirée : ${phrase(err)}.`);
          }
          suivreRetraitNote(n);
          fermer();
          A.toast("Note retirée de l'app.");
          A.redessiner();
        },
      }, "Retirer de l'app"),
      el('button', { type: 'button', classe: 'btn btn-texte', onclick: () => fermer() }, 'Garder'))),
  });
}

// A note removed: the focus goes to the next note's "Retirer", else the previous one's, else the screen's title.
function suivreRetraitNote(n) {
  const retirer = (id) => document.querySelector(`[data-contenu] .ligne-vocal[data-id="${CSS.escape(id)}"] .ligne-boutons button:last-child`);
  const ids = [...document.querySelectorAll('[data-contenu] .ligne-vocal[data-id]')].map((x) => x.dataset.id);
  placerFocus(apresRetrait(ids, String(n.id), retirer, () => document.querySelector('[data-contenu] h1')));
}

const boutonRetirerNote = (A, n) => el('button', { type: 'button', classe: 'btn-ligne', onclick: () => confirmerRetraitNote(A, n) }, 'Retirer');

// Nothing to listen to or copy: only said, and removable.
function ligneIllisible(A, n) {
  return el('div', { classe: 'ligne ligne-vocal', 'data-id': n.id },
    el('span', { classe: 'rond-ic neutre' }, ic('micro', 'ic-s')),
    el('span', { classe: 'ligne-corps' },
      el('span', { classe: 'ligne-titre', texte: 'Note illisible' }),
      el('span', { classe: 'ligne-sous', texte: NOTE_ILLISIBLE }),
      el('span', { classe: 'ligne-boutons' }, boutonRetirerNote(A, n))));
}

function ligneVocal(A, n, dansHote, adresses) {
  if (n.illisible) return ligneIllisible(A, n);
  const titre = `Note du ${quandLong(n.le)}`;
  const lecteur = el('div', { classe: 'vocal-lecteur' });
  const adresse = (blob) => {
    const url = URL.createObjectURL(blob);
    adresses.push(url);
    return url;
  };
  let ecoute = false;
  const ecouter = el('button', {
    type: 'button', classe: 'btn-ligne',
    onclick: async () => {
      if (ecoute) return;
      ecoute = true;
      const blob = await sonDe(A, n);
      if (!blob) {
        ecoute = false;
        return;
      }
      const audio = el('audio', { controls: true, preload: 'auto', src: adresse(blob), 'aria-label': titre });
      remplir(lecteur, audio);
      // The hidden button had the focus: the player takes it over.
      ecouter.hidden = true;
      audio.focus({ preventScroll: true });
      audio.play().catch(() => {});
    },
  }, ic('lecture', 'ic-xs'), 'Écouter');
  const copier = async () => {
    const blob = await sonDe(A, n);
    if (!blob) return;
    const nom = nomFichier(n.le, n.type);
    if (!dansHote) return telecharger(adresse(blob), nom);
    try {
      A.toast(`Copiée dans ${await ecrireDocument('Notes vocales', nom, blob)}.`);
    } catch (err) {
      A.toast(`Copie impossible : ${texteHote(err)}`);
    }
  };
  return el('div', { classe: 'ligne ligne-vocal', 'data-id': n.id },
    el('span', { classe: 'rond-ic neutre' }, ic('micro', 'ic-s')),
    el('span', { classe: 'ligne-corps' },
      el('span', { classe: 'ligne-titre', texte: titre }),
      el('span', { classe: 'ligne-sous', texte: duree(n.duree) + (n.fichier ? ` · copiée dans ${n.fichier}` : '') }),
      lecteur,
      el('span', { classe: 'ligne-boutons' },
        ecouter,
        el('button', { type: 'button', classe: 'btn-ligne', onclick: copier },
          ic('telecharger', 'ic-xs'), dansHote ? 'Copier dans Documents' : 'Télécharger'),
        boutonRetirerNote(A, n))));
}

// The object addresses made for listening and downloading live until the list leaves the page.
function libererAuDepart(zone, liste, adresses) {
  const releve = setInterval(() => {
    if (liste.isConnected && zone.contains(liste)) return;
    clearInterval(releve);
    for (const url of adresses.splice(0)) URL.revokeObjectURL(url);
  }, RELEVE_MS);
}

async function dessinerVocales(A, p, zone, vivant) {
  // The tour is fictional: it shows none of the device's own notes, so it can remove none.
  const notes = A.demo ? [] : await listeNotes();
  if (!vivant()) return;
  const dansHote = estEmballe();
  enTete(zone, 'Notes vocales', dansHote
    ? "Gardées dans l'app et copiées dans Documents/TILVER/Notes vocales, lisibles sans l'app."
    : 'Gardées chiffrées sur cet appareil. Téléchargez celles que vous voulez garder ailleurs.');
  if (!notes.length) {
    return zone.append(vide('micro', 'Aucune note vocale', 'Le « + » propose « Note vocale » dans chaque espace.',
      el('button', { type: 'button', classe: 'btn btn-principal vocal-bouton', onclick: () => ouvrirVocal(A) }, ic('micro'), 'Enregistrer une note')));
  }
  const adresses = [];
  const liste = el('div', { classe: 'liste-vocal' }, notes.map((n) => ligneVocal(A, n, dansHote, adresses)));
  zone.append(groupe('Gardées ici', notes.length, liste));
  libererAuDepart(zone, liste, adresses);
}

// ── Table des écrans ──

export const ECRANS_PLUS = {
  notifsEspace: NOTIFS_ESPACE,
  vocales: {
    titre: 'Notes vocales', onglet: 'menu', parent: 'menu', espace: false, titreEntete: '', outils: () => [null, null], rendu: dessinerVocales,
  },
};
