#!/usr/bin/env bash
# Installs, as root on Debian 12 x64, what the prebuilt modules of the other
# platforms need here: the cross compilers for linux-arm64 (with the arm64
# Brotli and C library, after adding the arm64 architecture) and for
# win32-x64 (MinGW-w64, with a deb-src entry so that Brotli can be built from
# Debian's source package), and qemu-user and wine64 to run their Node.
# Does nothing when everything is there.
set -euo pipefail

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

packages=(g++-aarch64-linux-gnu libbrotli-dev:arm64 libc6:arm64 libstdc++6:arm64 qemu-user
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 dpkg-dev)
need=()
for p in "${packages[@]}"; do have_pkg "$p" || need+=("$p"); done

update=false
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
  update=true
fi
# Source packages of the suites the machine installs from.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  cat >/etc/apt/sources.list.d/woff2-sfnt-deb-src.sources <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  update=true
fi
if [ ${#need[@]} -gt 0 ] || $update; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
fi
if [ ${#need[@]} -gt 0 ]; then
  apt-get install -y -q --no-install-recommends "${need[@]}"
fi
