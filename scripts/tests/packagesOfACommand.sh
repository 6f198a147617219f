#!/usr/bin/env bash
# The Debian packages a command of quorix.sh installs on a machine that has none: `render` only what a
# render needs (the build tools, the plug-in's window system and HTTP client, the SoundFont), never the
# tests', the benches', the fuzzers' or the manual's; `test` those too.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
# Nothing is installed, and an installation records what it was asked for and fails, which ends the
# command before it builds anything.
printf '#!/bin/sh\nexit 1\n' >"$fake/dpkg-query"
printf '#!/bin/sh\n[ "$1" = install ] || exit 0\nshift\nfor p in "$@"; do case "$p" in -*) ;; *) echo "$p";; esac; done >"%s/asked"\nexit 1\n' "$fake" >"$fake/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$fake/sudo"
chmod +x "$fake/dpkg-query" "$fake/apt-get" "$fake/sudo"

asked() {
  rm -f "$fake/asked"
  PATH="$fake:$PATH" "$top/quorix.sh" "$1" >/dev/null 2>&1
  sort "$fake/asked" 2>/dev/null
}

rc=0
render=$(asked render)
for p in build-essential cmake ninja-build libcairo2-dev libx11-dev libcurl4-openssl-dev fluid-soundfont-gm; do
  grep -qx "$p" <<<"$render" || { echo "render does not install $p, which it needs"; rc=1; }
done
for p in googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xdotool zenity xclip fluidsynth \
  csound-soundfont libsndfile1-dev dpf-plugins-vst groff img2pdf locales libfluidsynth-dev libebur128-dev; do
  grep -qx "$p" <<<"$render" && { echo "render installs $p, which rendering does not need"; rc=1; }
done
tests=$(asked test)
for p in googletest libgtest-dev clang xvfb fluidsynth csound-soundfont groff fluid-soundfont-gm; do
  grep -qx "$p" <<<"$tests" || { echo "test does not install $p"; rc=1; }
done
exit $rc
