#!/usr/bin/env bash
# Runs a Windows program under Wine in the test prefix: the cross build's test emulator.
# WINEPREFIX defaults to a prefix of the calling user's own, made on first use.
set -u
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-glimra-tests}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko downloads when the prefix is made: nothing here needs them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
