#!/usr/bin/env bash
# Installs what is missing: Debian packages (only those absent) and the npm tree.
set -euo pipefail
cd "$(dirname "$0")/.."
manquants=()
while read -r p; do
  p=${p%%#*}; p=${p// /}
  [ -n "$p" ] || continue
  dpkg -s "$p" >/dev/null 2>&1 || manquants+=("$p")
done < outils/paquets-apt.txt
if [ ${#manquants[@]} -gt 0 ]; then
  echo "Installation des paquets Debian : ${manquants[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${manquants[@]}"
fi
if [ ! -f node_modules/.installe ] || [ package-lock.json -nt node_modules/.installe ]; then
  npm ci --no-audit --no-fund
  touch node_modules/.installe
fi
