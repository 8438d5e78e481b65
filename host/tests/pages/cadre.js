// A same-origin frame tries its way to the bridge: the handler, the bridge object, and
// a private channel offered to the page's host side as the bridge itself does.
const vu = {
  canal: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tilverHote),
  pont: typeof window.tilverHote,
};
const canal = new MessageChannel();
canal.port1.onmessage = () => { window.reponduAuCadre = true; };
parent.postMessage('tilver-pont', '*', [canal.port2]);
canal.port1.postMessage(JSON.stringify({ id: 1, commande: 'plugin:deep-link|get_current', args: {} }));
parent.postMessage({ cadre: vu }, '*');
