#!/bin/sh
# run-emulated.sh <emulator...> <program> [arguments...]: runs a cross-built test program with its
# output through a file, shown once it has ended. A process the emulator starts for itself while
# the program runs (Wine's desktop and services) inherits the program's output and lives on after
# it: had that been CTest's pipe, CTest would wait for it to close until the test's timeout.
out=$(mktemp "${TMPDIR:-/tmp}/quorix-emulated-XXXXXX") || exit 1
"$@" </dev/null >"$out" 2>&1
rc=$?
cat "$out"
rm -f "$out"
exit $rc
