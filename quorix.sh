#!/usr/bin/env bash
# The project's command: builds, tests and renders.
#   ./quorix.sh render [song.mid] [out.wav]   build, make the factory library once, render a song
#   ./quorix.sh test                           build and run every test, normal and sanitized
#   ./quorix.sh build [release|asan]           build only
#   ./quorix.sh fuzz [seconds] [target...]     run the fuzz targets (default 60 s each, all)
#   ./quorix.sh soak [minutes]                 two instances under ThreadSanitizer (default 10 min)
#   ./quorix.sh windows                        cross-build for 64-bit Windows, test under Wine, compare renders
#   ./quorix.sh deps                           install the missing Debian packages
#   ./quorix.sh help                           this text (also -h, --help)
# QUORIX_JOBS sets how many compile and test jobs run at once (default: one per core).
set -euo pipefail

here=$PWD
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
jobs=${QUORIX_JOBS:-$(nproc 2>/dev/null || echo 2)}

log() { printf '== %s\n' "$*" >&2; }

# The package lists a render needs: the compilers and build tools, the plug-in's window system and
# drawing, the crash reporter's HTTP client and the SoundFont the factory library is made from. Every
# other list serves the tests, the benches, the fuzzers or the manual, which the other commands install.
RENDER_LISTS=(scripts/packages/base.txt scripts/packages/gui.txt scripts/packages/crashreport.txt
  scripts/packages/soundfont.txt)

# Every package named in scripts/packages/*.txt (or the lists given), installed only when missing.
deps() {
  local wanted=() missing=() p lists=("$@")
  [ ${#lists[@]} -eq 0 ] && lists=(scripts/packages/*.txt)
  while read -r p; do
    [ -n "$p" ] && wanted+=("$p")
  done < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | sort -u)
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${#missing[@]} Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure <release|asan>: once per build folder, and again where an earlier configure left out a part
# for want of its packages (a first render's build has no tests) and the command installed them since.
configure() {
  local kind=$1 dir="build/$1" args=()
  case "$kind" in
    release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan) args=(-DCMAKE_BUILD_TYPE=Debug -DQUORIX_SANITIZE=ON -DQUORIX_BENCH=OFF) ;;
    *) echo "unknown build kind: $kind" >&2; exit 2 ;;
  esac
  if [ ! -f "$dir/build.ninja" ]; then
    log "configuring the $kind build in $dir"
    cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
  elif [ -z "${RENDERING:-}" ] && grep -q '^QUORIX_LEFT_OUT:INTERNAL=.' "$dir/CMakeCache.txt" 2>/dev/null; then
    log "configuring the $kind build in $dir again: it left out $(sed -n 's/^QUORIX_LEFT_OUT:INTERNAL=//p' "$dir/CMakeCache.txt")"
    cmake -S . -B "$dir" >/dev/null
  fi
}

# build <release|asan> [target...]: configure once, then build incrementally (everything, or the
# targets named).
build() {
  local kind=$1 dir="build/$1" targets=()
  shift
  for t in "$@"; do targets+=(--target "$t"); done
  configure "$kind"
  if [ $# -gt 0 ]; then log "building $kind: $*"; else log "building $kind"; fi
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

# The fuzz build: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer; only the
# fuzz programs are built in it.
fuzz_build() {
  local dir=build/fuzz
  if [ ! -f "$dir/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORIX_FUZZ=ON \
      -DQUORIX_BENCH=OFF >/dev/null
  fi
  log "building fuzz"
  cmake --build "$dir" -j "$jobs" --target quorix_fuzz
}

# fuzz_one <program> <seconds>: one target over its seeds, its kept failures (fuzz/corpus/<name>)
# and what earlier runs found (build/fuzz/corpus/<name>), in a temporary folder of its own. With
# FUZZ_FRESH set it starts from the seeds and kept failures only, so that a large
# corpus from long runs cannot stretch the brief run, and keeps nothing it finds.
fuzz_one() {
  local program=$1 seconds=$2 dir=build/fuzz name
  name=${program##*/fuzz_}
  local work=$dir/corpus/$name artifacts=$dir/artifacts/$name/ logfile=$dir/logs/$name.log
  local tmp rc=0
  mkdir -p "$dir/tmp"
  tmp=$(mktemp -d "$top/$dir/tmp/$name-XXXXXX")
  [ -n "${FUZZ_FRESH:-}" ] && work=$tmp/corpus
  local corpora=("$work")
  mkdir -p "$work" "$artifacts" "$dir/logs"
  [ -d "fuzz/corpus/$name" ] && corpora+=("fuzz/corpus/$name")
  [ -d "$dir/seeds/$name" ] && corpora+=("$dir/seeds/$name")
  mkdir -p "$tmp/home"
  TMPDIR=$tmp/home "$program" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "${corpora[@]}" >"$logfile" 2>&1 || rc=$?
  rm -rf "$tmp"
  local runs cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logfile" | tail -n 1)
  cov=$(grep -ao 'cov: [0-9]*' "$logfile" | tail -n 1 || true)
  if [ "$rc" -eq 0 ]; then
    printf '   %-22s ok      %8s runs  %s\n' "$name" "${runs:-?}" "${cov:-}" >&2
  else
    printf '   %-22s FAILED  (exit %d) see %s\n' "$name" "$rc" "$logfile" >&2
    grep -aE 'ERROR|fuzz check failed|SUMMARY|Test unit written' "$logfile" | head -n 8 | sed 's/^/      /' >&2 || true
  fi
  return "$rc"
}

# fuzz_run <seconds> [target...]: the targets (all by default), up to one per core at a time.
fuzz_run() {
  local seconds=$1 dir=build/fuzz program name rc=0 running=0
  shift
  local programs=()
  if [ $# -gt 0 ]; then
    for name in "$@"; do programs+=("$dir/fuzz/fuzz_${name#fuzz_}"); done
  else
    for program in "$dir"/fuzz/fuzz_*; do [ -x "$program" ] && programs+=("$program"); done
  fi
  rm -rf "$dir/seeds"
  "$dir/fuzz/make-fuzz-seeds" "$dir/seeds"
  log "fuzzing ${#programs[@]} targets for ${seconds} s each, ${jobs} at a time"
  for program in "${programs[@]}"; do
    if [ ! -x "$program" ]; then
      echo "fuzz: no target ${program##*/}" >&2
      rc=1
      continue
    fi
    if [ "$running" -ge "$jobs" ]; then
      wait -n || rc=1
      running=$((running - 1))
    fi
    fuzz_one "$program" "$seconds" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || rc=1
    running=$((running - 1))
  done
  return $rc
}

sanitizer_options() {
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
}

cmd_fuzz() {
  local seconds=60
  if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
  fi
  deps
  sanitizer_options
  fuzz_build
  fuzz_run "$seconds" "$@"
}

# The soak test (by hand, not in CI): its own ThreadSanitizer build, then the run.
cmd_soak() {
  local minutes=${1:-10} dir=build/tsan
  deps
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORIX_TSAN=ON -DQUORIX_BENCH=OFF >/dev/null
  fi
  log "building tsan"
  cmake --build "$dir" -j "$jobs" --target quorix-soak
  local tmp rc=0
  mkdir -p "$dir/tmp"
  tmp=$(mktemp -d "$top/$dir/tmp/soak-XXXXXX")
  TMPDIR=$tmp TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}" \
    "$dir/bench/soak/quorix-soak" "$minutes" || rc=$?
  rm -rf "$tmp"
  return $rc
}

run_tests() {
  local kind=$1 results=build/$1/test-results rc=0
  log "testing $kind"
  rm -rf "$results"
  ctest --test-dir "build/$kind" -j "$jobs" --output-on-failure --no-tests=error --timeout 900 || rc=$?
  # Where a process runs a whole suite, its report counts the cases it ran.
  if [ -d "$results" ]; then
    cat "$results"/*.xml 2>/dev/null | awk '/^<testsuites tests="/ { split($0, a, "\""); n += a[2]; s++ }
      /<testcase .*result="skipped"/ { k++ }
      END { printf "== %d cases in %d suites ran, %d of them skipped\n", n, s, k }' >&2 || true
  fi
  return $rc
}

cmd_test() {
  deps
  sanitizer_options
  build release
  build asan
  local rc=0
  run_tests release || rc=1
  # The sanitized tests include each fuzz target over its seeds, its kept failures and changed
  # inputs (fuzz/replay), so that a regression of an input reader fails the run.
  run_tests asan || rc=1
  return $rc
}

# Paths given on the command line are taken from where the command was started.
from_here() { case "$1" in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$here" "$1" ;; esac; }

# Only what a render needs: the plug-in, its library and skin, the host and the demo song (and the
# manual when the build has it). Nothing is rebuilt on the second run.
cmd_render() {
  deps "${RENDER_LISTS[@]}"
  RENDERING=1
  local dir=build/release targets=(Quorix quorix-host quorix-sf2 factory-library default-skin demo-song)
  # Configured first, so that a fresh clone's first render knows the manual's target too.
  configure release
  if cmake --build "$dir" --target help 2>/dev/null | grep -q '^manual:'; then
    targets+=(manual)
  fi
  if [ ! -f "$dir/plugin/.factory-library.made" ] && [ -f /usr/share/sounds/sf2/FluidR3_GM.sf2 ]; then
    log "the first render also makes the factory library from /usr/share/sounds/sf2/FluidR3_GM.sf2 (once)"
  fi
  build release "${targets[@]}"
  local plugin=$dir/plugin/Quorix.so host=$dir/tools/quorix-host
  local song=$dir/tools/quorix-demo.mid out
  [ -n "${1:-}" ] && song=$(from_here "$1")
  out=$(from_here "${2:-quorix.wav}")
  if [ ! -f "$plugin" ]; then
    echo "render: the plug-in is not built yet" >&2
    exit 1
  fi
  log "rendering ${song#"$top"/} into $out"
  exec "$host" "$plugin" "$song" "$out"
}

# The Windows build: the native build makes what the build-time generators make (the factory
# library, the skin, the demo song), MinGW-w64 builds Quorix.dll, quorix-host.exe and the tests,
# Wine runs the tests (one process per suite; those that show windows on a private X display) and
# renders the demo song, which must match the Linux render: below -120 dBFS in float, within one
# step in 16 and 24 bits.
# QUORIX_WINDOWS_TESTS=0 leaves the tests out (the renders still run).
wine_run() { env -u DISPLAY -u WAYLAND_DISPLAY "$wine" "$@"; }

# with_display <command...>: runs the command on a private X server, ended after it. Xvfb picks a
# free display number itself and reports it (others may start servers at the same time).
with_display() {
  local numberfile xvfb number="" waited=0 rc=0
  numberfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$numberfile" >/dev/null 2>&1 &
  xvfb=$!
  while [ "$waited" -lt 1200 ] && kill -0 "$xvfb" 2>/dev/null; do
    if [ "$(wc -l <"$numberfile")" -ge 1 ]; then
      number=$(head -n 1 "$numberfile")
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  rm -f "$numberfile"
  if [ -z "$number" ]; then
    echo "windows: Xvfb did not start" >&2
    kill "$xvfb" 2>/dev/null || true
    return 1
  fi
  DISPLAY=":$number" "$@" || rc=$?
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  return $rc
}

# The tests that show windows, with a Wine server of their own whose desktop is the display's (a
# server started without one keeps a desktop no window can be made on). One at a time: the keyboard
# focus and the active window belong to the whole desktop, and a window another suite opens takes them.
windows_display_tests() {
  local dir=$1 rc=0
  "$wineserver" -p 2>/dev/null || true
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
  ctest --test-dir "$dir" -L display -j 1 --output-on-failure --no-tests=error --timeout 900 || rc=1
  # The Windows editor driven as a user drives it, beside the Linux one on the same display.
  QUORIX_WINE="$wine" QUORIX_WINDOWS_BUILD="$top/$dir" "$native/editor/tests/editor_wine_tests" || rc=1
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  return $rc
}

# editor_pages <program> <plug-in folder> <out folder> [runner]: the editor's pages as the plug-in would
# find its skin and library, from a folder of links to what lies beside the plug-in and a copy of the
# program (a program finds them beside itself).
editor_pages() {
  local program=$1 plugin=$2 out=$3 runner=${4:-} farm f rc=0
  farm=$(mktemp -d "$top/build/tmp-pages-XXXXXX")
  for f in "$plugin"/*; do ln -s "$(cd "$(dirname "$f")" && pwd)/$(basename "$f")" "$farm/"; done
  cp "$program" "$farm/"
  mkdir -p "$out"
  $runner "$farm/$(basename "$program")" "$farm" "$(cd "$out" && pwd)" || rc=1
  rm -rf "$farm"
  return $rc
}

cmd_windows() {
  deps
  deps scripts/packages-windows/*.txt
  local native=build/release dir=build/windows rc=0
  build release Quorix quorix-host quorix-sf2 factory-library default-skin demo-song quorix-compare-renders \
    quorix-load-one-note quorix-editor-pages quorix-compare-editor-pages editor_wine_tests
  if [ ! -f "$dir/build.ninja" ]; then
    log "configuring the Windows build in $dir"
    cmake -S . -B "$dir" -G Ninja --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake \
      -DCMAKE_BUILD_TYPE=Release -DQUORIX_NATIVE_BUILD="$top/$native" >/dev/null
  fi
  log "building windows"
  cmake --build "$dir" -j "$jobs"
  # The library beside the DLL, as a user installs it (the build takes the skin and the font there).
  local f
  for f in "$native"/plugin/*.pth "$native"/plugin/*.smp "$native"/plugin/*.wvt "$native/plugin/Factory Library.txt" \
    "$native/plugin/.factory-library.made" "$native/plugin/Quorix.pdf"; do
    [ -f "$f" ] && cp -u "$f" "$dir/plugin/"
  done

  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
  export WINEPREFIX="$top/$dir/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local wineserver=/usr/lib/wine/wineserver64
  [ -x "$wineserver" ] || wineserver=$(command -v wineserver)
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "making the Wine prefix $WINEPREFIX"
    wine_run wineboot -i >/dev/null 2>&1 || true
    # wineboot returns before the prefix's own services have finished setting it up: wait until
    # they have and the server has ended.
    "$wineserver" -w || true
  fi
  # One server serves every program of the run, so that none starts while the last one's server is
  # shutting down; it ends with the run.
  "$wineserver" -p 2>/dev/null || true
  # The prefix's services start now, away from the pipes through which the tests' output is read.
  wine_run cmd /c exit </dev/null >/dev/null 2>&1 || true
  # shellcheck disable=SC2064 # the server of this prefix, named now
  trap "WINEPREFIX='$WINEPREFIX' '$wineserver' -k 2>/dev/null || true" EXIT
  if [ "${QUORIX_WINDOWS_TESTS:-1}" != 0 ]; then
    log "testing windows under Wine"
    rm -rf "$dir/test-results"
    # A suite Wine fails to start (it ends at once, printing nothing) runs once more; a suite that fails
    # fails the run only when it fails again.
    env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir "$dir" -LE display -j "$jobs" --output-on-failure \
      --repeat until-pass:2 \
      --no-tests=error --timeout 900 || rc=1
  fi

  # The DLL exports VSTPluginMain and main only, and imports from system DLLs only.
  local exports imports
  exports=$(x86_64-w64-mingw32-objdump -p "$dir/plugin/Quorix.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | LC_ALL=C sort | tr '\n' ' ')
  imports=$(x86_64-w64-mingw32-objdump -p "$dir/plugin/Quorix.dll" | sed -n 's/^.*DLL Name: //p' | tr '\n' ' ')
  log "Quorix.dll exports: $exports; imports: $imports"
  if [ "$exports" != "VSTPluginMain main " ]; then
    echo "windows: Quorix.dll must export VSTPluginMain and main only" >&2
    rc=1
  fi
  local dll
  for dll in $imports; do
    case "$(printf '%s' "$dll" | tr 'A-Z' 'a-z')" in
      kernel32.dll | user32.dll | gdi32.dll | gdiplus.dll | advapi32.dll | shell32.dll | ole32.dll | comdlg32.dll | \
        comctl32.dll | msvcrt.dll) ;;
      *) echo "windows: Quorix.dll imports $dll, which is no system DLL" >&2; rc=1 ;;
    esac
  done

  # A host of its own loads the DLL under Wine and the .so on Linux: the same identity, parameters,
  # state chunk and note.
  local one=$dir/one-note
  mkdir -p "$one"
  "$native/host/tests/quorix-load-one-note" "$native/plugin/Quorix.so" "$one/linux" || rc=1
  wine_run "$dir/host/tests/quorix-load-one-note.exe" "$dir/plugin/Quorix.dll" "$one/windows" || rc=1
  for f in txt chunk; do
    if ! cmp -s "$one/linux.$f" "$one/windows.$f"; then
      echo "windows: the plug-in's ${f/txt/identity and parameters} differ from Linux's ($one/linux.$f, $one/windows.$f)" >&2
      rc=1
    fi
  done
  printf '   %-6s ' note >&2
  "$native/tools/quorix-compare-renders" "$one/linux.wav" "$one/windows.wav" >&2 || rc=1

  log "rendering the demo song on Linux and under Wine"
  local song=$native/tools/quorix-demo.mid renders=$dir/renders format
  mkdir -p "$renders"
  for format in float 16 24; do
    "$native/tools/quorix-host" -q -f "$format" "$native/plugin/Quorix.so" "$song" "$renders/linux-$format.wav" || rc=1
    wine_run "$dir/tools/quorix-host.exe" -q -f "$format" "$dir/plugin/Quorix.dll" "$song" \
      "$renders/windows-$format.wav" || rc=1
    printf '   %-6s ' "$format" >&2
    "$native/tools/quorix-compare-renders" "$renders/linux-$format.wav" "$renders/windows-$format.wav" >&2 || rc=1
  done

  # The editor's pages at 100, 200 and 300 % on both: the same views in the same places with the same texts,
  # and pictures that differ in at most 2 % of their pixels.
  log "comparing the editor's pages on Linux and under Wine"
  local pages=$dir/editor-pages
  rm -rf "$pages"
  editor_pages "$native/editor/tests/quorix-editor-pages" "$native/plugin" "$pages/linux" || rc=1
  editor_pages "$dir/editor/tests/quorix-editor-pages.exe" "$dir/plugin" "$pages/windows" wine_run || rc=1
  "$native/tools/quorix-compare-editor-pages" "$pages/linux" "$pages/windows" >&2 || rc=1

  # Last, the tests that show windows: the headless server ends first.
  if [ "${QUORIX_WINDOWS_TESTS:-1}" != 0 ]; then
    log "testing windows under Wine on a display"
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    with_display windows_display_tests "$dir" || rc=1
  fi
  return $rc
}

usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; }

# A fuzz target that does not exist is refused before anything is built.
check_fuzz_targets() {
  local name
  if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then shift; fi
  for name in "$@"; do
    name=${name#fuzz_}
    if [ ! -f "fuzz/targets/$name.cpp" ]; then
      echo "fuzz: no target $name" >&2
      exit 2
    fi
  done
}

case "${1:-}" in
  test) shift; cmd_test "$@" ;;
  render) shift; cmd_render "$@" ;;
  build)
    shift
    case "${1:-release}" in release | asan) ;; *) echo "quorix.sh: unknown build kind: $1" >&2; exit 2 ;; esac
    deps; build "${1:-release}" ;;
  fuzz) shift; check_fuzz_targets "$@"; cmd_fuzz "$@" ;;
  soak) shift; cmd_soak "$@" ;;
  windows) shift; cmd_windows "$@" ;;
  deps) deps ;;
  help | -h | --help) usage ;;
  "") usage >&2; exit 2 ;;
  *) echo "quorix.sh: unknown command: $1" >&2; usage >&2; exit 2 ;;
esac
