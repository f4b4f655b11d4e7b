#!/usr/bin/env bash
# Packs the Windows program built in BUILD into OUT: the portable zip
# kirimo-<version>-win64.zip (with README.txt and licenses/) and the per-user installer
# kirimo-<version>-setup.exe (dist/windows/kirimo.nsi). Prints the installer's path,
# then the zip's. When KIRIMO_SIGN_CERT and KIRIMO_SIGN_KEY are both set, kirimo.exe,
# every DLL, the uninstaller and the installer are signed (sign.sh); otherwise nothing is.
#   package.sh BUILD OUT
# KIRIMO_WIN_QT: Qt for Windows; KIRIMO_WIN_DLLS: the folders of the DLLs the program may
# load from Qt and MinGW, ':' between them.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
mkdir -p "$2"
OUT=$(cd "$2" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
QT_WIN=${KIRIMO_WIN_QT:?}
DLL_DIRS=${KIRIMO_WIN_DLLS:?}
SIGN=()
if [ -n "${KIRIMO_SIGN_CERT:-}" ] && [ -n "${KIRIMO_SIGN_KEY:-}" ]; then
  SIGN=(bash "$HERE/sign.sh")
fi

# win_dlls FILE... : the DLLs the files load that come with Qt or MinGW (not the
# system's), and theirs in turn.
win_dlls() {
  local todo=("$@") seen=" " f name dir
  while [ ${#todo[@]} -gt 0 ]; do
    f=${todo[0]}
    todo=("${todo[@]:1}")
    for name in $(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'); do
      case "$seen" in *" $name "*) continue ;; esac
      seen="$seen$name "
      IFS=: read -ra dirs <<<"$DLL_DIRS"
      for dir in "${dirs[@]}"; do
        if [ -f "$dir/$name" ]; then
          echo "$dir/$name"
          todo+=("$dir/$name")
          break
        fi
      done
    done
  done
}

# crlf FILE... : the files with Windows line ends, for Notepad of any version.
crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$@"; }

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
NAME=kirimo-$VERSION-win64
WORK=$OUT/package
STAGE=$WORK/$NAME
rm -rf "$WORK"
mkdir -p "$STAGE/platforms" "$STAGE/styles" "$STAGE/translations" "$STAGE/licenses"

# kirimo.exe with every DLL and plugin it loads, and Qt's Japanese texts.
cp "$BUILD/kirimo.exe" "$STAGE/"
x86_64-w64-mingw32-strip "$STAGE/kirimo.exe"
cp "$QT_WIN/plugins/platforms/qwindows.dll" "$STAGE/platforms/"
cp "$QT_WIN/plugins/styles/"*.dll "$STAGE/styles/"
win_dlls "$STAGE/kirimo.exe" "$STAGE/platforms/"*.dll "$STAGE/styles/"*.dll | sort -u | xargs -r cp -t "$STAGE/"
find "$STAGE" -name "*.dll" -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
cp /usr/share/qt6/translations/qtbase_ja.qm "$STAGE/translations/"
# Qt looks for its plugins and translations beside the program, not where it was built.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$STAGE/qt.conf"

# The licences of everything the folder carries, and where their sources are.
QT_DEB=$(cat "$QT_WIN/.kirimo-complete" 2>/dev/null || dpkg-query -W -f='${Version}' qt6-base-dev-tools)
GCC_DEB=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix-runtime)
MINGW_DEB=$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)
crlf "$ROOT/LICENSE" >"$STAGE/licenses/Kirimo-MIT.txt"
crlf /usr/share/doc/libqt6core6/copyright >"$STAGE/licenses/Qt-copyright.txt"
crlf /usr/share/common-licenses/LGPL-3 >"$STAGE/licenses/LGPL-3.txt"
crlf /usr/share/common-licenses/GPL-3 >"$STAGE/licenses/GPL-3.txt"
crlf /usr/share/doc/gcc-mingw-w64-base/copyright >"$STAGE/licenses/GCC-runtime-copyright.txt"
crlf /usr/share/doc/mingw-w64-x86-64-dev/copyright >"$STAGE/licenses/MinGW-w64-copyright.txt"
sed -e "s/@VERSION@/$VERSION/g" -e "s/@QT_DEB@/$QT_DEB/g" -e "s/@GCC_DEB@/$GCC_DEB/g" \
  -e "s/@MINGW_DEB@/$MINGW_DEB/g" "$ROOT/dist/windows/licenses.txt.in" | crlf >"$STAGE/licenses/README.txt"

if [ ${#SIGN[@]} -gt 0 ]; then
  find "$STAGE" \( -name "*.exe" -o -name "*.dll" \) -print0 | xargs -0 "${SIGN[@]}"
fi

# The installer: every file of the folder but the zip's README, removed one by one at
# uninstall (a folder the user chose keeps whatever else is in it).
rm -f "$OUT/kirimo-$VERSION-setup.exe"
: >"$WORK/files.nsh"
: >"$WORK/unfiles.nsh"
while IFS= read -r dir; do
  rel=${dir#"$STAGE"}
  win=${rel//\//\\}
  echo "SetOutPath \"\$INSTDIR$win\"" >>"$WORK/files.nsh"
  while IFS= read -r f; do
    echo "File \"$f\"" >>"$WORK/files.nsh"
    echo "Delete \"\$INSTDIR$win\\$(basename "$f")\"" >>"$WORK/unfiles.nsh"
  done < <(find "$dir" -maxdepth 1 -type f ! -path "$STAGE/README.txt" | sort)
done < <(find "$STAGE" -type d | sort)
while IFS= read -r dir; do
  rel=${dir#"$STAGE"}
  echo "RMDir \"\$INSTDIR${rel//\//\\}\"" >>"$WORK/unfiles.nsh"
done < <(find "$STAGE" -mindepth 1 -type d | sort -r)
nsis_sign=()
if [ ${#SIGN[@]} -gt 0 ]; then nsis_sign=("-DSIGN=bash \"$HERE/sign.sh\"" "-DUNINST_COPY=$WORK/uninstall.exe"); fi
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$VERSION" -DFILES="$WORK/files.nsh" -DUNFILES="$WORK/unfiles.nsh" \
  -DICON="$BUILD/dist/windows/kirimo.ico" -DOUTFILE="$OUT/kirimo-$VERSION-setup.exe" "${nsis_sign[@]}" \
  "$ROOT/dist/windows/kirimo.nsi" >"$WORK/makensis.log" || { cat "$WORK/makensis.log" >&2; exit 1; }

# The zip, with the README for those who unpack it.
sed "s/@VERSION@/$VERSION/g" "$ROOT/dist/windows/README.txt.in" | crlf | { printf '\357\273\277'; cat; } \
  >"$STAGE/README.txt"
rm -f "$OUT/$NAME.zip"
(cd "$WORK" && zip -q -r -X "$OUT/$NAME.zip" "$NAME")
echo "$OUT/kirimo-$VERSION-setup.exe"
echo "$OUT/$NAME.zip"
