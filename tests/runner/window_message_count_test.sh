#!/usr/bin/env bash
# Asked for its message count (OMBRIX_REPORT_MESSAGE_COUNT), the program in
# window mode reports its topic viewer's empty buffer once after its start
# and nothing more while no message arrives; without the variable it prints
# no count (window_start_test.sh checks its whole output).
set -uo pipefail
binary=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share OMBRIX_REPORT_MESSAGE_COUNT=1 \
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software timeout 4 "$binary" >"$home/out" 2>"$home/err"
code=$?
if [ "$code" -ne 124 ]; then
  echo "the window mode ended with $code instead of running:" >&2
  cat "$home/err" >&2
  exit 1
fi
if [ "$(cat "$home/out")" != "messages 0 held 0 dropped 0" ]; then
  echo "the window reported its count as:" >&2
  cat "$home/out" >&2
  cat "$home/err" >&2
  exit 1
fi
