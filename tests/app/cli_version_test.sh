#!/usr/bin/env bash
# The built program's command line, end to end: it needs no display, prints
# the version and usage, and reports usage errors with exit code 2.
set -euo pipefail
binary=$1
version=$2
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" --cli "$@"; }
fail() { echo "$1" >&2; exit 1; }

out=$(run --version)
[ "$out" = "Ombrix $version" ] || fail "expected 'Ombrix $version', got '$out'"

out=$(run -o json --version)
[ "$out" = "Ombrix $version" ] || fail "the version line is plain text with -o json, got '$out'"

out=$(run)
[ "$(printf '%s\n' "$out" | head -n 3)" = "$(printf 'Run Ombrix from the command line.\n\nUsage: ombrix <command> [arguments]')" ] \
  || fail "--cli alone should print the top-level usage, got '$out'"

set +e
err=$(run --no-such-option 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 2 ] || fail "expected exit code 2 for an unknown option, got $code"
[ "$(printf '%s\n' "$err" | head -n 1)" = 'Could not find an option named "--no-such-option".' ] \
  || fail "unexpected error text: $err"

errFile=$(mktemp)
trap 'rm -f "$errFile"' EXIT
set +e
outAndErr=$(run -o json nosuch 2>"$errFile")
code=$?
set -e
err=$(cat "$errFile")
[ "$code" -eq 2 ] || fail "expected exit code 2 for an unknown command, got $code"
[ -z "$outAndErr" ] || fail "nothing belongs on standard output, got '$outAndErr'"
printf '%s\n' "$err" | head -n 1 | grep -Eq '^\{"event":"error","time":"[0-9T:.-]+Z","message":"Could not find a command named \\"nosuch\\"."\}$' \
  || fail "expected a JSON error line first, got '$err'"
[ "$(printf '%s\n' "$err" | sed -n 3p)" = 'Usage: ombrix <command> [arguments]' ] || fail "expected the plain usage after the error line: '$err'"
