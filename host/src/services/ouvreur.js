// Opens outside links with the system's handler: new-window links and Ctrl/Shift clicks.
(() => {
  'use strict';
  const hote = window.tilverHote;
  if (!hote || !hote.ouvreur) return;
  const SCHEMAS = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const lien = e.composedPath().find((n) => n instanceof Element && n.closest && n.matches('a[href], area[href]'));
    if (!lien || !lien.href) return;
    if (lien.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let schema;
    try {
      schema = new URL(lien.href).protocol;
    } catch {
      return;
    }
    if (!SCHEMAS.includes(schema)) return;
    e.preventDefault();
    hote.invoke('plugin:opener|open_url', { url: lien.href }).catch(() => {});
  });
})();
