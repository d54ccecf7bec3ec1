#!/usr/bin/env bash
# xvfb_display.sh start|stop <display number> <pid file>
# The X display the preview tests draw their windows on (ctest fixture
# preview_display). start: an Xvfb of 2048x1536x24 on :N (room for a 1080p
# window), waited for until it takes clients; stop: ends the one start left
# in the pid file.
set -uo pipefail
action=${1:?usage: xvfb_display.sh start|stop <display number> <pid file>}
number=${2:?display number}
pidfile=${3:?pid file}
case $action in
  start)
    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
      kill "$(cat "$pidfile")" 2>/dev/null
      sleep 1
    fi
    if [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; then
      echo "display :$number is taken by another X server" >&2
      exit 1
    fi
    # Its own session, and no descriptor of ctest's kept open.
    setsid Xvfb ":$number" -screen 0 2048x1536x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    echo $! > "$pidfile"
    for _ in $(seq 1 200); do
      if xdpyinfo -display ":$number" >/dev/null 2>&1; then exit 0; fi
      sleep 0.1
    done
    echo "Xvfb :$number did not take clients within 20 s" >&2
    exit 1
    ;;
  stop)
    if [ -f "$pidfile" ]; then
      pid=$(cat "$pidfile")
      kill "$pid" 2>/dev/null
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      rm -f "$pidfile"
    fi
    exit 0
    ;;
  *) echo "xvfb_display.sh: unknown action $action" >&2; exit 2 ;;
esac
