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
"$WINE" "$exe" "${platform[@]}" -o "$(win_path "$out"),txt" "$@"
rc=$?
cat "$out"
rm -f "$out"
exit $rc
