#!/usr/bin/env bash
# Stands in for the Vornix installer in the demo: an OS/2 program loader that prints what the
# stub gave it and lists the archive it was asked to install.
program=$1
arguments=$2
echo "   [installer] started: $program"
echo "   [installer] arguments: $arguments"
echo "   [installer] BEGINLIBPATH: $BEGINLIBPATH"
echo "   [installer] files beside it: $(ls "$(dirname "$program")" | tr '\n' ' ')"
# The last argument is the archive, the stub itself, as an OS/2 path on drive C.
archive=${arguments##* }
archive=${archive//\"/}
host="$DEMO_C_ROOT/$(printf '%s' "${archive#C:\\}" | tr '\\' '/')"
echo "   [installer] the archive $archive holds:"
"$VXA" list "$host" | sed 's/^/   [installer]   /'
exit 0
