#!/usr/bin/env bash
# Checks a built Corvana .deb without installing it:
#   bash scripts/check_package.sh build-package/corvana_1.0.0_amd64.deb
# Unpacks it with dpkg-deb, checks its files, its control data, the desktop entry, the helper's
# digest against the core the package carries and the polkit action against the helper's path,
# then starts the client from the unpacked tree headless until its window has drawn a frame
# and it has taken the core from its own tree, and stops it as a desktop session would.
set -euo pipefail

deb=${1:?usage: check_package.sh PACKAGE.deb}
[ -f "$deb" ] || { echo "no such package: $deb" >&2; exit 1; }

scratch=$(mktemp -d)
client_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill -KILL "$client_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "package check: $*" >&2
  failures=$((failures + 1))
}

root=$scratch/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$scratch/control"
control=$scratch/control/control

# Files the client needs at run time, where it looks for them.
expected=(
  usr/bin/corvana
  usr/share/applications/com.corvana.client.desktop
  usr/share/icons/hicolor/scalable/apps/com.corvana.client.svg
  usr/share/icons/hicolor/64x64/apps/com.corvana.client.png
  usr/lib/corvana/corvana-core-helper
  usr/lib/corvana/corvana-core-guard
  usr/share/polkit-1/actions/com.corvana.client.policy
)
# A build that embeds the real core and rule sets carries them inside the client instead.
core=$root/usr/share/corvana/assets/singbox/sing-box.exe
if [ -e "$core" ]; then
  expected+=(usr/share/corvana/assets/singbox/geoip-cn.srs usr/share/corvana/assets/singbox/geosite-cn.srs)
fi
for path in "${expected[@]}"; do
  [ -f "$root/$path" ] || fail "missing /$path"
done

# Everything root's, nothing writable by others (the helper runs with administrator rights
# and refuses a folder others can change).
while read -r mode owner path; do
  case $owner in root/root) ;; *) fail "$path is owned by $owner" ;; esac
  case $mode in ?????w????* | ????????w?*) fail "$path is writable by others than root ($mode)" ;; esac
done < <(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')
for exe in usr/bin/corvana usr/lib/corvana/corvana-core-helper usr/lib/corvana/corvana-core-guard; do
  [ -x "$root/$exe" ] || fail "/$exe is not executable"
done
[ ! -e "$core" ] || [ -x "$core" ] || fail "the packaged core is not executable"

# Control data: the libraries from dpkg-shlibdeps and the QML modules named by hand.
for dependency in libqt6core6 libqt6quick6 libqt6keychain1 qml6-module-qtquick-controls qml6-module-qtquick-layouts; do
  grep -q "^Depends:.*\b$dependency\b" "$control" || fail "Depends lacks $dependency"
done
grep -q '^Section: net$' "$control" || fail "control has no Section: net"
[ -x "$scratch/control/postrm" ] || fail "no executable postrm"
[ -x "$scratch/control/postinst" ] || fail "no executable postinst"
grep -q "adduser --system .*'corvana-core'" "$scratch/control/postinst" || fail "postinst does not create the core's account"

desktop=$root/usr/share/applications/com.corvana.client.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
fi
grep -q '^Categories=Network;' "$desktop" || fail "the desktop entry is not in the Network category"
grep -q '^Exec=corvana$' "$desktop" || fail "the desktop entry does not start /usr/bin/corvana"
grep -q '^Icon=com.corvana.client$' "$desktop" || fail "the desktop entry names another icon"

# The helper runs only the core whose digest it carries: the one in this package.
helper=$root/usr/lib/corvana/corvana-core-helper
digest=$(sed -n "s/^EXPECTED_SHA256='\([0-9a-f]*\)'$/\1/p" "$helper")
[ -n "$digest" ] || fail "the helper carries no core digest"
if [ -e "$core" ]; then
  [ "$(sha256sum -b "$core" | cut -d' ' -f1)" = "$digest" ] || fail "the helper's digest is not the packaged core's"
fi
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/lib/corvana/corvana-core-helper</annotate>' \
  "$root/usr/share/polkit-1/actions/com.corvana.client.policy" || fail "the polkit action names another helper"
sh -n "$helper" || fail "the helper is not a valid shell script"

# The client from the unpacked tree, in a home of its own, without a display.
home=$scratch/home
mkdir -p "$home"/{home,config,data,cache,run,tmp}
chmod 700 "$home/run"
log=$scratch/client.log
env -i PATH="$PATH" HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp" LC_ALL=C.UTF-8 \
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/corvana" >"$log" 2>&1 &
client_pid=$!
up=""
for _ in $(seq 1 600); do
  if grep -q 'first frame drawn' "$log" && grep -q 'loaded raw binary' "$log"; then
    up=yes
    break
  fi
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$up" ]; then
  fail "the unpacked client did not come up"
  tail -n 40 "$log" >&2
else
  kill -TERM "$client_pid"
  status=0
  wait "$client_pid" || status=$?
  client_pid=""
  [ "$status" -eq 0 ] || fail "the client exited with $status after SIGTERM"
  grep -q 'clean-up done; exiting' "$log" || fail "the client did not clean up on SIGTERM"
  if [ -e "$core" ]; then
    cmp -s "$home/data/Corvana/Corvana/core" "$core" || fail "the client did not install the packaged core"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures problem(s) in $deb" >&2
  exit 1
fi
echo "package check: $deb is complete ($(du -k "$deb" | cut -f1) KiB packed, $(du -sk "$root" | cut -f1) KiB installed)"
