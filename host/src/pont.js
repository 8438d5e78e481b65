// The page's bridge to the host, run before the page's own scripts.
// The invoke key stays inside this closure; the page never sees it.
(() => {
  'use strict';
  const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tilverHote;
  if (!canal || 'tilverHote' in window) return;
  const poster = canal.postMessage.bind(canal);
  const cle = @CLE@;
  const services = @SERVICES@;
  const ecouteurs = new Map();
  let numero = 0;

  const versOctets = (v) => {
    if (v instanceof Uint8Array) return v;
    if (v instanceof ArrayBuffer) return new Uint8Array(v);
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    return null;
  };

  const base64 = (octets) => {
    let texte = '';
    for (let i = 0; i < octets.length; i += 0x8000) {
      texte += String.fromCharCode.apply(null, octets.subarray(i, i + 0x8000));
    }
    return btoa(texte);
  };

  const entetesDe = (options) => {
    const source = options && options.headers;
    if (!source) return undefined;
    const liste = [];
    if (typeof source.forEach === 'function') source.forEach((v, k) => liste.push([k, v]));
    else liste.push(...Object.entries(source));
    return Object.fromEntries(liste.map(([k, v]) => [String(k), String(v)]));
  };

  const invoke = (commande, args, options) => {
    const message = { cle, commande: String(commande) };
    const octets = versOctets(args);
    if (octets) message.corps = base64(octets);
    else message.args = args === undefined ? {} : JSON.parse(JSON.stringify(args));
    const entetes = entetesDe(options);
    if (entetes) message.entetes = entetes;
    return poster(message).then((r) => (r && r.ok ? r.valeur : Promise.reject(r ? r.erreur : 'No answer')));
  };

  const listen = (evenement, fonction) => {
    const nom = String(evenement);
    const id = ++numero;
    if (!ecouteurs.has(nom)) ecouteurs.set(nom, new Map());
    ecouteurs.get(nom).set(id, fonction);
    return Promise.resolve(() => {
      const liste = ecouteurs.get(nom);
      if (liste) liste.delete(id);
    });
  };

  const recevoir = (evenement, charge) => {
    const liste = ecouteurs.get(evenement);
    if (!liste) return;
    for (const fonction of [...liste.values()]) {
      try {
        fonction(charge);
      } catch (e) {
        setTimeout(() => { throw e; });
      }
    }
  };

  Object.defineProperty(window, '__tilverRecevoir', { value: recevoir });
  Object.defineProperty(window, 'tilverHote', {
    value: Object.freeze(Object.assign({ invoke, listen }, services)),
    enumerable: true,
  });
})();
