// Waits until the host holds a batch of deep links, then returns it.
for (;;) {
  const lot = await window.tilverHote.invoke('plugin:deep-link|get_current', {});
  if (lot) return lot;
  await new Promise((ok) => setTimeout(ok, 50));
}
