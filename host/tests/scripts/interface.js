// Waits for the interface to start and says what it shows.
const fin = Date.now() + 15000;
const demarree = () => {
  const chargement = document.querySelector('[data-chargement]');
  const contenu = document.querySelector('[data-contenu]');
  return (!chargement || chargement.classList.contains('sort')) && contenu && contenu.children.length > 0;
};
while (!demarree() && Date.now() < fin) await new Promise((ok) => setTimeout(ok, 100));
const contenu = document.querySelector('[data-contenu]');
return {
  demarree: demarree(),
  erreurs: window.__erreursEssai,
  texte: contenu ? contenu.innerText.slice(0, 400) : null,
  largeur: innerWidth,
  bureau: matchMedia('(min-width: 1024px)').matches,
  permission: typeof Notification === 'undefined' ? 'absent' : Notification.permission,
};
