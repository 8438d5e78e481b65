// Run in the bridge's own world, where the handler is: calls without this launch's key.
const canal = window.webkit.messageHandlers.tilverHote;
const base = { commande: 'plugin:deep-link|get_current', args: {}, cadre: true, origine: location.origin };
return {
  faussecle: await canal.postMessage(JSON.stringify({ ...base, cle: '00000000000000000000' })),
  sanscle: await canal.postMessage(JSON.stringify(base)),
  objet: await canal.postMessage(base),
};
