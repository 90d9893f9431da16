#!/usr/bin/env bash
# Builds and starts the program from the folder that holds it and its skin file.
# Without a display it starts under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a ./tesvano
fi
exec ./tesvano
