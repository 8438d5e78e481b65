// The page's bridge to the host, run before the page's own scripts. It holds no key
// and cannot reach the host itself: it talks to the isolated bridge through a
// private channel, and the isolated bridge adds the key, the frame and the origin.
(() => {
  'use strict';
  if ('tilverHote' in window) return;
  const services = @SERVICES@;
  const systeme = @SYSTEME@;
  const canal = new MessageChannel();
  const port = canal.port1;
  const attentes = new Map();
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

  port.onmessage = (e) => {
    let m;
    try {
      m = JSON.parse(e.data);
    } catch {
      return;
    }
    if (typeof m.evenement === 'string') return recevoir(m.evenement, m.charge);
    const attente = attentes.get(m.id);
    if (!attente) return;
    attentes.delete(m.id);
    if (m.ok) attente.ok(m.valeur);
    else attente.ko(typeof m.erreur === 'string' ? m.erreur : 'No answer');
  };
  window.postMessage('tilver-pont', '*', [canal.port2]);

  const invoke = (commande, args, options) =>
    new Promise((ok, ko) => {
      const octets = versOctets(args);
      const message = {
        id: ++numero,
        commande: String(commande),
        args: octets ? undefined : args === undefined ? {} : args,
        corps: octets ? base64(octets) : undefined,
        entetes: entetesDe(options),
      };
      const texte = JSON.stringify(message);
      attentes.set(message.id, { ok, ko });
      port.postMessage(texte);
    });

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

  Object.defineProperty(window, 'tilverHote', {
    value: Object.freeze(Object.assign({ invoke, listen, systeme }, services)),
    enumerable: true,
  });
})();
