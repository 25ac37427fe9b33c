#!/usr/bin/env bash
# Installs what building and testing XamoEmail needs on Debian 12, only what is missing.
# Runs as root (or through sudo). Safe to run again.
set -euo pipefail

# libssl-dev: TLS on Linux (OpenSSL 3). libgnutls30:i386 (and libgnutls30 for wine64): Wine's
# Schannel needs it for TLS, and it is only recommended by Wine's packages. openssl: the test
# certificates. The x86_64 mingw-w64 compiler and wine64: the 64-bit DLL; llvm and lld: the
# import libraries for the Microsoft toolchain and their test; pkg-config: the installed-package
# test; doxygen: the API reference; zip: the Windows release archives; fonts-wine: screenshots;
# python3-dkim: the independent judge of the DKIM tests (python3-authres for its ARC signing);
# libcurl4-openssl-dev and nlohmann-json3-dev: the OAuth 2.0 endpoints (HTTPS, JSON) on Linux,
# the JSON headers for every build.
# dante-server and tinyproxy: the real SOCKS5 and HTTP proxies of the proxy tests.
# mono-mcs and mono-runtime, fp-compiler and fp-units-rtl, python3-pytest, python3-setuptools and
# python3-pip: the C#, Free Pascal and Python bindings' tests (clang reads the header for them).
packages=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libbenchmark-dev python3
          g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32 libgnutls30:i386 xvfb time
          libssl-dev openssl libcurl4-openssl-dev nlohmann-json3-dev
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 libgnutls30
          llvm lld pkg-config doxygen zip fonts-wine python3-dkim
          python3-authres dante-server tinyproxy
          mono-mcs mono-runtime fp-compiler fp-units-rtl python3-pytest python3-setuptools python3-pip
          "$@")

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
fi
echo "installing: ${missing[*]}"
# wine32 needs the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
