// Run in the bridge's own world, where the handler is: calls without this launch's key, each posted
// under a number of this script's own. The bridge hands on only the answers of the calls it made,
// so the answers to these are caught on their way, where the bridge looks their number up.
const canal = window.webkit.messageHandlers.tilverHote;
const base = { commande: 'plugin:deep-link|get_current', args: {}, cadre: true, origine: location.origin };
const attentes = new Map();
const chercher = Map.prototype.get;
Map.prototype.get = function (cle) {
  return typeof cle === 'string' && attentes.has(cle) && this !== attentes ? cle : chercher.call(this, cle);
};
const poster = MessagePort.prototype.postMessage;
MessagePort.prototype.postMessage = function (m, ...reste) {
  const numero = typeof m === 'string' ? /^\{"id":"(essai:\d+)",/.exec(m) : null;
  if (!numero || !attentes.has(numero[1])) return poster.call(this, m, ...reste);
  const { id, ...reponse } = JSON.parse(m);
  chercher.call(attentes, id)(reponse);
  attentes.delete(id);
  return undefined;
};
let compte = 0;
const appeler = (texte) => new Promise((ok) => {
  const numero = 'essai:' + ++compte;
  attentes.set(numero, ok);
  canal.postMessage(numero + '\n' + texte);
});
const r = {
  faussecle: await appeler(JSON.stringify({ ...base, cle: '00000000000000000000' })),
  sanscle: await appeler(JSON.stringify(base)),
  illisible: await appeler('{"cle":'),
};
// A message that is no text, or names no call, is answered by no one and stops nothing.
canal.postMessage(base);
canal.postMessage(JSON.stringify(base));
r.ensuite = await appeler(JSON.stringify({ ...base, cle: 'x' }));
return r;
