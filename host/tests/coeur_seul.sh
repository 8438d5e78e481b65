#!/bin/bash
# The core and its tests built alone (TILVER_COEUR_SEUL) in a scratch build: nothing there looks for
# GTK or WebKit, the tests link neither and pass; nor do the core's tests of the full build link them.
# Usage: coeur_seul.sh SOURCES FULL_BUILD
set -eu
sources=$1
complete=$2
construction=$(mktemp -d "${TMPDIR:-/tmp}/tilver-coeur.XXXXXX")
trap 'rm -rf "$construction"' EXIT
echec() { echo "$*" >&2; exit 1; }
ihm='webkit|gtk|javascriptcore|soup'

cmake -S "$sources" -B "$construction" -DTILVER_COEUR_SEUL=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
# What the configuration found, its own descriptions ("//" lines) aside.
if grep -v '^//' "$construction/CMakeCache.txt" | grep -Ei "$ihm" >&2; then
  echec "the core alone looked for the toolkit"
fi
cmake --build "$construction" -j"$(nproc)" --target base_test systeme_test >/dev/null
sans_ihm() {
  if readelf -d "$1" | grep -Eiq "NEEDED.*($ihm)"; then echec "$1 links the toolkit"; fi
}
for essai in "$construction/tests/base_test" "$construction"/tests/systemes/*/systeme_test; do
  sans_ihm "$essai"
  "$essai" --gtest_brief=1 >/dev/null || echec "$essai fails when the core is built alone"
done
for essai in base_test maj/tilver_maj_tests services/tilver_services_tests systemes/*/systeme_test; do
  sans_ihm "$complete"/tests/$essai
done
echo "core built alone: no toolkit found or linked"
