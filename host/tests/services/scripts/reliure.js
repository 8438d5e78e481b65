// Linking from the host: the linking page opens in the "browser" (the stub handler), whose answer comes
// back as a later launch "tilver://relier#relier=…".
for (let i = 0; i < 300 && !(window.__tilve && window.__tilve.commencerAjout); i++) {
  await new Promise((ok) => setTimeout(ok, 50));
}
const A = window.__tilve;
await A.commencerAjout('@GESTION@');
for (let i = 0; i < 400 && !A.espaces.some((e) => e.site === '@ORIGINE@'); i++) {
  await new Promise((ok) => setTimeout(ok, 50));
}
const espace = A.espaces.find((e) => e.site === '@ORIGINE@');
return { espace: espace ? { site: espace.site, nom: espace.nom } : null, nombre: A.espaces.length };
