#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test headless; then builds the
# readers of outside input with ASan and UBSan under libFuzzer and runs each briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE_DIR=$(pwd)

bash scripts/setup.sh

# Formatting is part of the build: a file the house style would rewrite fails the run here,
# before anything is compiled. `clang-format -i` on the named files fixes it.
git ls-files -z 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'tools/*.h' 'tests/*.cpp' 'tests/*.h' \
  | xargs -0 clang-format --dry-run -Werror

BUILD_DIR=${BUILD_DIR:-build-test}

# The Windows layer. Its Qt glue is compiled for Windows against the Debian Qt headers (they
# accept mingw-w64 with the Windows defines Qt's own build sets); the Qt-free Win32 code is
# built into a test program and run under Wine.
qt=/usr/include/x86_64-linux-gnu/qt6
# Header-only libraries from /usr/include, without the Linux C library beside them.
win_extra=$(mktemp -d)
ln -s /usr/include/nlohmann "$win_extra/nlohmann"
glue=()
for f in core_channel_windows exit_request_windows stray_processes_windows system_proxy_windows \
         autostart_windows proxy_guard_watch_windows; do
  x86_64-w64-mingw32-g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE -Isrc \
    -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem /usr/include/qcoro6 \
    -isystem /usr/include/qcoro6/qcoro -isystem "$win_extra" "src/platform/windows/$f.cpp" & glue+=($!)
done
for p in "${glue[@]}"; do wait "$p"; done
rm -rf "$win_extra"
BUILD_DIR="$BUILD_DIR" bash scripts/windows_tests.sh

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANA_BUILD_TESTS=ON >/dev/null
ninja -C "$BUILD_DIR"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
(cd "$BUILD_DIR" && ctest --output-on-failure --parallel 2)

# Linux package: a Release build of only what the package holds (the client and the stand-in
# core), packed by CPack and checked unpacked. The demo table keeps the client's start-up on
# this machine (its panel is 127.0.0.1).
PACKAGE_DIR=${PACKAGE_DIR:-build-package}
cmake -S . -B "$PACKAGE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCORVANA_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCORVANA_CONFIG_FILE="$SOURCE_DIR/config/demo.json" >/dev/null
ninja -C "$PACKAGE_DIR" corvana corvana-standin-core
rm -f "$PACKAGE_DIR"/corvana_*.deb
(cd "$PACKAGE_DIR" && cpack -G DEB >/dev/null)
bash scripts/check_package.sh "$PACKAGE_DIR"/corvana_*.deb

# Sanitizer stage. Each target starts from its committed seeds and writes what it finds to a
# scratch corpus; a crash, a leak, undefined behaviour, an input slower than the time-out or
# memory above the limit ends libFuzzer with a non-zero status, and with it this script.
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
# -O1 with line tables: a third of the build time of -O2 -g, and crash reports still name
# files and lines.
cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANA_FUZZ=ON -DCORVANA_BUILD_TESTS=OFF -DCORVANA_BUILD_TOOLS=OFF >/dev/null
ninja -C "$FUZZ_DIR" fuzz_subscription_text fuzz_node_uri fuzz_native_to_uri fuzz_panel_records \
  fuzz_outside_documents

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in fuzz_subscription_text fuzz_node_uri fuzz_native_to_uri fuzz_panel_records fuzz_outside_documents; do
  case $target in
    fuzz_native_to_uri) dict=panel_nodes.dict ;;
    fuzz_panel_records | fuzz_outside_documents) dict=panel_records.dict ;;
    *) dict=links.dict ;;
  esac
  mkdir -p "$scratch/$target"
  echo "== $target (${FUZZ_SECONDS}s)"
  log="$scratch/$target.log"
  if ! "$FUZZ_DIR/tests/fuzz/$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
      -max_len=8192 -dict="$SOURCE_DIR/tests/fuzz/$dict" -artifact_prefix="$FUZZ_DIR/$target-" \
      -print_final_stats=1 "$scratch/$target" "$SOURCE_DIR/tests/fuzz/corpus/$target" >"$log" 2>&1; then
    cat "$log"
    echo "$target failed; the input that did it is in $FUZZ_DIR/$target-*"
    exit 1
  fi
  grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" || tail -n 5 "$log"
done
