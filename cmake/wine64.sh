#!/bin/sh
# Runs a 64-bit Windows program under wine. A 32-bit prefix cannot run it, so the program runs
# in the 64-bit sibling of the caller's prefix ("<prefix>-win64"), or in the caller's prefix
# itself when that already is a 64-bit one. The prefix is created on first use, once even
# when several programs start at the same moment. Usage: wine64.sh PROGRAM [ARGS]
set -eu
prefix=${WINEPREFIX:-$HOME/.wine-xamoemail}
if ! grep -q '^#arch=win64' "$prefix/system.reg" 2>/dev/null; then
    prefix="$prefix-win64"
fi
export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$(dirname "$prefix")"
    flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot --init >/dev/null 2>&1; wineserver -w; }'
fi
exec wine "$@"
