// Voice notes: recorded from the microphone, kept on the device with their sound
// encrypted, and copied into Documents in the desktop host. Nothing leaves the device.
import { lire, ecrire, effacer, cles, chiffrerOctets, dechiffrerOctets, hasard, b64 } from './securite.js';
import { ecrireDocument } from './natif.js';

export const PREFIXE = 'vocal:';
const DOSSIER = 'Notes vocales';
const FORMATS = ['audio/webm;codecs=opus', 'audio/mp4', 'audio/webm', 'audio/ogg;codecs=opus'];

export function peutEnregistrer() {
  return typeof navigator !== 'undefined' && !!navigator.mediaDevices?.getUserMedia && typeof MediaRecorder !== 'undefined';
}

export function extension(type) {
  const t = String(type || '').toLowerCase();
  if (/mp4|aac|m4a/.test(t)) return 'm4a';
  if (t.includes('ogg')) return 'ogg';
  return 'webm';
}

const deux = (n) => String(n).padStart(2, '0');

export function nomFichier(le, type) {
  const d = new Date(le);
  const jour = `${d.getFullYear()}-${deux(d.getMonth() + 1)}-${deux(d.getDate())}`;
  return `Note vocale ${jour} ${deux(d.getHours())}h${deux(d.getMinutes())}.${extension(type)}`;
}

function format() {
  try {
    return FORMATS.find((f) => MediaRecorder.isTypeSupported?.(f)) || '';
  } catch {
    return '';
  }
}

const arreterPistes = (flux) => flux.getTracks().forEach((p) => p.stop());

export async function enregistrer() {
  const flux = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
  const choisi = format();
  let enregistreur;
  try {
    enregistreur = new MediaRecorder(flux, choisi ? { mimeType: choisi } : undefined);
  } catch (err) {
    arreterPistes(flux);
    throw err;
  }
  const morceaux = [];
  enregistreur.addEventListener('dataavailable', (ev) => {
    if (ev.data?.size) morceaux.push(ev.data);
  });
  enregistreur.start(500);
  const debut = Date.now();
  return {
    debut,
    arreter: () => new Promise((rendre) => {
      const rendreSon = () => {
        arreterPistes(flux);
        const type = enregistreur.mimeType || choisi || 'audio/webm';
        rendre({ blob: new Blob(morceaux, { type }), type, duree: Math.round((Date.now() - debut) / 1000) });
      };
      // A recorder whose microphone went away has stopped by itself, its sound already handed over.
      if (enregistreur.state === 'inactive') return rendreSon();
      enregistreur.addEventListener('stop', rendreSon, { once: true });
      enregistreur.stop();
    }),
    annuler: () => {
      try {
        enregistreur.stop();
      } catch {
        // already stopped
      }
      arreterPistes(flux);
    },
  };
}

// Notes removed in this page, so that a keeping still under way does not write one back.
const retirees = new Set();

export async function garder({ blob, type, duree }) {
  const id = Date.now().toString(36) + b64(hasard(4));
  const le = Date.now();
  const octets = new Uint8Array(await blob.arrayBuffer());
  const cle = PREFIXE + id;
  await ecrire('kv', { id, le, duree, type, taille: octets.byteLength, audio: await chiffrerOctets(octets) }, cle);
  // a failed copy leaves the note without one
  const fichier = await ecrireDocument(DOSSIER, nomFichier(le, type), octets).catch(() => null);
  if (fichier) {
    const fiche = await lire('kv', cle);
    if (fiche && !retirees.has(id)) {
      await ecrire('kv', { ...fiche, fichier }, cle);
      // removed while the record was being written back
      if (retirees.has(id)) await effacer('kv', cle);
    }
  }
  return { id, le, duree, type, fichier };
}

// A record that is not a note any more (damaged, cut short) is listed as unreadable,
// under the id of its key so that it can still be removed; never with a made-up date.
const estNote = (n) => n !== null && typeof n === 'object' && Number.isFinite(n.le) && n.le > 0
  && typeof n.audio?.iv === 'string' && n.audio.data != null;

export async function liste() {
  const notes = [];
  for (const k of await cles('kv')) {
    if (typeof k !== 'string' || !k.startsWith(PREFIXE)) continue;
    const n = await lire('kv', k);
    if (n == null) continue;
    const id = k.slice(PREFIXE.length);
    notes.push(estNote(n)
      ? { id, le: n.le, duree: n.duree, type: n.type, taille: n.taille, fichier: n.fichier || null }
      : { id, le: 0, illisible: true, fichier: null });
  }
  return notes.sort((a, b) => b.le - a.le);
}

export async function son(id) {
  const n = await lire('kv', PREFIXE + id);
  if (!n) return null;
  return new Blob([await dechiffrerOctets(n.audio)], { type: n.type || 'audio/webm' });
}

export function oublier(id) {
  retirees.add(String(id));
  return effacer('kv', PREFIXE + id);
}
