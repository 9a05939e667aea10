#!/bin/sh
# Runs a test program under wine with its output in a file, then prints that file. The
# first program of a wine session starts wine's own services, and they keep the output
# they inherit open for as long as the session lasts: with ctest's pipe as that output,
# ctest would wait for it to close until the test's time ran out.
#
#   wine_run.sh <wine> <program> [arguments...]
out=$(mktemp "${TMPDIR:-/tmp}/mpx-wine-out.XXXXXX") || exit 1
"$@" >"$out" 2>&1 </dev/null
status=$?
cat "$out"
rm -f "$out"
exit $status
