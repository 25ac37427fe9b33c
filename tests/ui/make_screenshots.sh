#!/bin/sh
# Writes docs/compose_dialog.png, docs/view_dialog.png and docs/view_dialog_unicode.png from the
# dialog tests that show a message with attachments.
# Usage: make_screenshots.sh BUILD-DIR (a windows preset build)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
mkdir -p "$root/docs"
XAMO_UI_SCREENSHOTS="Z:$(echo "$root/docs" | tr / '\\')" \
    sh "$root/tests/ui/run_ui_tests.sh" wine "$build/tests/ui_tests.exe" \
    --gtest_filter='*ShowsTheMessageAndListsItsAttachments:*SendRebuildsTheMessageFromWhatTheUserTyped:*AUtf8AttachmentNameIsShownAndSavedUnderThatName'
for name in compose_dialog view_dialog view_dialog_unicode; do
    python3 "$root/tests/ui/bmp_to_png.py" "$root/docs/$name.bmp" "$root/docs/$name.png"
    rm -f "$root/docs/$name.bmp"
done
