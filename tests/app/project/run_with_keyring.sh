#!/bin/sh
# Runs the keyring test binary twice under a fresh HOME:
#  1. inside a private D-Bus session with gnome-keyring unlocked (a real
#     Secret Service, no display needed);
#  2. with no session bus at all, where passwords must stay in memory.
# Exits 77 (skipped) only when the keyring daemon cannot be started here.
set -eu
exe=$1

for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps installs it)"
    exit 77
  fi
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export OMBRIX_KEYRING_TEST_HOME="$home"

rc=0
OMBRIX_KEYRING_TEST=keyring dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  if ! printf probe | secret-tool store --label=probe ombrix-probe probe 2>/dev/null; then
    echo "SKIPPED: gnome-keyring-daemon could not be started in a private D-Bus session"
    exit 77
  fi
  secret-tool clear ombrix-probe probe
  exec "$0" --gtest_color=no --gtest_filter="RealKeyring.*"
' "$exe" || rc=$?
[ "$rc" -eq 0 ] || exit "$rc"

rm -rf "$home/.config" "$home/.local"
OMBRIX_KEYRING_TEST=none DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" \
  "$exe" --gtest_color=no --gtest_filter="NoKeyring.*"
