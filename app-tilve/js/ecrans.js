// The screen registry: the screen tables merged in a fixed order, the later table
// winning on an equal key. A table joins here once its module exists.
import * as espace from './ecrans-espace.js';
import { ECRANS_APP } from './ecrans-app.js';
import { ECRANS_PLUS } from './ecrans-plus.js';
import { ECRANS_GESTION } from './ecrans-gestion.js';

const TABLES = [espace.ECRANS_ESPACE, ECRANS_APP, ECRANS_PLUS, ECRANS_GESTION];

// No prototype, so that a key such as "constructor" is never taken for a screen.
export const ECRANS = Object.assign(Object.create(null), ...TABLES.filter(Boolean));

// Passed on to the shell: the background counts of every space.
export { compterEspaces } from './ecrans-espace.js';

// The add sheet, offered to the shell as A.ouvrirAjout.
export { ouvrirAjout } from './ecrans-gestion.js';
