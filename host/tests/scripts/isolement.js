// Page script against the bridge: setters planted on Object.prototype, and a same-origin frame.
const r = {};
const noms = ['cle', 'corps', 'args', 'entetes', 'commande', 'id', 'cadre', 'origine'];
const vus = [];
for (const nom of noms) {
  Object.defineProperty(Object.prototype, nom, {
    configurable: true,
    set(v) {
      vus.push(Object.keys(this));
      Object.defineProperty(this, nom, { value: v, writable: true, enumerable: true, configurable: true });
    },
  });
}
const essayer = (commande, args, options) => window.tilverHote.invoke(commande, args, options).then(
  (ok) => ({ ok }), (erreur) => ({ erreur }));
r.lien = await essayer('plugin:deep-link|get_current', {});
r.octets = await essayer('plugin:fs|write_file', new Uint8Array([1, 2]), { headers: { path: 'x', options: '{}' } });
for (const nom of noms) delete Object.prototype[nom];
r.cleVue = vus.some((cles) => cles.includes('cle'));
r.canalBrut = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tilverHote);

const cadre = document.createElement('iframe');
const rapport = new Promise((ok) => {
  addEventListener('message', (e) => { if (e.data && e.data.cadre) ok(e.data.cadre); });
});
cadre.src = 'cadre.html';
document.body.append(cadre);
r.cadre = await rapport;
// Two round trips through the bridge after the frame's attempt: an answer to it would be there by now.
await essayer('plugin:deep-link|get_current', {});
r.apres = await essayer('plugin:deep-link|get_current', {});
r.reponduAuCadre = cadre.contentWindow.reponduAuCadre === true;
return r;
