#!/usr/bin/env bash
# Installs what is missing, builds the native library and runs the main example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"
if [ -x build/linux/examples/show_message ]; then
    build/linux/examples/show_message examples/sample.eml
else
    build/linux/tests/abi/abi_host build/linux/libxamoemail.so src/api/xamoemail.def
fi
