#!/usr/bin/env bash
# Installs the packages, builds everything and starts the service factory,
# which starts the post-processing, stop-and-go and geotagging services on
# request. Serves on loopback until Ctrl-C; the services it started follow it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
echo "The desktop program (build/bin/vexal-studio) runs no jobs yet; starting the service factory (Ctrl-C stops it)."
exec build/bin/spawnery
