import { carre } from './module.js';

window.preuveModule = carre(7);
