#!/bin/sh
# Runs the keychain test binary ($1) in three fresh sessions, each with a HOME of its own:
# a bus with an unlocked gnome-keyring, a bus whose keyring was never unlocked (the Secret Service
# is started on demand and has no usable collection), and no session bus at all.
set -eu
binary=$1
root=$(mktemp -d /tmp/tavelo-keychain.XXXXXX)
trap 'rm -rf "$root"' EXIT

fresh_home() {
    export HOME="$root/$1" XDG_RUNTIME_DIR="$root/$1/run"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
}
# Without a display the keyring cannot put up a password prompt that nobody would answer.
unset DISPLAY

fresh_home unlocked
dbus-run-session -- sh -c 'printf %s test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null &&
    exec "$0" --gtest_filter="UnlockedKeyring.*"' "$binary"

fresh_home locked
dbus-run-session -- "$binary" --gtest_filter="LockedKeyring.*"

fresh_home nobus
env -u DBUS_SESSION_BUS_ADDRESS "$binary" --gtest_filter="NoSessionBus.*"
