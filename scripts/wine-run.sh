#!/usr/bin/env bash
# Runs a Windows program under wine in the project's own wine prefix (the
# emulator CTest runs the Windows tests through). The prefix is made on the
# first run.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${VM_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmarine-win}/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  flock "$WINEPREFIX/.init" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1; wineserver -w'
fi
exec wine "$@"
