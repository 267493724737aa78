#!/usr/bin/env bash
# Compares the record and document benchmarks of two commits on this machine.
#
#   bench/compare_commits.sh BASE [HEAD] [--rounds=N] [--documents=N] [--instructions]
#
# (--rounds=0 --instructions gives the instruction counts alone.)
# Builds both commits (Release) in throw-away worktrees, runs bench_records_vs_sqlite and
# bench_documents_vs_sqlite of each in turn, BASE then HEAD, N rounds (3 by default), and
# prints the best engine time of each side and HEAD over BASE. Interleaving shares out the
# machine's noise; timings of fsync-bound creates still vary by tens of percent between runs
# on a busy machine. --instructions adds the instruction counts of the record benchmark's
# engine calls under callgrind, which repeat exactly from run to run.
set -euo pipefail

base=""
head="HEAD"
rounds=3
documents=20000
instructions=0
for argument in "$@"; do
  case "$argument" in
    --rounds=*) rounds="${argument#--rounds=}" ;;
    --documents=*) documents="${argument#--documents=}" ;;
    --instructions) instructions=1 ;;
    -*) echo "unknown option $argument" >&2; exit 2 ;;
    *) if [ -z "$base" ]; then base="$argument"; else head="$argument"; fi ;;
  esac
done
if [ -z "$base" ]; then
  echo "usage: $0 BASE [HEAD] [--rounds=N] [--documents=N] [--instructions]" >&2
  exit 2
fi

repository="$(git rev-parse --show-toplevel)"
scratch="$(mktemp -d)"
cleanup() {
  for side in base head; do
    git -C "$repository" worktree remove --force "$scratch/$side" >/dev/null 2>&1 || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

build() {  # side commit
  git -C "$repository" worktree add --detach "$scratch/$1" "$2" >/dev/null 2>&1
  cmake -S "$scratch/$1" -B "$scratch/$1/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$scratch/$1/build" -j 4 --target bench_records_vs_sqlite \
    bench_documents_vs_sqlite >/dev/null
}
echo "building $base and $head ..."
build base "$base"
build head "$head"

# Each run appends "name milliseconds" lines (the engine's figures) to the side's file.
run_side() {  # side
  local bin="$scratch/$1/build/bench"
  "$bin/bench_records_vs_sqlite" |
    awk '$1 ~ /^(create|scan|lookup)$/ { print "records/" $1, $2 }' >>"$scratch/$1.figures"
  "$bin/bench_documents_vs_sqlite" "$documents" 100000 |
    awk '/^create, one transaction each/ { print "documents/create_us", $(NF-4) }
         /^retrieve by random identifier/ { print "documents/retrieve_us", $(NF-4) }' \
      >>"$scratch/$1.figures"
}
touch "$scratch/base.figures" "$scratch/head.figures"
for round in $(seq "$rounds"); do
  echo "round $round of $rounds ..."
  run_side base
  run_side head
done

best() {  # side name
  awk -v name="$2" '$1 == name && (best == "" || $2 < best) { best = $2 } END { print best }' \
    "$scratch/$1.figures"
}
if [ "$rounds" -gt 0 ]; then
  printf '\n%-24s %12s %12s %8s   (best of %s, engine time)\n' "" "$base" "$head" "ratio" "$rounds"
  for name in records/create records/scan records/lookup documents/create_us documents/retrieve_us; do
    b="$(best base "$name")"
    h="$(best head "$name")"
    printf '%-24s %12s %12s %8.3f\n' "$name" "$b" "$h" "$(awk -v b="$b" -v h="$h" 'BEGIN { print h / b }')"
  done
fi

if [ "$instructions" = 1 ]; then
  printf '\n%-24s %14s %14s %8s   (instructions, callgrind)\n' "" "$base" "$head" "ratio"
  for side in base head; do
    (cd "$scratch" && valgrind --tool=callgrind --callgrind-out-file="$side.callgrind" \
      "$scratch/$side/build/bench/bench_records_vs_sqlite" >/dev/null 2>&1) &
  done
  wait
  for call in DovekFileRecordCreate DovekFileRecordRetrieveNext DovekFileRecordRetrieve; do
    counts=()
    for side in base head; do
      counts+=("$(callgrind_annotate --inclusive=yes "$scratch/$side.callgrind" 2>/dev/null |
        awk -v call="$call" '!found && $0 ~ ":" call " " { gsub(",", "", $1); print $1; found = 1 }')")
    done
    printf '%-24s %14s %14s %8.3f\n' "${call#DovekFile}" "${counts[0]}" "${counts[1]}" \
      "$(awk -v b="${counts[0]}" -v h="${counts[1]}" 'BEGIN { print h / b }')"
  done
fi
