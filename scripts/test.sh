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

# The Win32 layer cannot be built here; its Qt-free files are at least compiled for Windows.
for f in src/platform/windows/command_line.cpp src/platform/windows/win_core_process.cpp \
         src/platform/windows/win_installed_apps.cpp src/platform/windows/wininet_proxy.cpp \
         src/platform/windows/proxy_server_text.cpp \
         src/platform/windows/process_list_win.cpp src/platform/windows/win_elevated_core.cpp \
         src/platform/windows/core_helper_main.cpp; do
  x86_64-w64-mingw32-g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Isrc "$f"
done
# The Win32 files that use Qt Core compile against this machine's Qt headers (the same for
# every platform) and the header-only libraries they include, never the Linux C library.
QT_HEADERS=/usr/include/x86_64-linux-gnu/qt6
WIN_EXTRA=$(mktemp -d)
ln -s /usr/include/nlohmann "$WIN_EXTRA/nlohmann"
for f in src/platform/windows/autostart_windows.cpp src/platform/windows/proxy_guard_watch_windows.cpp; do
  x86_64-w64-mingw32-g++ -std=c++20 -fsyntax-only -Wall -Wextra -Wno-attributes -Werror -Isrc \
    -I"$QT_HEADERS" -I"$QT_HEADERS/QtCore" -I"$WIN_EXTRA" -DQT_CORE_LIB "$f"
done
rm -rf "$WIN_EXTRA"

BUILD_DIR=${BUILD_DIR:-build-test}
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
