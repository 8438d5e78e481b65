// The page services seen from the real interface page.
const hote = window.tilverHote;
const essayer = async (commande, args, options) => {
  try {
    return { ok: await hote.invoke(commande, args, options) };
  } catch (e) {
    return { erreur: e };
  }
};
const r = {};
const attendre = async (condition) => {
  for (let i = 0; i < 100 && !condition(); i++) await new Promise((ok) => setTimeout(ok, 20));
};
await attendre(() => Notification.permission !== 'default');
r.permission = Notification.permission;
r.demande = await Notification.requestPermission();
try {
  Notification.permission = 'denied';
} catch { /* read-only */ }
r.permissionApres = Notification.permission;
new Notification('Titre <i>page</i>', { body: 'Corps <b>gras</b> & co' });
r.notify = await essayer('plugin:notification|notify', { options: { title: 'Direct', body: 'deux' } });

r.ouvrir = await essayer('plugin:opener|open_url', { url: 'https://exemple.org/page' });
r.refus = await essayer('plugin:opener|open_url', { url: 'http://127.0.0.1:1@example.org/' });
const lien = Object.assign(document.createElement('a'), { href: 'https://exemple.org/clic', target: '_blank' });
lien.textContent = 'lien';
document.body.append(lien);
const avant = location.href;
lien.click();
r.resteSurPlace = location.href === avant;

const N = await import('./js/natif.js');
try {
  r.chemin = await N.ecrireDocument('Notes vocales', 'note: 1.txt', new TextEncoder().encode('bonjour'));
} catch (e) {
  r.chemin = { erreur: String(e) };
}
r.dehors = await essayer('plugin:fs|write_file', new TextEncoder().encode('x'), {
  headers: { path: encodeURIComponent('note.txt'), options: JSON.stringify({ baseDir: 6 }) },
});
// A large write goes through the host's reader off its main loop.
const grand = new Uint8Array(1 << 20).map((_, i) => i % 251);
r.grand = await essayer('plugin:fs|write_file', grand, {
  headers: { path: encodeURIComponent('TILVER/Notes vocales/grande.webm'), options: JSON.stringify({ baseDir: 6 }) },
});
r.remonter = await essayer('plugin:fs|mkdir', { path: 'TILVER/../Autre', options: { baseDir: 6, recursive: true } });
return r;
