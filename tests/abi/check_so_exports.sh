#!/bin/sh
# Checks that the shared library exports exactly the functions the .def file names, so both
# builds offer the same entry points. Usage: check_so_exports.sh LIBRARY DEF-FILE
set -eu
lib=$1 def=$2
exported=$(nm -D --defined-only "$lib" | awk '$2 == "T" {print $3}' | grep '^Xamo_Email' | sort)
expected=$(awk '/^EXPORTS/{t=1;next} t&&NF{print $1}' "$def" | sort)
if [ "$exported" != "$expected" ]; then
    echo "exported functions differ from the .def file (< .def, > library):"
    tmp=$(mktemp)
    printf '%s\n' "$exported" >"$tmp"
    printf '%s\n' "$expected" | diff - "$tmp" || true
    rm -f "$tmp"
    exit 1
fi
others=$(nm -D --defined-only "$lib" | awk '$2 == "T" {print $3}' | grep -v '^Xamo_Email' | grep -v -E '^_(init|fini)$' || true)
if [ -n "$others" ]; then
    echo "unexpected exported functions:"
    printf '%s\n' "$others"
    exit 1
fi
echo "exports: $(printf '%s\n' "$expected" | grep -c .) functions, as in the .def file"
