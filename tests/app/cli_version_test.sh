#!/usr/bin/env bash
# `ombrix --cli --version` prints the version and needs no display.
set -euo pipefail
binary=$1
version=$2
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" --cli --version)
if [ "$out" != "Ombrix $version" ]; then
  echo "expected 'Ombrix $version', got '$out'" >&2
  exit 1
fi
set +e
env -u DISPLAY "$binary" --cli --no-such-option 2>/dev/null
code=$?
set -e
if [ "$code" -ne 2 ]; then
  echo "expected exit code 2 for an unknown option, got $code" >&2
  exit 1
fi
