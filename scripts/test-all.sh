#!/usr/bin/env bash
# Builds XamoEmail in every configuration and runs every test:
#   linux       native shared library, GoogleTest suites and ABI host
#   linux-asan  the same under AddressSanitizer + UndefinedBehaviorSanitizer, plus the fuzzers
#   linux-tsan  the same under ThreadSanitizer, with the test of eight threads at once
#   windows     the 32-bit DLL (mingw-w64), its tests under wine
#   windows64   the 64-bit DLL (mingw-w64 x86_64), its tests under wine in a 64-bit prefix
# Then renders the API reference (scripts/docs.sh) and makes the release archives
# (scripts/package.sh). Installs missing packages first and starts the local mail servers the
# network tests use.
# Exits non-zero if anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh || exit 1
source scripts/wine-env.sh

jobs=$(nproc)
werror=-DXAMO_WERROR=ON

servers_started=0
servers_failed=0
if bash tests/servers/start_servers.sh; then
    servers_started=1
    source "${XAMO_SERVER_DIR:-/tmp/xamo-servers}/env"
else
    # The server tests would skip themselves without the settings: the run fails instead.
    echo "error: the local mail servers did not start; the server tests cannot run"
    servers_failed=1
fi
stop_servers() {
    if [ "$servers_started" = 1 ]; then
        bash tests/servers/stop_servers.sh || true
    fi
}
trap stop_servers EXIT

summary=()
total_passed=0
total_failed=0
status=0
if [ "$servers_failed" = 1 ]; then
    summary+=("servers: did not start, 1 failed")
    total_failed=$((total_failed + 1))
    status=1
fi

echo "=== layers: no include points upward"
if scripts/check-layers.sh; then
    summary+=("layers: 1 passed, 0 failed")
    total_passed=$((total_passed + 1))
else
    summary+=("layers: 0 passed, 1 failed")
    total_failed=$((total_failed + 1))
    status=1
fi
for preset in linux linux-asan linux-tsan windows windows64; do
    echo "=== $preset: configure and build"
    mkdir -p build
    build_log="build/$preset.build.log"
    if ! cmake --preset "$preset" $werror >"$build_log" 2>&1 ||
       ! cmake --build --preset "$preset" -j "$jobs" >>"$build_log" 2>&1; then
        grep -E -B2 -A6 "error|FAILED" "$build_log" | head -n 80
        tail -n 20 "$build_log"
        summary+=("$preset: BUILD FAILED")
        status=1
        total_failed=$((total_failed + 1))
        continue
    fi
    echo "=== $preset: test"
    log="build/$preset/ctest-summary.log"
    ctest --preset "$preset" -j "$jobs" --timeout 900 2>&1 | tee "$log"
    result=${PIPESTATUS[0]}
    line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -n 1)
    ran=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
    ran=${ran:-0}
    failed=${failed:-1}
    total_passed=$((total_passed + ran - failed))
    total_failed=$((total_failed + failed))
    summary+=("$preset: ${line:-no test summary}")
    if [ "$result" -ne 0 ]; then
        status=1
    fi
done

# The API reference: every export documented, no Doxygen warning.
echo "=== docs"
if scripts/docs.sh >build/docs.log 2>&1; then
    summary+=("docs: 1 passed, 0 failed")
    total_passed=$((total_passed + 1))
else
    cat build/docs.log
    summary+=("docs: 0 passed, 1 failed")
    total_failed=$((total_failed + 1))
    status=1
fi

# The release archives, from the builds above (scripts/package.sh checks what each holds).
echo "=== packages"
if scripts/package.sh >build/package.log 2>&1; then
    summary+=("packages: $(grep -c -E '\.(zip|tar\.gz)$' build/package.log) archives in build/packages")
else
    cat build/package.log
    summary+=("packages: FAILED")
    status=1
fi

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "all builds: $total_passed passed, $total_failed failed"
exit $status
