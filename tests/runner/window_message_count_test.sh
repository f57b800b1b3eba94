#!/usr/bin/env bash
# Asked for its message count (OMBRIX_REPORT_MESSAGE_COUNT), the program in
# window mode reports its topic viewer's empty buffer once after its start
# and nothing more while no message arrives; without the variable it prints
# no count (window_start_test.sh checks its whole output).
set -uo pipefail
binary=$1
home=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share OMBRIX_REPORT_MESSAGE_COUNT=1 \
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software "$binary" >"$home/out" 2>"$home/err" &
pid=$!
# Its start may take a while on a busy machine; then it looks at the count
# every 100 ms, so a second more shows any line it should not print.
for _ in $(seq 300); do
  [ -s "$home/out" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  echo "the window mode ended with $? instead of running:" >&2
  cat "$home/err" >&2
  exit 1
fi
if [ "$(cat "$home/out")" != "messages 0 held 0 dropped 0" ]; then
  echo "the window reported its count as:" >&2
  cat "$home/out" >&2
  cat "$home/err" >&2
  exit 1
fi
