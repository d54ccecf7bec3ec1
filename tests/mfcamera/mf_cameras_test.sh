#!/usr/bin/env bash
# mf_cameras_test.sh <wine-run> <prefix> <zav-mf-cameras.exe>
# Where Windows offers no virtual cameras for Media Foundation apps (Windows
# 10, and Wine), register and remove both say so with their own exit code
# and change nothing; a wrong command line gets the usage.
set -u
wine_run=$1 prefix=$2 tool=$3
failures=0
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
check() {  # <args> <expected code> <expected stream: out|err> <text in the message>
  local args=$1 want=$2 stream=$3 text=$4 out err code
  "$wine_run" "$prefix" "$tool" $args </dev/null >"$dir/out" 2>"$dir/err"
  code=$?
  out=$(tr -d '\r' <"$dir/out")
  err=$(tr -d '\r' <"$dir/err" | grep -v '^[0-9a-f]*:\(err\|fixme\|warn\):')
  local message=$out
  [ "$stream" = err ] && message=$err
  if [ "$code" != "$want" ] || [[ "$message" != *"$text"* ]]; then
    echo "FAIL: '$args' gave $code (expected $want), stdout '$out', stderr '$err'"
    failures=$((failures + 1))
  else
    echo "ok: '$args' -> $code"
  fi
  if [ "$stream" = err ] && [ -n "$out" ]; then
    echo "FAIL: '$args' wrote to stdout: '$out'"
    failures=$((failures + 1))
  fi
}
check register 2 err "no virtual cameras for Media Foundation apps"
check remove 2 err "stay available to DirectShow apps"
check "" 1 err "Usage: zav-mf-cameras register | remove"
check "register now" 1 err "Usage:"
check unregister 1 err "Usage:"
exit $((failures > 0))
