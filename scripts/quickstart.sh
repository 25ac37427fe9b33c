#!/usr/bin/env bash
# Installs what is missing, builds the native library and its tools, then composes a message
# with an attachment using xamomail and shows it as a reader would see it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"
out=${TMPDIR:-/tmp}/xamomail-hello.eml
printf 'Hi Bob,\n\nthe library header is attached.\n\nAlice\n' |
    build/linux/xamomail compose --from "Alice Example <alice@example.com>" \
        --to "Bob <bob@example.com>" --subject "Hello from XamoEmail" \
        --body - --attach include/xamoemail.h -o "$out"
build/linux/xamomail show "$out"
