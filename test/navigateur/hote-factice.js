// A stand-in for the desktop host's bridge object (docs/pont-hote.md), injected
// before the page's scripts. It records every call in `window.__hote.appels`.
// `reglage.reponses`: command → { valeur } or { refus: "host text" };
// `reglage.membres`: service members to override (false leaves one out);
// `reglage.lenteur`: commands that never answer; `reglage.retenues`: see below.
// "plugin:fs|exists" answers, unless set, whether a file was written at that path.
// The last deep-link batch is kept in tab storage, as the host keeps it across reloads.

function installer(reglage) {
  const appels = [];
  const ecouteurs = {};
  const reponses = reglage.reponses || {};
  const ecrits = new Set();
  // `reglage.retenues`: commands whose answer waits for `window.__hote.liberer(commande)`.
  const retenues = {};
  for (const c of reglage.retenues || []) {
    let liberer;
    retenues[c] = { promesse: new Promise((ok) => { liberer = ok; }), liberer };
  }
  const CLE_LOT = '__hote-dernier-lot';
  const dernierLot = () => {
    const t = sessionStorage.getItem(CLE_LOT);
    return t ? JSON.parse(t) : (reponses['plugin:deep-link|get_current']?.valeur ?? null);
  };
  window.__hote = {
    appels,
    liberer: (commande) => retenues[commande]?.liberer(),
    // Changes one command's answer from now on.
    regler: (commande, r) => { reponses[commande] = r; },
    emettre(evenement, charge) {
      if (evenement === 'deep-link://new-url') sessionStorage.setItem(CLE_LOT, JSON.stringify(charge));
      for (const f of ecouteurs[evenement] || []) f(charge);
    },
  };
  const membres = { ouvreur: true, notifications: true, liensProfonds: true, fichiers: true, ...(reglage.membres || {}) };
  for (const [nom, v] of Object.entries(membres)) if (!v) delete membres[nom];
  window.tilverHote = {
    invoke(commande, args, options) {
      const brut = args instanceof Uint8Array ? { octets: Array.from(args) } : args;
      appels.push({ commande, args: brut, options: options ?? null });
      if (reglage.lenteur?.[commande]) return new Promise(() => {});
      const r = reponses[commande];
      if (r && 'refus' in r) return Promise.reject(r.refus);
      if (commande === 'plugin:deep-link|get_current') return (retenues[commande]?.promesse ?? Promise.resolve()).then(dernierLot);
      if (commande === 'plugin:fs|write_file') ecrits.add(decodeURIComponent(options?.headers?.path ?? ''));
      // Without a set answer, a path exists once a file was written there.
      if (commande === 'plugin:fs|exists' && !r) return Promise.resolve(ecrits.has(args?.path));
      if (retenues[commande]) return retenues[commande].promesse.then(() => (r ? r.valeur : null));
      return Promise.resolve(r ? r.valeur : null);
    },
    listen(evenement, fonction) {
      appels.push({ ecoute: evenement });
      if (reglage.ecouteRefusee) return Promise.reject('listen failed');
      (ecouteurs[evenement] ||= []).push(fonction);
      return Promise.resolve(() => {});
    },
    ...membres,
  };
}

export async function installerHote(page, reglage = {}) {
  await page.addInitScript(installer, reglage);
}

export const appelsHote = (page) => page.evaluate(() => window.__hote.appels);
