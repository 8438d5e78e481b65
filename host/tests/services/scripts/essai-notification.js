// The test notification of the notification settings, pressed as a person would. The window
// stays until the test, having seen the notification arrive, launches "tilver://essai-fin".
const attendre = async (condition) => {
  for (let i = 0; i < 400 && !condition(); i++) await new Promise((ok) => setTimeout(ok, 50));
  return condition();
};
let fin = false;
await window.tilverHote.listen('deep-link://new-url', (lot) => {
  if (lot.includes('tilver://essai-fin')) fin = true;
});
await attendre(() => window.__tilve && window.__tilve.etatCourant);
const A = window.__tilve;
await A.aller('notifications');
const bouton = () => [...document.querySelectorAll('[data-contenu] button')]
  .find((b) => b.textContent.includes("Envoyer une notification d'essai"));
await attendre(bouton);
bouton().click();
const toast = () => document.querySelector('[data-toast]')?.textContent || '';
await attendre(toast);
for (let i = 0; i < 1200 && !fin; i++) await new Promise((ok) => setTimeout(ok, 50));
return { ecran: A.etatCourant?.ecran, toast: toast(), fin };
