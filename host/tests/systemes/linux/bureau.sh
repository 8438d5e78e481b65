#!/bin/bash
# Installs the host into a scratch root and checks its desktop entry with Debian's validator,
# that the bus service the entry relies on names the host, and the entry its launcher beside it.
set -eu
construction=$1
racine=$(mktemp -d "${TMPDIR:-/tmp}/tilver-bureau.XXXXXX")
trap 'rm -rf "$racine"' EXIT
DESTDIR="$racine" cmake --install "$construction" --prefix /usr >/dev/null
entree="$racine/usr/share/applications/com.tilver.application.desktop"
service="$racine/usr/share/dbus-1/services/com.tilver.application.service"
desktop-file-validate "$entree"
grep -qx 'DBusActivatable=true' "$entree"
grep -qx 'MimeType=x-scheme-handler/tilver;' "$entree"
grep -qx 'Name=com.tilver.application' "$service"
grep -qx 'Exec=/usr/lib/tilver/tilver' "$service"
grep -qx 'Exec=/usr/lib/tilver/tilver-lanceur %u' "$entree"
# The launcher lives beside the host it becomes.
test -x "$racine/usr/lib/tilver/tilver"
test -x "$racine/usr/lib/tilver/tilver-lanceur"
# It ends before a shell's wait shows the address only while it loads no toolkit.
if readelf -d "$racine/usr/lib/tilver/tilver-lanceur" | grep -Eq 'NEEDED.*(webkit|gtk|soup)'; then
  echo "the launcher links the toolkit" >&2
  exit 1
fi
echo "desktop entry and bus service valid"
