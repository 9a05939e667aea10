#!/usr/bin/env bash
# Installs what is needed, builds what the main job runs (release preset) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target main_job
exec build/release/bin/main-job "$@"
