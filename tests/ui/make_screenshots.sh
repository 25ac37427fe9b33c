#!/bin/sh
# Writes docs/compose_dialog.png, docs/view_dialog.png and docs/view_dialog_unicode.png from the
# dialog tests that show a message with attachments.
# Usage: make_screenshots.sh BUILD-DIR (a windows preset build)
#
# Runs in a wine prefix of its own ($XAMO_UI_WINEPREFIX, default /tmp/xamo-screenshots-<uid>)
# that holds Wine's own fonts (Debian's fonts-wine, scripts/install-deps.sh): without Marlett
# the window captions draw their buttons as letters.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
mkdir -p "$root/docs"
export XAMO_UI_WINEPREFIX="${XAMO_UI_WINEPREFIX:-${TMPDIR:-/tmp}/xamo-screenshots-$(id -u)}"
fonts=/usr/share/wine/fonts
if [ ! -f "$XAMO_UI_WINEPREFIX/system.reg" ]; then
    WINEPREFIX="$XAMO_UI_WINEPREFIX" WINEARCH=win32 wineboot --init >/dev/null 2>&1 || true
    WINEPREFIX="$XAMO_UI_WINEPREFIX" wineserver -w
fi
if [ -d "$fonts" ]; then
    cp "$fonts"/*.ttf "$XAMO_UI_WINEPREFIX/drive_c/windows/Fonts/"
else
    echo "warning: $fonts missing (apt-get install fonts-wine); captions will show letters" >&2
fi
XAMO_UI_SCREENSHOTS="Z:$(echo "$root/docs" | tr / '\\')" \
    sh "$root/tests/ui/run_ui_tests.sh" wine "$build/tests/ui_tests.exe" \
    --gtest_filter='*ShowsTheMessageAndListsItsAttachments:*SendRebuildsTheMessageFromWhatTheUserTyped:*AUtf8AttachmentNameIsShownAndSavedUnderThatName'
for name in compose_dialog view_dialog view_dialog_unicode; do
    python3 "$root/tests/ui/bmp_to_png.py" "$root/docs/$name.bmp" "$root/docs/$name.png"
    rm -f "$root/docs/$name.bmp"
done
