#!/bin/sh
# Runs the dialog tests under wine on a display: the caller's DISPLAY when set, otherwise a
# private Xvfb started here and stopped afterwards. Usage: run_ui_tests.sh WINE TEST-PROGRAM [ARGS]
set -u
wine=$1
shift
# A prefix of our own: the desktop process of a shared prefix may have been started without a
# display by another wine program, and then no window of ours could be created.
export WINEPREFIX="${XAMO_UI_WINEPREFIX:-${TMPDIR:-/tmp}/xamo-ui-wine-$(id -u)}"
# Without a window manager (Xvfb) wine draws the window frames itself.
run() {
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    "$wine" "$@"
}
if [ -n "${DISPLAY:-}" ]; then
    run "$@"
    exit $?
fi
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is not installed (apt-get install -y xvfb)" >&2
    exit 1
fi
number=90
while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do
    number=$((number + 1))
done
Xvfb ":${number}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
tries=0
while [ ! -e "/tmp/.X11-unix/X${number}" ] && [ $tries -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
export DISPLAY=":${number}"
run "$@"
status=$?
# Let the prefix's wine server (and the desktop process bound to this display) end first, so
# that the next run does not meet a desktop of a display that is gone.
# A 64-bit program ran in the "-win64" sibling of the prefix (cmake/wine64.sh).
if command -v wineserver >/dev/null 2>&1; then
    for prefix in "$WINEPREFIX" "$WINEPREFIX-win64"; do
        WINEPREFIX="$prefix" wineserver -w
    done
fi
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
