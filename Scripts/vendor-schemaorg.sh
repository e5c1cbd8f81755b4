#!/usr/bin/env bash
# Places the schema.org vocabulary where the structured-data validator looks for it:
# resources/PelmoraKit_TesselSchema.bundle/schemaorg-current-https.jsonld beside the
# executables. Usage: vendor-schemaorg.sh [executable folder]  (default build/app/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bindir=${1:-$root/build/app/bin}
dest="$bindir/resources/PelmoraKit_TesselSchema.bundle"
name=schemaorg-current-https.jsonld
local_copy="$root/../shared/data/$name"
release_url="https://schema.org/version/latest/$name"

mkdir -p "$dest"
tmp=$(mktemp "$dest/.$name.XXXXXX")
trap 'rm -f "$tmp"' EXIT

if [ -f "$local_copy" ]; then
  cp "$local_copy" "$tmp"
elif command -v curl >/dev/null 2>&1 && curl -fsSL --max-time 120 -o "$tmp" "$release_url"; then
  :
else
  echo "vendor-schemaorg: no vocabulary found at $local_copy and the download from $release_url failed" >&2
  exit 1
fi
# A damaged copy must not replace a good one.
if ! head -c 4096 "$tmp" | grep -q '"@graph"\|"@context"'; then
  echo "vendor-schemaorg: $name does not look like a JSON-LD vocabulary" >&2
  exit 1
fi
chmod 0644 "$tmp"
mv -f "$tmp" "$dest/$name"
trap - EXIT
echo "vendor-schemaorg: $dest/$name"
