// The host's end of the bridge, in a script world of its own: page script can neither
// reach the message handler nor read the key, and the frame and origin of each call
// are read here, where the page cannot change them.
(() => {
  'use strict';
  const gestion = window.webkit && window.webkit.messageHandlers;
  const canal = gestion && gestion.tilverHote;
  // The pieces of a body have a channel of their own: the host bounds them apart from the calls.
  const canalMorceaux = gestion && gestion.tilverMorceau;
  if (!canal || !canalMorceaux) return;
  const posterAppel = canal.postMessage.bind(canal);
  const posterMorceau = canalMorceaux.postMessage.bind(canalMorceaux);
  const cle = @CLE@;
  // Names this page's bodies in pieces apart from those of the page before it.
  const chargement = crypto.randomUUID();
  let port = null;
  const envoyer = (m) => port.postMessage(JSON.stringify(m));

  // The page's bridge writes the id first: a call this side cannot read is still answered, and so
  // is a piece that is not one.
  const idDe = (donnee) => {
    if (donnee && typeof donnee === 'object') return typeof donnee.id === 'number' ? donnee.id : null;
    const m = typeof donnee === 'string' ? /^\{"id":(\d+),/.exec(donnee) : null;
    return m ? Number(m[1]) : null;
  };

  // A piece of a body, written into the host's text as it is: base64 holds nothing JSON would escape.
  const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;
  const morceau = (q) => {
    if (typeof q.id !== 'number') return;
    if (typeof q.flux !== 'number' || !BASE64.test(q.morceau)) {
      return envoyer({ id: q.id, ok: false, erreur: 'Malformed piece' });
    }
    const texte = '{"cle":' + JSON.stringify(cle) + ',"cadre":' + (window === window.top) + ',"origine":'
      + JSON.stringify(location.origin) + ',"flux":' + JSON.stringify(chargement + ':' + q.flux) + ',"fin":'
      + (q.fin === true) + ',"morceau":"' + q.morceau + '"}';
    transmettre(q.id, texte, posterMorceau);
  };

  // The calls on their way to the host, by the number the host answers each with: this load's name
  // and a count, so that an answer can only ever reach the call it is for, never another page's.
  const enRoute = new Map();
  let compte = 0;
  // Posted as "<number>\n<text>"; the host answers later by the number (__tilverReponses below).
  const transmettre = (id, texte, poster = posterAppel) => {
    const numero = chargement + ':' + (++compte);
    enRoute.set(numero, id);
    try {
      poster(numero + '\n' + texte);
    } catch (erreur) {
      enRoute.delete(numero);
      envoyer({ id, ok: false, erreur: 'Malformed call: ' + String(erreur) });
    }
  };

  const traiter = (e) => {
    if (e.data && typeof e.data === 'object' && typeof e.data.morceau === 'string') return morceau(e.data);
    let q;
    try {
      q = JSON.parse(e.data);
    } catch (erreur) {
      const id = idDe(e.data);
      if (id !== null) envoyer({ id, ok: false, erreur: 'Malformed call: ' + String(erreur) });
      return;
    }
    if (!q || typeof q !== 'object' || typeof q.id !== 'number') return;
    // Built as one literal: no setter can see the key on its way. Posted as one JSON text,
    // which the host reads with bounded work whatever its nesting.
    const flux = typeof q.flux === 'number' ? { flux: chargement + ':' + q.flux } : {};
    const brut = {
      cle,
      commande: String(q.commande),
      cadre: window === window.top,
      origine: location.origin,
      ...(typeof q.corps === 'string' ? { corps: q.corps } : {}),
      ...(typeof q.corps !== 'string' && !flux.flux ? { args: q.args === undefined ? {} : q.args } : {}),
      ...flux,
      ...(typeof q.taille === 'number' ? { taille: q.taille } : {}),
      ...(q.entetes && typeof q.entetes === 'object' ? { entetes: q.entetes } : {}),
    };
    let texte;
    try {
      texte = JSON.stringify(brut);
    } catch (erreur) {
      return envoyer({ id: q.id, ok: false, erreur: 'Malformed call: ' + String(erreur) });
    }
    transmettre(q.id, texte);
  };

  // The page's bridge hands its end of a private channel once, before any page script runs.
  window.addEventListener('message', (e) => {
    if (port || e.source !== window || e.data !== 'tilver-pont' || e.ports.length !== 1) return;
    e.stopImmediatePropagation();
    port = e.ports[0];
    port.onmessage = traiter;
  }, true);

  Object.defineProperty(window, '__tilverRecevoir', {
    value: (evenement, charge) => { if (port) envoyer({ evenement, charge }); },
  });

  // The host's answers, run in this world by the host: a list of [number, answer], each answer the
  // JSON text of {ok, valeur} or {ok, erreur}, handed on as it is with the page's id put first.
  // A number this load did not give (an answer for a page that has gone) reaches no one.
  Object.defineProperty(window, '__tilverReponses', {
    value: (liste) => {
      for (const [numero, reponse] of liste) {
        const id = enRoute.get(numero);
        if (id === undefined || typeof reponse !== 'string' || reponse[0] !== '{') continue;
        enRoute.delete(numero);
        port.postMessage('{"id":' + JSON.stringify(id) + ',' + reponse.slice(1));
      }
    },
  });
})();
