// The screen registry: the screen tables merged in a fixed order, the later table
// winning on an equal key. The space screens come with the shell, so that the first
// drawing waits for nothing else; the other tables load on first need or just after
// that drawing, and then take their place in the merge.
import * as espace from './ecrans-espace.js';

// No prototype, so that a key such as "constructor" is never taken for a screen.
export const ECRANS = Object.assign(Object.create(null), espace.ECRANS_ESPACE);

let pret = null;
let charge = false;

export const tablesChargees = () => charge;

// Single-flight; a failed load may be tried again.
export function chargerTables() {
  pret ||= Promise.all([import('./ecrans-app.js'), import('./ecrans-plus.js'), import('./ecrans-gestion.js')])
    .then(([app, plus, gestion]) => {
      // Over the space table already there: the later tables win on an equal key.
      Object.assign(ECRANS, ...[app.ECRANS_APP, plus.ECRANS_PLUS, gestion.ECRANS_GESTION].filter(Boolean));
      charge = true;
    })
    .catch((err) => {
      pret = null;
      throw err;
    });
  return pret;
}

// Passed on to the shell: the background counts of every space.
export { compterEspaces } from './ecrans-espace.js';

// The add sheet, offered to the shell as A.ouvrirAjout.
export async function ouvrirAjout(...args) {
  const { ouvrirAjout: ouvrir } = await import('./ecrans-gestion.js');
  return ouvrir(...args);
}
