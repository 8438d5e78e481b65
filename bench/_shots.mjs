import { chromium } from '@playwright/test';
import { DRAPEAUX_CHROMIUM } from '../playwright.config.js';
import { demarrerServeur } from '../outils/serveur.js';
const serveur = await demarrerServeur({ port: 0 });
const nav = await chromium.launch({ executablePath: '/usr/bin/chromium', args: DRAPEAUX_CHROMIUM });
const cas = process.argv.slice(2);
for (const c of cas) {
  const [nom, q, l, theme] = c.split('|');
  const page = await nav.newPage({ viewport: { width: Number(l), height: l > 1000 ? 800 : 844 }, colorScheme: theme });
  await page.goto(serveur.url + '?demo&' + q + '&theme=' + theme);
  await page.waitForTimeout(1500);
  await page.screenshot({ path: `/tmp/shots/${nom}-${l}-${theme}.png` });
  await page.close();
}
await nav.close(); await serveur.fermer();
