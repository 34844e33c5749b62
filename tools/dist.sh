#!/usr/bin/env bash
# make dist: what a sysop downloads.
#   OUT/KORVELSQ.ZIP                 the door archive: FILE_ID.DIZ, KORVELSQ.EXE, the guide
#                                    as KORVELSQ.DOC (CP437, CR LF), WHATSNEW.TXT and a
#                                    sample node file; none of the DOS test programs
#   OUT/korvelsq_VERSION_ARCH.deb    the host program with its manual page
# The version is base/Version.h's, everywhere.
#   tools/dist.sh BUILD_DIR DOS_DIR OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 dos=$2 out=$3
version=$(sed -n 's/^#define KORVEL_VERSION "\(.*\)"$/\1/p' base/Version.h)
[ -n "$version" ] || { echo "dist: no KORVEL_VERSION in base/Version.h" >&2; exit 1; }
for f in "$dos/KORVELSQ.EXE" "$build/korvelsq"; do
  [ -f "$f" ] || { echo "dist: $f is not built (make host dos)" >&2; exit 1; }
done

rm -rf "$out/zip" "$out/deb"
mkdir -p "$out/zip" "$out/deb"
out=$(cd "$out" && pwd)
crlf() { sed 's/\r$//; s/$/\r/'; }

# ---- The door archive --------------------------------------------------------------
# FILE_ID.DIZ: as BBS file areas show it, at most 10 lines of at most 45 columns.
crlf > "$out/zip/FILE_ID.DIZ" <<EOF
Korvel Square v$version - an IGM for LORD
A square of shops for LORD players: a
church, a college, a clinic and a casino
with a guessing game and a bar. One visit
a day. FOSSIL or its own UART driver,
DOS, DOSBox or multitaskers; 12 BBS types.
Install: KORVELSQ CONFIG in LORD's dir.
Guide in KORVELSQ.DOC.
EOF
awk 'length($0) > 46 { bad = 1 } END { exit bad || NR > 10 }' "$out/zip/FILE_ID.DIZ" ||
  { echo "dist: FILE_ID.DIZ is over 10 lines or 45 columns" >&2; exit 1; }
cp "$dos/KORVELSQ.EXE" "$out/zip/"
/usr/bin/python3 tools/md2doc.py docs/SYSOP.md "$out/zip/KORVELSQ.DOC"
sed "s/@VERSION@/$version/g" docs/WHATSNEW.txt | crlf > "$out/zip/WHATSNEW.TXT"
crlf < docs/SAMPNODE.DAT > "$out/zip/SAMPNODE.DAT"
rm -f "$out/KORVELSQ.ZIP"
# -X: no Unix extra fields, -D: no directory entries; -k: DOS names and attributes.
(cd "$out/zip" && zip -q -X -D -k "$out/KORVELSQ.ZIP" FILE_ID.DIZ KORVELSQ.EXE KORVELSQ.DOC \
  WHATSNEW.TXT SAMPNODE.DAT)

# ---- The Debian package ------------------------------------------------------------
arch=$(dpkg --print-architecture)
root=$out/deb/root
install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/doc/korvelsq"
install -m 0755 "$build/korvelsq" "$root/usr/bin/korvelsq"
strip --strip-unneeded "$root/usr/bin/korvelsq"
sed "s/@VERSION@/$version/g" docs/korvelsq.1 | gzip -9n > "$root/usr/share/man/man1/korvelsq.1.gz"
install -m 0644 docs/SYSOP.md "$root/usr/share/doc/korvelsq/SYSOP.md"
sed "s/@VERSION@/$version/g" docs/WHATSNEW.txt | gzip -9n > "$root/usr/share/doc/korvelsq/changelog.gz"
# The shared libraries the program links, as the packages that hold them (none for
# a static link, which ldd reports as "not a dynamic executable").
depends=$( { ldd "$build/korvelsq" 2>/dev/null || true; } | awk '/=> \// { print $3 }' | while read -r lib; do
  pkg=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null || dpkg -S "$lib" 2>/dev/null || true)
  pkg=${pkg%%:*}
  [ -n "$pkg" ] || continue
  ver=$(dpkg-query -W -f '${Version}' "$pkg" | sed 's/-[^-]*$//')
  echo "$pkg (>= $ver)"
done | sort -u | paste -sd, | sed 's/,/, /g')
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat > "$root/DEBIAN/control" <<EOF
Package: korvelsq
Version: $version
Architecture: $arch
Maintainer: Korvel Square team <korvelsq@localhost>
Installed-Size: $size
${depends:+Depends: $depends
}Section: games
Priority: optional
Description: Korvel Square, an in-game module for LORD, on a virtual PC
 The native twin of the DOS door module KORVELSQ.EXE: a square of shops
 (church, college, clinic, casino) for LORD's players, with its own door kit
 and serial layer on a small virtual PC. Run it in LORD's directory with the
 node number; see korvelsq(1) and /usr/share/doc/korvelsq/SYSOP.md.
EOF
deb="$out/korvelsq_${version}_${arch}.deb"
rm -f "$out"/korvelsq_*.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
rm -rf "$out/zip" "$out/deb"
echo "dist: $out/KORVELSQ.ZIP and $deb (version $version)"
