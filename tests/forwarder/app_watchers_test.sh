#!/usr/bin/env bash
# app_watchers_test.sh <wine-run> <prefix> <zav-vcam.exe> <app_holder.exe>
# Two apps open a virtual camera and zav-vcam --apps counts them; one lets
# go (the count follows) and the other is killed with -9 (it is dropped
# within 2 s, with nothing of it left to sign out).
set -u
wine_run=$1 prefix=$2 zav_vcam=$3 holder=$4
instance=1
dir=$(mktemp -d)
trap 'touch "$dir"/release-a "$dir"/release-b "$dir"/exit-a "$dir"/exit-b; rm -rf "$dir"' EXIT
win() { echo "Z:${1//\//\\}"; }

# Only our holders count: other tests' programs may open the cameras briefly
# (a listing binds every device).
holders() {
  "$wine_run" "$prefix" "$zav_vcam" --apps $instance </dev/null 2>/dev/null | tr -d '\r' | grep -c 'app_holder.exe'
}
# Waits up to $2 seconds for the count to be $1; prints how long it took.
wait_for_holders() {
  local want=$1 limit_ms=$(( $2 * 1000 )) start now got
  start=$(date +%s%N)
  while :; do
    got=$(holders)
    now=$(( ($(date +%s%N) - start) / 1000000 ))
    if [ "$got" = "$want" ]; then echo $now; return 0; fi
    if [ $now -ge $limit_ms ]; then echo "FAIL: $got holders after $now ms, expected $want" >&2; return 1; fi
    sleep 0.05
  done
}

status=0
"$wine_run" "$prefix" "$holder" $instance "$(win "$dir/release-a")" "$(win "$dir/exit-a")" </dev/null >/dev/null 2>"$dir/a.err" &
pid_a=$!
wait_for_holders 1 30 >/dev/null || { cat "$dir/a.err"; exit 1; }
"$wine_run" "$prefix" "$holder" $instance "$(win "$dir/release-b")" "$(win "$dir/exit-b")" </dev/null >/dev/null 2>"$dir/b.err" &
pid_b=$!
wait_for_holders 2 30 >/dev/null || { cat "$dir/b.err"; exit 1; }
echo "two apps open: counted"
"$wine_run" "$prefix" "$zav_vcam" --apps $instance </dev/null 2>/dev/null | tr -d '\r'

# B closes the camera and lives on: the count follows the close.
touch "$dir/release-b"
wait_for_holders 1 30 >/dev/null || status=1
kill -0 $pid_b 2>/dev/null || { echo "FAIL: the app that closed the camera has ended"; status=1; }
echo "one app closed the camera: counted"

# A is killed with -9 while it holds the camera: dropped within 2 s.
kill -KILL $pid_a
wait $pid_a 2>/dev/null
if took=$(wait_for_holders 0 10); then
  echo "a killed app was dropped after $took ms"
  [ "$took" -lt 2000 ] || { echo "FAIL: later than 2 s"; status=1; }
else
  status=1
fi

touch "$dir/exit-b"
wait $pid_b 2>/dev/null
[ $status -eq 0 ] && echo "PASS"
exit $status
