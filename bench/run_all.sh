#!/usr/bin/env bash
# Builds every benchmark in Release and runs each once, one after another, then prints the table of
# their targets: one line per target (benchmark, what, figure, limit, met or missed) and a last line
# "N met, M missed". Each benchmark states its targets as "target | ..." lines (bench/ratio_reporter.h);
# one that exits non-zero without stating a missed target gets a line of its own for its exit status.
#
#   bench/run_all.sh [NAME_REGEX]     e.g. bench/run_all.sh 'replay|query'
#
# Environment: KX_BENCH_BUILD, the build folder (default: build/ when it is a Release build, else
# build-bench/); KX_JOBS, the build's parallel jobs (default: all cores); KX_BENCH_TIMEOUT, the seconds
# one benchmark may take (default 1800). The output of each benchmark stays in <build>/bench-logs/.
# Not part of ./test.sh or CI: the figures need a quiet machine and take a while.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
filter="${1:-.}"
build="${KX_BENCH_BUILD:-}"
if [ -z "$build" ]; then
  build="$root/build"
  if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
    build="$root/build-bench"
  fi
fi

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
if [ ! -f "$build/build.ninja" ] || ! grep -q '^KX_BENCH:BOOL=ON$' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BENCH=ON >/dev/null || exit 2
fi

names=()
for source in "$root"/bench/bench_*.cpp; do
  name="$(basename "$source" .cpp)"
  [[ "$name" =~ $filter ]] && names+=("$name")
done
if [ ${#names[@]} -eq 0 ]; then
  echo "no benchmark matches '$filter'" >&2
  exit 2
fi
# The automation round-trip benchmark starts the program itself.
cmake --build "$build" --parallel "${KX_JOBS:-$(nproc)}" --target "${names[@]}" kestrix2 >/dev/null || {
  echo "the benchmarks did not build (cmake --build $build)" >&2
  exit 2
}

logs="$build/bench-logs"
mkdir -p "$logs"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
table="$(mktemp)"
trap 'rm -f "$table"' EXIT
echo "load before: $(uptime)"
for name in "${names[@]}"; do
  log="$logs/$name.log"
  started=$SECONDS
  (cd "$build" && timeout "${KX_BENCH_TIMEOUT:-1800}" "bin/$name") >"$log" 2>&1 </dev/null
  status=$?
  lines="$(sed -E 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^target \| ' | sed -E "s/^target \| /$name | /")"
  [ -n "$lines" ] && printf '%s\n' "$lines" >>"$table"
  if [ $status -ne 0 ] && ! grep -qE '\| missed$' <<<"$lines"; then
    what="exit status $status"
    [ $status -eq 124 ] && what="no result within ${KX_BENCH_TIMEOUT:-1800} s"
    echo "$name | $what (see $log) | - | - | missed" >>"$table"
  elif [ -z "$lines" ]; then
    echo "$name | exit status 0, no target stated | - | - | met" >>"$table"
  fi
  echo "ran $name in $((SECONDS - started)) s (exit $status)" >&2
done
echo "load after: $(uptime)"

awk -F ' [|] ' '
  { name[NR] = $1; what[NR] = $2; figure[NR] = $3; limit[NR] = $4; verdict[NR] = $5
    if (length($1) > w1) w1 = length($1)
    if (length($2) > w2) w2 = length($2)
    if ($5 == "met") met++; else missed++ }
  END {
    for (i = 1; i <= NR; i++)
      printf "%-" w1 "s  %-" w2 "s  %12s  %12s  %s\n", name[i], what[i], figure[i], limit[i], verdict[i]
    printf "%d met, %d missed\n", met, missed
  }' "$table"
grep -qE '\| missed$' "$table" && exit 1
exit 0
