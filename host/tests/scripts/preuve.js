// Body of an async function run in the proof page: what the interface needs from its origin.
const r = {};
const attente = Date.now() + 5000;
while (window.preuveModule === undefined && Date.now() < attente) await new Promise((ok) => setTimeout(ok, 50));
r.origine = location.origin;
r.securise = window.isSecureContext;
r.module = window.preuveModule;
r.agent = navigator.userAgent;
sessionStorage.setItem('a', '1');
r.session = sessionStorage.getItem('a');
history.pushState({ x: 1 }, '', '#deux');
r.histoire = history.state && history.state.x === 1 && location.hash === '#deux';
const cle = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
const iv = crypto.getRandomValues(new Uint8Array(12));
const chiffre = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, cle, new TextEncoder().encode('bonjour'));
r.crypto = new TextDecoder().decode(await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, cle, chiffre));
r.idb = await new Promise((ok, ko) => {
  const q = indexedDB.open('preuve', 1);
  q.onupgradeneeded = () => q.result.createObjectStore('kv');
  q.onerror = () => ko(q.error);
  q.onsuccess = () => {
    const t = q.result.transaction('kv', 'readwrite');
    t.objectStore('kv').put({ n: 42 }, 'x');
    t.oncomplete = () => ok('ecrit');
    t.onerror = () => ko(t.error);
  };
});
// The queue and the notification pass share Web Locks between pages when the webview has them.
r.verrous = navigator.locks?.request ? await navigator.locks.request('preuve', async () => 'tenu') : 'absent';
const reponse = await fetch('@SITE@/api/app/v1/espace', { mode: 'cors', credentials: 'omit', cache: 'no-store' });
r.fetch = await reponse.json();
return r;
