#!/usr/bin/env bash
# The wider measured set of the render bench: every MIDI file of the four song packages of
# songs.txt, and the demo scores of MuseScore 3 and 2 exported to MIDI by MuseScore itself,
# headless. Writes the exported files and the list into a folder (default build/wider-songs):
#   bench/render/wider-songs.sh [FOLDER]
#   build/release/bench/render/quorix-render-bench compare --list FOLDER/songs.txt
# The packages it needs are those of scripts/packages-bench/songs.txt; it installs the missing
# ones (as root, or with sudo).
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$top/build/wider-songs}
mkdir -p "$out"
out=$(cd "$out" && pwd)
list=$out/songs.txt

missing=()
for p in $(sed 's/#.*//' "$top/scripts/packages-bench/songs.txt"); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "wider-songs: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

{
  echo "# The wider measured set, written by bench/render/wider-songs.sh"
  for p in openttd-openmsx simutrans-data planetblupi-music-midi freedink-data; do
    echo "# $p"
    dpkg -L "$p" | grep -i '\.mid$' | sort
  done
  echo "# MuseScore demo scores exported to MIDI by mscore3"
} >"$list"

# MuseScore wants a writable home and no display.
export QT_QPA_PLATFORM=offscreen HOME=$out/.musescore-home XDG_RUNTIME_DIR=$out/.musescore-home
mkdir -p "$HOME"
chmod 700 "$HOME"
for score in /usr/share/mscore3-*/demos/*.msc[xz] /usr/share/mscore-*/demos/*.msc[xz]; do
  [ -f "$score" ] || continue
  version=$(basename "$(dirname "$(dirname "$score")")") # mscore3-3.2 or mscore-2.3
  name=$(basename "${score%.*}")
  midi=$out/$version-$name.mid
  if [ ! -s "$midi" ] || [ "$score" -nt "$midi" ]; then
    if ! timeout 300 mscore3 -o "$midi" "$score" >"$out/$version-$name.log" 2>&1 || [ ! -s "$midi" ]; then
      echo "wider-songs: MuseScore could not export $score (see $out/$version-$name.log)" >&2
      rm -f "$midi"
      continue
    fi
  fi
  echo "$midi" >>"$list"
done
echo "$list: $(grep -vc '^#' "$list") songs" >&2
