#!/usr/bin/env bash
# The program loads its window library and keeps the main window up (offscreen,
# with preferences in a temporary home) until it is stopped; asked for its
# start-up marks, it reports its first frame and then its screens.
set -uo pipefail
binary=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share OMBRIX_REPORT_FIRST_FRAME=1 \
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software timeout 4 "$binary" >"$home/out" 2>"$home/err"
code=$?
if [ "$code" -ne 124 ]; then
  echo "the window mode ended with $code instead of running:" >&2
  cat "$home/err" >&2
  exit 1
fi
if [ "$(cat "$home/out")" != "$(printf 'first frame\nscreens ready')" ]; then
  echo "the window reported its start as:" >&2
  cat "$home/out" >&2
  cat "$home/err" >&2
  exit 1
fi
