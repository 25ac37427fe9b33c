#!/bin/sh
# Compiles the C# or Free Pascal binding with its test program and runs it against the built
# library. A compiler or runtime that is missing fails the test.
#   run_compiled_test.sh csharp|pascal SOURCE_DIR LIBRARY_DIR WORK_DIR
set -eu
language=$1 source=$2 libdir=$3 work=$4
need() {
    command -v "$1" >/dev/null 2>&1 || {
        echo "$1 is not installed (scripts/install-deps.sh installs it)" >&2
        exit 1
    }
}
case "$language" in
csharp) need mcs && need mono ;;
pascal) need fpc ;;
esac
rm -rf "$work"
mkdir -p "$work"
LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LD_LIBRARY_PATH
case "$language" in
csharp)
    mcs -warnaserror -out:"$work/BindingTest.exe" "$source/bindings/tests/csharp/BindingTest.cs" \
        "$source/bindings/csharp/XamoEmail.cs"
    exec mono "$work/BindingTest.exe"
    ;;
pascal)
    # -Sew: warnings are errors, as for the library itself.
    fpc -Mdelphi -Sew -vw -FU"$work" -Fu"$source/bindings/pascal" -Fl"$libdir" -o"$work/bindingtest" \
        "$source/bindings/tests/pascal/bindingtest.pas"
    exec "$work/bindingtest"
    ;;
*)
    echo "unknown language $language" >&2
    exit 2
    ;;
esac
