#!/usr/bin/env bash
# Builds the Windows layer's Qt-free Win32 code with mingw-w64 into one test program and runs
# it under Wine, in a fresh prefix inside the build folder. Prints "N passed, N failed" and
# fails on any failure. Wine is not Windows: what it cannot show is named in the output and in
# docs/architecture.md.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-test}
OUT="$BUILD_DIR/windows"
mkdir -p "$OUT/obj" "$OUT/generated" "$OUT/include"
# nlohmann from /usr/include, without the Linux C library beside it.
ln -sfn /usr/include/nlohmann "$OUT/include/nlohmann"

CXX=x86_64-w64-mingw32-g++
FLAGS=(-std=c++20 -O1 -Wall -Wextra -Werror -Isrc -Itests/windows -DUNICODE -D_UNICODE)
LIBS=(-static -lwininet -lshell32 -ladvapi32 -lbcrypt -lole32 -luuid)
layer=(command_line proxy_server_text wininet_proxy process_list_win win_core_process win_installed_apps
  win_elevated_core)
tests=(check support test_proxy test_processes test_installed_apps test_core main)

start=$(($(date +%s%N) / 1000000))
pids=()
for f in "${layer[@]}"; do
  "$CXX" "${FLAGS[@]}" -c "src/platform/windows/$f.cpp" -o "$OUT/obj/$f.o" & pids+=($!)
done
for f in "${tests[@]}"; do
  "$CXX" "${FLAGS[@]}" -c "tests/windows/$f.cpp" -o "$OUT/obj/test_$f.o" & pids+=($!)
done
"$CXX" "${FLAGS[@]}" -municode tests/windows/test_child.cpp -o "$OUT/test_child.exe" -static & pids+=($!)
"$CXX" "${FLAGS[@]}" -c src/platform/windows/core_helper_main.cpp -o "$OUT/obj/helper_no_digest.o" & pids+=($!)
# The document check the helper runs on what it is given (shared with the Linux helper).
"$CXX" "${FLAGS[@]}" -isystem "$OUT/include" -c src/platform/core_document_guard.cpp -o "$OUT/obj/core_document_guard.o" & pids+=($!)
for p in "${pids[@]}"; do wait "$p"; done

layer_objects=()
for f in "${layer[@]}"; do layer_objects+=("$OUT/obj/$f.o"); done
test_objects=()
for f in "${tests[@]}"; do test_objects+=("$OUT/obj/test_$f.o"); done
"$CXX" -o "$OUT/windows_layer_tests.exe" "${test_objects[@]}" "${layer_objects[@]}" "$OUT/obj/core_document_guard.o" \
  "${LIBS[@]}"

# The helper trusts the stand-in core by its digest, taken here by a tool of its own, and one
# built as a client that ships no core (no digest) trusts none.
digest=$(sha256sum "$OUT/test_child.exe" | cut -d' ' -f1)
printf '#pragma once\n#define CORVANA_SHIPPED_CORE_SHA256 "%s"\n' "$digest" >"$OUT/generated/shipped_core_digest.h"
"$CXX" "${FLAGS[@]}" -I"$OUT/generated" -municode -mwindows src/platform/windows/core_helper_main.cpp \
  "$OUT/obj/win_elevated_core.o" "$OUT/obj/win_core_process.o" "$OUT/obj/command_line.o" \
  "$OUT/obj/core_document_guard.o" -o "$OUT/core_helper.exe" "${LIBS[@]}"
"$CXX" -municode -mwindows "$OUT/obj/helper_no_digest.o" "$OUT/obj/win_elevated_core.o" \
  "$OUT/obj/win_core_process.o" "$OUT/obj/command_line.o" "$OUT/obj/core_document_guard.o" \
  -o "$OUT/core_helper_no_digest.exe" "${LIBS[@]}"
built=$(($(date +%s%N) / 1000000))

export WINEPREFIX="$PWD/$OUT/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: nothing here needs .NET or an HTML engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A prefix of this run only: nothing a previous run wrote stays behind.
[ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
wineboot -i >/dev/null 2>&1
booted=$(($(date +%s%N) / 1000000))

status=0
# A case that leaves a child behind must not hang the run: each case waits for its events at
# most seconds, the whole program a few minutes; what is left then is ended with the prefix.
timeout 300 wine "$OUT/windows_layer_tests.exe" "$@" || status=$?
wineserver -k 2>/dev/null || true
finished=$(($(date +%s%N) / 1000000))
echo "Windows layer under Wine: build $((built - start)) ms, prefix $((booted - built)) ms," \
  "tests $((finished - booted)) ms"
exit "$status"
