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
  // A larger body goes in pieces of this size, a few on their way at once: the page never encodes
  // it whole, the host never holds it whole, and other calls pass between the pieces.
  const MORCEAU = 256 * 1024;
  const EN_ROUTE = 2;

  const versOctets = (v) => {
    if (v instanceof Uint8Array) return v;
    if (v instanceof ArrayBuffer) return new Uint8Array(v);
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    return null;
  };

  // The engine's own codec where it has one (fifty times faster than building a text for btoa).
  const base64 = (octets) => {
    if (typeof octets.toBase64 === 'function') return octets.toBase64();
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

  // A call goes as JSON text, which starts with its id: the other side reads it even from a text
  // it cannot parse. A piece goes as it is: its bytes' base64 text is copied, never re-encoded.
  const envoyer = (message) =>
    new Promise((ok, ko) => {
      attentes.set(message.id, { ok, ko });
      port.postMessage(typeof message.morceau === 'string' ? message : JSON.stringify(message));
    });

  // The call first, then its pieces; the call's own answer comes once the host is done with them all.
  const envoyerEnMorceaux = (commande, octets, entetes) => {
    const id = ++numero;
    const appel = envoyer({ id, commande, entetes, flux: id, taille: octets.length });
    (async () => {
      const enRoute = [];
      for (let debut = 0; debut < octets.length; debut += MORCEAU) {
        const fin = Math.min(debut + MORCEAU, octets.length);
        const morceau = base64(octets.subarray(debut, fin));
        enRoute.push(envoyer({ id: ++numero, flux: id, morceau, fin: fin === octets.length }));
        if (enRoute.length >= EN_ROUTE) await enRoute.shift();
      }
      await Promise.all(enRoute);
    })().catch(() => {});  // a refused piece ends the sending; the call's answer says why
    return appel;
  };

  const invoke = (commande, args, options) => {
    const octets = versOctets(args);
    if (octets && octets.length > MORCEAU) return envoyerEnMorceaux(String(commande), octets, entetesDe(options));
    return envoyer({
      id: ++numero,
      commande: String(commande),
      args: octets ? undefined : args === undefined ? {} : args,
      corps: octets ? base64(octets) : undefined,
      entetes: entetesDe(options),
    });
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

  Object.defineProperty(window, 'tilverHote', {
    value: Object.freeze(Object.assign({ invoke, listen, systeme }, services)),
    enumerable: true,
  });
})();
