#!/usr/bin/env bash
# Builds the ferrow .deb from a build tree:
#   packaging/build-deb.sh BUILD_DIR OUT_DIR [VERSION]
# The five executables and ferrow-helper (stripped) in /usr/lib/ferrow, the
# units, the polkit actions, the desktop entry and icon, the maintainer
# scripts; dependencies from dpkg-shlibdeps plus what runs beside it.
# Prints the package's path. COMPRESSION (xz, gzip) and COMPRESSION_LEVEL
# pick the compressor; xz at dpkg-deb's level by default.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR [VERSION]" >&2
  exit 64
fi
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
version=${3:-$(sed -n 's/^project(Ferrow .*VERSION \([0-9.]*\)).*/\1/p' "$here/../CMakeLists.txt")}
compression=${COMPRESSION:-xz}
level=${COMPRESSION_LEVEL:+-z$COMPRESSION_LEVEL}

for tool in dpkg-deb dpkg-shlibdeps strip; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install dpkg-dev binutils)" >&2; exit 69; }
done

pkglibdir=/usr/lib/ferrow
unitdir=/lib/systemd/system
arch=$(dpkg --print-architecture)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/ferrow"

declare -A executables=(
  [Ferrow]=src/app/ui/Ferrow
  [FerrowDaemon]=src/daemon/FerrowDaemon
  [FerrowUpdater]=src/updater/FerrowUpdater
  [quenmark.Tolvane2.extension]=src/dnsproxy/quenmark.Tolvane2.extension
  [quenmark.Tolvane2.contentfilter]=src/contentfilter/quenmark.Tolvane2.contentfilter
  [ferrow-helper]=src/helper/ferrow-helper
)
install -d -m 0755 "$stage$pkglibdir"
for name in "${!executables[@]}"; do
  from="$build/${executables[$name]}"
  [ -x "$from" ] || { echo "missing executable: $from" >&2; exit 66; }
  install -m 0755 "$from" "$stage$pkglibdir/$name"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage$pkglibdir/$name"
done

substitute() {
  sed -e "s|@PKGLIBDIR@|$pkglibdir|g" -e "s|@UNITDIR@|/etc/systemd/system|g" -e "s|@VERSION@|$version|g" "$1"
}

install -d -m 0755 "$stage$unitdir"
for unit in "$here"/systemd/*.service "$here"/systemd/*.timer; do
  substitute "$unit" > "$stage$unitdir/$(basename "$unit")"
  chmod 0644 "$stage$unitdir/$(basename "$unit")"
done

install -d -m 0755 "$stage/usr/share/polkit-1/actions"
for policy in "$here"/polkit/*.policy; do
  substitute "$policy" > "$stage/usr/share/polkit-1/actions/$(basename "$policy")"
  chmod 0644 "$stage/usr/share/polkit-1/actions/$(basename "$policy")"
done

install -d -m 0755 "$stage/usr/share/applications" "$stage/usr/share/icons/hicolor/scalable/apps"
sed -e "s|^Exec=Ferrow|Exec=$pkglibdir/Ferrow|" "$here/desktop/ferrow.desktop" > "$stage/usr/share/applications/ferrow.desktop"
chmod 0644 "$stage/usr/share/applications/ferrow.desktop"
install -m 0644 "$here/../src/app/ui/images/AppIcon.svg" "$stage/usr/share/icons/hicolor/scalable/apps/ferrow.svg"

install -d -m 0755 "$stage/usr/share/doc/ferrow"
install -m 0644 "$here/debian/copyright" "$stage/usr/share/doc/ferrow/copyright"
sed -e "s|@VERSION@|$version|g" "$here/debian/changelog" | gzip -9n > "$stage/usr/share/doc/ferrow/changelog.gz"
chmod 0644 "$stage/usr/share/doc/ferrow/changelog.gz"

# dpkg-shlibdeps reads a control file of a source package.
mkdir -p "$work/src/debian"
printf 'Source: ferrow\n\nPackage: ferrow\nArchitecture: any\n' > "$work/src/debian/control"
shlib_args=()
for name in "${!executables[@]}"; do shlib_args+=("-e$stage$pkglibdir/$name"); done
shlibs=$(cd "$work/src" && dpkg-shlibdeps -O "${shlib_args[@]}" 2>/dev/null)
shlibs=${shlibs#shlibs:Depends=}

install -d -m 0755 "$stage/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@SIZE@|$size|" -e "s|@SHLIBS@|$shlibs|" \
  "$here/debian/control.in" > "$stage/DEBIAN/control"
for script in postinst prerm postrm; do
  install -m 0755 "$here/debian/$script" "$stage/DEBIAN/$script"
done
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | sort | xargs md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"

deb="$out/ferrow_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Z"$compression" $level -b "$stage" "$deb" >/dev/null
echo "$deb"
