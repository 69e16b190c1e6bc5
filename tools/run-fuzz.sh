#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build (argument: its directory,
# build-fuzz by default) side by side, the cores shared by weight, for
# VEXAL_FUZZ_SECONDS (300 by default). Each target first replays the inputs
# kept in the repository (inputs that once crashed it, small inputs of the
# forms it reads), then fuzzes from the recorded data of ../shared/data (or
# VEXAL_TEST_DATA; gzip files among them are given uncompressed) and those
# inputs.
# A finding fails the run and leaves its input as <build>/<target>-*; each
# target's output is in <build>/<target>.log. For each target the run prints
# the inputs it tried per second, in all and per core (from the last status
# line of its fork mode: the jobs' inputs over the time the target ran).
# A target leaves nothing in its temporary folder; the run says so when one
# does.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-fuzz}"
seconds="${VEXAL_FUZZ_SECONDS:-300}"
cores="$(nproc)"
data="${VEXAL_TEST_DATA:-$(pwd)/../shared/data}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# target, binary, weight (share of the cores), max_len, seed directories
# (missing ones are skipped). The receiver decoders are the largest body
# of code behind one entry and get the largest share; their inputs are kept
# short (each one starts a fresh decoder), which more than doubles the
# inputs tried per second.
targets=(
  "rcv_fuzz engine/rcv/fuzz/rcv_fuzz 4 2048 $data/binary engine/rcv/fuzz/seeds"
  "rtcm3_fuzz engine/rtcm/fuzz/rtcm3_fuzz 2 4096 $data/binary/rtcm3"
  "rtcm2_fuzz engine/rtcm/fuzz/rtcm2_fuzz 2 4096 $data/binary/rtcm2"
  "tle_fuzz engine/nav/fuzz/tle_fuzz 1 4096 $data/tle engine/nav/fuzz/seeds"
  "shp_fuzz engine/geo/fuzz/shp_fuzz 1 4096 $work/shp-data engine/geo/fuzz/seeds"
  "http_fuzz engine/stream/fuzz/http_fuzz 1 4096 engine/stream/fuzz/seeds/http"
  "strpath_fuzz engine/stream/fuzz/strpath_fuzz 1 2048 engine/stream/fuzz/seeds/strpath"
  "rinex_fuzz engine/rinex/fuzz/rinex_fuzz 2 8192 $work/rinex-data engine/rinex/fuzz/seeds/rinex"
  "crx_fuzz engine/rinex/fuzz/crx_fuzz 1 8192 $work/crx-data engine/rinex/fuzz/seeds/crx"
  "precise_fuzz engine/nav/fuzz/precise_fuzz 1 8192 $work/precise-data"
  "antex_fuzz engine/geo/fuzz/antex_fuzz 1 8192 $work/antex-data"
  "solution_fuzz engine/solution/fuzz/solution_fuzz 1 4096 engine/solution/fuzz/seeds"
  "points_csv_fuzz points_csv_fuzz 1 4096 services/results/fuzz/seeds"
  "mrk_fuzz mrk_fuzz 1 4096 services/post-processing/fuzz/seeds"
  "jpeg_fuzz jpeg_fuzz 1 8192 $data/drone services/geotagging/fuzz/seeds"
)
mkdir -p "$work/shp-data"
for f in "$data"/shapefile/*.shp; do
  if [ -f "$f" ]; then cp "$f" "$work/shp-data/"; fi
done
# The text files of data folders, uncompressed where they are gzipped: the
# fuzzed readers take the text.
text_seeds() {
  local to="$1"
  shift
  mkdir -p "$to"
  for d in "$@"; do
    for f in "$d"/*; do
      [ -f "$f" ] || continue
      case "$f" in
        *.gz) gzip -dc "$f" >"$to/$(basename "${f%.gz}")" 2>/dev/null || rm -f "$to/$(basename "${f%.gz}")" ;;
        *) cp "$f" "$to/" ;;
      esac
    done
  done
}
text_seeds "$work/rinex-data" "$data"/rinex/obs_v2 "$data"/rinex/obs_v3 "$data"/rinex/obs_v3_malformed \
  "$data"/rinex/nav_v2 "$data"/rinex/nav_v3 "$data"/precise/clk
text_seeds "$work/crx-data" "$data"/rinex/obs_v4
text_seeds "$work/precise-data" "$data"/precise/sp3 "$data"/precise/ionex
text_seeds "$work/antex-data" "$data"/precise/antex

total_weight=0
for t in "${targets[@]}"; do
  read -r _ _ weight _ <<<"$t"
  total_weight=$((total_weight + weight))
done

given=0
for t in "${targets[@]}"; do
  read -r _ _ weight _ <<<"$t"
  f=$((cores * weight / total_weight))
  given=$((given + (f < 1 ? 1 : f)))
done
spare=$((cores > given ? cores - given : 0))

status=0
pids=()
names=()
forks_of=()
for t in "${targets[@]}"; do
  read -r name bin weight max_len dirs <<<"$t"
  exe="$build/$bin"
  if [ ! -x "$exe" ]; then
    echo "run-fuzz: $exe missing" >&2
    status=1
    continue
  fi
  seeds=()
  for d in $dirs; do
    if [ -d "$d" ]; then seeds+=("$d"); fi
  done
  # The kept inputs run once on their own first: a regression shows at once
  # and under its own name.
  kept=()
  for d in "${seeds[@]}"; do
    case "$d" in engine/* | services/*) for f in "$d"/*; do kept+=("$f"); done ;; esac
  done
  # A target's temporary files (the shapefile target writes its inputs to
  # files) go into the work folder, which the run removes.
  mkdir -p "$work/tmp-$name"
  if [ ${#kept[@]} -gt 0 ] && ! TMPDIR="$work/tmp-$name" "$exe" -artifact_prefix="$build/$name-" "${kept[@]}" \
    >"$build/$name.kept.log" 2>&1; then
    echo "run-fuzz: $name fails on a kept input (see $build/$name.kept.log)" >&2
    status=1
    continue
  fi
  forks=$((cores * weight / total_weight))
  if [ "$forks" -lt 1 ]; then forks=1; fi
  # The cores the rounding leaves go to the first (largest) target.
  if [ "$name" = "${targets[0]%% *}" ]; then forks=$((forks + spare)); fi
  corpus="$work/$name"
  mkdir -p "$corpus"
  TMPDIR="$work/tmp-$name" "$exe" -fork="$forks" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/$name-" \
    "$corpus" "${seeds[@]}" >"$build/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
  forks_of+=("$forks")
done
# "N inputs/s on F cores (M per core)" from the last status line of a fork
# mode log ("#runs: cov: ... exec/s N ...").
rate() {
  local log="$1" forks="$2" per
  per="$(grep -Eo 'exec/s [0-9]+' "$log" | tail -n 1 | awk '{print $2}')"
  if [ -z "$per" ]; then
    echo "no rate in its log"
  else
    echo "$per inputs/s on $forks cores ($((per / forks)) per core)"
  fi
}
for i in "${!pids[@]}"; do
  name="${names[$i]}"
  if wait "${pids[$i]}"; then
    echo "run-fuzz: $name: no finding ($(ls "$work/$name" | wc -l) inputs in its corpus), $(rate "$build/$name.log" "${forks_of[$i]}")"
  else
    echo "run-fuzz: $name FAILED; the end of $build/$name.log:" >&2
    tail -n 60 "$build/$name.log" >&2
    status=1
  fi
  left="$(ls -A "$work/tmp-$name" | wc -l)"
  if [ "$left" -gt 0 ]; then
    echo "run-fuzz: $name left $left entries in its temporary folder" >&2
    status=1
  fi
done
exit "$status"
