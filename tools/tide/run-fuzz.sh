#!/bin/sh
# Runs the harmonics-file fuzzer for a bounded time on one kind of seed (the
# fixtures, or the free world file), with the kept regression inputs. Exit
# 77 (skipped) when no fuzzer was built or the seeds are not there.
#   run-fuzz.sh FUZZER WORKDIR MAXLEN SECONDS SEED...
fuzzer="$1"; work="$2"; maxlen="$3"; seconds="$4"; shift 4
if [ -z "$fuzzer" ] || [ ! -x "$fuzzer" ]; then
  echo "tide fuzzer not built (clang++ missing)"
  exit 77
fi
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
for seed in "$@"; do
  [ -f "$seed" ] && cp "$seed" "$work/seeds/"
done
if [ -z "$(ls "$work/seeds")" ]; then
  echo "no seed file found"
  exit 77
fi
exec "$fuzzer" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds"
