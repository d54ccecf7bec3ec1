#!/usr/bin/env bash
# console_status_test.sh <wine-run> <prefix> <zav-vcam.exe> <app_holder.exe>
# zav-vcam at a console, as a person runs it: a pseudo-terminal (script(1))
# that Wine turns into the program's console. Standard error is then a
# console, so the status line and the warning for an instance no virtual
# camera serves are shown, and so are the next steps after a message.
# (Redirected, there is none of it: every other test of the program checks
# its exact output.)
set -u
wine_run=$1 prefix=$2 zav_vcam=$3 holder=$4
dir=$(mktemp -d)
trap 'touch "$dir/release" "$dir/exit"; rm -rf "$dir"' EXIT
win() { echo "Z:${1//\//\\}"; }

# Runs zav-vcam on a terminal wide enough for the whole line; its screen
# output, with Wine's cursor moves made plain (a move right is blanks) and
# every redraw on a line of its own, goes to $dir/screen; returns its code.
run_at_console() {
  local command
  command="stty cols 250 rows 50; $(printf '%q ' "$wine_run" "$prefix" "$zav_vcam" "$@")"
  script -qfec "$command" "$dir/raw" </dev/null >/dev/null 2>&1
  local code=$?
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r/\n/g' "$dir/raw" >"$dir/screen"
  return $code
}
expect() {
  if grep -qF -- "$1" "$dir/screen"; then return 0; fi
  echo "FAIL: no \"$1\" on the console:"; cat "$dir/screen"; status=1
}
status=0

# A camera that sends nothing, to an instance no virtual camera serves.
run_at_console -c "ZAV Test Camera Silent" -p 0 -i 7800 --first-frame-ms 2500
code=$?
[ $code -eq 8 ] || { echo "FAIL: exit code $code"; status=1; }
expect "warning: no virtual camera of instance 7800 is installed, so no app can see these frames"
expect "ZAV Test Camera Silent [0] 320x240 YUY2 -> instance 7800 | waiting for the first frame ("
if ! grep -qE 'waiting for the first frame \([0-9]+ s\) \| apps 0' "$dir/screen"; then
  echo "FAIL: no waiting line:"; cat "$dir/screen"; status=1
fi
expect "camera sent no frames within 2500 ms of the start of capture"
expect "Check that no other app holds the camera and that it is switched on; --first-frame-ms 30000 waits 30 s"

# A message that leaves a person stuck is followed by the next step, on a
# line of its own (scripts, whose streams are no console, get the message
# alone: every other test of the program checks that).
run_at_console -c "zav test camera" -p 0 -i 7801
code=$?
[ $code -eq 2 ] || { echo "FAIL: exit code $code"; status=1; }
expect "camera not found: zav test camera"
expect "A name must match exactly, letter case, blanks and accents included: zav-vcam --list-cameras lists"
run_at_console -c "ZAV Test Camera" -p 12 -i 7801
code=$?
[ $code -eq 9 ] || { echo "FAIL: exit code $code"; status=1; }
expect "compressed format MJPEG is not supported for NV12 forwarding"
expect "Add --decode-mjpeg to forward it decoded"
# A run that ends before a silent camera's first frame: "format Any" is
# put in words.
run_at_console -c "ZAV Test Camera Silent" -p 0 -i 7801 -d 1000
code=$?
[ $code -eq 8 ] || { echo "FAIL: exit code $code"; status=1; }
expect "capture started but no frames forwarded (received 0, dropped 0, conversion failed 0, format Any)"
expect "The camera sent no frame at all, so it has no format to name"

# Forwarding to instance 1 while an app holds that camera open.
"$wine_run" "$prefix" "$holder" 1 "$(win "$dir/release")" "$(win "$dir/exit")" </dev/null >/dev/null 2>"$dir/holder.err" &
holder_pid=$!
for _ in $(seq 600); do
  "$wine_run" "$prefix" "$zav_vcam" --apps 1 </dev/null 2>/dev/null | grep -q app_holder.exe && break
  sleep 0.05
done
run_at_console -c "ZAV Test Camera" -p 0 -i 1 -d 3000
code=$?
[ $code -eq 0 ] || { echo "FAIL: exit code $code"; status=1; }
expect "ZAV Test Camera [0] 320x240 YUY2 -> instance 1 | in "
expect " fps | dropped 0 | conversion failed 0 | apps 1: app_holder.exe"
expect "forwarded "
if grep -q "warning:" "$dir/screen"; then echo "FAIL: a warning for an installed instance"; status=1; fi
if ! grep -qE '\| in ([1-9][0-9]*) out \1 \| [1-9][0-9]*\.[0-9] fps \|' "$dir/screen"; then
  echo "FAIL: no line with frames in, out and a rate:"; cat "$dir/screen"; status=1
fi
touch "$dir/release" "$dir/exit"
wait $holder_pid 2>/dev/null

[ $status -eq 0 ] && echo "PASS"
exit $status
