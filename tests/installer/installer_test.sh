#!/usr/bin/env bash
# installer_test.sh package|lifecycle|damaged <repo> <windows-build> <windows32-build> <work-dir> <seconds>
# The setup program under Wine, each case in a fresh prefix of its own, in
# <seconds> at most: a step still running then is ended and named, so that
# the case fails with a message before ctest's own timeout (which leaves
# room above <seconds> to stop the prefix).
#   package:   packs the build like a release (zip and setup), plus two test
#              variants: the same files labelled as an older version, and a
#              setup whose module is cut short so that it cannot register.
#   lifecycle: older version into a folder users could write (it gets the
#              rights of Program Files), an upgrade to a new folder refused
#              while the old copy is in use, then done, the same version
#              again (the old registration goes first), a copy in use,
#              silent uninstall; ffmpeg.exe as the client. Both modules
#              are installed; the 32-bit one is registered for 32-bit apps
#              where the prefix runs them (it has SysWOW64), and not
#              registered anywhere where it does not.
#   damaged:   a module that cannot register fails the install and leaves
#              nothing behind.
set -uo pipefail
usage='usage: installer_test.sh package|lifecycle|damaged <repo> <build> <build32> <work> <seconds>'
mode=${1:?$usage}
repo=$2 build=$3 build32=$4 work=$5 budget=${6:?$usage}
deadline=$((SECONDS + budget))
folder_rights=$build/tests/installer/folder_rights.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
old_version=0.9.0
product="ZAV Virtual Camera"
arp='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZAV Virtual Camera'
clsids=('{C3A9D3C4-6BB8-4D9E-B22E-0A49A34A7E7A}' '{C3A9D3C4-6BB8-4D9E-B22E-0A49A34A7E7B}')
ffmpeg=$repo/tools/ffmpeg/node_modules/@ffmpeg-installer/win32-x64/ffmpeg.exe
ffmpeg32=$repo/tools/ffmpeg32/node_modules/@ffmpeg-installer/win32-ia32/ffmpeg.exe
setup=$work/out/zav-virtualcam-$version-setup.exe

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
time_left() { echo $((deadline - SECONDS)); }
# check <description> <command...>: true if the command is. Once the case's
# time is up, the first check that fails ends the case, naming itself.
check() {
  local what=$1; shift
  if "$@"; then
    echo "ok: $what"
    return 0
  fi
  if [ "$(time_left)" -le 0 ]; then
    fail "$what (the case's $budget s ran out here; the checks after it were not run)"
    finish
  fi
  # The last Wine program's exit and output, so a failure seen once under
  # load names its cause.
  fail "$what (last program run: #${n:-0}, exit ${last_code:-?}: $(head -c 400 "${logs:-}/${n:-0}.err" 2>/dev/null | tr -d '\r' | tr '\n' ' '))"
  return 1
}
# wait_until <seconds> <what> <command...>: polls until the command succeeds;
# false, naming what did not happen, after <seconds> or when the case's time
# is up.
wait_until() {
  local limit=$1 what=$2; shift 2
  local until=$((SECONDS + limit))
  [ $until -le $deadline ] || until=$deadline
  until "$@"; do
    if [ $SECONDS -ge $until ]; then
      echo "  $what: not within $((limit < budget ? limit : budget)) s"
      return 1
    fi
    sleep 0.2
  done
}
prefix=
finish() {
  if [ $failures -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
  echo "all checks passed"
  # A prefix is 700 MB: keep it only when a check failed, for a look inside.
  if [ -n "$prefix" ]; then
    "$repo/scripts/wine-prefix" stop "$prefix"
    rm -rf "$prefix" "$prefix.lock"
  fi
  exit 0
}

# --- package --------------------------------------------------------------
if [ "$mode" = package ]; then
  rm -rf "$work/out"
  "$repo/scripts/package" --build "$build" --build32 "$build32" --out "$work/out" || { echo "FAIL: scripts/package"; exit 1; }
  stage=$work/out/zav-virtualcam-$version-win64

  # The zip is one folder holding the seven files, as the README's "install by
  # hand" steps say.
  expected=$(printf '%s\n' "zav-virtualcam-$version-win64/" \
    "zav-virtualcam-$version-win64/"{README.txt,zav-mf-cameras.exe,zav-vcam-client.exe,zav-vcam.exe,zav-virtualcam-mfsource64.dll,zav-virtualcam-module32.dll,zav-virtualcam-module64.dll})
  check "the zip holds one folder zav-virtualcam-$version-win64 with the seven files" \
    [ "$(unzip -Z1 "$stage.zip" | sort)" = "$expected" ]
  check "its 32-bit module is a 32-bit DLL" \
    bash -c "x86_64-w64-mingw32-objdump -f '$stage/zav-virtualcam-module32.dll' | grep -q 'file format pei-i386'"
  check "the README names the zip's folder" grep -q 'one folder, `zav-virtualcam-<version>-win64`' "$repo/README.md"
  check "the setup is a 64-bit Windows program" \
    bash -c "x86_64-w64-mingw32-objdump -f '$setup' | grep -q 'file format pei-x86-64'"

  "$repo/installer/make-setup" "$stage" "$old_version" "$work/out/old-setup.exe" || fail "older setup"
  # Cut after the headers: Windows cannot load it, so registration fails.
  rm -rf "$work/damaged" && cp -r "$stage" "$work/damaged"
  truncate -s 4096 "$work/damaged/zav-virtualcam-module64.dll"
  "$repo/installer/make-setup" "$work/damaged" "$version" "$work/out/damaged-setup.exe" || fail "damaged setup"
  finish
fi

# --- helpers for the cases under Wine -------------------------------------
prefix=$work/prefix-$mode
logs=$work/logs-$mode
rm -rf "$prefix" "$prefix.lock" "$logs"
mkdir -p "$logs"
trap '"$repo/scripts/wine-prefix" stop "$prefix"' EXIT
"$repo/scripts/wine-prefix" boot "$prefix" || { echo "FAIL: wine prefix did not boot"; exit 1; }
drive_c=$prefix/drive_c
install_dir='C:\Program Files\ZAV Virtual Camera'
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product"
n=0

# run <program> [args...]: output to files (Wine's helpers inherit stdio);
# leaves the output in $out and returns the exit code. A program still
# running after 180 s, or when the case's time is up, is ended (code 124).
run() {
  n=$((n + 1))
  local limit code
  limit=$(time_left)
  [ "$limit" -le 180 ] || limit=180
  [ "$limit" -ge 1 ] || limit=1
  timeout -k 5 "$limit" "$repo/scripts/wine-run" "$prefix" "$@" </dev/null >"$logs/$n.out" 2>"$logs/$n.err"
  code=$?
  last_code=$code
  out=$(cat "$logs/$n.out" "$logs/$n.err" | tr -d '\r' | grep -v '^ALSA lib ')
  [ $code != 124 ] || echo "  ended after ${limit} s: $*"
  return $code
}
# Wine mirrors Start-menu shortcuts as Linux desktop entries in $HOME and
# notes them in the registry: keep the test out of both.
run reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ /d '' /f ||
  { echo "FAIL: could not turn off winemenubuilder: $out"; exit 1; }
unix_path() { # C:\a\b -> the file in the prefix
  local p=${1#C:\\}
  echo "$drive_c/${p//\\//}"
}
reg_value() { # reg_value <key> <value>: the data, empty if missing
  run reg query "$1" /v "$2" || return 0
  sed -n "s/^ *$2 *REG_[A-Z_]* *//p" <<<"$out"
}
reg_default() { # reg_default <key> [/reg:32]: the key's default value
  run reg query "$1" /ve ${2:+"$2"} || return 0
  sed -n "s/^ *(Default) *REG_[A-Z_]* *//p" <<<"$out"
}
setup_exits() { # setup_exits <code> <setup.exe> [options]
  # Through cmd, as an administrator types it: /D= and _?= take the rest of
  # the line unquoted, and wine would quote an argument with spaces.
  local want=$1 here=$PWD code
  cd "$(dirname "$2")" || return 1
  run cmd /c "$(basename "$2") /S${3:+ $3}"
  code=$?
  cd "$here" || return 1
  [ "$code" = "$want" ] || { echo "  setup exit code $code, expected $want"; return 1; }
}
cameras_listed() { # how many times ffmpeg lists each ZAV camera, e.g. "1 1"
  run "$ffmpeg" -hide_banner -f dshow -list_devices true -i dummy
  echo "$(grep -c '"ZAV Virtual Camera 0"' <<<"$out") $(grep -c '"ZAV Virtual Camera 1"' <<<"$out")"
}
grey_frames() { # grey_frames <camera>: ffmpeg captures 5 flat grey NV12 frames
  local file=$logs/grey.yuv size=$((5 * 1280 * 720 * 3 / 2))
  rm -f "$file"
  run "$ffmpeg" -hide_banner -nostdin -y -f dshow -pixel_format nv12 -video_size 1280x720 \
    -i "video=$1" -frames:v 5 -f rawvideo "Z:${file//\//\\}" || { echo "$out" | tail -5; return 1; }
  [ "$(stat -c %s "$file" 2>/dev/null)" = "$size" ] || { echo "  $(stat -c %s "$file" 2>/dev/null) bytes"; return 1; }
  cmp -s "$file" <(head -c $size /dev/zero | tr '\0' '\177')
}
registered_to() { # registered_to <dll path> [/reg:32]: both cameras' servers are that file
  local c server
  for c in "${clsids[@]}"; do
    server=$(reg_default "HKCR\\CLSID\\$c\\InprocServer32" ${2:+"$2"})
    [ "$server" = "$1" ] || { echo "  $c${2:+ ($2)}: '$server'"; return 1; }
  done
}
no_32bit_registration() { # neither camera in the registry view of 32-bit apps
  local c
  for c in "${clsids[@]}"; do
    ! run reg query "HKCR\\Wow6432Node\\CLSID\\$c" || { echo "  $c is registered for 32-bit apps"; return 1; }
  done
}
mf_sources_registered_to() { # mf_sources_registered_to <dll path>
  local c server
  for c in '{5E0B7A31-2C4D-4F6A-9E1B-7D3C2A9F4B10}' '{5E0B7A31-2C4D-4F6A-9E1B-7D3C2A9F4B11}'; do
    server=$(reg_default "HKCR\\CLSID\\$c\\InprocServer32")
    [ "$server" = "$1" ] || { echo "  $c: '$server'"; return 1; }
  done
}
entries() { # Add/Remove entries whose name is the product's
  run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s
  grep -c "DisplayName *REG_SZ *$product\$" <<<"$out"
}
no_trace_in_registry() { # nothing in the whole registry names the product
  rm -f "$logs/all.reg"
  run regedit /E "Z:${logs//\//\\}\\all.reg" || return 1
  local hits
  hits=$(iconv -f UTF-16LE -t UTF-8 "$logs/all.reg" | tr -d '\r' | grep -iE 'zav|C3A9D3C4-6BB8-4D9E-B22E')
  [ -z "$hits" ] || { echo "$hits" | head -10 | sed 's/^/  /'; return 1; }
}
rights_of() { # rights_of <folder>: its DACL in SDDL, as the system reports it
  run "$folder_rights" "$1" || { echo "folder_rights.exe: $out" >&2; return 1; }
  echo "$out"
}
same_rights_as_program_files() { # same_rights_as_program_files <folder>
  local want got
  want=$(rights_of 'C:\Program Files') && got=$(rights_of "$1") || return 1
  [ -n "$want" ] && [ "$got" = "$want" ] || { echo "  $1: $got"; echo "  Program Files: $want"; return 1; }
}
holder=
start_holder() { # start_holder <camera> [ffmpeg.exe]: ffmpeg streams from it in the background
  "$repo/scripts/wine-run" "$prefix" "${2:-$ffmpeg}" -hide_banner -nostdin -f dshow -i "video=$1" \
    -t 600 -f null - </dev/null >"$logs/holder.out" 2>&1 &
  holder=$! # wine-run execs wine, which execs the program
  wait_until 60 "ffmpeg streams from $1" grep -q 'frame=' "$logs/holder.out" ||
    { echo "  $(tr -d '\r' <"$logs/holder.out" | tail -3)"; return 1; }
}
stop_holder() {
  [ -n "$holder" ] || return 0
  kill -INT $holder 2>/dev/null
  wait $holder 2>/dev/null
  holder=
}
stale_key() { echo "HKCR\\CLSID\\$1\\LeftByAnOlderVersion"; }
no_stale_keys() { # no_stale_keys: plant_stale_keys's keys are gone
  local c
  for c in "${clsids[@]}"; do
    ! run reg query "$(stale_key "$c")" || { echo "  $(stale_key "$c") is still there"; return 1; }
  done
}
nothing_installed() { # no folder, no shortcut, no cameras, no registry trace
  check "no install folder" [ ! -e "$(unix_path "$install_dir")" ]
  check "no Start-menu folder" [ ! -e "$shortcut" ]
  check "ffmpeg lists no ZAV camera" [ "$(cameras_listed)" = "0 0" ]
  check "no registry key or value names the product" no_trace_in_registry
}

# --- damaged --------------------------------------------------------------
if [ "$mode" = damaged ]; then
  run "$work/out/damaged-setup.exe" /S
  code=$?
  check "a module that cannot register fails the silent install (exit code $code, 5 expected)" [ $code = 5 ]
  nothing_installed
  finish
fi

# --- lifecycle ------------------------------------------------------------
[ "$mode" = lifecycle ] || { echo "unknown mode $mode"; exit 2; }
[ -f "$ffmpeg" ] || { echo "FAIL: ffmpeg.exe missing at $ffmpeg; run scripts/setup"; exit 1; }
dll='zav-virtualcam-module64.dll'
dll32='zav-virtualcam-module32.dll'
# A prefix made with 32-bit Wine runs 32-bit programs, as 64-bit Windows with
# its SysWOW64 does; one made by the 64-bit-only Wine runs none, as Windows
# without it (its syswow64 folder is empty), and the setup looks for what it
# needs there: the 32-bit regsvr32.
wow64=0
[ -f "$drive_c/windows/syswow64/regsvr32.exe" ] && wow64=1

# An older version in a folder of the user's choice (spaces in every part),
# one that exists already and that every user may write (Wine shows the
# Unix mode 777 as Everyone with full access): the setup gives it the
# rights of Program Files.
old_dir='C:\Old ZAV Camera'
mkdir -p "$(unix_path "$old_dir")" && chmod 777 "$(unix_path "$old_dir")"
check "older version installs silently" setup_exits 0 "$work/out/old-setup.exe" "/D=$old_dir"
check "its entry says $old_version" [ "$(reg_value "$arp" DisplayVersion)" = "$old_version" ]
check "its cameras point at its module" registered_to "$old_dir\\$dll"
check "its folder has the rights of Program Files" same_rights_as_program_files "$old_dir"

# While a client holds the old copy, an upgrade into another folder is
# refused before anything changes.
if check "ffmpeg streams from the old copy's camera 1" start_holder "$product 1"; then
  before=$(stat -c %Y "$(unix_path "$old_dir\\$dll")")
  check "the new version refuses to move a copy in use (exit code 3)" setup_exits 3 "$setup" "/D=$install_dir"
  check "the old module was left alone" [ "$(stat -c %Y "$(unix_path "$old_dir\\$dll")")" = "$before" ]
  check "and its uninstaller" [ -f "$(unix_path "$old_dir\\uninstall.exe")" ]
  check "its registration was left alone" registered_to "$old_dir\\$dll"
  check "its entry still says $old_version" [ "$(reg_value "$arp" DisplayVersion)" = "$old_version" ]
  check "no new folder" [ ! -e "$(unix_path "$install_dir")" ]
fi
stop_holder

# The new version into Program Files: the old copy goes, files and all.
check "new version installs over it" setup_exits 0 "$setup" "/D=$install_dir"
check "the old folder is gone" [ ! -e "$(unix_path "$old_dir")" ]
for f in "$dll" "$dll32" zav-virtualcam-mfsource64.dll zav-mf-cameras.exe zav-vcam.exe zav-vcam-client.exe README.txt \
         uninstall.exe; do
  check "$f installed" [ -f "$(unix_path "$install_dir\\$f")" ]
done
check "the module is the one packed" cmp -s "$(unix_path "$install_dir\\$dll")" "$work/out/zav-virtualcam-$version-win64/$dll"
check "both cameras point at the new module" registered_to "$install_dir\\$dll"
check "the 32-bit module is the one packed" \
  cmp -s "$(unix_path "$install_dir\\$dll32")" "$work/out/zav-virtualcam-$version-win64/$dll32"
if [ $wow64 = 1 ]; then
  check "for 32-bit apps both cameras point at the 32-bit module" registered_to "$install_dir\\$dll32" /reg:32
else
  check "no camera is registered for 32-bit apps, which this prefix cannot run" no_32bit_registration
fi
check "both Media Foundation sources point at theirs" mf_sources_registered_to \
  "$install_dir\\zav-virtualcam-mfsource64.dll"
check "one Add/Remove entry" [ "$(entries)" = 1 ]
for v in "DisplayName=$product" "DisplayVersion=$version" "Publisher=ZAV" "InstallLocation=$install_dir" \
         "UninstallString=\"$install_dir\\uninstall.exe\"" "QuietUninstallString=\"$install_dir\\uninstall.exe\" /S" \
         "NoModify=0x1" "NoRepair=0x1"; do
  check "entry $v" [ "$(reg_value "$arp" "${v%%=*}")" = "${v#*=}" ]
done
size=$(reg_value "$arp" EstimatedSize)
check "EstimatedSize ($size KiB) covers the files" [ $((size)) -ge $(( $(du -sk "$(unix_path "$install_dir")" | cut -f1) / 2 )) ]
# The shortcut starts cmd.exe in the install folder (strings in a .lnk are UTF-16).
lnk_text=$(tr -d '\0' <"$shortcut/$product command prompt.lnk" 2>/dev/null)
check "Start-menu shortcut runs cmd.exe in the install folder" \
  bash -c '[[ $1 == *cmd.exe* && $1 == *"$2"* ]]' _ "$lnk_text" "$install_dir"
# It shows the full help (every option and exit code), not the three-line usage.
check "Start-menu shortcut shows zav-vcam's full help" bash -c '[[ $1 == *"/k zav-vcam /?"* ]]' _ "$lnk_text"
check "ffmpeg lists each camera once" [ "$(cameras_listed)" = "1 1" ]
check "ffmpeg captures grey frames from camera 0" grey_frames "$product 0"
check "ffmpeg captures grey frames from camera 1" grey_frames "$product 1"

# The same version again, no /D: it stays where it is. The copy there is
# unregistered first, through its own module: a key that only an older
# version wrote (planted here under each camera's class) goes with it.
for c in "${clsids[@]}"; do
  run reg add "$(stale_key "$c")" /f || fail "could not plant $(stale_key "$c"): $out"
done
check "the same version installs over itself" setup_exits 0 "$setup"
check "the registration of the copy it replaced is gone" no_stale_keys
check "still one Add/Remove entry" [ "$(entries)" = 1 ]
check "both cameras still point at the module in Program Files" registered_to "$install_dir\\$dll"
check "ffmpeg still lists each camera once" [ "$(cameras_listed)" = "1 1" ]

# A client holds the module: setup and uninstaller refuse and change nothing.
if check "ffmpeg streams from camera 1" start_holder "$product 1"; then
  before=$(stat -c %Y "$(unix_path "$install_dir\\$dll")")
  check "setup refuses while a client holds the module (exit code 3)" setup_exits 3 "$setup"
  # _?= runs the uninstaller in place and waits for it: its exit code counts.
  cp "$(unix_path "$install_dir\\uninstall.exe")" "$logs/uninstall-copy.exe"
  check "uninstaller refuses too (exit code 3)" setup_exits 3 "$logs/uninstall-copy.exe" "_?=$install_dir"
  check "the module was left alone" [ "$(stat -c %Y "$(unix_path "$install_dir\\$dll")")" = "$before" ]
  check "its registration was left alone" registered_to "$install_dir\\$dll"
  check "and its entry" [ "$(entries)" = 1 ]
fi
stop_holder

# A 32-bit app holds the 32-bit module alone: refused as well.
if [ $wow64 = 1 ]; then
  if check "the 32-bit ffmpeg streams from camera 0" start_holder "$product 0" "$ffmpeg32"; then
    before=$(stat -c %Y "$(unix_path "$install_dir\\$dll32")")
    check "setup refuses while a 32-bit client holds the 32-bit module (exit code 3)" setup_exits 3 "$setup"
    check "the 32-bit module was left alone" [ "$(stat -c %Y "$(unix_path "$install_dir\\$dll32")")" = "$before" ]
    check "its 32-bit registration was left alone" registered_to "$install_dir\\$dll32" /reg:32
  fi
  stop_holder
fi

# Uninstall the way an administrator's script would: the entry's quiet
# string. The uninstaller copies itself to %TEMP% and returns at once, so
# wait for its work to show (the entry goes last).
entry_gone() { ! run reg query "$arp"; }
quiet=$(reg_value "$arp" QuietUninstallString)
if [[ $quiet =~ ^\"([^\"]+)\"\ /S$ ]]; then
  run "${BASH_REMATCH[1]}" /S
  code=$?
  check "the quiet uninstall string starts the uninstaller (exit code $code)" [ $code = 0 ]
  check "the Add/Remove entry is gone" wait_until 120 "the uninstaller's work" entry_gone
else
  fail "QuietUninstallString is '$quiet'"
fi
nothing_installed
finish
