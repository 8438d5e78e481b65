#!/bin/bash
# Runs a command under a private X server with a window manager and a session bus,
# with per-run user folders, then stops them.
set -eu
racine=$(mktemp -d "${TMPDIR:-/tmp}/tilver-x.XXXXXX")
xvfb=; wm=
nettoyer() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  # A portal the session started may still hold its file system in the runtime folder ("doc") while
  # it ends with the bus: detached first, or the folder cannot be removed.
  findmnt -rn -o TARGET | grep "^$racine/" | while read -r point; do
    fusermount3 -uz "$point" 2>/dev/null || fusermount -uz "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
  done
  rm -rf "$racine"
}
trap nettoyer EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$racine/affichage" 2>"$racine/xvfb.log" &
xvfb=$!
i=0
while [ ! -s "$racine/affichage" ]; do
  i=$((i + 1)); [ $i -gt 600 ] && { echo "Xvfb did not start" >&2; cat "$racine/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
DISPLAY=":$(cat "$racine/affichage")"
export DISPLAY

mkdir -m 700 "$racine/run"
export XDG_RUNTIME_DIR="$racine/run" XDG_DATA_HOME="$racine/donnees" XDG_CACHE_HOME="$racine/cache" \
       XDG_CONFIG_HOME="$racine/config" HOME="$racine/maison" NO_AT_BRIDGE=1
# A web process that outlives its window would still be writing this cache while it is removed.
export MESA_SHADER_CACHE_DISABLE=true
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
unset WAYLAND_DISPLAY

openbox >"$racine/openbox.log" 2>&1 &
wm=$!
i=0
while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  i=$((i + 1)); [ $i -gt 600 ] && { echo "openbox did not start" >&2; exit 1; }
  sleep 0.05
done

dbus-run-session -- "$@" 2> >(grep -v '^dbus-daemon\[' >&2) || exit $?
