// What the screens show of the offline queue: the task checkbox that sends through it,
// the queue banner and its sheet. Small, so the home's first drawing carries nothing else.
import { el, ic, remplir, pluriel, quandCourt, phraseSite } from './outils.js';
// The queue loads with its first use, not with the home that shows task boxes.
const file = () => import('./file.js');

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
        ? `Cocher une tâche depuis l'app arrive avec la prochaine mise à jour de ${e.nom}. En attendant, ouvrez la tâche.`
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
  return bouton;
}

// The example tour never shows the device's real queue.
const lignesDe = async (A) => (A.demo ? [] : (await file()).lireFile());

export async function bandeauFile(A) {
  const lignes = await lignesDe(A);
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
        refusee ? el('button', { type: 'button', classe: 'btn-ligne', onclick: () => agir(async () => (await file()).relancer(l.id), true) }, ic('actualiser', 'ic-xs'), 'Renvoyer') : null,
        el('button', { type: 'button', classe: 'btn-ligne', onclick: () => agir(async () => { await (await file()).retirer(l.id); A.toast('Retiré de la file.'); }, false) }, 'Retirer'))));
}

// What a send did: "nothing left" only when lines still wait for a site.
function motsEnvoi(bilan) {
  if (bilan.envoyes > 0) return `${pluriel(bilan.envoyes, 'envoi fait', 'envois faits')}.`;
  if (!bilan.reste) return 'Plus rien n\'attend : tout est parti.';
  if (bilan.reste > bilan.refus) return 'Rien n\'est parti : le site ne répond pas.';
  return 'Le site a refusé : la raison est indiquée.';
}

export function ouvrirFile(A) {
  A.feuille({
    titre: 'En attente d\'envoi',
    sous: 'Gardé chiffré sur cet appareil. Tout part dans l\'ordre dès que le réseau revient.',
    fermeture: () => A.redessiner(),
    contenu: (zone) => {
      const envoyerMaintenant = async () => {
        if (A.horsLigne?.()) return A.toast('Toujours pas de réseau.');
        A.toast(motsEnvoi(await (await file()).envoyerFile(A)));
      };
      const agir = async (faire, puisEnvoyer) => {
        try {
          await faire();
          if (puisEnvoyer) await envoyerMaintenant();
        } catch (err) {
          // the queue could not be read or written (a full device, a failing database): nothing changed
          A.toast(err?.message || String(err));
        }
        await dessiner();
      };
      const dessiner = async () => {
        const lignes = await lignesDe(A);
        if (!lignes.length) return remplir(zone, el('p', { texte: 'Plus rien n\'attend : tout est parti.' }));
        remplir(zone,
          el('div', { classe: 'liste-file' }, lignes.map((l) => ligneFile(A, l, agir))),
          el('button', { type: 'button', classe: 'btn btn-second', onclick: () => agir(() => {}, true) }, ic('envoyer', 'ic-s'), 'Envoyer maintenant'));
      };
      return dessiner();
    },
  });
}
