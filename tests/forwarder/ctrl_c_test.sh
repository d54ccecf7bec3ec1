#!/usr/bin/env bash
# ctrl_c_test.sh <wine-run> <prefix> <zav-vcam.exe> <queue-probe.exe>
# A forwarder started without a duration runs until Ctrl+C (SIGINT): it must
# then end within a wait step plus its teardown, print its summary and exit 0.
set -u
wine_run=$1 prefix=$2 zav_vcam=$3 probe=$4
instance=7400
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# wine-run execs wine, which execs the program: $! is zav-vcam itself.
"$wine_run" "$prefix" "$zav_vcam" -c "ZAV Test Camera" -p 0 -i $instance >"$out/out" 2>"$out/err" </dev/null &
pid=$!
if ! "$wine_run" "$prefix" "$probe" $instance 30000 </dev/null >/dev/null 2>&1; then
  echo "FAIL: zav-vcam never forwarded a frame: $(tr -d '\r' <"$out/err")"
  kill -KILL $pid 2>/dev/null
  exit 1
fi

start=$(date +%s%N)
kill -INT $pid
# Watchdog instead of a bare wait, so a handler that never fires fails here
# with a message rather than at the ctest time-out.
for _ in $(seq 300); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
if kill -0 $pid 2>/dev/null; then
  echo "FAIL: zav-vcam still runs 15 s after SIGINT"
  kill -KILL $pid
  exit 1
fi
wait $pid
code=$?
end=$(date +%s%N)
echo "zav-vcam ended $(( (end - start) / 1000000 )) ms after SIGINT (poll step 50 ms)"

stdout=$(tr -d '\r' <"$out/out")
stderr=$(tr -d '\r' <"$out/err")
echo "stdout: $stdout"
status=0
if [ $code -ne 0 ]; then echo "FAIL: exit code $code, stderr: $stderr"; status=1; fi
if [ -n "$stderr" ]; then echo "FAIL: unexpected standard error: $stderr"; status=1; fi
re='^forwarded ([1-9][0-9]*) NV12 frames \(received ([0-9]+), dropped 0, conversion failed 0\)$'
if [[ ! $stdout =~ $re ]]; then
  echo "FAIL: no summary line"; status=1
elif [ "${BASH_REMATCH[1]}" != "${BASH_REMATCH[2]}" ]; then
  echo "FAIL: forwarded ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} received"; status=1
fi
[ $status -eq 0 ] && echo "PASS"
exit $status
