#!/usr/bin/env bash
# module_imports_test.sh <objdump> <module.dll> [export...]
# COM and regsvr32 find the module's entry points by their plain names: each
# must be exported so, and none decorated (a 32-bit build names stdcall
# functions _Name@bytes unless its export list says otherwise). The entry
# points are the camera module's six unless others are named.
# Every DLL the module imports, read from its PE import tables (delay-load
# ones included), must be one of the allowed below. COM loads the module
# with its own folder searched first for its imports, so any import that is
# not a KnownDLL would be looked for beside the module, where whoever can
# write that folder could put code into every app that opens a camera.
# Anything else is loaded at run time from System32 by name, or not at all.
set -uo pipefail
objdump=${1:?usage: module_imports_test.sh <objdump> <module.dll>}
module=${2:?usage: module_imports_test.sh <objdump> <module.dll>}
shift 2
entry_points=("$@")
[ ${#entry_points[@]} -gt 0 ] ||
  entry_points=(DllMain DllGetClassObject DllCanUnloadNow DllRegisterServer DllUnregisterServer DllInstall)

# Each a KnownDLL (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs
# on every 64-bit Windows since 7), so always mapped from System32:
allowed=(
  kernel32.dll # the system itself: memory, threads, events, file mappings
  advapi32.dll # registration's registry keys; the security of an instance's objects
  ole32.dll    # COM: the class factory, CoTaskMem*, the filter mapper
  oleaut32.dll # COM automation types (VARIANT, BSTR) of property bags
  msvcrt.dll   # the C runtime mingw-w64 links against
)

listing=$("$objdump" -p "$module") || { echo "FAIL: $objdump -p $module"; exit 1; }
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$listing" | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || { echo "FAIL: no import found in $module"; exit 1; }
failures=0
# check <what holds> <what is wrong otherwise> <command...>: one line, ok or
# FAIL, by the command's exit status.
check() {
  local holds=$1 wrong=$2
  shift 2
  if "$@"; then
    echo "ok: $holds"
  else
    echo "FAIL: $wrong"
    failures=$((failures + 1))
  fi
}

for dll in $imports; do
  check "$dll" "$module imports $dll, which is no KnownDLL: load it from System32 explicitly" \
    grep -qxF "$dll" <<<"$(printf '%s\n' "${allowed[@]}")"
done

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' <<<"$listing")
for name in "${entry_points[@]}"; do
  check "exports $name" "$module does not export $name by that name" grep -qxF "$name" <<<"$exports"
done
decorated=$(grep -E '@|^_' <<<"$exports" | paste -sd ' ')
check "no decorated export" "$module exports decorated names: $decorated" [ -z "$decorated" ]
exit $((failures > 0))
