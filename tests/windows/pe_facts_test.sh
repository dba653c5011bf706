#!/usr/bin/env bash
# What a Windows machine sees of velmar.exe before running it, read with objdump:
# the PE format and machine, the GUI subsystem, WinMain linked in, and imports
# only from the system's DLLs and the Direct3D 10, DXGI and D3DX 10 runtimes (so
# no MinGW runtime DLL is needed).
# Usage: pe_facts_test.sh OBJDUMP EXE MAGIC FORMAT   (e.g. PE32+ pei-x86-64)
set -euo pipefail
objdump=$1
exe=$2
magic=$3
format=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
allowed=" kernel32.dll user32.dll gdi32.dll msvcrt.dll d3d10.dll dxgi.dll d3dx10_43.dll "
needed="d3d10.dll dxgi.dll d3dx10_43.dll"

facts=$("$objdump" -p "$exe")
grep -q "file format $format\$" <<<"$facts" || fail "not $format: $(grep 'file format' <<<"$facts")"
[ "$(awk '$1 == "Magic" { print $3 }' <<<"$facts")" = "($magic)" ] || fail "not $magic: $(grep '^Magic' <<<"$facts")"
[ "$(awk '$1 == "Subsystem" { print $2 }' <<<"$facts")" = 00000002 ] || fail "not GUI: $(grep '^Subsystem' <<<"$facts")"
imports=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$facts" | sort -u)
for dll in $imports; do
  [[ $allowed == *" $dll "* ]] || fail "imports $dll"
done
for dll in $needed; do
  grep -qx "$dll" <<<"$imports" || fail "does not import $dll"
done
symbols=$("$objdump" -t "$exe")
grep -Eq ' _?WinMain(@16)?$' <<<"$symbols" || fail "no WinMain"
echo "$(basename "$exe"): $format, $magic, subsystem 2 (Windows GUI), WinMain; imports:" $imports
