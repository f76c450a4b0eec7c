#!/usr/bin/env bash
# Builds the benchmarks (Release by default) and prints each of the client's whole-process
# figures next to the hello-world Qt Quick window's from the same run, renderer and machine,
# with the ratio. Every figure is the median of RUNS runs; the runs of the client and of the
# hello window alternate, so that both meet the same load on a shared machine.
#
#   scripts/bench.sh                    # RUNS=7, NODES=1000, DEAD=200, IDLE_MS=10000, HIDDEN_MS=60000
#   RUNS=3 BUILD_TYPE=Debug BUILD_DIR=build-test scripts/bench.sh
#   POLL_RUNS=0 scripts/bench.sh        # without the long-run figure (10,000 polls take minutes)
#   SKIP_BUILD=1 scripts/bench.sh       # an existing build in BUILD_DIR
#
# The figures: time from execve() to the first frame; the sign-in screen's resident memory;
# the time from the sign-in request to a filled node card and to the latency bars; resident
# memory on the home tab with NODES nodes (DEAD of them timing out) and the core running; CPU
# and wake-ups over IDLE_MS on the home tab shown and then hidden to the tray; resident memory
# after HIDDEN_MS hidden and the time to draw again once shown; the longest frame gap during a
# speed test over the nodes; resident memory after 1/10, 1/2 and all of POLLS subscription
# polls and traffic ticks (a leak shows as growth between the three); and the node codecs'
# throughput next to decoding and splitting the same bytes (bench_nodes).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_TYPE=${BUILD_TYPE:-Release}
BUILD_DIR=${BUILD_DIR:-build-release}
RUNS=${RUNS:-7}
POLL_RUNS=${POLL_RUNS:-3}
POLLS=${POLLS:-10000}
NODES=${NODES:-1000}
DEAD=${DEAD:-200}
IDLE_MS=${IDLE_MS:-10000}
HIDDEN_MS=${HIDDEN_MS:-60000}
NODE_RUNS=${NODE_RUNS:-15}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export LC_ALL=${LC_ALL:-C.UTF-8}

if [[ ${SKIP_BUILD:-0} != 1 ]]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DCORVANA_BUILD_TESTS=ON \
    "${launcher[@]}" >/dev/null
  ninja -C "$BUILD_DIR" -j"${JOBS:-2}" bench_client bench_hello_window bench_nodes
fi
bench_client="$BUILD_DIR/tests/bench_client"
hello="$BUILD_DIR/tests/bench_hello_window"
nodes="$BUILD_DIR/tests/bench_nodes"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# value KEY FILE: the number after "KEY: " in FILE.
value() { grep -m1 "^$1: " "$2" | awk '{print $2}'; }

# median KEY NAME COUNT: the median of KEY over the runs of NAME that printed it.
median() {
  local key=$1 name=$2 count=$3
  for ((i = 1; i <= count; i++)); do value "$key" "$out/$name.$i" || true; done | sort -g | awk '{a[NR]=$1} END {
    if (NR == 0) { print "n/a"; exit }
    if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

# once NAME I COMMAND...: runs COMMAND once, output to $out/NAME.I.
once() {
  local name=$1 i=$2
  shift 2
  if ! "$@" >"$out/$name.$i" 2>"$out/$name.$i.err"; then
    echo "$name run $i failed:" >&2
    tail -n 20 "$out/$name.$i.err" >&2
    exit 1
  fi
}

echo "Runs: $RUNS (polls: $POLL_RUNS), build $BUILD_TYPE, platform $QT_QPA_PLATFORM, $(nproc) cores"
for ((i = 1; i <= RUNS; i++)); do
  echo "round $i of $RUNS" >&2
  once hello "$i" "$hello" "$IDLE_MS" --hidden "$IDLE_MS"
  once startup "$i" "$bench_client" startup
  once hello_anim "$i" "$hello" 3000 --animate
  once home "$i" "$bench_client" home --nodes "$NODES" --dead "$DEAD" --idle "$IDLE_MS" --hidden "$HIDDEN_MS"
done
for ((i = 1; i <= POLL_RUNS; i++)); do
  once polls "$i" "$bench_client" polls --polls "$POLLS"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a != "n/a") printf "%.2f", a / b; else print "n/a" }'; }
mb() { awk -v k="$1" 'BEGIN { if (k == "n/a") print k; else printf "%.1f", k / 1024 }'; }
row() { printf '%-52s %12s %12s %8s\n' "$1" "$2" "$3" "$4"; }

hello_frame=$(median first_frame_ms hello "$RUNS")
hello_rss=$(median rss_kb hello "$RUNS")
hello_hidden_rss=$(median hidden_rss_kb hello "$RUNS")
hello_cpu=$(median shown_cpu_percent hello "$RUNS")
hello_wake=$(median shown_wakeups_per_s hello "$RUNS")
hello_hidden_cpu=$(median hidden_cpu_percent hello "$RUNS")
hello_hidden_wake=$(median hidden_wakeups_per_s hello "$RUNS")
hello_gap=$(median longest_frame_gap_ms hello_anim "$RUNS")

echo
row "figure" "client" "hello" "ratio"
v=$(median first_frame_ms startup "$RUNS")
row "1. first frame (ms after execve)" "$v" "$hello_frame" "$(ratio "$v" "$hello_frame")"
v=$(median signin_rss_kb startup "$RUNS")
row "   sign-in screen RSS (MB)" "$(mb "$v")" "$(mb "$hello_rss")" "$(ratio "$v" "$hello_rss")"
v=$(median home_nodes_ms home "$RUNS")
row "2. sign-in to a filled node card (ms)" "$v" "$hello_frame" "$(ratio "$v" "$hello_frame")"
v=$(median home_latency_ms home "$RUNS")
row "   sign-in to the latency bars (ms)" "$v" "$hello_frame" "$(ratio "$v" "$hello_frame")"
v=$(median home_rss_kb home "$RUNS")
row "3. home tab RSS, $NODES nodes, core on (MB)" "$(mb "$v")" "$(mb "$hello_rss")" "$(ratio "$v" "$hello_rss")"
v=$(median after_speed_test_rss_kb home "$RUNS")
row "   after the speed test (MB)" "$(mb "$v")" "$(mb "$hello_rss")" "$(ratio "$v" "$hello_rss")"
v=$(median hidden_rss_kb home "$RUNS")
row "4. RSS after $((HIDDEN_MS / 1000)) s hidden (MB)" "$(mb "$v")" "$(mb "$hello_hidden_rss")" "$(ratio "$v" "$hello_hidden_rss")"
v=$(median show_again_ms home "$RUNS")
row "   shown again: time to a frame (ms)" "$v" "" ""
v=$(median home_idle_cpu_percent home "$RUNS")
row "5. idle CPU, home tab shown (% of a core)" "$v" "$hello_cpu" ""
v=$(median home_idle_wakeups_per_s home "$RUNS")
row "   wake-ups per second, shown" "$v" "$hello_wake" ""
v=$(median home_idle_frames home "$RUNS")
row "   frames drawn in $((IDLE_MS / 1000)) s idle" "$v" "" ""
v=$(median hidden_cpu_percent home "$RUNS")
row "   idle CPU, hidden (% of a core)" "$v" "$hello_hidden_cpu" ""
v=$(median hidden_wakeups_per_s home "$RUNS")
row "   wake-ups per second, hidden" "$v" "$hello_hidden_wake" ""
v=$(median longest_frame_gap_ms home "$RUNS")
row "6. longest frame gap, speed test (ms)" "$v" "$hello_gap" "$(ratio "$v" "$hello_gap")"
v=$(median speed_test_ms home "$RUNS")
row "   speed test duration (ms)" "$v" "" ""
v=$(median timed_out_nodes home "$RUNS")
row "   nodes timed out" "$v" "" ""
for at in $((POLLS / 10)) $((POLLS / 2)) "$POLLS"; do
  rss=$(median "polls_${at}_rss_kb" polls "$POLL_RUNS")
  row "7. RSS after $at polls and ticks (MB)" "$(mb "$rss")" "$(mb "$hello_rss")" "$(ratio "$rss" "$hello_rss")"
done

echo
echo "8. Node codecs (bench_nodes, $NODE_RUNS runs each; CPU ms, the floor is decoding and splitting the same bytes):"
for count in 1000 10000 100000; do
  "$nodes" "$count" "$NODE_RUNS" 2>/dev/null | sed 's/^/  /'
done

echo
echo "Where the memory lives (MB), last run of each:"
split() { grep -h "^$1" "$out/$2" 2>/dev/null | sed "s/^[a-z_0-9]*: /  $3/" || true; }
split rss_split_mb "hello.$RUNS" "hello window     "
split signin_rss_split_mb "startup.$RUNS" "sign-in screen   "
split home_rss_split_mb "home.$RUNS" "home tab         "
split hidden_rss_split_mb "home.$RUNS" "hidden           "
split "polls_${POLLS}_rss_split_mb" "polls.$POLL_RUNS" "after the polls  "
