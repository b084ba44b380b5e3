#!/usr/bin/env bash
# package-test.sh SOURCE_DIR BUILD_DIR: builds the .deb from BUILD_DIR's
# executables and checks it. Exits 77 (skipped) without dpkg-deb.
set -euo pipefail
source_dir=$1
build_dir=$2

for tool in dpkg-deb dpkg-shlibdeps dpkg; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is missing (apt-get install dpkg-dev)"
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing into a throw-away root with dpkg --root needs root"
  exit 77
fi

work=$(mktemp -d)
app=
services=()
traffic=
cleanup() {
  [ -z "$app" ] || kill -KILL "$app" 2>/dev/null
  [ -z "$traffic" ] || kill -KILL "$traffic" 2>/dev/null
  for pid in "${services[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. The package.
deb=$(COMPRESSION=gzip COMPRESSION_LEVEL=1 bash "$source_dir/packaging/build-deb.sh" "$build_dir" "$work/out")
[ -f "$deb" ] || fail "no package built"
echo "built $deb"

# 2. Every file it must hold.
listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in /usr/lib/ferrow/Ferrow /usr/lib/ferrow/FerrowDaemon /usr/lib/ferrow/FerrowUpdater \
            /usr/lib/ferrow/quenmark.Tolvane2.extension /usr/lib/ferrow/quenmark.Tolvane2.contentfilter \
            /usr/lib/ferrow/ferrow-helper \
            /lib/systemd/system/ferrow-daemon.service /lib/systemd/system/ferrow-updater.service \
            /lib/systemd/system/ferrow-updater.timer /lib/systemd/system/quenmark.Tolvane2.extension.service \
            /lib/systemd/system/quenmark.Tolvane2.contentfilter.service \
            /usr/share/polkit-1/actions/quenmark.Tolvane.helper.policy \
            /usr/share/applications/ferrow.desktop /usr/share/icons/hicolor/scalable/apps/ferrow.svg \
            /usr/share/doc/ferrow/copyright /usr/share/doc/ferrow/changelog.gz; do
  grep -qxF "$path" <<<"$listing" || fail "$path is not in the package"
done
grep -q 'ferrow-helper-testing' <<<"$listing" && fail "the package holds the helper's testing build"
control=$(dpkg-deb -f "$deb" Depends)
for dependency in pkexec polkitd nftables libc6 libqt6core6; do
  grep -q "\b$dependency\b" <<<"$control" || fail "Depends lacks $dependency: $control"
done
# 2a. Every QML module the pages import, and every module those import in
# turn (all but the optional ones), is installed by a package in Depends;
# so is a font covering Simplified Chinese.
depends=" $(sed -e 's/([^)]*)//g' -e 's/|/,/g' -e 's/ //g' -e 's/,/ /g' <<<"$control") "
in_depends() { [[ $depends == *" $1 "* ]]; }
qml_root=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)/qt6/qml
modules=$(find "$source_dir/src/app/ui" -name '*.qml' -exec sed -n 's/^[[:space:]]*import[[:space:]]\{1,\}\([A-Z][A-Za-z0-9.]*\).*/\1/p' {} + |
  grep -vx 'Ferrow' | sort -u)
[ -n "$modules" ] || fail "no QML imports found in $source_dir/src/app/ui"
declare -A seen=()
while [ -n "$modules" ]; do
  next=
  for module in $modules; do
    [ -n "${seen[$module]:-}" ] && continue
    seen[$module]=1
    qmldir="$qml_root/${module//.//}/qmldir"
    if [ ! -f "$qmldir" ]; then
      # Built into libQt6Qml, which the shared-library dependencies bring.
      case $module in QtQml | QtQml.Models) continue ;; esac
      fail "QML module $module is not installed here ($qmldir missing)"
    fi
    owner=$(dpkg -S "$qmldir" 2>/dev/null | cut -d: -f1)
    [ -n "$owner" ] || fail "no package owns $qmldir"
    in_depends "$owner" || fail "QML module $module comes from $owner, which is not in Depends: $control"
    next+=" $(sed -n 's/^\(default \)\{0,1\}import \([A-Za-z0-9.]*\).*/\2/p' "$qmldir")"
  done
  modules=$next
  modules=${modules# }
done
echo "QML modules checked: ${!seen[*]}"
cjk=$(fc-list :lang=zh-cn file 2>/dev/null | cut -d: -f1)
[ -n "$cjk" ] || fail "no font covering Simplified Chinese is installed here (scripts/install-deps.sh installs one)"
covered=
for font in $cjk; do
  owner=$(dpkg -S "$font" 2>/dev/null | cut -d: -f1 | head -1)
  if [ -n "$owner" ] && in_depends "$owner"; then covered=$owner; break; fi
done
[ -n "$covered" ] || fail "no package in Depends installs a font covering Simplified Chinese: $control"

dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/polkit-1/actions/quenmark.Tolvane.helper.policy > "$work/policy"
grep -q 'quenmark.Tolvane.helper.install-update' "$work/policy" || fail "no install-update action"
grep -q '@PKGLIBDIR@' "$work/policy" && fail "the policy still holds @PKGLIBDIR@"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./lib/systemd/system/ferrow-daemon.service | grep -q '/usr/lib/ferrow/FerrowDaemon' ||
  fail "the daemon's unit does not start /usr/lib/ferrow/FerrowDaemon"

# 3. lintian: no errors.
if command -v lintian >/dev/null; then
  lintian --fail-on error --suppress-tags maintainer-script-calls-systemctl "$deb" || fail "lintian reports errors"
else
  echo "lintian is missing: not checked (scripts/install-deps.sh installs it)"
fi

# 4. A throw-away root. A clean Debian 12 system (container or debootstrap
# chroot) cannot be made here without a mirror or an image, so dpkg --root
# installs into an empty root: its own users, no systemd running for dpkg's
# scripts, the maintainer scripts run outside it (DPKG_ROOT).
root="$work/root"
mkdir -p "$root/etc" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log" "$root/run/ferrow"
touch "$root/var/lib/dpkg/status"
# alice administers the machine (group sudo), carol installs the package
# (sudo's SUDO_USER), dave upgrades it (pkexec's PKEXEC_UID); guest and
# outside have a login shell and are neither: nobody adds them to ferrow.
# daemon, service, backup (a system uid with a shell), nobody (above the
# login range) and kiosk (a shell not in /etc/shells) are no person's
# accounts: not added even when sudo or pkexec names them.
cat > "$root/etc/passwd" <<'PASSWD'
root:x:0:0:root:/root:/bin/bash
daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin
backup:x:34:34:backup:/var/backups:/bin/sh
alice:x:1000:1000:Alice:/home/alice:/bin/bash
carol:x:1002:1002:Carol:/home/carol:/usr/bin/zsh
service:x:1001:1001:Service:/var/lib/service:/usr/sbin/nologin
guest:x:1003:1003:Guest:/home/guest:/bin/bash
dave:x:1004:1004:Dave:/home/dave:/bin/bash
kiosk:x:1005:1005:Kiosk:/home/kiosk:/usr/local/bin/kiosk
outside:x:60000:60000:Outside:/home/outside:/bin/bash
nobody:x:65534:65534:nobody:/nonexistent:/bin/sh
PASSWD
printf '%s\n' '# /etc/shells: valid login shells' /bin/sh /bin/bash /usr/bin/bash /usr/bin/zsh > "$root/etc/shells"
cat > "$root/etc/group" <<'GROUP'
root:x:0:
daemon:x:1:
sudo:x:27:root,alice
alice:x:1000:
service:x:1001:
carol:x:1002:
guest:x:1003:
dave:x:1004:
outside:x:60000:
GROUP
echo 1000 > "$root/run/ferrow/upgrade-quit-uids"
# Who runs dpkg, as sudo or pkexec tell the maintainer scripts (none by default).
installer=()
dpkg_root() {
  env -u SUDO_USER -u SUDO_UID -u PKEXEC_UID "${installer[@]}" \
    dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@" >> "$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; return 1; }
}
ferrow_members() { grep '^ferrow:' "$root/etc/group" | cut -d: -f4; }
# What the package holds: its files and links (directories end in '/').
package_files=$(grep -v '/$' <<<"$listing")
units="ferrow-daemon.service ferrow-updater.service ferrow-updater.timer quenmark.Tolvane2.extension.service
       quenmark.Tolvane2.contentfilter.service"

installer=(SUDO_USER=carol)
dpkg_root -i "$deb" || fail "dpkg -i failed"
installer=()
[ -x "$root/usr/lib/ferrow/Ferrow" ] || fail "Ferrow not installed"
members=$(ferrow_members)
[ "$members" = "alice,carol" ] ||
  fail "group ferrow holds '$members', not the administrator alice and the installer carol"
gid=$(grep '^ferrow:' "$root/etc/group" | cut -d: -f3)
[ "$(stat -c '%u:%g %a' "$root/var/lib/ferrow")" = "0:$gid 755" ] ||
  fail "/var/lib/ferrow is $(stat -c '%u:%g %a' "$root/var/lib/ferrow"), not root:ferrow 0755"
[ -e "$root/run/ferrow/upgrade-quit-uids" ] && fail "the quit record was not consumed"

# 4a. The units and the polkit policy in place: unchanged, root's, 0644, no
# placeholder left, every program they start installed.
verify=$(dpkg --root="$root" --verify ferrow 2>&1) || fail "dpkg --verify failed: $verify"
[ -z "$verify" ] || fail "installed files differ from the package: $verify"
for path in $(for unit in $units; do echo "/lib/systemd/system/$unit"; done) \
            /usr/share/polkit-1/actions/quenmark.Tolvane.helper.policy /usr/share/applications/ferrow.desktop; do
  [ "$(stat -c '%u:%g %a %F' "$root$path")" = "0:0 644 regular file" ] ||
    fail "$path is $(stat -c '%u:%g %a %F' "$root$path"), not a root:root 0644 file"
  grep -q '@[A-Z]*@' "$root$path" && fail "$path still holds a placeholder: $(grep '@[A-Z]*@' "$root$path")"
done
for name in Ferrow FerrowDaemon FerrowUpdater quenmark.Tolvane2.extension quenmark.Tolvane2.contentfilter ferrow-helper; do
  [ "$(stat -c '%u:%g %a' "$root/usr/lib/ferrow/$name")" = "0:0 755" ] ||
    fail "/usr/lib/ferrow/$name is $(stat -c '%u:%g %a' "$root/usr/lib/ferrow/$name"), not root:root 0755"
done
for unit in $units; do
  case $unit in *.timer) continue ;; esac
  program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$root/lib/systemd/system/$unit")
  [ "${program#/usr/lib/ferrow/}" != "$program" ] && [ -x "$root$program" ] ||
    fail "$unit starts '$program', not an installed program of /usr/lib/ferrow"
done
grep -q '^Unit=\|^OnUnitActiveSec=' "$root/lib/systemd/system/ferrow-updater.timer" || fail "the timer schedules nothing"
if command -v xmllint >/dev/null; then
  xmllint --noout "$root/usr/share/polkit-1/actions/quenmark.Tolvane.helper.policy" || fail "the policy is not well-formed XML"
fi
paths=$(sed -n 's|.*"org.freedesktop.policykit.exec.path">\([^<]*\)<.*|\1|p' \
  "$root/usr/share/polkit-1/actions/quenmark.Tolvane.helper.policy" | sort -u)
[ "$paths" = /usr/lib/ferrow/ferrow-helper ] || fail "the policy's actions run '$paths', not /usr/lib/ferrow/ferrow-helper"
if command -v systemctl >/dev/null; then
  for link in multi-user.target.wants/ferrow-daemon.service timers.target.wants/ferrow-updater.timer; do
    [ "$(readlink "$root/etc/systemd/system/$link")" = "/lib/systemd/system/${link#*/}" ] ||
      fail "$link is not enabled: $(ls -l "$root/etc/systemd/system/$link" 2>&1)"
  done
  # The extensions' units are the helper's to enable, on activation.
  enabled=$(find "$root/etc/systemd/system" -name 'quenmark.Tolvane2.*')
  [ -z "$enabled" ] || fail "the package itself enabled an extension: $enabled"
fi

# 4b. Ferrow from its desktop entry's Exec line: the installed program (the
# root's prefix before its path), the entry's arguments without the field
# codes, then this root's folders and a backend nobody listens on; a
# throw-away home and runtime folder, the offscreen platform.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/ferrow.desktop")
read -r -a words <<<"$exec_line"
program=${words[0]}
[ "${program#/}" != "$program" ] || fail "the desktop entry runs '$program', not a full path"
[ -x "$root$program" ] || fail "the desktop entry runs $program, which is not installed"
arguments=()
for word in "${words[@]:1}"; do
  case $word in %[fFuUdDnNickvm]) ;; *) arguments+=("$word") ;; esac
done
home="$work/home"
runtime="$work/runtime"
mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$runtime"
chmod 0700 "$runtime"
# Leaks are the application suites' to check (with Qt's own suppressed).
env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" QT_QPA_PLATFORM=offscreen \
  QT_QUICK_BACKEND=software DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$root$program" "${arguments[@]}" --support-dir "$root/var/lib/ferrow" --run-dir "$root/run/ferrow" \
  --system-bus "unix:path=$work/no-system-bus" --backend-url https://127.0.0.1:9 > "$work/ferrow.log" 2>&1 &
app=$!
up=
for _ in $(seq 600); do
  if grep -q 'Ferrow is running' "$work/ferrow.log" && [ -S "$runtime/Ferrow.socket" ]; then up=1; break; fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
[ -n "$up" ] || { kill -KILL "$app" 2>/dev/null; cat "$work/ferrow.log" >&2; fail "Ferrow did not start from its desktop entry"; }
kill -TERM "$app"
for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && { kill -KILL "$app"; cat "$work/ferrow.log" >&2; fail "Ferrow did not end on SIGTERM"; }
status=0
wait "$app" || status=$?
app=
[ "$status" -eq 0 ] || { cat "$work/ferrow.log" >&2; fail "Ferrow ended with status $status on SIGTERM"; }
left=$(find "$runtime" -mindepth 1 ! -type d)
[ -z "$left" ] || fail "Ferrow left behind: $left"

# 4c. The DNS proxy and the daemon as their units run them (the units' own
# command lines, every path inside the root; the proxy listens on a free high
# port rather than port 53 of this machine, the daemon's updater asks a port
# nobody listens on), then the application's readers run as alice, a member
# of ferrow: statistics, the query log, the DNS-to-IP map and the names of
# applications; someone outside the group is refused all of them.
# systemd would own the support folder of a unit naming it in StateDirectory=
# and give it back to root's group at every start.
for unit in $units; do
  grep -q '^StateDirectory=' "$root/lib/systemd/system/$unit" && fail "$unit hands /var/lib/ferrow to systemd"
done
command_of() {
  awk '/^ExecStart=/ { on = 1; sub(/^ExecStart=/, "") }
       on { if (sub(/\\$/, "")) { printf "%s ", $0 } else { print; exit } }' "$root/lib/systemd/system/$1"
}
in_root() {
  local word
  for word in $1; do
    case $word in /*) printf '%s\n' "$root$word" ;; *) printf '%s\n' "$word" ;; esac
  done
}
chmod 0755 "$work"
readers="$work/readers"
mkdir -m 0755 "$readers"
for tool in stats-dump ring-dump ipmap-dump v4tool; do
  install -m 0755 "$build_dir/tools/$tool/$tool" "$readers/$tool" || fail "no $tool in $build_dir/tools"
done
support="$root/var/lib/ferrow"
printf 'adsTrackersPro 3\n' > "$work/categories.txt"
printf 'blocked.example adsTrackersPro\n' > "$work/exact.txt"
"$readers/v4tool" build --categories "$work/categories.txt" --exact "$work/exact.txt" \
  -o "$support/blocklist-v4.bin" --manifest "$support/blocklist-v4-manifest.json" > /dev/null || fail "v4tool failed"
printf '{"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4, "logFlushInterval": 0.2}\n' \
  > "$support/config.json"
printf '{"providerName": "Nobody", "servers": ["127.0.0.1:9"]}\n' > "$support/dns-proxy-provider.json"
printf 'nameserver 127.0.0.1\n' > "$support/upstream-resolv.conf"
port=$((20000 + RANDOM % 20000))
mapfile -t daemon_command < <(in_root "$(command_of ferrow-daemon.service)")
mapfile -t proxy_command < <(in_root "$(command_of quenmark.Tolvane2.extension.service)")
(umask 0022; exec "${daemon_command[@]}" --updater-base-url https://127.0.0.1:9 \
  --system-bus "unix:path=$work/no-system-bus") > "$work/daemon.out" 2>&1 &
services+=($!)
(umask 0022; exec "${proxy_command[@]}" --listen "127.0.0.1:$port") > "$work/proxy.out" 2>&1 &
services+=($!)
answered=
for _ in $(seq 300); do
  if [ "$(dig @127.0.0.1 -p "$port" +tries=1 +time=1 +short blocked.example A 2>/dev/null)" = 0.0.0.0 ]; then
    answered=1
    break
  fi
  sleep 0.1
done
[ -n "$answered" ] || { cat "$work/proxy.out" "$work/daemon.out" >&2; fail "the proxy as its unit runs it does not answer"; }
# Traffic the daemon's sampler sees (it names applications by it): a TCP
# connection to the proxy carrying a query every half second.
exec 3<>"/dev/tcp/127.0.0.1/$port"
( while printf '\x00\x21\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x07blocked\x07example\x00\x00\x01\x00\x01' >&3; do
    sleep 0.5
  done ) 2>/dev/null &
traffic=$!
gid=$(grep '^ferrow:' "$root/etc/group" | cut -d: -f3)
as_alice() { setpriv --reuid=1000 --regid=1000 --groups="$gid" -- "$@"; }
as_outsider() { setpriv --reuid=60000 --regid=60000 --clear-groups -- "$@"; }
for name in stats.db stats.db-wal stats.db-shm query-logs.mmap dns-ip-map.bin; do
  [ "$(stat -c '%u:%g %a' "$support/$name" 2>&1)" = "0:$gid 640" ] ||
    fail "$name is $(stat -c '%u:%g %a' "$support/$name" 2>&1), not root:ferrow 0640"
done
read_by_alice=
for _ in $(seq 120); do
  stats=$(as_alice "$readers/stats-dump" "$support" --apps 2>&1) || true
  ring=$(as_alice "$readers/ring-dump" "$support/query-logs.mmap" 50 2>&1) || true
  if grep -q 'blocked.example' <<<"$stats" && grep -q '^app ' <<<"$stats" && grep -q 'blocked.example' <<<"$ring"; then
    read_by_alice=1
    break
  fi
  sleep 0.5
done
[ -n "$read_by_alice" ] || fail "alice, in group ferrow, did not read the statistics, names and log: $stats / $ring"
as_alice "$readers/ipmap-dump" "$support/dns-ip-map.bin" > /dev/null || fail "alice cannot read the DNS-to-IP map"
as_outsider "$readers/stats-dump" "$support" > /dev/null 2>&1 && fail "someone outside ferrow read the statistics"
as_outsider "$readers/ring-dump" "$support/query-logs.mmap" > /dev/null 2>&1 && fail "someone outside ferrow read the query log"
as_outsider "$readers/ipmap-dump" "$support/dns-ip-map.bin" > /dev/null 2>&1 && fail "someone outside ferrow read the map"
kill "$traffic"
traffic=
exec 3>&-
for pid in "${services[@]}"; do kill -TERM "$pid"; done
for pid in "${services[@]}"; do
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { cat "$work/daemon.out" "$work/proxy.out" >&2; fail "a service did not end on SIGTERM"; }
  wait "$pid" || true
done
services=()
# With neither running, alice still reads the statistics.
as_alice "$readers/stats-dump" "$support" 2>&1 | grep -q 'blocked.example' || fail "alice cannot read the statistics once the services stopped"
rm -rf "$root/run/ferrow"/* "$support/config.json"

# Again over itself (an upgrade): prerm upgrade, postinst configure. The
# administrator took alice out of ferrow meanwhile: she stays out; dave,
# who upgrades through pkexec, is added; root never is.
sed -i 's/^ferrow:\(.*\):alice,carol$/ferrow:\1:carol/' "$root/etc/group"
[ "$(ferrow_members)" = carol ] || fail "the test could not take alice out of ferrow: $(ferrow_members)"
installer=(PKEXEC_UID=1004 SUDO_USER=root)
dpkg_root -i "$deb" || fail "reinstalling failed"
installer=()
[ "$(ferrow_members)" = "carol,dave" ] || fail "upgrading by dave made group ferrow '$(ferrow_members)', not carol,dave"
# Installed by accounts that are no person's: none of them joins.
installer=(SUDO_USER=daemon PKEXEC_UID=1001)
dpkg_root -i "$deb" || fail "reinstalling as daemon and service failed"
installer=()
grep -q 'daemon installs the package but is no login account' "$work/dpkg.log" ||
  fail "postinst did not say why it left daemon out: $(tail -5 "$work/dpkg.log")"
version=$(dpkg-deb -f "$deb" Version)
for who in SUDO_USER=backup PKEXEC_UID=65534 SUDO_USER=kiosk SUDO_USER=nosuchuser; do
  env -u SUDO_USER -u SUDO_UID -u PKEXEC_UID "$who" DPKG_ROOT="$root" \
    sh "$root/var/lib/dpkg/info/ferrow.postinst" configure "$version" >> "$work/dpkg.log" 2>&1 ||
    fail "postinst with $who failed"
done
[ "$(ferrow_members)" = "carol,dave" ] || fail "service accounts installing made group ferrow '$(ferrow_members)'"

# 5. Removal with the extensions activated (their units installed and
# enabled by the real helper, as the application asks it to) and the run
# files the services leave: the daemon's socket and lock, the notification
# folder, the updater's lock. Nothing of the package may stay.
# The installed helper has no test options: the tree's testing build does it.
"$root/usr/lib/ferrow/ferrow-helper" --root "$root" state > /dev/null 2>&1 && fail "the installed helper took --root"
for id in quenmark.Tolvane2.extension quenmark.Tolvane2.contentfilter; do
  printf '{"id":"%s"}' "$id" | "$build_dir/src/helper/ferrow-helper-testing" --root "$root" --systemctl /bin/true \
    activate-extension >> "$work/helper-activate.log" 2>&1 || { cat "$work/helper-activate.log" >&2; fail "activating $id failed"; }
  [ -f "$root/etc/systemd/system/$id.service" ] || fail "activating $id installed no unit"
done
mkdir -p "$root/run/ferrow/notify"
if command -v python3 >/dev/null; then
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
    "$root/run/ferrow/quenmark.Tolvane.daemon.sock"
else
  touch "$root/run/ferrow/quenmark.Tolvane.daemon.sock"
fi
touch "$root/run/ferrow/FerrowDaemon.lock" "$root/run/ferrow/updater.lock"
echo '{"filteringEnabled": true}' > "$root/var/lib/ferrow/config.json"
dpkg_root -r ferrow || fail "dpkg -r failed"
while read -r path; do
  [ -e "$root$path" ] || [ -L "$root$path" ] && fail "removal left $path"
done <<<"$package_files"
[ -e "$root/usr/lib/ferrow" ] && fail "removal left /usr/lib/ferrow"
left=$(find "$root/etc/systemd" "$root/lib/systemd" \( -name 'ferrow*' -o -name 'quenmark.Tolvane2.*' \) 2>/dev/null || true)
[ -z "$left" ] || fail "removal left units or their links: $left"
[ -e "$root/run/ferrow" ] && fail "removal left the run folder: $(find "$root/run/ferrow")"
[ -f "$root/var/lib/ferrow/config.json" ] || fail "removal (not purge) lost the support folder"

# 6. Removal again, with a helper that would fail: in a foreign root prerm
# runs no helper (the installed one works only on this system) and removes
# the extensions' units itself.
dpkg_root -i "$deb" || fail "installing again failed"
cat > "$root/usr/lib/ferrow/ferrow-helper" <<HELPER
#!/bin/sh
echo "\$*" >> "$work/helper.log"
exit 2
HELPER
echo log > "$root/var/log/tolvane-daemon.log"
echo log > "$root/var/log/tolvane-extension.log.1"
dpkg_root -r ferrow || fail "dpkg -r failed"
[ -e "$work/helper.log" ] && fail "prerm ran the installed helper in a foreign root: $(cat "$work/helper.log")"
[ -e "$root/usr/lib/ferrow/Ferrow" ] && fail "the program files stayed after removal"
[ -f "$root/var/lib/ferrow/config.json" ] || fail "removal (not purge) lost the support folder"
[ -L "$root/etc/systemd/system/multi-user.target.wants/ferrow-daemon.service" ] && fail "the daemon stayed enabled"

# 6a. Removal gives the resolver back whatever the helper does: set up by
# the real helper (a managed resolv.conf with the previous one kept and
# NetworkManager's and dhclient's holds, or systemd-resolved's drop-in),
# then removed in a foreign root (prerm runs no helper) or on a system of
# its own (a chroot: prerm runs the installed helper, which here hangs and
# ignores SIGTERM, or fails). postrm must leave the resolver's files as the
# helper's own restore leaves them: same kinds, modes, bytes and links.
helper_testing() {
  "$build_dir/src/helper/ferrow-helper-testing" --root "$root" --systemctl /bin/true "$@" >> "$work/helper-dns.log" 2>&1
}
dns_record='{"record":{"kind":"dnsProxy","enabled":true,"providerBundleIdentifier":"quenmark.Tolvane2.extension","serverAddress":"Local Blocklist","providerConfiguration":{"providerName":"Local Blocklist","protocol":"system"}}}'
resolver_paths="etc/resolv.conf etc/resolv.conf.ferrow-saved etc/systemd/resolved.conf.d etc/NetworkManager etc/dhcp
                var/lib/ferrow/upstream-resolv.conf"
resolver_state() {
  local path entry
  for path in $resolver_paths; do
    [ -e "$root/$path" ] || [ -L "$root/$path" ] || { echo "$path: none"; continue; }
    find "$root/$path" | sort | while read -r entry; do
      printf '%s %s\n' "$(stat -c '%F %a %u:%g' "$entry") ${entry#"$root"/}" \
        "$(if [ -L "$entry" ]; then readlink "$entry"; elif [ -f "$entry" ]; then md5sum < "$entry"; fi)"
    done
  done
}
prepare_resolver() {
  rm -rf "$root/etc/resolv.conf" "$root/etc/resolv.conf.ferrow-saved" "$root/etc/systemd/resolved.conf.d" \
    "$root/etc/NetworkManager" "$root/etc/dhcp" "$root/run/systemd" "$root/run/NetworkManager"
  mkdir -p "$root/etc/NetworkManager/conf.d" "$root/etc/dhcp/dhclient-enter-hooks.d"
  case $1 in
    file)
      printf '# the machine'"'"'s own\nnameserver 192.0.2.53\nsearch example.net\n' > "$root/etc/resolv.conf"
      chmod 0640 "$root/etc/resolv.conf" ;;
    link)
      mkdir -p "$root/run/NetworkManager"
      printf '# Generated by NetworkManager\nnameserver 192.0.2.54\n' > "$root/run/NetworkManager/resolv.conf"
      ln -s ../run/NetworkManager/resolv.conf "$root/etc/resolv.conf" ;;
    resolved)
      mkdir -p "$root/run/systemd/resolve"
      printf 'nameserver 127.0.0.53\n' > "$root/run/systemd/resolve/stub-resolv.conf"
      ln -s ../run/systemd/resolve/stub-resolv.conf "$root/etc/resolv.conf" ;;
  esac
}
point_at_proxy() {
  helper_testing save-configuration <<<"$dns_record" || { cat "$work/helper-dns.log" >&2; fail "the helper did not point the resolver at the proxy"; }
  if [ "$1" = resolved ]; then
    [ -f "$root/etc/systemd/resolved.conf.d/ferrow.conf" ] || fail "the helper wrote no resolved drop-in"
  else
    head -n 1 "$root/etc/resolv.conf" | grep -q '^# Managed by ferrow-helper' || fail "the helper did not manage resolv.conf"
    [ -f "$root/etc/NetworkManager/conf.d/zz-ferrow.conf" ] && [ -f "$root/etc/dhcp/dhclient-enter-hooks.d/ferrow" ] ||
      fail "the helper did not hold resolv.conf against NetworkManager and dhclient"
  fi
}
# A system of its own in the root: a shell and the few programs the scripts
# use, with their libraries; `timeout` records how it is called and keeps
# its limits short, so that a helper that never ends costs seconds.
chroot_tools() {
  local tool program library
  mkdir -p "$root/bin" "$root/usr/bin" "$root/var/log" "$root/dev"
  [ -c "$root/dev/null" ] || mknod -m 0666 "$root/dev/null" c 1 3 || fail "cannot make /dev/null in the root"
  for tool in sh head rm mv ln sleep timeout; do
    program=$(readlink -f "$(command -v "$tool")")
    if [ "$tool" = sh ]; then install -m 0755 "$program" "$root/bin/sh"; else install -m 0755 "$program" "$root/usr/bin/$tool"; fi
    for library in $(ldd "$program" | grep -o '/[^ ]*'); do
      [ -e "$root$library" ] || cp -L --parents "$library" "$root"
    done
  done
  mv "$root/usr/bin/timeout" "$root/usr/bin/timeout.real"
  cat > "$root/usr/bin/timeout" <<'TIMEOUT'
#!/bin/sh
echo "$*" >> /var/log/timeout-calls
while [ $# -gt 0 ]; do case $1 in -*) shift ;; *) break ;; esac; done
shift
exec /usr/bin/timeout.real --kill-after=1 2 "$@"
TIMEOUT
  chmod 0755 "$root/usr/bin/timeout"
}
remove_in_chroot() {
  local started=$SECONDS
  rm -f "$root/var/log/timeout-calls" "$root/var/log/helper-calls"
  for script in prerm postrm; do
    timeout -s KILL 60 env -i PATH=/usr/bin:/bin "$(command -v chroot)" "$root" /bin/sh "/var/lib/dpkg/info/ferrow.$script" remove ||
      fail "$script remove in a system of its own ended with status $? (killed after 60 s: 137)"
  done
  [ $((SECONDS - started)) -le 30 ] || fail "removal with a helper that $1 took $((SECONDS - started)) s"
  [ "$(cat "$root/var/log/helper-calls" 2>/dev/null)" = "$(printf 'ask-apps-to-quit\ndeactivate-extension\ndeactivate-extension')" ] ||
    fail "prerm did not call the helper as expected: $(cat "$root/var/log/helper-calls" 2>&1)"
  [ "$(wc -l 2>/dev/null < "$root/var/log/timeout-calls")" = 3 ] ||
    fail "not every call of the helper is time-limited: $(cat "$root/var/log/timeout-calls" 2>&1)"
  while read -r option limit program verb; do
    case $option in --kill-after=[0-9]*) ;; *) fail "prerm calls the helper without a kill: $option $limit $program $verb" ;; esac
    [[ $limit =~ ^[0-9]+$ ]] && [ "$limit" -ge 10 ] && [ "$limit" -le 120 ] ||
      fail "prerm gives the helper's $verb a limit of '$limit'"
    [ "$program" = /usr/lib/ferrow/ferrow-helper ] || fail "prerm's time limit is on $program, not the helper"
  done < "$root/var/log/timeout-calls"
}
for dns_case in "file chroot-hang" "link chroot-fail" "resolved foreign"; do
  read -r kind removal <<<"$dns_case"
  echo "resolver: $kind, removal $removal"
  dpkg_root -i "$deb" || fail "installing for the resolver ($dns_case) failed"
  prepare_resolver "$kind"
  helper_testing activate-extension <<<'{"id":"quenmark.Tolvane2.extension"}' ||
    { cat "$work/helper-dns.log" >&2; fail "activating the DNS proxy failed"; }
  point_at_proxy "$kind"
  helper_testing remove-configuration <<<"$dns_record" || { cat "$work/helper-dns.log" >&2; fail "the helper did not restore"; }
  restored_by_helper=$(resolver_state)
  point_at_proxy "$kind"
  case $removal in
    foreign)
      dpkg_root -r ferrow || fail "dpkg -r failed" ;;
    chroot-*)
      chroot_tools
      if [ "$removal" = chroot-hang ]; then
        printf '#!/bin/sh\necho "$1" >> /var/log/helper-calls\ntrap "" TERM\nexec sleep 600\n' > "$root/usr/lib/ferrow/ferrow-helper"
      else
        printf '#!/bin/sh\necho "$1" >> /var/log/helper-calls\nexit 1\n' > "$root/usr/lib/ferrow/ferrow-helper"
      fi
      remove_in_chroot "${removal#chroot-}s"
      restored_by_postrm=$(resolver_state)
      [ "$restored_by_postrm" = "$restored_by_helper" ] ||
        fail "the resolver ($kind) after postrm in a system of its own differs from the helper's restore:" \
          "$(diff <(echo "$restored_by_helper") <(echo "$restored_by_postrm"))"
      dpkg_root -r ferrow || fail "dpkg -r failed" ;;
  esac
  restored_by_postrm=$(resolver_state)
  [ "$restored_by_postrm" = "$restored_by_helper" ] ||
    fail "the resolver ($kind) after removal ($removal) differs from the helper's restore:" \
      "$(diff <(echo "$restored_by_helper") <(echo "$restored_by_postrm"))"
done

# 7. Purge: the support folder and the logs go.
dpkg_root -P ferrow || fail "dpkg -P failed"
[ -e "$root/var/lib/ferrow" ] && fail "purge left /var/lib/ferrow"
[ -e "$root/var/log/tolvane-daemon.log" ] && fail "purge left the daemon's log"
[ -e "$root/var/log/tolvane-extension.log.1" ] && fail "purge left the extension's log"
echo "package checks passed"
