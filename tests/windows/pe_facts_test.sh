#!/usr/bin/env bash
# What a Windows machine sees of velmar.exe before running it, read with objdump
# and icoutils' wrestool and icotool: the PE format and machine, the GUI subsystem,
# WinMain linked in, no time stamp; ASLR (high-entropy on 64-bit), NX and
# terminal-server awareness, with the relocations ASLR needs; imports only from
# the system's DLLs (the Direct3D 10, DXGI and D3DX 10 runtimes are bound when
# the program starts, and no MinGW runtime DLL is needed); and its resources: the
# icon at every size, the version, and the manifest.
# Usage: pe_facts_test.sh OBJDUMP EXE MAGIC FORMAT VERSION ICON-SIZES...   (e.g. PE32+ pei-x86-64 0.1 16 32)
set -euo pipefail
objdump=$1
exe=$2
magic=$3
format=$4
version=$5
shift 5
sizes=$*
fail() { echo "FAIL: $*" >&2; exit 1; }
allowed=" kernel32.dll user32.dll gdi32.dll msvcrt.dll "

facts=$("$objdump" -p "$exe")
grep -q "file format $format\$" <<<"$facts" || fail "not $format: $(grep 'file format' <<<"$facts")"
[ "$(awk '$1 == "Magic" { print $3 }' <<<"$facts")" = "($magic)" ] || fail "not $magic: $(grep '^Magic' <<<"$facts")"
[ "$(awk '$1 == "Subsystem" { print $2 }' <<<"$facts")" = 00000002 ] || fail "not GUI: $(grep '^Subsystem' <<<"$facts")"
[ "$(awk '$1 == "Time/Date" { print $NF }' <<<"$facts")" = 1970 ] || fail "a time stamp: $(grep '^Time/Date' <<<"$facts")"

# DllCharacteristics: 0x0020 high-entropy ASLR, 0x0040 ASLR, 0x0100 NX, 0x8000 terminal-server aware.
characteristics=$((16#$(awk '$1 == "DllCharacteristics" { print $2 }' <<<"$facts")))
wanted=$((0x0040 | 0x0100 | 0x8000))
[ "$magic" = PE32+ ] && wanted=$((wanted | 0x0020))
[ $((characteristics & wanted)) = "$wanted" ] ||
  fail "DllCharacteristics $(printf '%04x' "$characteristics") lacks $(printf '%04x' $((wanted & ~characteristics)))"
grep -Eq '^Entry 5 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Base Relocation Directory' <<<"$facts" ||
  fail "no relocations: $(grep 'Base Relocation' <<<"$facts")"

imports=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$facts" | sort -u)
for dll in $imports; do
  [[ $allowed == *" $dll "* ]] || fail "imports $dll"
done
symbols=$("$objdump" -t "$exe")
grep -Eq ' _?WinMain(@16)?$' <<<"$symbols" || fail "no WinMain"

# Resources: type 14 (the icon group), 16 (version) and 24 (manifest), each once.
grep -q 'Resource Directory \[\.rsrc\]' <<<"$facts" || fail "no .rsrc"
resources=$(wrestool -l "$exe")
for type in 14 16 24; do
  [ "$(grep -c -- "--type=$type " <<<"$resources")" = 1 ] || fail "resources of type $type: $resources"
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
wrestool -x --type=14 "$exe" >"$out/velmar.ico"
found=$(icotool -l "$out/velmar.ico" | sed -E 's/.*--width=([0-9]+) --height=\1 .*/\1/' | sort -n | xargs)
[ "$found" = "$sizes" ] || fail "icon sizes: $found, not $sizes"
[[ " $found " == *" 16 "*" 256 " ]] || fail "icon sizes: $found, not from 16 to 256"

# The version's strings are UTF-16, each name followed by its value.
wrestool -x --raw --type=16 "$exe" | strings -el -n 3 >"$out/version"
for field in "ProductName Velmar" "FileDescription Velmar" "ProductVersion $version" "OriginalFilename velmar.exe"; do
  grep -A 1 -x "${field%% *}" "$out/version" | tail -n 1 | grep -qx "${field#* }" ||
    fail "version: no $field in: $(xargs <"$out/version")"
done

manifest=$(wrestool -x --raw --type=24 "$exe")
grep -q 'level="asInvoker"' <<<"$manifest" || fail "manifest: no asInvoker"
# Windows 7, 8, 8.1, and 10 and 11.
for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
  1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  grep -q "<supportedOS Id=\"{$os}\"/>" <<<"$manifest" || fail "manifest: no supportedOS $os"
done
# Aware of each display's scaling: per monitor (v2 first) from Windows 10, per
# monitor on 8.1, the system's on 7.
grep -Eq '<dpiAwareness [^>]*>PerMonitorV2, PerMonitor</dpiAwareness>' <<<"$manifest" ||
  fail "manifest: no per-monitor DPI awareness"
grep -Eq '<dpiAware [^>]*>true/pm</dpiAware>' <<<"$manifest" || fail "manifest: no dpiAware true/pm"

echo "$(basename "$exe"): $format, $magic, subsystem 2 (Windows GUI), WinMain, no time stamp;" \
  "DllCharacteristics $(printf '%04x' "$characteristics"); imports:" $imports "; icon $found; version; manifest"
