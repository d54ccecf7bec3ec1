#!/usr/bin/env bash
# with_preview_display.sh <state dir> <command> [args...]
# Runs the command (the Wine test runner) with DISPLAY set to the display
# xvfb_display.sh started, when one runs; test discovery needs none.
set -uo pipefail
dir=${1:?usage: with_preview_display.sh <state dir> <command> [args...]}
shift
if [ -f "$dir/display" ]; then
  DISPLAY=$(cat "$dir/display")
  export DISPLAY
fi
exec "$@"
