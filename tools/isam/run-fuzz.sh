#!/bin/sh
# Runs the record-file fuzzer for a bounded time, seeded with real object
# files that the seed maker writes and with the kept findings. Exit 77
# (skipped) when no fuzzer was built.
#   run-fuzz.sh FUZZER SEEDMAKER WORKDIR [SECONDS [REGRESSIONS]]
fuzzer="$1"; seeds="$2"; work="$3"; seconds="${4:-20}"; kept="${5:-}"
if [ -z "$fuzzer" ] || [ ! -x "$fuzzer" ]; then
  echo "record-file fuzzer not built (clang++ missing)"
  exit 77
fi
mkdir -p "$work/corpus" "$work/artifacts"
"$seeds" "$work/seeds" || exit 1
exec "$fuzzer" -max_total_time="$seconds" -max_len=400000 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds" $kept
