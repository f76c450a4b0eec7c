#!/usr/bin/env bash
# Builds the benchmarks (Release by default) and prints each of the client's whole-process
# figures next to the hello-world Qt Quick window's from the same run, renderer and machine,
# with the ratio. Every figure is the median of RUNS runs.
#
#   scripts/bench.sh                    # RUNS=5, POLLS=10000, NODES=1000
#   RUNS=3 BUILD_TYPE=Debug BUILD_DIR=build-test scripts/bench.sh
#   POLL_RUNS=0 scripts/bench.sh        # without the long-run figure (10,000 polls take minutes)
#
# The figures: time to the first frame (sign-in screen), resident memory on the home tab with
# NODES nodes and the core running, the longest frame gap during a speed test over those
# nodes, and resident memory after 1/10, 1/2 and all of POLLS subscription polls and traffic
# ticks (a leak shows as growth between the three).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_TYPE=${BUILD_TYPE:-Release}
BUILD_DIR=${BUILD_DIR:-build-release}
RUNS=${RUNS:-5}
POLL_RUNS=${POLL_RUNS:-3}
POLLS=${POLLS:-10000}
NODES=${NODES:-1000}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export LC_ALL=${LC_ALL:-C.UTF-8}

if [[ ${SKIP_BUILD:-0} != 1 ]]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DCORVANA_BUILD_TESTS=ON \
    "${launcher[@]}" >/dev/null
  ninja -C "$BUILD_DIR" -j"${JOBS:-2}" bench_client bench_hello_window
fi
bench_client="$BUILD_DIR/tests/bench_client"
hello="$BUILD_DIR/tests/bench_hello_window"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# value KEY FILE: the number after "KEY: " in FILE.
value() { grep -m1 "^$1: " "$2" | awk '{print $2}'; }

# median KEY NAME COUNT: the median of KEY over the runs of NAME that printed it.
median() {
  local key=$1 name=$2 count=$3
  for ((i = 1; i <= count; i++)); do value "$key" "$out/$name.$i" || true; done | sort -n | awk '{a[NR]=$1} END {
    if (NR == 0) { print "n/a"; exit }
    if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

# run NAME COUNT COMMAND...: runs COMMAND COUNT times, output to $out/NAME.<i>.
run() {
  local name=$1 count=$2
  shift 2
  for ((i = 1; i <= count; i++)); do
    if ! "$@" >"$out/$name.$i" 2>"$out/$name.$i.err"; then
      echo "$name run $i failed:" >&2
      tail -n 20 "$out/$name.$i.err" >&2
      exit 1
    fi
  done
}

echo "Runs: $RUNS (polls: $POLL_RUNS), build $BUILD_TYPE, platform $QT_QPA_PLATFORM, $(nproc) cores"
run hello "$RUNS" "$hello" 2000
run hello_anim "$RUNS" "$hello" 3000 --animate
run startup "$RUNS" "$bench_client" startup
run home "$RUNS" "$bench_client" home --nodes "$NODES"
run polls "$POLL_RUNS" "$bench_client" polls --polls "$POLLS"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a != "n/a") printf "%.2f", a / b; else print "n/a" }'; }
mb() { awk -v k="$1" 'BEGIN { if (k == "n/a") print k; else printf "%.1f", k / 1024 }'; }
row() { printf '%-46s %12s %12s %8s\n' "$1" "$2" "$3" "$4"; }

hello_frame=$(median first_frame_ms hello "$RUNS")
hello_rss=$(median rss_kb hello "$RUNS")
hello_gap=$(median longest_frame_gap_ms hello_anim "$RUNS")
client_frame=$(median first_frame_ms startup "$RUNS")
signin_rss=$(median signin_rss_kb startup "$RUNS")
home_rss=$(median home_rss_kb home "$RUNS")
client_gap=$(median longest_frame_gap_ms home "$RUNS")
speed_ms=$(median speed_test_ms home "$RUNS")
after_rss=$(median after_speed_test_rss_kb home "$RUNS")

echo
row "figure" "client" "hello" "ratio"
row "1. first frame (ms after process start)" "$client_frame" "$hello_frame" "$(ratio "$client_frame" "$hello_frame")"
row "   sign-in screen RSS (MB)" "$(mb "$signin_rss")" "$(mb "$hello_rss")" "$(ratio "$signin_rss" "$hello_rss")"
row "2. home tab RSS, $NODES nodes, core on (MB)" "$(mb "$home_rss")" "$(mb "$hello_rss")" "$(ratio "$home_rss" "$hello_rss")"
row "   after the speed test (MB)" "$(mb "$after_rss")" "$(mb "$hello_rss")" "$(ratio "$after_rss" "$hello_rss")"
row "3. longest frame gap, speed test (ms)" "$client_gap" "$hello_gap" "$(ratio "$client_gap" "$hello_gap")"
row "   speed test duration (ms)" "$speed_ms" "" ""
for at in $((POLLS / 10)) $((POLLS / 2)) "$POLLS"; do
  rss=$(median "polls_${at}_rss_kb" polls "$POLL_RUNS")
  row "4. RSS after $at polls and ticks (MB)" "$(mb "$rss")" "$(mb "$hello_rss")" "$(ratio "$rss" "$hello_rss")"
done

echo
echo "Where the memory lives (MB), last run of each:"
split() { grep -h "^$1" "$out/$2" 2>/dev/null | sed "s/^[a-z_0-9]*: /  $3/" || true; }
split rss_split_mb "hello.$RUNS" "hello window     "
split signin_rss_split_mb "startup.$RUNS" "sign-in screen   "
split home_rss_split_mb "home.$RUNS" "home tab         "
split "polls_${POLLS}_rss_split_mb" "polls.$POLL_RUNS" "after the polls  "
