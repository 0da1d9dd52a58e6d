#!/bin/sh
# Runs the NMEA fuzzer for a bounded time, seeded with the recorded voyage
# and the kept crash inputs. Exit 77 (skipped) when no fuzzer was built.
#   run-fuzz.sh FUZZER WORKDIR SEEDDIR [SECONDS]
fuzzer="$1"; work="$2"; seeds="$3"; seconds="${4:-10}"
if [ -z "$fuzzer" ] || [ ! -x "$fuzzer" ]; then
  echo "NMEA fuzzer not built (clang++ missing)"
  exit 77
fi
mkdir -p "$work/corpus" "$work/artifacts"
exec "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$seeds" "$seeds/fuzz-regressions"
