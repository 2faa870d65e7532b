#!/usr/bin/env bash
# The main job: builds if needed and shows what the system has for today.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -x build/apps/widget_host/widget-host ]; then
  exec scripts/show-widgets.sh "$@"
fi
exec build/apps/mealplan/mealplan dump
