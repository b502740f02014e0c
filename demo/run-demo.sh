#!/usr/bin/env bash
# Makes a self-installing file and runs it twice: once with no Vornix installed (the embedded
# copy is unpacked, started and removed), once with Vornix 0.9.20 registered (it runs at once).
set -euo pipefail
bin=$1
work=$2

rm -rf "$work"
mkdir -p "$work/c/DL" "$work/c/TEMP" "$work/d" "$work/src/installer" "$work/src/sample/docs"
c=$work/c

say() { printf '\n== %s\n' "$*"; }

say "Making an installer package: vornix.exe is an LX executable of version 0.9.21 (made by mklx)"
"$bin/mklx" --description "@#Vornix Project:0.9.21#@Vornix installer (demo)" "$work/src/installer/vornix.exe"
echo "runtime library" > "$work/src/installer/vxartl.dll"
echo "help" > "$work/src/installer/vornix.hlp"
echo "messages" > "$work/src/installer/vornix.tmf"
echo "[settings]" > "$work/src/installer/vornix.ini"
printf 'Sample application\n' > "$work/src/sample/readme.txt"
printf 'Getting started\n' > "$work/src/sample/docs/start.txt"
printf 'PACKAGE 1 "Sample files"\nINSTALL TO "?:\\SAMPLE"\n' > "$work/src/script.txt"

say "Creating the archive with vxa, and joining it to the stub"
"$bin/vxa" create --script "$work/src/script.txt" --creator "vxa demo" "$work/demo.vxa" \
  --package 30000=Vornix "$work/src/installer" --package 1=Sample "$work/src/sample"
"$bin/vxa" sfx "$bin/os2stub" "$work/demo.vxa" "$c/DL/SETUP.EXE"
"$bin/vxa" list "$c/DL/SETUP.EXE"

# The environment of the OS/2 personality: drives, profile, loader, windows, trace.
export OS2_DRIVES="C=$c;D=$work/d"
export OS2_USER_INI="$work/OS2.INI"
# os2-show-loader stands in for the OS/2 loader: it shows what would run and lists the archive.
export OS2_LX_LOADER="$bin/os2-show-loader"
export OS2_PM=${OS2_PM:-auto}
export OS2_TRACE="$work/trace.jsonl"
export TMP='C:\TEMP'
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset TEMP TMPDIR

run_stub() {
  : > "$OS2_TRACE"
  set +e
  (cd "$c/DL" && ./SETUP.EXE) | sed 's/^/   [installer] /'
  local rc=${PIPESTATUS[0]}
  set -e
  echo "-- SETUP.EXE ended with exit code $rc"
  if grep -q '"call":"WinCreateStdWindow"' "$OS2_TRACE"; then
    echo "-- the wait window was shown while the installer unpacked"
  else
    echo "-- no wait window: nothing had to be unpacked"
  fi
  echo "-- left in C:\\TEMP: $(ls -A "$c/TEMP" | tr '\n' ' ')"
}

say "Run 1: no Vornix registered in the profile, so the stub unpacks its own copy into a private"
say "directory in C:\\TEMP, starts it there, and removes it afterwards"
run_stub

say "Run 2: Vornix 0.9.20 is registered in D:\\APPS\\VORNIX, so the stub starts it at once"
mkdir -p "$work/d/APPS/VORNIX"
"$bin/mklx" --description "@#Vornix Project:0.9.20#@Vornix installer (installed)" "$work/d/APPS/VORNIX/VORNIX.EXE"
printf '[Vornix]\nPath=D:\\APPS\\VORNIX\n' > "$OS2_USER_INI"
run_stub

say "Done. The sandbox is in $work (the trace of the last run is trace.jsonl)"
