#!/usr/bin/env bash
# Renders the API reference (the documentation blocks of include/xamoemail.h, with the README as
# its front page) to HTML in build/docs/html with Doxygen, and fails on any Doxygen warning, such
# as an export or an argument left undocumented.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v doxygen >/dev/null 2>&1 || scripts/install-deps.sh
version=$(awk '/^#define XAMO_VERSION_(MAJOR|MINOR|PATCH) /{v = v (v == "" ? "" : ".") $3} END{print v}' \
    include/xamoemail.h)
rm -rf build/docs
mkdir -p build/docs
status=0
XAMO_VERSION=$version doxygen docs/Doxyfile || status=$?
if [ -s build/docs/warnings.log ]; then
    cat build/docs/warnings.log
    status=1
fi
if [ "$status" -ne 0 ]; then
    echo "docs: Doxygen reported problems" >&2
    exit 1
fi
echo "docs: build/docs/html/index.html"
