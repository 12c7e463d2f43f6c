#!/usr/bin/env bash
# Runs the JavaScript tests on the other prebuilt platforms, on Debian 12 x64:
# arm64 (the official linux-arm64 Node under qemu-user) and win32 (the
# official win32-x64 Node under wine64), each with its prebuilt module, then
# loads the packed tarball there. Installs what it needs first: the cross
# tools and emulators (scripts/cross-tools.sh, as root), the dev
# dependencies, build/ (whose failure table the tests read) and every
# prebuilt module, made and checked by `npm run prebuild`.
#   scripts/test-emulated.sh arm64|win32...
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -gt 0 ] || { echo 'usage: scripts/test-emulated.sh arm64|win32...' >&2; exit 2; }
for platform in "$@"; do
  case $platform in arm64|win32) ;; *) echo "test-emulated: unknown platform $platform" >&2; exit 2 ;; esac
done

seconds() { echo $(( $(date +%s) - $1 )); }
start=$(date +%s)
scripts/cross-tools.sh
[ -d node_modules ] || npm ci
npx cmake-js build >/dev/null
npm run prebuild --silent
echo "== test-emulated: tools and prebuilt modules ready in $(seconds "$start") s"
for platform in "$@"; do
  start=$(date +%s)
  node scripts/test-emulated.js "$platform"
  echo "== test-emulated: $platform done in $(seconds "$start") s"
done
