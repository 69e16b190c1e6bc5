#!/usr/bin/env bash
# Installs the packages, builds everything and starts the desktop program,
# which starts the service factory (spawnery) and through it the services.
# Ctrl-C or closing the window stops them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/bin/vexal-studio
fi
echo "No display is set (DISPLAY, WAYLAND_DISPLAY): starting the desktop program on a virtual display (xvfb-run -a); Ctrl-C stops it."
exec xvfb-run -a build/bin/vexal-studio
