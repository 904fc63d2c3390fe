#!/bin/sh
# Runs a test binary against a private, unlocked gnome-keyring on a private session bus, with
# HOME and the XDG folders in a scratch folder, so no keyring of the machine's user is touched.
# Exit status 77 (skipped) when dbus-run-session or the keyring daemon is missing; with CI set, a
# missing daemon fails instead, since there the keyring tests must run.
if [ "$1" = "--inside-bus" ]; then
    shift
    eval "$(printf 'zentavo-test' | gnome-keyring-daemon --unlock --components=secrets)"
    ZENTAVO_SECRET_SERVICE=1 "$@"
    status=$?
    [ -n "$GNOME_KEYRING_PID" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
    exit $status
fi
missing() {
    case "${CI:-}" in
        ""|0|false|FALSE|False) echo "run-with-keyring: $1 is missing; skipped"; exit 77 ;;
        *) echo "run-with-keyring: $1 is missing (CI is set: the keyring tests must run)" >&2; exit 1 ;;
    esac
}
command -v dbus-run-session >/dev/null 2>&1 || missing dbus-run-session
command -v gnome-keyring-daemon >/dev/null 2>&1 || missing gnome-keyring-daemon
scratch=$(mktemp -d) || exit 1
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- "$0" --inside-bus "$@"
status=$?
rm -rf "$scratch"
exit $status
