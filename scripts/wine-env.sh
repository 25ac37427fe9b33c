# Sourced by the scripts: a quiet, private wine prefix for running the Windows test programs.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-xamoemail}
export WINEARCH=${WINEARCH:-win32}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w 2>/dev/null || true
fi
