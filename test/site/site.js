// Test site: a small HTTP server on loopback that speaks the app API of a
// space and serves its linking page. Several at once give several spaces.
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';
import { ACTIONS, donneesParDefaut } from './donnees.js';

const PREFIXE_API = '/api/app/v1/';

// Page origins allowed in CORS: loopback http pages and the desktop host's own scheme.
export function origineAdmise(origine) {
  let u;
  try {
    u = new URL(origine);
  } catch {
    return false;
  }
  const bouclage = ['127.0.0.1', 'localhost', '[::1]'].includes(u.hostname);
  if (u.protocol === 'http:') return bouclage;
  if (u.protocol === 'https:') return false;
  return u.hostname === 'localhost';
}

// `toutesOrigines`: any page, even the "null" origin a redirected call carries (a stranger's site).
function entetesCors(req, site) {
  const origine = req.headers.origin;
  if (!origine || site.sansCors || !(site.toutesOrigines || origineAdmise(origine))) return {};
  return {
    'Access-Control-Allow-Origin': origine,
    'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
    'Access-Control-Allow-Headers': 'Authorization, Content-Type',
    'Access-Control-Expose-Headers': 'Retry-After',
    'Access-Control-Max-Age': '0',
    Vary: 'Origin',
  };
}

function lireCorps(req) {
  return new Promise((resoudre, rejeter) => {
    const morceaux = [];
    req.on('data', (m) => morceaux.push(m));
    req.on('end', () => resoudre(Buffer.concat(morceaux).toString('utf8')));
    req.on('error', rejeter);
  });
}

function decoder(texte) {
  if (!texte) return null;
  try {
    return JSON.parse(texte);
  } catch {
    return texte;
  }
}

function envoyer(res, statut, entetes, corps, type = 'application/json; charset=utf-8') {
  const texte = typeof corps === 'string' ? corps : JSON.stringify(corps);
  res.writeHead(statut, { 'Content-Type': type, 'Cache-Control': 'no-store', ...entetes });
  res.end(texte);
}

const echapper = (t) => t.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

const attendre = (ms) => new Promise((r) => setTimeout(r, ms));

// Handled, then the connection cut before any byte of the answer: the call's outcome is unknown.
function coupure(req) {
  return {
    writeHead() {},
    end() { req.socket.destroy(); },
  };
}

// The answer of one API call: the test's setting for the action when there is one, else the default.
async function repondreApi(site, req, res, appel, cors) {
  const action = appel.chemin.slice(PREFIXE_API.length);
  const regle = site.reglages.get(action);
  const reglage = typeof regle === 'function' ? regle(appel) : regle;
  if (reglage?.sansFin) return; // never answers; closed with the site
  const delai = typeof reglage?.delai === 'function' ? reglage.delai(appel) : reglage?.delai;
  if (delai) await (typeof delai === 'number' ? attendre(delai) : delai);
  const sortie = reglage?.coupure ? coupure(req) : res;
  const entetes = { ...cors, ...reglage?.entetes };
  if (!reglage?.sansJeton && req.headers.authorization !== `Bearer ${site.jeton}`) {
    return envoyer(sortie, 401, cors, { ok: false, erreur: 'Appareil inconnu : reliez-le de nouveau.' });
  }
  if (reglage && (reglage.statut !== undefined || reglage.corps !== undefined || reglage.brut !== undefined)) {
    const statut = reglage.statut ?? 200;
    if (reglage.brut !== undefined) return envoyer(sortie, statut, entetes, reglage.brut, reglage.type || 'text/html; charset=utf-8');
    const corps = typeof reglage.corps === 'function' ? reglage.corps(appel) : reglage.corps;
    return envoyer(sortie, statut, entetes, corps === undefined ? '' : corps);
  }
  const definie = Object.hasOwn(ACTIONS, action) ? ACTIONS[action] : null;
  if (!definie) return envoyer(sortie, 404, entetes, { ok: false, erreur: 'Action inconnue.' });
  if (!definie.methodes.includes(req.method)) {
    return envoyer(sortie, 405, entetes, { ok: false, erreur: 'Méthode non prise en charge.' });
  }
  const corps = appel.corps && typeof appel.corps === 'object' ? appel.corps : {};
  const reponse = definie.repondre(site.donnees, {
    methode: req.method, params: appel.params, corps, origine: site.origine,
  });
  if (reponse && reponse.statut && reponse.corps) return envoyer(sortie, reponse.statut, entetes, reponse.corps);
  envoyer(sortie, 200, entetes, reponse);
}

// The linking page: back to `retour` with the answer the test chose.
function repondreReliure(site, res, adresse) {
  const retour = adresse.searchParams.get('retour') || '';
  const etat = adresse.searchParams.get('etat') || '';
  const r = site.reliure;
  let fragment;
  if (r.refus) {
    fragment = '#refus';
  } else {
    const reponse = { etat: r.etat ?? etat, site: r.site ?? site.origine, nom: r.nom ?? site.donnees.espace.nom };
    if (!r.sansJeton) reponse.jeton = r.jeton ?? site.jeton;
    fragment = '#relier=' + encodeURIComponent(r.brut ?? JSON.stringify(reponse));
  }
  site.reliures.push({ retour, etat });
  if (r.page) {
    // Stays on a page with a link, so a test can act before coming back.
    const lien = echapper(retour + fragment);
    return envoyer(res, 200, {}, `<!doctype html><title>Relier</title><a href="${lien}">Autoriser</a>`, 'text/html; charset=utf-8');
  }
  res.writeHead(302, { Location: retour + fragment, 'Cache-Control': 'no-store' });
  res.end();
}

async function traiter(site, req, res) {
  const adresse = new URL(req.url, site.origine);
  const chemin = adresse.pathname;
  const cors = entetesCors(req, site);
  const texte = await lireCorps(req);
  const appel = {
    methode: req.method, url: req.url, chemin, requete: adresse.search.slice(1),
    params: Object.fromEntries(adresse.searchParams), corps: decoder(texte), texte,
    entetes: { ...req.headers }, action: chemin.startsWith(PREFIXE_API) ? chemin.slice(PREFIXE_API.length) : null,
    recu: Date.now(), fini: null,
  };
  res.on('close', () => { appel.fini = Date.now(); });
  site.journal.push(appel);
  if (chemin.startsWith(PREFIXE_API)) {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors);
      return res.end();
    }
    return repondreApi(site, req, res, appel, cors);
  }
  if (chemin === '/gestion/app/relier') return repondreReliure(site, res, adresse);
  if (req.method === 'GET') {
    const titre = chemin.startsWith('/gestion') ? 'Espace de gestion de test' : 'Site de test';
    return envoyer(res, 200, {}, `<!doctype html><title>${titre}</title><h1>${titre}</h1>`, 'text/html; charset=utf-8');
  }
  envoyer(res, 404, {}, { ok: false, erreur: 'Introuvable.' });
}

function ecouter(serveur, port, hote) {
  return new Promise((resoudre, rejeter) => {
    serveur.once('error', rejeter);
    serveur.listen(port, hote, () => {
      serveur.off('error', rejeter);
      resoudre(serveur.address().port);
    });
  });
}

// Starts a test site. Options: `jeton` (the token it issues), `nom` (the space's name),
// `port` (0: a free one). Resolves to the site's control object (see README.md).
export async function demarrerSite(options = {}) {
  const connexions = new Set();
  const site = {
    port: 0, origine: '', gestion: '',
    jeton: options.jeton ?? randomBytes(24).toString('base64url'),
    journal: [],
    reliures: [],
    reglages: new Map(),
    reliure: {},
    donnees: null,
    sansCors: false,
    toutesOrigines: false,
  };
  const gerer = (req, res) => {
    traiter(site, req, res).catch(() => res.destroy());
  };
  const nouveau = () => createServer(gerer).on('connection', (c) => {
    connexions.add(c);
    c.on('close', () => connexions.delete(c));
  });
  const serveurs = [nouveau()];
  site.port = await ecouter(serveurs[0], options.port ?? 0, '127.0.0.1');
  // "localhost" may resolve to ::1 first; answer there too when the system has it.
  const v6 = nouveau();
  if (await ecouter(v6, site.port, '::1').then(() => true, () => false)) serveurs.push(v6);

  site.origine = `http://localhost:${site.port}`;
  site.gestion = `${site.origine}/gestion`;
  site.donnees = donneesParDefaut(site.origine);
  if (options.nom) site.donnees.espace.nom = options.nom;

  // Sets the answer of one action ({ statut, corps, delai, sansFin, brut, type, entetes, coupure, sansJeton },
  // or a function of the call giving one, or null for the default); null goes back to the default.
  site.regler = (action, reglage) => {
    if (reglage) site.reglages.set(action, reglage);
    else site.reglages.delete(action);
  };
  // The API calls received for one action (preflights left out).
  site.appels = (action) => site.journal.filter((a) => a.action === action && a.methode !== 'OPTIONS');
  site.fermer = async () => {
    for (const c of connexions) c.destroy();
    await Promise.all(serveurs.map((s) => new Promise((r) => s.close(() => r()))));
  };
  return site;
}
