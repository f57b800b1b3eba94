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

# `--cli --version` alone is answered by the program itself, before it loads
# the core; with anything else on the line the core answers (here with
# --quiet, which leaves the version line as it is). Both write the same bytes,
# nothing on standard error and exit with 0, in any locale and also when
# standard output cannot be written.
outputs=$(mktemp -d)
trap 'rm -f "$errFile"; rm -rf "$outputs"' EXIT
for locale in C C.UTF-8 POSIX; do
  fastCode=0; coreCode=0
  LC_ALL=$locale run --version >"$outputs/fast.out" 2>"$outputs/fast.err" || fastCode=$?
  LC_ALL=$locale run --quiet --version >"$outputs/core.out" 2>"$outputs/core.err" || coreCode=$?
  [ "$fastCode" -eq 0 ] && [ "$coreCode" -eq 0 ] || fail "exit codes $fastCode and $coreCode for the version line ($locale)"
  cmp -s "$outputs/fast.out" "$outputs/core.out" \
    || fail "the version lines differ ($locale): '$(cat "$outputs/fast.out")' and '$(cat "$outputs/core.out")'"
  [ "$(od -An -c "$outputs/fast.out" | tr -s ' ')" = "$(printf 'Ombrix %s\n' "$version" | od -An -c | tr -s ' ')" ] \
    || fail "unexpected version bytes ($locale): $(od -An -c "$outputs/fast.out")"
  [ ! -s "$outputs/fast.err" ] && [ ! -s "$outputs/core.err" ] || fail "standard error is not empty ($locale)"
done
fastCode=0; coreCode=0
run --version >/dev/full 2>/dev/null || fastCode=$?
run --quiet --version >/dev/full 2>/dev/null || coreCode=$?
[ "$fastCode" -eq "$coreCode" ] || fail "on a full device the version line exits with $fastCode, the core's with $coreCode"
