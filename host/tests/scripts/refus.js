// Refusals seen from the page: commands out of the table, no raw message handler,
// leaving the embedded origin, opening a window.
const r = {};
const essayer = async (commande, args) => {
  try {
    return { ok: await window.tilverHote.invoke(commande, args) };
  } catch (e) {
    return { erreur: e };
  }
};
r.lecture = await essayer('plugin:fs|read_file', { path: '/etc/passwd' });
r.fermer = await essayer('plugin:window|close', {});
r.quitter = await essayer('plugin:app|exit', { code: 3 });
r.inconnue = await essayer('maj_verifie', {});
r.nonDisponible = await essayer('plugin:window|title', {});
r.lien = await essayer('plugin:deep-link|get_current', {});
// A call nested far too deep is still answered, with an error.
const profond = (n) => { let v = 0; for (let i = 0; i < n; i++) v = [v]; return v; };
r.profond = [];
for (const n of [40, 10000, 40000]) {
  const x = await essayer('plugin:opener|open_url', { url: profond(n) });
  r.profond.push('erreur' in x ? String(x.erreur) : 'ok');
}
r.canalBrut = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tilverHote);
r.systeme = window.tilverHote.systeme;
r.hoteFige = (() => { try { window.tilverHote.invoke = null; } catch (e) { /* frozen */ } return typeof window.tilverHote.invoke; })();
r.fenetre = window.open('https://exemple.fr/', '_blank') === null;
const avant = location.href;
location.href = 'https://exemple.fr/';
await new Promise((ok) => setTimeout(ok, 600));
r.resteSurPlace = location.href === avant;
return r;
