// The app's own screens: welcome, the linking form and the QR scanner, the lock,
// the lock proposal, the layout choice, and the error and offline pages.
import { el, ic, remplir, nomEspace, estBureau, placerFocus, apresRetrait } from './outils.js';

const deuxVides = () => [null, null];

function bouton(classe, icone, texte, onclick, attributs = {}) {
  return el('button', { type: 'button', classe, onclick, ...attributs }, icone ? ic(icone) : null, texte);
}

// The logo of the full pages, in the pastel drawing on a dark scheme.
function logo(largeur = 128, classe = 'logo') {
  return el('picture', {},
    el('source', { srcset: 'img/logo-pastel.png', media: '(prefers-color-scheme: dark)' }),
    el('img', {
      classe, src: 'img/logo-violet.png', alt: 'Logo TILVER : un cercle ouvert terminé par une pointe de crayon',
      width: largeur, height: Math.round((largeur * 488) / 491),
    }));
}

const avecMarge = (n, px) => {
  n.style.marginTop = px + 'px';
  return n;
};

// ── Bienvenue ──

async function voirExemple(A) {
  try {
    await A.entrerDemo('ensemble', A.prefs.disposition || 'fil');
  } catch (err) {
    A.toast(err?.message || "L'exemple ne s'ouvre pas.");
    return;
  }
  A.toast("Espaces d'exemple : tout est fictif, rien n'est envoyé.");
  await A.aller('ensemble', {}, { remplacer: true });
}

function dessinerBienvenue(A, p, zone) {
  zone.append(el('div', { classe: 'plein' },
    logo(),
    el('div', { classe: 'mot', 'aria-hidden': 'true', translate: 'no', texte: 'TILVER' }),
    el('h1', { texte: 'Vos espaces, dans la poche.' }),
    el('p', { classe: 'doux', texte: 'Ce que vous gérez sur votre site vous suit : messages, agenda, tâches, argent.' }),
    el('p', { classe: 'manuscrit', 'aria-hidden': 'true', texte: 'le crayon relie' }),
    el('div', { classe: 'actions' },
      bouton('btn btn-principal', 'lien', 'Relier mon espace', () => A.aller('relier')),
      bouton('btn btn-second', 'qr', 'Scanner le code QR', () => scanner(A)),
      bouton('btn btn-texte', null, 'Voir un exemple', () => voirExemple(A)))));
}

// ── Relier un espace ──

function dessinerRelier(A, p, zone) {
  const champ = el('input', {
    id: 'adresse-espace', classe: 'champ-texte', type: 'text', name: 'adresse',
    inputmode: 'url', autocomplete: 'url', autocapitalize: 'none', autocorrect: 'off', spellcheck: 'false',
    enterkeyhint: 'go', required: true, placeholder: 'votre-site.fr/gestion',
  });
  if (p.adresse) champ.value = String(p.adresse);
  const erreur = el('p', { classe: 'message-champ erreur', role: 'alert' });
  const envoyer = el('button', { type: 'submit', classe: 'btn btn-principal', texte: 'Continuer sur mon site' });
  const refuser = (err) => {
    envoyer.classList.remove('occupe');
    erreur.textContent = err?.message || String(err);
    champ.focus();
  };
  // The button stays busy until the page leaves for the site.
  async function soumettre(ev) {
    ev.preventDefault();
    erreur.textContent = '';
    envoyer.classList.add('occupe');
    try {
      await A.commencerAjout(champ.value);
    } catch (err) {
      refuser(err);
    }
  }
  zone.append(
    avecMarge(el('h1', { texte: 'Relier votre espace' }), 6),
    avecMarge(el('p', { classe: 'doux', texte: "Entrez l'adresse où vous vous connectez d'habitude. Vous vous connecterez sur votre site, puis vous accepterez de relier cet appareil." }), 10),
    el('form', { classe: 'formulaire-rapide formulaire-relier', novalidate: true, onsubmit: soumettre },
      el('label', { classe: 'etiquette-champ', for: 'adresse-espace', texte: "Adresse de l'espace de gestion" }),
      champ, erreur, envoyer),
    bouton('btn btn-second', 'qr', 'Scanner le code QR', () => scanner(A)),
    el('p', { classe: 'note-bas', texte: 'Plus simple encore : depuis votre espace, Mes préférences, rubrique App TILVER, « Relier l\'app TILVER ».' }));
}

// ── Scanner le code QR ──

const PAS_DE_SCAN = "Ouvrez l'appareil photo du téléphone et visez le code QR de votre espace : le lien ouvre l'app et remplit l'adresse. Si votre espace n'affiche pas encore de code, entrez simplement son adresse.";
const CAMERA_FERMEE = "La caméra n'est pas accessible. Autorisez-la dans les réglages du téléphone, ou entrez l'adresse.";
const CODE_ETRANGER = 'Ce code ne mène pas à un espace TILVER.';
const PAUSE_SCAN_MS = 300;

// A space's code carries "#ajouter=" and its encoded address; any other code is taken as an address.
// Exported for its tests.
export function adresseDuCode(texte) {
  const m = /#ajouter=([^&]+)/.exec(texte);
  return m ? decodeURIComponent(m[1]) : texte;
}

// The sheet's own history entry is consumed before the page leaves.
function relierDepuisCode(A, adresse) {
  A.fermerFeuillePuis(() => {
    Promise.resolve().then(() => A.commencerAjout(adresse)).catch(() => A.toast(CODE_ETRANGER));
  });
}

function entrerAdresse(A) {
  if (A.etatCourant?.ecran !== 'relier') return A.aller('relier');
  A.fermerFeuille();
  document.getElementById('adresse-espace')?.focus();
  return undefined;
}

const peutScanner = () => typeof globalThis.BarcodeDetector === 'function' && typeof navigator.mediaDevices?.getUserMedia === 'function';

function scanner(A) {
  const peut = peutScanner();
  const scan = { actif: true, flux: null };
  const arreter = () => {
    scan.actif = false;
    scan.flux?.getTracks().forEach((t) => t.stop());
    scan.flux = null;
  };
  A.feuille({
    titre: 'Scanner le code QR',
    sous: peut ? 'Visez le code QR de votre espace.' : null,
    fermeture: arreter,
    contenu: (zone) => {
      const entrer = bouton('btn btn-second', null, "Entrer l'adresse", () => entrerAdresse(A));
      if (!peut) {
        zone.append(el('p', { classe: 'explication-qr', texte: PAS_DE_SCAN }), entrer);
        return;
      }
      const video = el('video', { classe: 'video-qr', playsinline: true, muted: true, 'aria-label': 'Image de la caméra' });
      video.muted = true;
      zone.append(video, entrer);
      filmer(A, scan, video, zone);
    },
  });
}

async function filmer(A, scan, video, zone) {
  let detecteur;
  try {
    const flux = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' }, audio: false });
    // Closed while the camera was being asked for: stop it as soon as it arrives.
    if (!scan.actif) {
      flux.getTracks().forEach((t) => t.stop());
      return;
    }
    scan.flux = flux;
    video.srcObject = flux;
    await video.play();
    detecteur = new globalThis.BarcodeDetector({ formats: ['qr_code'] });
  } catch {
    if (!scan.actif) return;
    scan.flux?.getTracks().forEach((t) => t.stop());
    scan.flux = null;
    video.remove();
    zone.prepend(el('p', { classe: 'message-champ erreur', texte: CAMERA_FERMEE }));
    return;
  }
  lireCodes(A, scan, video, detecteur);
}

async function lireCodes(A, scan, video, detecteur) {
  if (!scan.actif) return;
  let adresse = '';
  try {
    const texte = (await detecteur.detect(video))?.[0]?.rawValue;
    if (texte) adresse = adresseDuCode(String(texte));
  } catch { /* a frame that cannot be read: the next one may */ }
  if (!scan.actif) return;
  if (adresse) relierDepuisCode(A, adresse);
  else setTimeout(() => lireCodes(A, scan, video, detecteur), PAUSE_SCAN_MS);
}

// ── Verrou et protection ──

const motEchec = (err, annule, defaut) => (err?.name === 'NotAllowedError' ? annule : err?.message || defaut);

// One press at a time: a second one would start a second ceremony.
function unSeulAppui(boutonPrincipal, statut, surEchec = () => {}) {
  let enCours = false;
  return async (faire, annule, defaut) => {
    if (enCours) return;
    enCours = true;
    statut.textContent = '';
    boutonPrincipal.classList.add('occupe');
    try {
      await faire();
    } catch (err) {
      statut.textContent = motEchec(err, annule, defaut);
      surEchec();
    } finally {
      enCours = false;
      boutonPrincipal.classList.remove('occupe');
    }
  };
}

const lignePleine = (texte) => el('p', { classe: 'doux', texte });
const statutPoli = () => el('p', { classe: 'message-champ', role: 'status', 'aria-live': 'polite' });

const REPARTIR = 'Retirer les espaces de cet appareil';

// The way on when the lock cannot be opened: everything kept under the key goes, so it
// is said in full first; the other pages start again with this one.
function confirmerRepartir(A) {
  A.feuille({
    titre: `${REPARTIR} ?`,
    sous: "Les accès à vos espaces, le verrou, les envois en attente, les notes vocales et les dernières données gardées ici sont effacés de cet appareil. Vos espaces eux-mêmes ne changent pas : reliez ensuite chacun de nouveau depuis son site, en vous y connectant.",
    contenu: (zone, fermer) => {
      const statut = statutPoli();
      const retirer = bouton('btn btn-danger', null, 'Tout retirer de cet appareil');
      const appui = unSeulAppui(retirer, statut);
      retirer.addEventListener('click', () => appui(async () => {
        await A.S.repartir();
        A.S.annoncer({ genre: 'verrou' });
        location.reload();
      }, 'Rien n\'a été retiré.', 'Le retrait a échoué.'));
      remplir(zone, el('div', { classe: 'actions-pile note-bas' }, retirer, bouton('btn btn-texte', null, 'Garder', () => fermer()), statut));
    },
  });
}

// A lock record this device cannot read: the only way on is to start over.
function verrouIllisible(A, zone) {
  remplir(zone, el('div', { classe: 'plein' },
    logo(),
    el('h1', { texte: 'Verrou illisible' }),
    lignePleine("Le verrou de cet appareil ne peut pas être lu. Pour repartir, retirez les espaces de cet appareil, puis reliez-les de nouveau en vous connectant sur leur site."),
    el('div', { classe: 'actions' }, bouton('btn btn-principal', null, REPARTIR, () => confirmerRepartir(A)))));
}

let ouvertureManquee = false;

async function dessinerVerrou(A, p, zone) {
  const fiche = await A.S.verrou().catch(() => null);
  if (fiche && typeof A.S.verrouLisible === 'function' && !A.S.verrouLisible(fiche)) return verrouIllisible(A, zone);
  const statut = statutPoli();
  const ouvrir = bouton('btn btn-principal', 'verrou', 'Ouvrir avec Face ID, empreinte ou code');
  // Once an opening has failed (a passkey gone with an old phone), a way on besides trying again.
  const repartir = bouton('btn btn-texte', null, REPARTIR, () => confirmerRepartir(A));
  // remembered for the page's life, so that a redraw (a window crossing the desktop width) keeps it
  repartir.hidden = !ouvertureManquee;
  const appui = unSeulAppui(ouvrir, statut, () => {
    ouvertureManquee = true;
    repartir.hidden = false;
  });
  ouvrir.addEventListener('click', () => appui(() => A.deverrouiller(),
    `Ouverture annulée. ${estBureau() ? 'Cliquez sur' : 'Touchez'} le bouton pour réessayer.`, 'Ouverture impossible.'));
  zone.append(el('div', { classe: 'plein' },
    logo(),
    el('h1', { texte: 'Bon retour' }),
    lignePleine('Vos espaces sont verrouillés sur cet appareil.'),
    el('div', { classe: 'actions' }, ouvrir, statut, repartir)));
}

function dessinerProteger(A, p, zone) {
  const statut = statutPoli();
  const proteger = bouton('btn btn-principal', 'verrou', 'Protéger maintenant');
  const appui = unSeulAppui(proteger, statut);
  proteger.addEventListener('click', () => appui(async () => {
    await A.S.activerVerrou();
    A.toast('Verrou activé.');
    await A.suiteApresVerrou();
  }, 'Activation annulée. Vous pourrez le faire plus tard dans les réglages.', 'Activation impossible.'));
  const plusTard = bouton('btn btn-texte', null, 'Plus tard', () => {
    if (!proteger.classList.contains('occupe')) A.suiteApresVerrou();
  });
  zone.append(el('div', { classe: 'plein' },
    logo(),
    el('h1', { texte: "Protéger l'app ?" }),
    lignePleine('Face ID, votre empreinte ou le code du téléphone seront demandés à l\'ouverture. Vos accès restent chiffrés sur cet appareil.'),
    el('div', { classe: 'actions' }, proteger, plusTard, statut)));
}

// ── Disposition de l'accueil ──

const barres = (...classes) => classes.map((c) => el('i', { classe: c }));
const bloc = (...classes) => el('span', { classe: 'deux' }, barres(...classes));

// Exported for its tests.
export const DISPOSITIONS = Object.freeze([
  {
    cle: 'fil', nom: 'Fil du jour', icone: 'fil',
    desc: 'Une seule colonne, dans l\'ordre du temps : maintenant, plus tard, demain.',
    croquis: () => barres('w60 a', 'w85', 'w70', 'w40 ecart', 'w75'),
  },
  {
    cle: 'blocs', nom: 'Blocs par sujet', icone: 'blocs',
    desc: 'Messages, agenda, tâches, argent : chacun dans son bloc, dans l\'ordre que vous voulez.',
    croquis: () => [bloc('a', ''), bloc('', '')],
  },
  {
    cle: 'essentiel', nom: 'Essentiel', icone: 'essentiel',
    desc: 'Une phrase et vos trois priorités. Le reste derrière « Voir tout ».',
    croquis: () => barres('w90 a', 'w55 ecart', 'w65', 'w45'),
  },
]);

// Exported for its tests.
export const nomDisposition = (cle) => DISPOSITIONS.find((d) => d.cle === cle)?.nom || '';

function optionDisposition(d, choisie, choisir) {
  const idDesc = 'option-desc-' + d.cle;
  return el('button', {
    type: 'button', classe: 'option', role: 'radio', 'aria-checked': String(choisie), 'data-k': d.cle,
    tabindex: choisie ? '0' : '-1', 'aria-describedby': idDesc, onclick: () => choisir(d.cle),
  },
  el('span', { classe: 'option-texte' },
    el('span', { classe: 'option-nom' }, ic(d.icone, 'ic-s'), el('span', { texte: d.nom }),
      el('span', { classe: 'coche', 'aria-hidden': 'true' }, ic('coche', 'ic-xs'))),
    el('span', { classe: 'option-desc', id: idDesc, texte: d.desc })),
  el('span', { classe: 'croquis', 'aria-hidden': 'true' }, d.croquis()));
}

const DECALAGES = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

function dessinerDisposition(A, p, zone) {
  const premier = p.premier === true || p.premier === 'true';
  let choix = nomDisposition(A.prefs.disposition) ? A.prefs.disposition : 'fil';
  const groupe = el('div', { classe: 'options', role: 'radiogroup', 'aria-label': "Disposition de l'accueil" });
  const choisir = (cle) => {
    choix = cle;
    remplir(groupe, DISPOSITIONS.map((d) => optionDisposition(d, d.cle === choix, choisir)));
    groupe.querySelector(`[data-k="${choix}"]`)?.focus();
  };
  groupe.addEventListener('keydown', (ev) => {
    const pas = DECALAGES[ev.key];
    if (!pas) return;
    ev.preventDefault();
    const i = DISPOSITIONS.findIndex((d) => d.cle === choix);
    choisir(DISPOSITIONS[(i + pas + DISPOSITIONS.length) % DISPOSITIONS.length].cle);
  });
  remplir(groupe, DISPOSITIONS.map((d) => optionDisposition(d, d.cle === choix, choisir)));
  async function confirmer() {
    A.prefs.disposition = choix;
    if (!await A.sauverPrefs()) return;
    if (premier) return A.allerAccueil();
    A.toast('Accueil : ' + nomDisposition(choix) + '.');
    return A.retour();
  }
  zone.append(
    avecMarge(el('h1', { texte: 'Comment voulez-vous voir votre journée ?' }), 6),
    avecMarge(el('p', { classe: 'doux', texte: 'Vous pourrez changer d\'avis dans les réglages.' }), 10),
    groupe,
    bouton('btn btn-principal confirmer-disposition', null, premier ? 'Continuer' : 'Enregistrer', confirmer));
}

// ── Erreur et hors ligne ──

function revenirAccueil(A) {
  if (!A.espaces.length) {
    location.reload();
    return undefined;
  }
  return A.allerAccueil();
}

// Exported for its tests.
export function construireErreur(A, err) {
  const e = A.espace();
  // The screen that failed, taken now: the report names it, not the one shown at the press.
  const page = A.etatCourant?.ecran || 'demarrage';
  const message = err?.message ? String(err.message) : '';
  return el('div', { classe: 'plein filigrane' },
    el('h1', { texte: "Quelque chose s'est mal passé." }),
    lignePleine("L'app n'a pas pu afficher cet écran. Vos données ne sont pas touchées."),
    el('div', { classe: 'actions' },
      // a part of the app that did not arrive may arrive on a second try
      err?.reessayer ? bouton('btn btn-principal', 'actualiser', 'Réessayer', () => A.redessiner()) : null,
      bouton(err?.reessayer ? 'btn btn-second' : 'btn btn-principal', null, "Revenir à l'accueil", () => revenirAccueil(A)),
      e && !e.demo
        ? bouton('btn btn-texte', 'signaler', 'Signaler ce problème', () => A.ouvrir(e, e.admin + '/signaler?page=app-' + page))
        : null),
    message ? el('p', { classe: 'code', texte: "Détail pour l'assistance : " + message.slice(0, 120) }) : null);
}

function construireHorsLigne(A) {
  return el('div', { classe: 'hors-ligne' },
    logo(88),
    el('h1', { texte: 'Pas de connexion' }),
    el('p', { classe: 'doux', texte: 'Ce qui a déjà été ouvert sur cet appareil reste lisible. Le reste revient dès que le réseau est là.' }),
    el('div', { classe: 'actions' },
      bouton('btn btn-principal', 'actualiser', 'Réessayer', () => A.redessiner())));
}

// ── Réglages de l'app ──
import { groupe } from './outils.js';
import { groupeMaj } from './ecrans-plus.js';
import { plateforme, estEmballe } from './natif.js';

// A settings row: a button when it has an action, else a plain block.
function reglage({ pastille, nom, desc, dessous, droite, action, label }) {
  return el(action ? 'button' : 'div', { classe: 'reglage', type: action ? 'button' : null, onclick: action, 'aria-label': label },
    pastille || null,
    el('span', { classe: 'reglage-corps' },
      el('span', { classe: 'reglage-nom', texte: nom }),
      desc !== undefined ? el('span', { classe: 'reglage-desc', texte: desc }) : null,
      dessous || null),
    droite || null);
}

function interrupteur(label, actif, changer) {
  const b = el('button', { type: 'button', classe: 'interrupteur', role: 'switch', 'aria-checked': String(!!actif), 'aria-label': label });
  b.addEventListener('click', () => {
    const valeur = b.getAttribute('aria-checked') !== 'true';
    b.setAttribute('aria-checked', String(valeur));
    changer(valeur);
  });
  return b;
}

const chevron = () => ic('chevron', 'ic-s chevron');

function hoteAdresse(e) {
  for (const adresse of [e.admin, e.site]) {
    try {
      return new URL(adresse).host;
    } catch {
      // next address
    }
  }
  return '';
}

function descriptionVerrou(A, fiche, possible) {
  if (A.demo) return "Indisponible dans l'exemple.";
  if (fiche) return fiche.prf
    ? 'Activé : vos accès ne s\'ouvrent qu\'avec Face ID, votre empreinte ou votre code (clé liée à l\'appareil).'
    : 'Activé : Face ID, empreinte ou code demandé à l\'ouverture.';
  return possible ? 'Pas encore activé.' : 'Cet appareil ne propose pas Face ID, empreinte ou code pour les applications web.';
}

async function activer(A) {
  try {
    await A.S.activerVerrou();
    A.toast('Verrou activé.');
    A.redessiner();
  } catch (err) {
    A.toast(err?.name === 'NotAllowedError' ? 'Activation annulée.' : err?.message || String(err));
  }
}

function confirmerRetrait(A, e) {
  A.feuille({
    titre: `Retirer ${e.nom || 'cet espace'} ?`,
    sous: "L'espace disparaît de cet appareil. Pour couper aussi l'accès côté site, retirez ensuite l'appareil dans Mes préférences de l'espace.",
    contenu: (zone, fermer) => remplir(zone, el('div', { classe: 'actions-pile note-bas' },
      bouton('btn btn-danger', null, 'Retirer de cet appareil', async () => {
        fermer();
        // the row that takes the removed one's place, else the one before it, else the list's title
        const noms = new Map(A.espaces.map((x) => [x.id, nomEspace(x)]));
        placerFocus(apresRetrait([...noms.keys()], e.id,
          (id) => document.querySelector(`[data-contenu] [aria-label="${CSS.escape(`Retirer ${noms.get(id)} de cet appareil`)}"]`),
          () => [...document.querySelectorAll('[data-contenu] .groupe-titre h2')].find((h) => h.textContent === 'Mes espaces')));
        try {
          await A.retirerEspace(e);
        } catch (err) {
          // what was removed before the failure shows on the redrawn screen
          A.toast(`L'espace n'a pas pu être retiré : ${err?.message || String(err)}`);
          return A.redessiner();
        }
        A.toast('Espace retiré de cet appareil.');
        if (!A.espaces.length) A.aller('bienvenue', {}, { remplacer: true });
        else A.redessiner();
      }),
      bouton('btn btn-texte', null, 'Garder', () => fermer()))),
  });
}

async function dessinerReglages(A, p, zone, vivant) {
  const fiche = A.demo ? null : await A.S.verrou();
  const possible = !A.demo && !fiche ? await A.S.verrouPossible() : false;
  if (!vivant()) return;
  const titre = el('h1', { texte: 'Réglages' });
  titre.style.marginTop = '6px';
  const espaces = A.espaces.map((e) => reglage({
    pastille: A.pastille(e, false), nom: nomEspace(e), desc: hoteAdresse(e),
    droite: A.demo ? null : bouton('btn-ligne', null, 'Retirer', (ev) => {
      ev.stopPropagation();
      confirmerRetrait(A, e);
    }, { 'aria-label': `Retirer ${nomEspace(e)} de cet appareil` }),
  }));
  remplir(zone,
    titre,
    groupe('Accueil', null, reglage({
      nom: 'Disposition', desc: "Comment s'affiche votre journée.", action: () => A.aller('disposition'),
      droite: el('span', { classe: 'valeur' }, nomDisposition(A.prefs.disposition || 'fil'), chevron()),
    })),
    // Without the views screen the "+" always adds: nothing to choose.
    A.ecrans.vues && groupe('Le bouton « + »', null, reglage({
      nom: 'Le « + » ouvre les vues de l\'espace',
      desc: "Tableau de bord, carte mentale, essentiel, page. Sinon il ouvre l'ajout rapide. L'appui long fait toujours l'autre.",
      droite: interrupteur('Le « + » ouvre les vues de l\'espace', A.prefs.plusVues, async (v) => {
        A.prefs.plusVues = v;
        await A.sauverPrefs();
        A.majBadges();
      }),
    })),
    A.ecrans.notifications ? groupe('Notifications', null, reglage({
      nom: "L'urgent, les résumés, les heures calmes", desc: 'Par espace et par sujet.', droite: chevron(), action: () => A.aller('notifications'),
    })) : null,
    groupe('Sécurité', null, reglage({
      nom: "Verrou de l'app", desc: descriptionVerrou(A, fiche, possible),
      droite: fiche ? ic('coche', 'ic-s') : (!A.demo && possible ? bouton('btn-ligne', null, 'Activer', () => activer(A)) : null),
    })),
    groupe(A.demo ? "Espaces d'exemple" : 'Mes espaces', A.espaces.length || null,
      espaces,
      reglage({ nom: A.demo ? 'Relier mon vrai espace' : 'Relier un espace', droite: chevron(), action: () => A.aller('relier') }),
      A.demo ? reglage({ nom: "Quitter l'exemple", desc: 'Les espaces d\'exemple sont fictifs.', action: () => A.quitterDemo() }) : null),
    groupe('Cet appareil', null,
      el('p', { classe: 'petit doux', texte: "Les accès sont gardés chiffrés ici, jamais sur un serveur de l'app. Retirer un espace l'efface de cet appareil ; pour couper aussi l'accès côté site, retirez l'appareil dans Mes préférences de l'espace." }),
      el('p', { classe: 'petit', texte: `App TILVER${estEmballe() ? ` pour ${plateforme()}` : ' (version web)'}, version ${A.version}.` })),
    groupeMaj(A));
}

// ── Réglages des notifications ──
import { permissionNotifs, demanderNotifs, notifier } from './natif.js';
import { reglesEspace } from './regles-notifs.js';
import { estObjet } from './outils.js';

const deuxChiffres = (n) => String(n).padStart(2, '0');

// The 48 half hours of the day: stored as HH:MM, shown without the leading zero.
// Exported for its tests.
export const DEMI_HEURES = Object.freeze(Array.from({ length: 48 }, (_, i) => {
  const h = Math.floor(i / 2);
  const m = i % 2 ? '30' : '00';
  return { valeur: `${deuxChiffres(h)}:${m}`, libelle: `${h}:${m}` };
}));
const SEUILS = [{ valeur: 4, libelle: '4 étoiles' }, { valeur: 3, libelle: '3 étoiles' }, { valeur: 2, libelle: '2 étoiles' }, { valeur: 1, libelle: 'Tous' }];
const RAPPELS = [
  { valeur: '15min', libelle: '15 min avant' }, { valeur: '1h', libelle: '1 h avant' },
  { valeur: '1j', libelle: 'La veille' }, { valeur: 'non', libelle: 'Pas de rappel' },
];
const EXEMPLES_URGENT = ['message 4 étoiles', 'devis signé', 'paiement reçu', 'réunion dans 1 h', 'vote qui se termine'];
const NOTE_CANAUX = "Dans l'app : tant qu'elle est ouverte (même en arrière-plan), elle regarde vos espaces toutes les 5 minutes et vous prévient selon ces règles. App fermée, rien ne part : chaque espace vous prévient alors par Telegram ou mail. Si l'espace web est aussi installé sur cet appareil, coupez ses notifications pour ne pas tout recevoir deux fois. Telegram et le mail se règlent dans chaque espace (Mes préférences, « Où recevoir mes rappels ? »).";

// The settings edited in place, merged as at start-up first: a record written before
// a setting existed keeps that setting at its default.
function notifsDe(A) {
  const fusion = A.fusionnerPrefs(A.prefs).notifs;
  if (!estObjet(A.prefs.notifs)) A.prefs.notifs = {};
  Object.assign(A.prefs.notifs, fusion);
  if (!estObjet(A.prefs.notifs.espaces)) A.prefs.notifs.espaces = {};
  return A.prefs.notifs;
}

async function changerNotif(A, cle, valeur) {
  notifsDe(A)[cle] = valeur;
  await A.sauverPrefs();
}

// Exported for its tests.
export function resumeRegles(r) {
  if (r.muet) return 'En pause';
  const parties = [];
  if (r.urgent) parties.push('Urgent tout de suite');
  if (r.matin && r.soir) parties.push('résumés matin et soir');
  else if (r.matin) parties.push('résumé du matin');
  else if (r.soir) parties.push('résumé du soir');
  return parties.length ? parties.join(', ') : 'Rien';
}

// A stored value that is none of the choices selects none: a select would
// otherwise show, and save, its first option.
function choix(label, options, valeur, changer) {
  const liste = el('select', { 'aria-label': label },
    options.map((o, i) => el('option', { value: String(i), texte: o.libelle })));
  liste.selectedIndex = options.findIndex((o) => String(o.valeur) === String(valeur));
  liste.addEventListener('change', () => {
    const o = options[liste.selectedIndex];
    if (o) changer(o.valeur);
  });
  return el('span', { classe: 'valeur' }, liste, ic('bas', 'ic-xs'));
}

const choixNotif = (A, label, options, cle) => choix(label, options, notifsDe(A)[cle], (v) => changerNotif(A, cle, v));
const rangeeChoix = (A, nom, desc, label, options, cle) => reglage({ nom, desc, droite: choixNotif(A, label, options, cle) });
const basculeNotif = (A, label, cle) => interrupteur(label, notifsDe(A)[cle] !== false, (v) => changerNotif(A, cle, v));

// The space's rules completed with their defaults in memory; saved only on a change.
function reglesDe(A, e) {
  const espaces = notifsDe(A).espaces;
  const stocke = Object.hasOwn(espaces, e.id) && estObjet(espaces[e.id]) ? espaces[e.id] : {};
  espaces[e.id] = { ...stocke, ...reglesEspace(notifsDe(A), e.id) };
  return espaces[e.id];
}

function feuilleEspace(A, e) {
  reglesDe(A, e);
  const bascule = (nom, cle, desc) => reglage({
    nom, desc,
    droite: interrupteur(nom, reglesDe(A, e)[cle], async (v) => {
      reglesDe(A, e)[cle] = v;
      await A.sauverPrefs();
    }),
  });
  A.feuille({
    titre: e.nom, sous: 'Ce qui vient de cet espace.',
    fermeture: () => A.redessiner(),
    contenu: (zone) => remplir(zone,
      bascule("L'urgent tout de suite", 'urgent'),
      bascule('Dans le résumé du matin', 'matin'),
      bascule('Dans le résumé du soir', 'soir'),
      bascule('Mettre en pause', 'muet', "Plus rien de cet espace jusqu'à ce que vous le réactiviez.")),
  });
}

function feuilleCanal(A, titre) {
  A.feuille({
    titre, sous: 'Ce choix se fait dans chaque espace, rubrique Mes préférences, « Où recevoir mes rappels ? ».',
    contenu: (zone, fermer) => remplir(zone, el('div', { classe: 'liste-actions' }, A.espaces.map((e) => el('button', {
      type: 'button', classe: 'ligne',
      onclick: () => {
        fermer();
        A.ouvrir(e, e.admin + '/gestion/moi');
      },
    }, A.pastille(e, false), el('span', { classe: 'ligne-corps' }, el('span', { classe: 'ligne-titre', texte: `Régler dans ${nomEspace(e)}` })), ic('externe', 'ic-s'))))),
  });
}

// The permission is asked for only when still undecided; the answer leaves `app` as chosen.
function canalApp(A) {
  const b = el('button', { type: 'button', classe: 'canal', 'aria-pressed': String(notifsDe(A).app !== false) },
    ic('cloche'), "Dans l'app", el('span', { classe: 'coche', 'aria-hidden': 'true' }, ic('coche', 'ic-xs')));
  let enCours = false;
  b.addEventListener('click', async () => {
    if (enCours) return;
    enCours = true;
    const n = notifsDe(A);
    n.app = n.app === false;
    try {
      if (n.app && (await permissionNotifs()) === 'default') await demanderNotifs();
    } finally {
      enCours = false;
    }
    b.setAttribute('aria-pressed', String(n.app));
    await A.sauverPrefs();
  });
  return b;
}

const canalAilleurs = (A, icone, nom, titre) => el('button', { type: 'button', classe: 'canal', onclick: () => feuilleCanal(A, titre) }, ic(icone), nom);

// A notification the bridge could not show is a failure, never "sent".
async function notificationEssai(A) {
  let permission = await permissionNotifs();
  if (permission === 'default') permission = await demanderNotifs();
  if (permission === 'absent') return A.toast("Cet appareil ne propose pas de notifications à l'app.");
  if (permission !== 'granted') return A.toast("Les notifications sont refusées pour l'app : autorisez-les dans les réglages de l'appareil.");
  const montree = await notifier("Essai de l'app TILVER", 'Les notifications arrivent bien sur cet appareil.').catch(() => false);
  return A.toast(montree ? "Notification d'essai envoyée." : "La notification n'a pas pu être affichée.");
}

function dessinerNotifications(A, p, zone) {
  const n = notifsDe(A);
  remplir(zone,
    // the phone's header shows the title: the heading is there for assistive technology
    el('h1', { classe: 'titre-bureau', texte: 'Notifications' }),
    groupe('Tout de suite', null, reglage({
      nom: "L'urgent, sans attendre", desc: 'Ce qui ne peut pas attendre le résumé.',
      dessous: el('ul', { classe: 'sous-liste' }, EXEMPLES_URGENT.map((t) => el('li', { texte: t }))),
      droite: basculeNotif(A, "L'urgent, sans attendre", 'urgent'),
    })),
    groupe('Le reste, groupé', null,
      rangeeChoix(A, 'Résumé du matin', 'Les messages, rendez-vous et échéances du jour.', 'Heure du résumé du matin', DEMI_HEURES, 'matin'),
      rangeeChoix(A, 'Résumé du soir', 'Ce qui a été fait, ce qui attend demain.', 'Heure du résumé du soir', DEMI_HEURES, 'soir'),
      reglage({
        nom: 'Heures calmes', desc: "Rien n'arrive la nuit, même l'urgent attend le matin.",
        dessous: el('span', { classe: 'plage-calme' }, 'De ', choixNotif(A, 'Début des heures calmes', DEMI_HEURES, 'calmeDebut'),
          ' à ', choixNotif(A, 'Fin des heures calmes', DEMI_HEURES, 'calmeFin')),
        droite: basculeNotif(A, 'Heures calmes', 'calme'),
      })),
    A.espaces.length ? groupe('Par espace', 'chacun ses règles', A.espaces.map((e) => reglage({
      pastille: A.pastille(e, false), nom: e.nom, desc: resumeRegles(reglesEspace(n, e.id)),
      droite: chevron(), action: () => feuilleEspace(A, e),
    }))) : null,
    groupe('Par sujet', null,
      rangeeChoix(A, 'Messages', "Tout de suite à partir de ce nombre d'étoiles, le reste dans le résumé.", 'Seuil des messages', SEUILS, 'seuilMessages'),
      rangeeChoix(A, 'Agenda et réunions', 'Rappel avant chaque rendez-vous.', 'Rappel avant un rendez-vous', RAPPELS, 'rappelAgenda'),
      reglage({
        nom: 'Argent', desc: 'Paiements reçus tout de suite, factures en retard le matin.',
        droite: basculeNotif(A, 'Paiements reçus tout de suite', 'argentDirect'),
      })),
    groupe('Où les recevoir', null,
      el('div', { classe: 'canaux' },
        canalApp(A),
        canalAilleurs(A, 'telegram', 'Telegram', 'Recevoir sur Telegram'),
        canalAilleurs(A, 'mail', 'Par mail', 'Recevoir par mail')),
      el('p', { classe: 'petit doux', texte: NOTE_CANAUX }),
      bouton('btn btn-second', 'cloche', "Envoyer une notification d'essai", () => notificationEssai(A))));
}

// ── Table des écrans ──

export const ECRANS_APP = {
  reglages: {
    titre: 'Réglages', onglet: 'menu', parent: 'menu', espace: false, titreEntete: '', outils: deuxVides, rendu: dessinerReglages,
  },
  notifications: {
    titre: 'Notifications', onglet: 'menu', parent: 'reglages', sansBarre: true, espace: false,
    titreEntete: 'Notifications', outils: deuxVides, rendu: dessinerNotifications,
  },
  bienvenue: { titre: 'Bienvenue', plein: true, rendu: dessinerBienvenue },
  relier: { titre: 'Relier un espace', sansBarre: true, parent: 'bienvenue', titreEntete: '', outils: deuxVides, rendu: dessinerRelier },
  disposition: {
    titre: "Disposition de l'accueil", sansBarre: true, espace: false, titreEntete: '', outils: deuxVides, rendu: dessinerDisposition,
  },
  verrou: { titre: 'Verrouillé', plein: true, rendu: dessinerVerrou },
  proteger: { titre: "Protéger l'app", plein: true, rendu: dessinerProteger },
  horsligne: {
    titre: 'Hors ligne', sansBarre: true, espace: false, titreEntete: '', outils: deuxVides,
    rendu: (A, p, zone) => zone.append(construireHorsLigne(A)),
    construire: construireHorsLigne,
  },
  erreur: {
    titre: 'Erreur', plein: true,
    rendu: (A, p, zone) => zone.append(construireErreur(A, p.message ? { message: String(p.message) } : null)),
    construire: construireErreur,
  },
};
