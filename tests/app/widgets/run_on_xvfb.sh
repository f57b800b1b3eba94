#!/bin/sh
# Runs a test program's real file dialog tests on a plain X server (Xvfb,
# no desktop and so no desktop dialogs), with the xcb platform.
# Exits 77 (skipped) only when Xvfb is not installed.
set -eu
exe=$1
shift
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIPPED: xvfb-run is not installed (scripts/install-deps installs it)"
  exit 77
fi
exec env -u QT_QUICK_BACKEND QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1400x900x24" "$exe" --gtest_color=no "$@"
