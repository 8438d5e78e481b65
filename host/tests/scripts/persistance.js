// First launch keeps a value in IndexedDB; the next one reads it back.
const ouvrir = () => new Promise((ok, ko) => {
  const q = indexedDB.open('essai-persistance', 1);
  q.onupgradeneeded = () => q.result.createObjectStore('kv');
  q.onsuccess = () => ok(q.result);
  q.onerror = () => ko(q.error);
});
const base = await ouvrir();
const lire = () => new Promise((ok, ko) => {
  const q = base.transaction('kv').objectStore('kv').get('valeur');
  q.onsuccess = () => ok(q.result);
  q.onerror = () => ko(q.error);
});
const avant = await lire();
if (avant !== undefined) return { relu: avant };
const valeur = crypto.randomUUID();
await new Promise((ok, ko) => {
  const t = base.transaction('kv', 'readwrite');
  t.objectStore('kv').put(valeur, 'valeur');
  t.oncomplete = ok;
  t.onerror = () => ko(t.error);
});
return { ecrit: valeur };
