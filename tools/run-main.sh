#!/usr/bin/env bash
# Installs the packages, builds everything and starts the suite's main program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
echo "Build finished. No program is built yet: so far the suite consists of the GNSS engine libraries (build/engine)."
