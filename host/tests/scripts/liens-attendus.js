// Every "tilver:" address the later launches hand over, whether it came before the page (the
// batch it asks for) or after (the event); returned once all @NOMBRE@ are there.
const vus = new Set();
const prendre = (lot) => {
  for (const a of lot || []) vus.add(a);
};
await window.tilverHote.listen('deep-link://new-url', prendre);
prendre(await window.tilverHote.invoke('plugin:deep-link|get_current', {}));
for (let i = 0; i < 800 && vus.size < @NOMBRE@; i++) await new Promise((ok) => setTimeout(ok, 50));
return [...vus].sort();
