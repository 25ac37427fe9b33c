#!/usr/bin/env bash
# Builds the three release archives into build/packages/:
#   XamoEmail-<version>-Linux-x86_64.tar.gz  (linux preset)
#   XamoEmail-<version>-win32.zip            (windows preset, 32-bit DLL)
#   XamoEmail-<version>-win64.zip            (windows64 preset, 64-bit DLL)
# Installs what is missing first, builds each preset (reusing build/<preset>), runs CPack and
# checks that every archive holds what a user needs. Exits non-zero if anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build/packages"

scripts/install-deps.sh
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
mkdir -p "$out"

# Members every archive of a preset must hold (relative to its top folder).
need_linux="include/xamoemail.h lib/libxamoemail.so.1 lib/libxamoemail.so bin/xamomail
            share/doc/XamoEmail/LICENSE share/doc/XamoEmail/README.md
            lib/cmake/XamoEmail/XamoEmailConfig.cmake lib/pkgconfig/xamoemail.pc"
need_windows="include/xamoemail.h bin/XamoEmail.dll bin/xamomail.exe lib/libXamoEmail.dll.a
              lib/XamoEmail.lib LICENSE README.md lib/cmake/XamoEmail/XamoEmailConfig.cmake
              lib/pkgconfig/xamoemail.pc"

status=0
for preset in linux windows windows64; do
    echo "=== $preset"
    log="build/$preset.package.log"
    mkdir -p build
    if ! cmake --preset "$preset" >"$log" 2>&1 || ! cmake --build --preset "$preset" -j "$jobs" >>"$log" 2>&1 ||
       ! (cd "build/$preset" && cpack -B "$out") >>"$log" 2>&1; then
        tail -n 30 "$log"
        echo "$preset: packaging FAILED"
        status=1
        continue
    fi
    archive=$(grep -oE "package: .*(zip|tar\.gz) generated" "$log" | tail -n 1 | sed -E 's/^package: (.*) generated$/\1/')
    need=$need_linux
    [ "$preset" = linux ] || need=$need_windows
    if ! python3 - "$archive" $need <<'PY'; then
import sys, tarfile, zipfile
archive, needed = sys.argv[1], sys.argv[2:]
if archive.endswith(".zip"):
    names = zipfile.ZipFile(archive).namelist()
else:
    names = tarfile.open(archive).getnames()
members = {name.split("/", 1)[1] for name in names if "/" in name}
missing = [name for name in needed if name not in members]
for name in missing:
    print(f"missing from {archive}: {name}")
sys.exit(1 if missing else 0)
PY
        status=1
        continue
    fi
    echo "$archive"
done
exit $status
