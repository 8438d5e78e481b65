// Local HTTPS update server for the end-to-end test: serves the files of a folder.
// Usage: node serveur_maj.js FOLDER KEY CERT; prints the port. A file "statut" in FOLDER forces that status.
// Two addresses misbehave: "/goutte/…" announces 1,000 bytes and sends one every half second;
// "/sans-fin" sends a body without a length that never ends, as fast as the client reads.
import https from 'node:https';
import fs from 'node:fs';
import path from 'node:path';

const [dossier, cle, certificat] = process.argv.slice(2);
const serveur = https.createServer({ key: fs.readFileSync(cle), cert: fs.readFileSync(certificat) }, (req, res) => {
  const forcer = path.join(dossier, 'statut');
  if (fs.existsSync(forcer)) {
    res.writeHead(Number(fs.readFileSync(forcer, 'utf8')));
    return res.end();
  }
  if (req.url.startsWith('/goutte/')) {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': 1000 });
    const goutte = setInterval(() => res.write('{'), 500);
    res.on('close', () => clearInterval(goutte));
    return undefined;
  }
  if (req.url === '/sans-fin') {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    const bloc = Buffer.alloc(64 * 1024, 0x1f);
    const verser = () => { while (!res.destroyed && res.write(bloc)); };
    res.on('drain', verser);
    verser();
    return undefined;
  }
  const nom = req.url === '/telecharger/mises-a-jour' ? 'manifeste.json' : decodeURIComponent(req.url.split('?')[0]);
  const fichier = path.join(dossier, path.normalize('/' + nom));
  fs.readFile(fichier, (err, octets) => {
    if (err) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': octets.length });
    res.end(octets);
  });
});
serveur.listen(0, '127.0.0.1', () => {
  process.stdout.write(serveur.address().port + '\n');
});
