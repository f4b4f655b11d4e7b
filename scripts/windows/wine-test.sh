#!/usr/bin/env bash
# ctest's runner for the Windows test programs: runs one under Wine. A Qt test whose
# output is a pipe writes nothing there under Wine, so it writes to a file, shown after.
set -uo pipefail
source "$(dirname "$0")/wine-env.sh"
wine_prefix
exe=$1
shift
dlls=${KIRIMO_WIN_DLLS:?}
WINEPATH=
IFS=: read -ra dirs <<<"$dlls"
for d in "${dirs[@]}"; do WINEPATH="$WINEPATH$(win_path "$d");"; done
export WINEPATH
# Wine passes no QT_ variable on to the program: the platform goes as an argument.
platform=()
[ -n "${QT_QPA_PLATFORM:-}" ] && platform=(-platform "$QT_QPA_PLATFORM")
out=$(mktemp "${TMPDIR:-/tmp}/kirimo-wine-test.XXXXXX")
# The test's zone (TZ) is Windows' own zone under Wine, which Wine takes from TZ on the
# Unix side; Windows programs read it from the system. A TZ variable left in the
# program's environment would be read by the C runtime as a Windows-style TZ
# ("Europe/Berlin": UTC with US summer time) and win over it, so cmd drops it before it
# starts the program (the Unix side keeps it).
"$WINE" cmd /c 'set TZ=&' "$(win_path "$exe")" "${platform[@]}" -o "$(win_path "$out"),txt" "$@"
rc=$?
cat "$out"
rm -f "$out"
exit $rc
