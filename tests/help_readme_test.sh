#!/usr/bin/env bash
# melodeck --help names every option of the README's command-line table and
# every variable of its environment table, and the README every option that
# --help shows.
# Usage: help_readme_test.sh MELODECK README
set -uo pipefail
melodeck=${1:?melodeck}
readme=${2:?README.md}
help=$("$melodeck" --help) || { echo "--help failed"; exit 1; }

failures=0
# The first column's names in backquotes, of the table below the heading.
table_names() {
  awk -v heading="$1" '
    $0 == heading { inside = 1; next }
    inside && /^## / { exit }
    inside && /^\| `/ { split($0, cells, "|"); print cells[2] }' "$readme" |
    grep -oE '`[^`]+`' | tr -d '`'
}

options=$(table_names "## Command line")
variables=$(table_names "## Environment variables")
[[ -n $options && -n $variables ]] || { echo "the README's tables were not found"; exit 1; }

for option in $options IN OUT; do
  [[ $option == IN || $option == OUT ]] && continue
  grep -qF -- "$option" <<<"$help" || { echo "--help does not show $option"; failures=$((failures + 1)); }
done
for variable in $variables; do
  [[ $variable == PATH || $variable == TERM ]] && continue  # everyone's variables
  grep -qwF -- "$variable" <<<"$help" || { echo "--help does not name $variable"; failures=$((failures + 1)); }
done
for option in $(grep -oE '^  -[-A-Za-z0-9]+' <<<"$help"); do
  letters=$option
  [[ $option =~ ^-[A-Z]n$ ]] && letters=${option%n}  # -Hn, -Qn
  grep -qF -- "\`$letters\`" "$readme" || { echo "the README does not list $option"; failures=$((failures + 1)); }
done

((failures == 0)) || exit 1
echo "--help and the README agree on the options and the variables"
