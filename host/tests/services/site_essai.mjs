// Starts the project's test site for the host window tests; prints its addresses, stops on SIGTERM.
import { demarrerSite } from '../../../test/site/site.js';

const site = await demarrerSite({ nom: 'Atelier Hôte' });
process.stdout.write(JSON.stringify({ origine: site.origine, gestion: site.gestion }) + '\n');
process.on('SIGTERM', () => site.fermer().then(() => process.exit(0)));
