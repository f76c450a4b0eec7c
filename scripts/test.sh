#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# The Win32 layer cannot be built here; its Qt-free files are at least compiled for Windows.
for f in src/platform/windows/command_line.cpp src/platform/windows/win_core_process.cpp \
         src/platform/windows/win_installed_apps.cpp src/platform/windows/wininet_proxy.cpp \
         src/platform/windows/process_list_win.cpp; do
  x86_64-w64-mingw32-g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Isrc "$f"
done

BUILD_DIR=${BUILD_DIR:-build-test}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANA_BUILD_TESTS=ON >/dev/null
ninja -C "$BUILD_DIR"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
cd "$BUILD_DIR"
ctest --output-on-failure --parallel 2
