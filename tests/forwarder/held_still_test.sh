#!/usr/bin/env bash
# held_still_test.sh <wine-run> <prefix> <zav-vcam.exe> <queue-probe.exe>
# A forwarder held still for 5 s (SIGSTOP, as a debugger or a paused virtual
# machine holds it) and then let go (SIGCONT) does not take its own stop for
# the camera's: it goes on forwarding, and Ctrl+C then ends it with its
# summary; one still waiting for a silent camera's first frame waits on for
# the rest of its --first-frame-ms, not a moment less.
set -u
wine_run=$1 prefix=$2 zav_vcam=$3 probe=$4
instance=7410
silent_instance=7411
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# wine-run execs wine, which execs the program: $! is zav-vcam itself.
"$wine_run" "$prefix" "$zav_vcam" -c "ZAV Test Camera" -p 0 -i $instance >"$out/out" 2>"$out/err" </dev/null &
pid=$!
fail() {
  echo "FAIL: $1 (stderr: $(tr -d '\r' <"$out/err"))"
  kill -CONT $pid 2>/dev/null
  kill -KILL $pid 2>/dev/null
  exit 1
}
# Gives zav-vcam 15 s to end; fails with $1 when it still runs.
expect_end_within_15s() {
  for _ in $(seq 300); do
    kill -0 $pid 2>/dev/null || return 0
    sleep 0.05
  done
  if kill -0 $pid 2>/dev/null; then fail "$1"; fi
}
"$wine_run" "$prefix" "$probe" $instance 30000 </dev/null >/dev/null 2>&1 || fail "zav-vcam never forwarded a frame"

kill -STOP $pid
sleep 5
kill -CONT $pid
# Frames again after the hold, and still running well past the 1.5 s a
# silent camera is given.
"$wine_run" "$prefix" "$probe" $instance 20000 10 </dev/null >/dev/null 2>&1 ||
  fail "no frames forwarded after the hold ended"
sleep 2
kill -0 $pid 2>/dev/null || fail "zav-vcam ended after the hold"

kill -INT $pid
expect_end_within_15s "zav-vcam still runs 15 s after SIGINT"
wait $pid
code=$?
stdout=$(tr -d '\r' <"$out/out")
stderr=$(tr -d '\r' <"$out/err")
echo "stdout: $stdout"
status=0
if [ $code -ne 0 ]; then echo "FAIL: exit code $code, stderr: $stderr"; status=1; fi
re='^forwarded ([1-9][0-9]*) NV12 frames \(received ([0-9]+), dropped 0, conversion failed 0\)$'
[[ $stdout =~ $re ]] || { echo "FAIL: no summary line"; status=1; }

# The silent camera: held from the start of capture for longer than its
# first-frame limit, which then still runs its 4 s of the forwarder's own time.
"$wine_run" "$prefix" "$zav_vcam" -c "ZAV Test Camera Silent" -p 0 -i $silent_instance --first-frame-ms 4000 \
  >"$out/out" 2>"$out/err" </dev/null &
pid=$!
"$wine_run" "$prefix" "$probe" $silent_instance 30000 exists </dev/null >/dev/null 2>&1 ||
  fail "zav-vcam never made its queue"
kill -STOP $pid
sleep 5
kill -CONT $pid
resumed=$(date +%s%N)
sleep 1.5
kill -0 $pid 2>/dev/null || fail "zav-vcam gave up on the first frame at once after the hold"
expect_end_within_15s "zav-vcam still runs 16 s after the hold"
wait $pid
code=$?
echo "the silent camera's forwarder ended $(( ($(date +%s%N) - resumed) / 1000000 )) ms after the hold"
stderr=$(tr -d '\r' <"$out/err")
expected="camera sent no frames within 4000 ms of the start of capture (--first-frame-ms to wait longer)"
if [ $code -ne 8 ] || [ "$stderr" != "$expected" ]; then
  echo "FAIL: exit code $code, stderr: $stderr"
  status=1
fi
[ $status -eq 0 ] && echo "PASS"
exit $status
