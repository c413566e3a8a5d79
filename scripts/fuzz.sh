#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while on a copy of its seed corpus.
#   scripts/fuzz.sh BUILD_DIR [SECONDS]     (SECONDS per target, 20 by default)
# The build: CC=clang CXX=clang++ cmake -S . -B BUILD_DIR -G Ninja -DKV_FUZZ_ONLY=ON
#            -DCMAKE_BUILD_TYPE=RelWithDebInfo && ninja -C BUILD_DIR
# Exits non-zero when a target crashes, leaks, runs out of memory or times out; the input
# that did it is left in the artifacts folder printed at the end.
set -uo pipefail

build=${1:?usage: scripts/fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-fuzz.XXXXXX")

shopt -s nullglob
targets=("$build"/tests/fuzz/fuzz_*)
targets=($(for t in "${targets[@]}"; do [ -f "$t" ] && [ -x "$t" ] && echo "$t"; done))
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets in $build/fuzz (build with -DKV_FUZZ_ONLY=ON first)" >&2
  exit 2
fi

failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus=$work/$name/corpus
  artifacts=$work/$name/artifacts
  mkdir -p "$corpus" "$artifacts"
  # A copy: new inputs found in this run stay out of the committed seeds.
  if [ -d "$root/tests/fuzz/corpus/$name" ]; then
    cp -R "$root/tests/fuzz/corpus/$name/." "$corpus/"
  fi
  dict=()
  if [ -f "$root/tests/fuzz/$name.dict" ]; then
    dict=(-dict="$root/tests/fuzz/$name.dict")
  fi
  echo "== $name: ${seconds}s"
  # Inputs are at most 64 KiB; no reader needs more than a small multiple of that in one
  # allocation (8 MiB is 128 times the largest input), so a bigger one is a length taken
  # from the input and not checked.
  "$target" "$corpus" \
    -max_total_time="$seconds" -timeout=5 -max_len=65536 \
    -rss_limit_mb=2048 -malloc_limit_mb=8 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "${dict[@]}" \
    >"$work/$name/log" 2>&1
  status=$?
  tail -n 15 "$work/$name/log"
  if [ $status -ne 0 ]; then
    echo "== $name FAILED (exit $status); log and inputs in $work/$name" >&2
    failed=1
  else
    echo "== $name passed"
  fi
done

if [ $failed -ne 0 ]; then
  exit 1
fi
rm -rf "$work"
