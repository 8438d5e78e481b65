// The "plus" screen module: app screens and building blocks that other screens
// place (the task checkbox, the offline-queue banner and sheet, voice notes).

// ── Case de tâche, bandeau et feuille de la file ──
import { el, ic, remplir, pluriel, quandCourt } from './outils.js';
import { appelOuFile, lireFile, envoyerFile, relancer, retirer } from './file.js';

const labelCase = (titre, fait) => (fait ? `Rouvrir « ${titre} »` : `Marquer « ${titre} » comme faite`);

// Ticks at once on the screen, then on the site (through the queue without network).
export function caseTache(A, e, t, ligneEl) {
  const id = Number(t?.tache ?? t?.id);
  if (!id) return null;
  const titre = t.titre || '';
  const bouton = el('button', { type: 'button', classe: 'case-tache', role: 'checkbox', 'aria-checked': 'false', 'aria-label': labelCase(titre, false) }, ic('coche', 'ic-xs'));
  const montrer = (fait) => {
    bouton.setAttribute('aria-checked', String(fait));
    bouton.setAttribute('aria-label', labelCase(titre, fait));
    ligneEl?.()?.classList.toggle('tache-faite', fait);
  };
  const envoyer = async (fait, avecAnnuler) => {
    montrer(fait);
    let r;
    try {
      r = await appelOuFile(A, e, 'tache', { id, fait }, `${fait ? 'Cocher' : 'Rouvrir'} : ${titre}`);
    } catch (err) {
      montrer(!fait);
      A.toast(err?.genre === 'absente'
        ? `Cocher une tâche depuis l'app arrive avec la prochaine mise à jour de ${e.nom}. En attendant, ouvrez la tâche.`
        : err?.message || String(err));
      return;
    }
    if (r?.ok === false) {
      montrer(!fait);
      A.toast(r.erreur || (typeof r.message === 'string' && r.message) || 'Le site a refusé.');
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
  return bouton;
}

export async function bandeauFile(A) {
  const lignes = await lireFile();
  if (!lignes.length) return null;
  const refus = lignes.filter((l) => l.etat === 'refus').length;
  const texte = refus
    ? `${pluriel(refus, 'envoi refusé', 'envois refusés')} : à regarder`
    : `${pluriel(lignes.length, 'ajout attend', 'ajouts attendent')} le réseau`;
  return el('button', { type: 'button', classe: refus ? 'file-bandeau refus' : 'file-bandeau', 'data-file': true, onclick: () => ouvrirFile(A) },
    ic(refus ? 'attention' : 'horloge', 'ic-s'), el('span', { texte }), ic('chevron', 'ic-xs'));
}

function ligneFile(A, l, agir) {
  const refusee = l.etat === 'refus';
  const sous = `${l.nom} · ${refusee ? `Refusé : ${l.raison || ''}` : `en attente depuis ${quandCourt(l.le).toLowerCase()}`}`;
  return el('div', { classe: 'ligne ligne-file' },
    el('span', { classe: refusee ? 'rond-ic retard' : 'rond-ic neutre' }, ic(refusee ? 'attention' : 'horloge', 'ic-s')),
    el('span', { classe: 'ligne-corps' },
      el('span', { classe: 'ligne-titre', texte: l.libelle || l.action }),
      el('span', { classe: 'ligne-sous', texte: sous }),
      el('span', { classe: 'ligne-boutons' },
        refusee ? el('button', { type: 'button', classe: 'btn-ligne', onclick: () => agir(() => relancer(l.id), true) }, ic('actualiser', 'ic-xs'), 'Renvoyer') : null,
        el('button', { type: 'button', classe: 'btn-ligne', onclick: () => agir(async () => { await retirer(l.id); A.toast('Retiré de la file.'); }, false) }, 'Retirer'))));
}

export function ouvrirFile(A) {
  A.feuille({
    titre: 'En attente d\'envoi',
    sous: 'Gardé chiffré sur cet appareil. Tout part dans l\'ordre dès que le réseau revient.',
    fermeture: () => A.redessiner(),
    contenu: (zone) => {
      const envoyerMaintenant = async () => {
        if (A.horsLigne?.()) return A.toast('Toujours pas de réseau.');
        const bilan = await envoyerFile(A);
        if (bilan.envoyes > 0) A.toast(`${pluriel(bilan.envoyes, 'envoi fait', 'envois faits')}.`);
        else if (bilan.refus > 0) A.toast('Le site a refusé : la raison est indiquée.');
        else A.toast('Rien n\'est parti : le site ne répond pas.');
      };
      const agir = async (faire, puisEnvoyer) => {
        await faire();
        if (puisEnvoyer) await envoyerMaintenant();
        await dessiner();
      };
      const dessiner = async () => {
        const lignes = await lireFile();
        if (!lignes.length) return remplir(zone, el('p', { texte: 'Plus rien n\'attend : tout est parti.' }));
        remplir(zone,
          el('div', { classe: 'liste-file' }, lignes.map((l) => ligneFile(A, l, agir))),
          el('button', { type: 'button', classe: 'btn btn-second', onclick: () => agir(() => {}, true) }, ic('envoyer', 'ic-s'), 'Envoyer maintenant'));
      };
      return dessiner();
    },
  });
}

// ── Notifications de l'espace ──
import { api } from './api.js';
import { objet, objets, texte, nombre } from './outils.js';
import { vide } from './ecrans-espace.js';

const ICONES_SUJET = { argent: 'argent', securite: 'bouclier', messages: 'messages' };
const phraseRefus = (r) => texte(r?.erreur) || texte(r?.message) || 'Le site a refusé.';

// The site writes universal time without a zone: read it as such, shown in local time.
export function heureSite(le) {
  const m = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2}(?::\d{2})?)$/.exec(String(le ?? ''));
  return m ? `${m[1]}T${m[2]}Z` : le;
}

function encadreNotifs(e, err) {
  const absente = err?.genre === 'absente';
  return el('div', { classe: 'encadre' },
    el('strong', { texte: (absente ? 'Pas encore sur ' : 'Pas de réponse de ') + e.nom }),
    el('p', { texte: absente ? "Les notifications arrivent dans l'app avec la prochaine mise à jour de l'espace." : err?.message || String(err) }));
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
  el('span', { classe: 'ligne-fin', texte: (lue ? '' : 'Nouveau · ') + quandCourt(heureSite(x.le)) }));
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
  if (objet(r)?.ok === false) return A.toast(phraseRefus(r));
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
    el('p', { classe: 'petit doux sous-titre', texte: `Ce que ${e.nom} vous signale. L'urgent arrive aussi en notification sur cet appareil, selon vos réglages.` }),
    corps);
  let r;
  try {
    r = await api(e, 'notifications');
  } catch (err) {
    if (vivant()) remplir(corps, encadreNotifs(e, err));
    return undefined;
  }
  if (!vivant()) return undefined;
  if (objet(r)?.ok === false) return remplir(corps, encadreNotifs(e, { message: phraseRefus(r) }));
  return remplir(corps, listeNotifs(A, e, objet(r) || {}));
}

const NOTIFS_ESPACE = {
  titre: 'Notifications', onglet: 'menu', parent: 'menu', titreEntete: '', outils: () => [null, null], rendu: dessinerNotifsEspace,
};

// ── Mises à jour ──
import { majVerifier, majInstaller, estEmballe, plateforme } from './natif.js';
import { groupe } from './ecrans-gestion.js';

// Only in the desktop host: look for a signed update, then install it on request.
export function groupeMaj(A) {
  if (!estEmballe() || plateforme() === 'Android') return null;
  let trouvee = null;
  const statut = el('span', { classe: 'reglage-desc', texte: "Les mises à jour sont signées : l'app vérifie la signature avant d'installer." });
  const bouton = el('button', { type: 'button', classe: 'btn-ligne' }, ic('actualiser', 'ic-xs'), 'Rechercher');
  bouton.addEventListener('click', async () => {
    if (bouton.classList.contains('occupe')) return;
    bouton.classList.add('occupe');
    try {
      if (!trouvee) {
        try {
          trouvee = await majVerifier();
        } catch {
          statut.textContent = 'Vérification impossible pour l\'instant (pas de réseau, ou aucune version publiée).';
          return;
        }
        if (!trouvee) {
          statut.textContent = `Vous avez la dernière version (${A.version}).`;
          return;
        }
        statut.textContent = `Version ${trouvee.version} disponible.${trouvee.notes ? ` ${trouvee.notes}` : ''}`;
        remplir(bouton, 'Installer et relancer');
        return;
      }
      statut.textContent = 'Téléchargement et vérification…';
      try {
        await majInstaller();
      } catch (err) {
        statut.textContent = `Installation impossible : ${typeof err === 'string' ? err : err?.message || String(err)}`;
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

// ── Table des écrans ──

export const ECRANS_PLUS = { notifsEspace: NOTIFS_ESPACE };
