#!/bin/sh
# Writes a manual page from a program's --help texts: help-to-man.sh OUT NAME VERSION SUMMARY
# PROGRAM [COMMAND]... Without commands the page holds `PROGRAM --help`; with commands it holds
# `PROGRAM --help` and then `PROGRAM COMMAND --help` for each, as sections of their own.
set -eu
out=$1 name=$2 version=$3 summary=$4 program=$5
shift 5

# Help text as roff: kept as it is (no filling), backslashes and leading dots made literal.
as_roff() {
  printf '.nf\n'
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
  printf '.fi\n'
}

{
  printf '.TH %s 1 "" "vornix-sfx %s" "User Commands"\n' "$(echo "$name" | tr a-z A-Z)" "$version"
  printf '.SH NAME\n%s \\- %s\n' "$name" "$summary"
  printf '.SH DESCRIPTION\n'
  "$program" --help | as_roff
  for command in "$@"; do
    printf '.SH "%s %s"\n' "$(echo "$name" | tr a-z A-Z)" "$(echo "$command" | tr a-z A-Z)"
    "$program" "$command" --help | as_roff
  done
} > "$out.tmp"
mv "$out.tmp" "$out"
