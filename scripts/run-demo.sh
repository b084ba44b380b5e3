#!/usr/bin/env bash
# Compiles the bundled demo list into an artifact and answers a few queries.
set -euo pipefail
BUILD=${1:-build/release}
echo "Demo not wired yet; build is in $BUILD"
