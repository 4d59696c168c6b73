#!/usr/bin/env bash
# release_build_test.sh SOURCE_DIR BUILD_DIR: builds the project as a
# packager does, a plain optimised configuration (tests on, as by default;
# warnings are not errors there), with g++ and with clang; then the
# benchmarks as scripts/bench builds them. An optimised build warns about
# other things than the sanitized test build, so every build must also be
# free of warnings.
set -euo pipefail
source_dir=$1
build_dir=$2
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 2 ] || jobs=2

# build NAME CMAKE_ARGS...: configures BUILD_DIR/NAME and builds it.
build() {
  local name=$1 dir="$build_dir/$1" log
  shift
  if ! log=$(cmake -S "$source_dir" -B "$dir" "$@" 2>&1); then
    printf '%s\n' "$log" | tail -20
    echo "FAIL: $name: cmake $* did not configure"
    exit 1
  fi
  if ! log=$(cmake --build "$dir" --parallel "$jobs" 2>&1); then
    printf '%s\n' "$log" | grep -E -B2 -A3 'error:|\*\*\*' | head -60
    echo "FAIL: $name: the build failed"
    exit 1
  fi
  if printf '%s\n' "$log" | grep -q 'warning:'; then
    printf '%s\n' "$log" | grep -E -A3 'warning:' | head -40
    # A warning is printed only when its file compiles: start afresh next
    # time, so that the warning comes back until it is mended.
    rm -rf "$dir"
    echo "FAIL: $name: the build warns"
    exit 1
  fi
}

# The options as a packager leaves them (the default, set again since the
# benchmark build below turns one on in the same directory).
build gcc -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DMELO_BENCH=OFF
build clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
# scripts/bench: the same, with the benchmarks.
build gcc -DMELO_BENCH=ON
"$build_dir/gcc/melodeck" --version
