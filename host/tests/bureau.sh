#!/bin/bash
# Installs the host into a scratch root and checks its desktop entry with Debian's validator,
# and that the bus service the entry relies on names the same executable.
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
grep -qx 'Exec=/usr/lib/tilver/tilver %u' "$entree"
echo "desktop entry and bus service valid"
