#!/usr/bin/env bash
# The product's main job on the bundled demo list: compile it into an
# artifact, show what it holds and answer a few queries.
set -euo pipefail
BUILD=${1:-build/release}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
V4TOOL="$BUILD/tools/v4tool/v4tool"
DEMO_DIR="$BUILD/demo"
mkdir -p "$DEMO_DIR"
ARTIFACT="$DEMO_DIR/blocklist-v4.bin"

echo "== Compiling the demo list (tools/demo) into $ARTIFACT"
"$V4TOOL" build --registry "$ROOT/tools/demo/registry.json" \
  --exact "$ROOT/tools/demo/exact.txt" --wildcard "$ROOT/tools/demo/wildcard.txt" -o "$ARTIFACT"

echo
echo "== What the artifact holds"
"$V4TOOL" dump "$ARTIFACT"

NAMES=(x.doubleclick.net ads.newsdaily.com dropper.adquarry.io www.luckyspin.com cdn.snapwave.net example.org)
echo
echo "== Light protection (adsTrackersLight)"
"$V4TOOL" query "$ARTIFACT" --enable adsTrackersLight "${NAMES[@]}"
echo
echo "== Pro protection with malware and gambling"
"$V4TOOL" query "$ARTIFACT" --enable adsTrackersPro,malwarePhishing,gambling "${NAMES[@]}"
echo
echo "Try your own: $V4TOOL query $ARTIFACT --enable adsTrackersPro NAME..."
