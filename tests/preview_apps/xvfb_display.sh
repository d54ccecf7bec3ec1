#!/usr/bin/env bash
# xvfb_display.sh start|stop <state dir>
# The X display the preview tests draw their windows on (ctest fixture
# preview_display). start: an Xvfb of 2048x1536x24 (room for a 1080p
# window) on the first free display of :95 to :99, waited for until it
# takes clients; its name goes to <state dir>/display, its process id to
# <state dir>/xvfb.pid. stop: ends that Xvfb.
set -uo pipefail
action=${1:?usage: xvfb_display.sh start|stop <state dir>}
dir=${2:?state dir}
pidfile=$dir/xvfb.pid
stop_ours() {
  if [ -f "$pidfile" ]; then
    local pid
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -f "$pidfile" "$dir/display"
}
case $action in
  start)
    mkdir -p "$dir"
    stop_ours  # one a crashed run left behind
    for number in 95 96 97 98 99; do
      [ -e "/tmp/.X$number-lock" ] && continue
      # Its own session, and no descriptor of ctest's kept open.
      setsid Xvfb ":$number" -screen 0 2048x1536x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
      echo $! > "$pidfile"
      for _ in $(seq 1 200); do
        # xwd comes with the set-up (x11-apps): it reads the screen once the server takes clients.
        if xwd -root -silent -display ":$number" >/dev/null 2>&1; then
          echo ":$number" > "$dir/display"
          exit 0
        fi
        kill -0 "$(cat "$pidfile")" 2>/dev/null || break  # lost the display to another server
        sleep 0.1
      done
      stop_ours
    done
    echo "no Xvfb could start on any display of :95 to :99" >&2
    exit 1
    ;;
  stop)
    stop_ours
    exit 0
    ;;
  *) echo "xvfb_display.sh: unknown action $action" >&2; exit 2 ;;
esac
