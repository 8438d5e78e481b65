// Opens the real start page (its security policy in force) with the shell held
// back, so that a test drives the foundation modules alone: nothing else opens
// the device key, loads the tokens or registers the service worker meanwhile.
export async function ouvrirSansCoquille(page, adresse) {
  await page.route('**/app.js', (r) => r.fulfill({ contentType: 'text/javascript', body: '' }));
  await page.goto(adresse);
}
