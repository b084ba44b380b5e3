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
trap 'rm -rf "$work"' EXIT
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
control=$(dpkg-deb -f "$deb" Depends)
for dependency in pkexec polkitd nftables libc6 libqt6core6; do
  grep -q "\b$dependency\b" <<<"$control" || fail "Depends lacks $dependency: $control"
done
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

# 4. A throw-away root: its own users, no systemd running for dpkg's scripts.
root="$work/root"
mkdir -p "$root/etc" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log" "$root/run/ferrow"
touch "$root/var/lib/dpkg/status"
cat > "$root/etc/passwd" <<'PASSWD'
root:x:0:0:root:/root:/bin/bash
daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin
alice:x:1000:1000:Alice:/home/alice:/bin/bash
carol:x:1002:1002:Carol:/home/carol:/usr/bin/zsh
service:x:1001:1001:Service:/var/lib/service:/usr/sbin/nologin
outside:x:60000:60000:Outside:/home/outside:/bin/bash
PASSWD
cat > "$root/etc/group" <<'GROUP'
root:x:0:
daemon:x:1:
alice:x:1000:
service:x:1001:
carol:x:1002:
outside:x:60000:
GROUP
echo 1000 > "$root/run/ferrow/upgrade-quit-uids"
dpkg_root() {
  dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@" >> "$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; return 1; }
}

dpkg_root -i "$deb" || fail "dpkg -i failed"
[ -x "$root/usr/lib/ferrow/Ferrow" ] || fail "Ferrow not installed"
members=$(grep '^ferrow:' "$root/etc/group" | cut -d: -f4)
[ "$members" = "alice,carol" ] || fail "group ferrow holds '$members', not the machine's people alice,carol"
gid=$(grep '^ferrow:' "$root/etc/group" | cut -d: -f3)
[ "$(stat -c '%u:%g %a' "$root/var/lib/ferrow")" = "0:$gid 755" ] ||
  fail "/var/lib/ferrow is $(stat -c '%u:%g %a' "$root/var/lib/ferrow"), not root:ferrow 0755"
[ -e "$root/run/ferrow/upgrade-quit-uids" ] && fail "the quit record was not consumed"
if command -v systemctl >/dev/null; then
  [ -L "$root/etc/systemd/system/multi-user.target.wants/ferrow-daemon.service" ] || fail "the daemon is not enabled"
  [ -L "$root/etc/systemd/system/timers.target.wants/ferrow-updater.timer" ] || fail "the updater's timer is not enabled"
fi
# Again over itself (an upgrade): prerm upgrade, postinst configure.
dpkg_root -i "$deb" || fail "reinstalling failed"
[ "$(grep '^ferrow:' "$root/etc/group" | cut -d: -f4)" = "alice,carol" ] || fail "reinstalling changed the group"

# 5. Removal: prerm asks the running applications to quit and gives the
# resolver back through the helper, whose failure does not stop dpkg.
cat > "$root/usr/lib/ferrow/ferrow-helper" <<HELPER
#!/bin/sh
echo "\$*" >> "$work/helper.log"
exit 2
HELPER
echo '{"filteringEnabled": true}' > "$root/var/lib/ferrow/config.json"
echo log > "$root/var/log/tolvane-daemon.log"
echo log > "$root/var/log/tolvane-extension.log.1"
dpkg_root -r ferrow || fail "dpkg -r failed"
grep -q "ask-apps-to-quit" "$work/helper.log" || fail "prerm did not run ferrow-helper ask-apps-to-quit"
grep -q "deactivate-extension" "$work/helper.log" || fail "prerm did not deactivate the extensions"
[ -e "$root/usr/lib/ferrow/Ferrow" ] && fail "the program files stayed after removal"
[ -f "$root/var/lib/ferrow/config.json" ] || fail "removal (not purge) lost the support folder"
[ -L "$root/etc/systemd/system/multi-user.target.wants/ferrow-daemon.service" ] && fail "the daemon stayed enabled"

# 6. Purge: the support folder and the logs go.
dpkg_root -P ferrow || fail "dpkg -P failed"
[ -e "$root/var/lib/ferrow" ] && fail "purge left /var/lib/ferrow"
[ -e "$root/var/log/tolvane-daemon.log" ] && fail "purge left the daemon's log"
[ -e "$root/var/log/tolvane-extension.log.1" ] && fail "purge left the extension's log"
echo "package checks passed"
