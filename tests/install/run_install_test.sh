#!/bin/sh
# Installs a build of XamoEmail into a fresh prefix, then builds and runs the consumer program
# of this folder against that prefix twice: with CMake's find_package and with pkg-config.
# Windows builds use the same cross compiler (toolchain file) and run the programs under wine,
# which finds the DLL in the prefix's bin folder.
# Usage: run_install_test.sh BUILD-DIR WORK-DIR [TOOLCHAIN-FILE C-COMPILER WINE]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1 work=$2 toolchain=${3:-} cc=${4:-cc} wine=${5:-}
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

exe=
if [ -n "$wine" ]; then
    exe=.exe
fi
run() {
    if [ -n "$wine" ]; then
        WINEPATH="Z:$prefix/bin" "$wine" "$@"
    else
        "$@"
    fi
}

echo "== find_package(XamoEmail CONFIG)"
set -- -G Ninja -S "$here" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
if [ -n "$toolchain" ]; then
    set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
fi
cmake "$@" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
run "$work/cmake-build/consumer$exe"

echo "== pkg-config xamoemail"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
unset PKG_CONFIG_PATH
flags=$(pkg-config --cflags --libs xamoemail)
echo "pkg-config: $flags"
rpath=
if [ -z "$wine" ]; then
    rpath="-Wl,-rpath,$prefix/lib"
fi
# shellcheck disable=SC2086 # the flags are words
"$cc" -Wall -Wextra -Werror "$here/consumer.c" -o "$work/consumer-pc$exe" $flags $rpath
run "$work/consumer-pc$exe"
