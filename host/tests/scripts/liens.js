// The batch that opened the host, then the batch a later launch hands over.
const premier = await window.tilverHote.invoke('plugin:deep-link|get_current', {});
const suivant = new Promise((ok) => {
  window.tilverHote.listen('deep-link://new-url', ok);
  setTimeout(() => ok(null), 15000);
});
console.log('PRET-LIENS');
const lot = await suivant;
const dernier = await window.tilverHote.invoke('plugin:deep-link|get_current', {});
return { premier, lot, dernier };
