#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine and runs the
# installed program: tools/check-package.sh [BUILD]
# Needs root (dpkg -i); missing dependencies are fetched with apt-get -f.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

make package BUILD="$build"
deb=$(ls -1t "$build"/tesk_*.deb | head -n 1)
echo "== package $deb"
dpkg-deb --field "$deb"
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for want in ./usr/bin/tesk ./usr/lib/tesk/libtesk_convert.so ./usr/lib/tesk/libtesk_qt.so ./usr/share/applications/tesk.desktop ./usr/share/mime/packages/tesk.xml \
            ./usr/share/icons/hicolor/48x48/apps/tesk.png; do
  grep -qx -- "$want" <<<"$contents" || { echo "check-package: $want is not in the package" >&2; exit 1; }
done
grep -q '/gdalplugins/gdal_TESK\.so$' <<<"$contents" || { echo "check-package: the GDAL plugin is not in the package" >&2; exit 1; }
depends=$(dpkg-deb --field "$deb" Depends)
for want in libqt6widgets6 libzip fonts-ipafont-mincho fonts-ipafont-gothic; do
  case "$depends" in *"$want"*) ;; *) echo "check-package: Depends lacks $want: $depends" >&2; exit 1 ;; esac
done

echo "== installing"
if ! $sudo dpkg -i "$deb"; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -f install -y -qq --no-install-recommends
fi
dpkg-query -W -f='${Package} ${Version} ${Status}\n' tesk

echo "== running the installed /usr/bin/tesk"
out=$(/usr/bin/tesk info /usr/share/tesk/samples/hokkaido-634255.mem)
echo "$out"
case "$out" in "kind: FT_GRID200"*) ;; *) echo "check-package: unexpected output of tesk info" >&2; exit 1 ;; esac
/usr/bin/tesk --version
# `tesk convert` opens its GDAL module from the installed library folder.
converted=$(mktemp -d)
/usr/bin/tesk convert /usr/share/tesk/samples/hokkaido-634255.mem "$converted/sheet.tif"
[ -s "$converted/sheet.tif" ] || { echo "check-package: tesk convert wrote nothing" >&2; exit 1; }
rm -rf "$converted"
echo "== GDAL with the installed plugin (no GDAL_DRIVER_PATH)"
gdal_out=$(env -u GDAL_DRIVER_PATH gdalinfo samples/hokkaido-6342.sem)
sed -n 1,2p <<<"$gdal_out"
grep -q '^Driver: TESK/' <<<"$gdal_out" || { echo "check-package: gdalinfo does not read the .sem with the TESK driver" >&2; exit 1; }
ogr_out=$(env -u GDAL_DRIVER_PATH ogrinfo -ro -so samples/tokyo-bay-5339.mby)
echo "$ogr_out"
grep -q "using driver \`TESK' successful" <<<"$ogr_out" && grep -q '^1: lines (Line String)$' <<<"$ogr_out" ||
  { echo "check-package: ogrinfo does not read the .mby with the TESK driver" >&2; exit 1; }
if command -v desktop-file-validate >/dev/null; then desktop-file-validate /usr/share/applications/tesk.desktop; fi
if command -v xdg-mime >/dev/null; then echo "mime type of a .mby: $(xdg-mime query filetype /usr/share/tesk/samples/tokyo-bay-5339.mby)"; fi
if command -v gio >/dev/null; then gio info -a standard::content-type /usr/share/tesk/samples/tokyo-bay-5339.mby 2>/dev/null | grep content-type || true; fi
echo "check-package: ok"
