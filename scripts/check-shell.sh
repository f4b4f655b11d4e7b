#!/usr/bin/env bash
# Runs shellcheck over every tracked shell script (*.sh, and files such as .ci/run that
# start with a shell's #! line), following the files they source (.shellcheckrc); fails
# on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v shellcheck >/dev/null || { echo "check-shell: shellcheck is not installed" >&2; exit 1; }
files=()
while IFS= read -r f; do
  if [[ $f == *.sh ]] || { [ -f "$f" ] && head -n 1 "$f" | grep -Eq '^#!.*[/ ](ba|da)?sh( |$)'; }; then
    files+=("$f")
  fi
done < <(git ls-files)
shellcheck -x "${files[@]}"
echo "check-shell: ${#files[@]} scripts pass shellcheck"
