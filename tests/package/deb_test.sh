#!/usr/bin/env bash
# deb_test.sh BUILD_DIR VERSION: packs the build into a .deb with its own CPack configuration,
# checks the control data and the file list, then installs the package into an empty root with
# dpkg and purges it again, which must leave nothing but dpkg's own database.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

build="$1"
version="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

pack "$build" "$tmp/out"
deb="$tmp/out/fseq2ws2_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$tmp/out")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = fseq2ws2 ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"

# What the two programs link, by Debian package name; apt pulls these on a fresh system.
depends="$(field Depends)"
names="$(sed -E 's/\([^)]*\)//g; s/[,|]/ /g' <<<"$depends" | tr -s ' ' '\n' | sed '/^$/d')"
for pkg in libqt6widgets6 libqt6gui6 libqt6core6 libzstd1 zlib1g libexpat1 libfmt9 libc6 libstdc++6; do
  grep -qxF "$pkg" <<<"$names" || fail "Depends lacks $pkg: $depends"
done
# Every dependency must be a package apt knows, or `apt install ./fseq2ws2_*.deb` cannot resolve it.
# shellcheck disable=SC2086
apt-cache show --no-all-versions $names >/dev/null 2>&1 ||
  fail "apt does not know one of: $(echo $names)"
# No maintainer scripts: the desktop caches are the triggers' business, and a package that runs
# none cannot leave anything behind on removal.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qE '(pre|post)(inst|rm)$' &&
  fail "the package has maintainer scripts"

expected="./usr/bin/fseq2ws2
./usr/bin/fseq2ws2-cli
./usr/share/applications/fseq2ws2.desktop
./usr/share/doc/fseq2ws2/THIRD_PARTY.md
./usr/share/doc/fseq2ws2/copyright
./usr/share/icons/hicolor/128x128/apps/fseq2ws2.png
./usr/share/icons/hicolor/256x256/apps/fseq2ws2.png
./usr/share/icons/hicolor/48x48/apps/fseq2ws2.png
./usr/share/icons/hicolor/scalable/apps/fseq2ws2.svg
./usr/share/mime/packages/fseq2ws2.xml"
files="$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
[ "$files" = "$expected" ] || fail "file list differs:
$(diff <(echo "$expected") <(echo "$files") || true)"

# An empty root with just dpkg's database: the package's own dependencies are not there, which
# does not matter for unpacking and removing it.
root="$tmp/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root=(dpkg --root="$root" --log=/dev/null --force-not-root --force-depends)
"${dpkg_root[@]}" -i "$deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg -i failed"; }
[ -x "$root/usr/bin/fseq2ws2" ] && [ -x "$root/usr/bin/fseq2ws2-cli" ] || fail "programs not installed"
grep -qx 'Exec=fseq2ws2' "$root/usr/share/applications/fseq2ws2.desktop" || fail "desktop entry: Exec"
grep -qx 'MimeType=application/x-fseq;' "$root/usr/share/applications/fseq2ws2.desktop" ||
  fail "desktop entry: MimeType"
grep -q 'type="application/x-fseq"' "$root/usr/share/mime/packages/fseq2ws2.xml" || fail "MIME type"
"${dpkg_root[@]}" -P fseq2ws2 >>"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg -P failed"; }
left="$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' \
  ! -path './var/lib/dpkg/*')"
[ -z "$left" ] || fail "left behind after purge: $left"
echo "ok: $(basename "$deb"), Depends: $depends"
