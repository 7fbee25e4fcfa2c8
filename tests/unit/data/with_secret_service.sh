#!/usr/bin/env bash
# with_secret_service.sh <program> [args...]: runs the program on a private session bus
# (dbus-run-session) with a real Secret Service: gnome-keyring-daemon with a fresh login
# keyring in a scratch home. Exits 77 (a skip to ctest) when either program is missing.
set -uo pipefail
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: no $tool here (scripts/install-packages.sh installs it)" >&2
    exit 77
  fi
done
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

# shellcheck disable=SC2016
exec dbus-run-session -- bash -c '
  printf "%s" "test-login" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$HOME/keyring.log" 2>&1 &
  keyring=$!
  owned=""
  for _ in $(seq 200); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
      owned=yes
      break
    fi
    sleep 0.05
  done
  if [ -z "$owned" ]; then
    echo "the keyring daemon did not take the Secret Service name:" >&2
    cat "$HOME/keyring.log" >&2
    kill "$keyring" 2>/dev/null
    exit 1
  fi
  GLIMRA_TEST_SECRET_SERVICE_PID=$keyring "$@"
  status=$?
  kill -CONT "$keyring" 2>/dev/null
  kill "$keyring" 2>/dev/null
  wait "$keyring" 2>/dev/null
  exit $status
' with-secret-service "$@"
