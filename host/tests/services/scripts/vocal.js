// A voice note recorded from the webview's stand-in microphone and kept, then a second one kept in
// the same minute: each copy lands below Documents/TILVER/Notes vocales under a name of its own.
const attendre = async (condition) => {
  for (let i = 0; i < 400 && !condition(); i++) await new Promise((ok) => setTimeout(ok, 25));
};
await attendre(() => window.__tilve?.S?.cleOuverte());
const V = await import('./js/vocal.js');
const r = { peut: V.peutEnregistrer() };
try {
  // The recorder the store starts, to wait for its first sound.
  const demarrer = MediaRecorder.prototype.start;
  let enregistreur;
  MediaRecorder.prototype.start = function (...a) {
    enregistreur = this;
    return demarrer.apply(this, a);
  };
  const enCours = await V.enregistrer();
  await new Promise((ok) => enregistreur.addEventListener('dataavailable', (ev) => ev.data.size && ok()));
  const son = await enCours.arreter();
  const maintenant = Date.now();
  const vraiNow = Date.now;
  Date.now = () => maintenant;
  try {
    r.notes = [await V.garder(son), await V.garder({ blob: new Blob([new Uint8Array([1, 2, 3])], { type: son.type }), type: son.type, duree: 0 })];
  } finally {
    Date.now = vraiNow;
  }
  r.octets = [];
  for (const n of r.notes) r.octets.push(Array.from(new Uint8Array(await (await V.son(n.id)).arrayBuffer())));
  r.liste = (await V.liste()).map((n) => n.fichier);
  r.pistes = enregistreur.stream.getTracks().map((p) => p.readyState);
} catch (err) {
  r.erreur = `${err?.name}: ${err?.message ?? err}`;
}
return r;
