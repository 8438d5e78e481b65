// Every batch of "tilver:" addresses that later launches hand over, in the order they come, until
// one holds "tilver://fin"; each address as its length and its end, so that a cut one shows.
const lots = [];
const fini = new Promise((ok) => {
  window.tilverHote.listen('deep-link://new-url', (lot) => {
    lots.push(lot.map((a) => `${a.length}:${a.slice(-8)}`));
    if (lot.includes('tilver://fin')) ok();
  });
});
console.log('PRET-LIENS');
await Promise.race([fini, new Promise((ok) => setTimeout(ok, 90000))]);
return lots;
