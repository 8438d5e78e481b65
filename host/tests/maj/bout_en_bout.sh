#!/bin/bash
# End to end: a local HTTPS update server with a test authority, the test build of the update commands,
# a scratch install folder. Usage: bout_en_bout.sh PILOTE DONNEES
set -euo pipefail
PILOTE=$1
DONNEES=$2
T=$(mktemp -d /tmp/tilver-maj-e2e-XXXXXX)
SERVEUR=
finir() {
  [ -n "$SERVEUR" ] && kill "$SERVEUR" 2>/dev/null || true
  rm -rf "$T"
}
trap finir EXIT
echec() { echo "ÉCHEC : $*" >&2; exit 1; }
attendu() { [ "$2" = "$3" ] || echec "$1 : attendu « $3 », obtenu « $2 »"; }

# Test authority and a server certificate for 127.0.0.1.
cd "$T"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ac.key -out ac.pem -days 2 -subj "/CN=Essai TILVER" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout serveur.key -out serveur.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > ext.cnf
openssl x509 -req -in serveur.csr -CA ac.pem -CAkey ac.key -CAcreateserial -out serveur.pem -days 2 -extfile ext.cnf 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout autre.key -out autre-ac.pem -days 2 -subj "/CN=Autre" 2>/dev/null

mkdir -p site/paquets
node "$(dirname "$0")/serveur_maj.js" site serveur.key serveur.pem > port &
SERVEUR=$!
for _ in $(seq 100); do [ -s port ] && break; sleep 0.05; done
PORT=$(cat port)
ADRESSE="https://127.0.0.1:$PORT/telecharger/mises-a-jour"

# The installed version: the test build, in its own folder.
mkdir -p installe/tilver
cp "$PILOTE" installe/tilver/tilver
EXE="$T/installe/tilver/tilver"

# The new version: a folder whose executable records that it ran, packed as the install folder.
mkdir -p neuve/partage
cat > neuve/tilver <<'SCRIPT'
#!/bin/sh
echo "2.2.0 $*" > "$TILVER_ESSAI_TEMOIN"
SCRIPT
chmod 755 neuve/tilver
echo "notes" > neuve/partage/LISEZMOI
tar -C neuve -czf site/paquets/tilver-2.2.0.tar.gz .
minisign -S -s "$DONNEES/essai.key" -m site/paquets/tilver-2.2.0.tar.gz -t "$(printf 'timestamp:1\tversion:2.2.0')" >/dev/null
SIG=$(base64 -w0 site/paquets/tilver-2.2.0.tar.gz.minisig)
# A tampered copy carrying the same signature.
cp site/paquets/tilver-2.2.0.tar.gz site/paquets/alteree.tar.gz
printf 'x' >> site/paquets/alteree.tar.gz
CLE="linux-$(uname -m)-app"
manifeste() {
  printf '{"version":"v2.2.0","notes":"Notes de version","pub_date":"2026-12-16T08:00:00Z","platforms":{"%s":{"url":"https://127.0.0.1:%s/paquets/%s","signature":"%s"}}}' \
    "$CLE" "$PORT" "$1" "$SIG" > site/manifeste.json
}
manifeste tilver-2.2.0.tar.gz
export TILVER_ESSAI_TEMOIN="$T/temoin"

echo 204 > site/statut
attendu "verifier, 204" "$("$EXE" --verifier "$ADRESSE" ac.pem)" "null"
attendu "installer, 204" "$("$EXE" --installer "$ADRESSE" ac.pem 2>/dev/null)" "null"
rm site/statut

attendu "verifier" "$("$EXE" --verifier "$ADRESSE" ac.pem)" '["2.2.0","Notes de version"]'
SORTIE=$("$EXE" --verifier "$ADRESSE" autre-ac.pem || true)
case "$SORTIE" in "erreur: error sending request for url ($ADRESSE): "*) ;; *) echec "autorité inconnue : $SORTIE";; esac

manifeste alteree.tar.gz
attendu "paquet altéré" "$("$EXE" --installer "$ADRESSE" ac.pem 2>/dev/null || true)" "erreur: The signature verification failed"
cmp -s "$PILOTE" "$EXE" || echec "le paquet altéré a changé l'installation"
attendu "rien à côté" "$(ls -A installe)" "tilver"

manifeste absent.tar.gz
attendu "paquet absent" "$("$EXE" --installer "$ADRESSE" ac.pem 2>/dev/null || true)" 'erreur: `Download request failed with status: 404 Not Found`'

# An archive holding an entry the disk refuses (a name longer than a folder allows), signed all the same.
echo x > neuve/partage/court
tar -C neuve --transform "s|partage/court|partage/$(printf 'n%.0s' $(seq 300))|" -czf site/paquets/entree-impossible.tar.gz .
rm neuve/partage/court
minisign -S -s "$DONNEES/essai.key" -m site/paquets/entree-impossible.tar.gz -t "$(printf 'timestamp:1\tversion:2.2.0')" >/dev/null
SIG_BONNE=$SIG
SIG=$(base64 -w0 site/paquets/entree-impossible.tar.gz.minisig)
manifeste entree-impossible.tar.gz
SORTIE=$("$EXE" --installer "$ADRESSE" ac.pem 2>/dev/null || true)
case "$SORTIE" in "erreur: "*) ;; *) echec "entrée impossible à écrire : $SORTIE";; esac
cmp -s "$PILOTE" "$EXE" || echec "une entrée impossible à écrire a changé l'installation"
attendu "rien à côté après une entrée impossible" "$(ls -A installe)" "tilver"
SIG=$SIG_BONNE

# A server that trickles: the check and the download end with an error at their deadline.
SORTIE=$(timeout 60 "$EXE" --verifier "https://127.0.0.1:$PORT/goutte/mises-a-jour" ac.pem || true)
attendu "manifeste au compte-gouttes" "$SORTIE" \
  "erreur: error sending request for url (https://127.0.0.1:$PORT/goutte/mises-a-jour): the request did not end within its deadline of 3 s"
manifeste ../goutte/paquet
SORTIE=$(timeout 60 "$EXE" --installer "$ADRESSE" ac.pem 2>/dev/null || true)
attendu "paquet au compte-gouttes" "$SORTIE" \
  "erreur: error sending request for url (https://127.0.0.1:$PORT/paquets/../goutte/paquet): the request did not end within its deadline of 3 s"
attendu "rien à côté après un paquet trop lent" "$(ls -A installe)" "tilver"

# A package body that never ends stops at the cap, on disk: the memory stays far below it.
manifeste ../sans-fin
SORTIE=$(timeout 60 "$EXE" --installer "$ADRESSE" ac.pem 2>memoire || true)
attendu "paquet sans fin" "$SORTIE" \
  "erreur: error sending request for url (https://127.0.0.1:$PORT/paquets/../sans-fin): the response is larger than the 33554432 bytes allowed"
PIC=$(sed -n 's/^memoire: //p' memoire)
[ "$PIC" -lt 24576 ] || echec "paquet sans fin : $PIC Kio de mémoire au plus haut"
echo "paquet sans fin : arrêté au plafond de 32 Mio, $PIC Kio de mémoire au plus haut"
attendu "rien à côté après un paquet sans fin" "$(ls -A installe)" "tilver"

# The manifest moves between the check the person saw and the install: the newer version, signed
# as well, is answered to be shown first, and nothing is installed.
mkdir -p suivante
printf '#!/bin/sh\necho "2.3.0 $*" > "$TILVER_ESSAI_TEMOIN"\n' > suivante/tilver
chmod 755 suivante/tilver
tar -C suivante -czf site/paquets/tilver-2.3.0.tar.gz .
minisign -S -s "$DONNEES/essai.key" -m site/paquets/tilver-2.3.0.tar.gz -t "$(printf 'timestamp:1\tversion:2.3.0')" >/dev/null
SIG=$(base64 -w0 site/paquets/tilver-2.3.0.tar.gz.minisig)
manifeste tilver-2.3.0.tar.gz
sed -i 's/v2\.2\.0/2.3.0/' site/manifeste.json
attendu "manifeste déplacé" "$("$EXE" --installer "$ADRESSE" ac.pem 2.2.0 2>/dev/null)" '["2.3.0","Notes de version"]'
cmp -s "$PILOTE" "$EXE" || echec "une version qui n'a pas été montrée a été installée"
attendu "rien à côté après un manifeste déplacé" "$(ls -A installe)" "tilver"
SIG=$SIG_BONNE

manifeste tilver-2.2.0.tar.gz
"$EXE" --installer "$ADRESSE" ac.pem 2.2.0 2>/dev/null || echec "installation"
for _ in $(seq 100); do [ -s temoin ] && break; sleep 0.05; done
attendu "relance" "$(cat temoin 2>/dev/null)" "2.2.0 --installer $ADRESSE ac.pem 2.2.0"
attendu "nouvelle version en place" "$(cat installe/tilver/partage/LISEZMOI)" "notes"
attendu "dossiers temporaires effacés" "$(ls -A installe)" "tilver"

# Where the file system cannot exchange two folders: the install folder keeps its path and goes by
# a link to the new version, which the relaunch starts.
rm -rf installe temoin
mkdir -p installe/tilver
cp "$PILOTE" installe/tilver/tilver
TILVER_ESSAI_SANS_ECHANGE=1 "$EXE" --installer "$ADRESSE" ac.pem 2.2.0 2>/dev/null || echec "installation sans échange"
for _ in $(seq 100); do [ -s temoin ] && break; sleep 0.05; done
attendu "relance sans échange" "$(cat temoin 2>/dev/null)" "2.2.0 --installer $ADRESSE ac.pem 2.2.0"
attendu "nouvelle version par le lien" "$(cat installe/tilver/actuelle/partage/LISEZMOI)" "notes"
attendu "le lien" "$(readlink installe/tilver/tilver)" "actuelle/tilver"
attendu "la version nommée" "$(ls -A installe/tilver | sed 's/^version-.*/version-…/' | sort | tr '\n' ' ')" "actuelle tilver version-… "
attendu "rien à côté sans échange" "$(ls -A installe)" "tilver"
echo "mise à jour de bout en bout : ok"
