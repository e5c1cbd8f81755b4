#!/usr/bin/env bash
# Places the accessibility engine where the render library looks for it:
# resources/PelmoraKit_TesselRender.bundle/axe.min.js beside the executables. axe-core comes
# from its npm package at a pinned version, fetched once into a cache folder with npm, and is
# only placed when the file matches the pinned checksum: it runs inside every scanned page.
# Usage: vendor-axe.sh [executable folder]  (default build/app/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bindir=${1:-$root/build/app/bin}
version=4.10.2
sha256=b511cd9dec01c76f4b2ad1723b66b6db37d4c2eb4ed199076e1829d9ee7b75e3
cache=${PELMORA_AXE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pelmora/axe-core-$version}
dest="$bindir/resources/PelmoraKit_TesselRender.bundle"
source_file="$cache/node_modules/axe-core/axe.min.js"

checksum_ok() { [ -f "$1" ] && echo "$sha256  $1" | sha256sum --check --status; }

if ! checksum_ok "$source_file"; then
  command -v npm >/dev/null 2>&1 || { echo "vendor-axe: npm is missing (Scripts/setup installs it)" >&2; exit 1; }
  mkdir -p "$cache"
  # No install scripts: the package only has to deliver its file.
  npm install --prefix "$cache" --no-save --no-audit --no-fund --ignore-scripts --loglevel=error \
    "axe-core@$version" >&2
  if ! checksum_ok "$source_file"; then
    echo "vendor-axe: axe.min.js of axe-core $version does not match its pinned checksum" >&2
    exit 1
  fi
fi

mkdir -p "$dest"
tmp=$(mktemp "$dest/.axe.min.js.XXXXXX")
trap 'rm -f "$tmp"' EXIT
cp "$source_file" "$tmp"
chmod 0644 "$tmp"
mv -f "$tmp" "$dest/axe.min.js"
trap - EXIT
echo "vendor-axe: $dest/axe.min.js (axe-core $version)"
