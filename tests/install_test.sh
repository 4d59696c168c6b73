#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the programs land
# in bin/ and the data directory in share/melodeck/.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/melodeck" || { echo "bin/melodeck missing"; exit 1; }
test -x "$prefix/bin/keyblend" || { echo "bin/keyblend missing"; exit 1; }
test -d "$prefix/share/melodeck" || { echo "share/melodeck missing"; exit 1; }
"$prefix/bin/melodeck" --version | grep -q '^Melodeck Professional 3\.0 (build ' || { echo "installed melodeck does not run"; exit 1; }
echo "installed into bin/ and share/melodeck/"
