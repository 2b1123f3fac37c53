#!/usr/bin/env bash
# Makes the .deb from a built tree and judges it as a shop would meet it:
#   1. the file list, from the package unpacked with dpkg -x into a temporary root;
#   2. lintian (no errors), desktop-file-validate and appstreamcli validate;
#   3. the program started under Xvfb by an ordinary user: its settings file and an empty,
#      sound archive appear in that user's data folder and the main window opens.
# As root (CI) the package is installed with apt-get and the installed program is started by a
# user made for the test; the package is removed again afterwards unless it was installed
# before. Without root the unpacked program is started instead, from a folder it may not write.
# Under CI=true everything must run: a missing tool or a missing root fails the test.
#
# Usage: scripts/test-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: test-package.sh BUILD_DIR}" && pwd)
ci=${CI:-false}

fail() { echo "test-package: FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli xvfb-run xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/packages.txt lists its package)"
done

work=$(mktemp -d /tmp/fatura-package.XXXXXX)
chmod 755 "$work"
installed_here=false
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  if $installed_here; then
    dpkg -r fatura >/dev/null 2>&1 || echo "test-package: could not remove the package again" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== cpack"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/fatura_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one fatura_<version>_amd64.deb, found: ${debs[*]}"
deb=${debs[0]}
echo "$(basename "$deb")"

echo "== file list"
root="$work/root"
dpkg -x "$deb" "$root"
expected=(
  /usr/bin/fatura
  /usr/bin/tablo
  /usr/share/applications/com.example.fatura.desktop
  /usr/share/icons/hicolor/scalable/apps/com.example.fatura.svg
  /usr/share/metainfo/com.example.fatura.metainfo.xml
  /usr/share/man/man1/tablo.1.gz
  /usr/share/man/man1/fatura.1.gz
  /usr/share/doc/fatura/copyright
  /usr/share/doc/fatura/changelog.gz
)
for f in "${expected[@]}"; do
  [ -f "$root$f" ] || fail "$f is not in the package"
done
unexpected=$(cd "$root" && find . -type f | sed 's|^\.||' | sort | grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
[ -z "$unexpected" ] || fail "files nobody asked for in the package: $unexpected"
[ -x "$root/usr/bin/fatura" ] && [ -x "$root/usr/bin/tablo" ] || fail "the programs are not executable"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dep in libqt6widgets6 libqt6printsupport6 libstdc++6 qt6-qpa-plugins fonts-liberation2 fonts-dejavu-core; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep"
done
zcat "$root/usr/share/man/man1/tablo.1.gz" | grep -q '^\.TH TABLO 1' || fail "tablo.1.gz is not the manual page"

echo "== lintian"
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" | tee "$work/lintian.log" || fail "lintian reports errors"
echo "== desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/com.example.fatura.desktop" || fail "desktop-file-validate"
grep -qx 'Name=Fatura' "$root/usr/share/applications/com.example.fatura.desktop" || fail "desktop entry Name"
grep -qx 'Categories=Office;Finance;' "$root/usr/share/applications/com.example.fatura.desktop" || fail "desktop entry Categories"
echo "== appstreamcli validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.example.fatura.metainfo.xml" || fail "appstreamcli validate"

echo "== start as an ordinary user"
if [ "$(id -u)" -eq 0 ]; then
  user=fatura-test
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
  home=$(getent passwd "$user" | cut -d: -f6)
  if dpkg-query -W -f='${Status}' fatura 2>/dev/null | grep -q 'install ok installed'; then
    was_installed=true
  else
    was_installed=false
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall -o DPkg::Lock::Timeout=120 "$deb" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install of the package failed"; }
  $was_installed || installed_here=true
  program=/usr/bin/fatura
  tablo=/usr/bin/tablo
  [ "$(dpkg -S "$program" | cut -d: -f1)" = fatura ] || fail "$program does not belong to the package"
  as_user() { runuser -u "$user" -- env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin LANG=tr_TR.UTF-8 "$@"; }
else
  [ "$ci" = true ] && fail "under CI=true the package must be installed, which needs root"
  echo "(not root: the unpacked program is started, from a folder it may not write)"
  home="$work/home"
  mkdir -p "$home"
  chmod a-w "$root/usr/bin"
  program="$root/usr/bin/fatura"
  tablo="$root/usr/bin/tablo"
  as_user() { env -i HOME="$home" USER="$(id -un)" PATH=/usr/bin:/bin LANG=tr_TR.UTF-8 "$@"; }
fi
data="$home/.local/share/Fatura"
as_user rm -rf "$data" "$home/.config/Fatura"

# The program runs until it is closed; the helper below starts it under the virtual screen,
# waits for the window and the files, then closes it with F12 as a user would.
cat >"$work/start.sh" <<'INNER'
#!/bin/bash
program=$1 data=$2
"$program" >"$3" 2>&1 &
pid=$!
for _ in $(seq 150); do
  # A start-up failure shows the standard error box, titled with the application title,
  # before the main window.
  if xdotool search --onlyvisible --name '^Fatura$' >/dev/null 2>&1; then echo "an error box is shown"; kill "$pid"; exit 1; fi
  window=$(xdotool search --onlyvisible --name '^VERNOLA' 2>/dev/null | head -1)
  [ -n "$window" ] && [ -f "$data/fatura_ayar.ini" ] && [ -f "$data/fatura.dat" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "the program ended by itself"; exit 1; }
  sleep 0.2
done
[ -n "$window" ] || { echo "no main window"; kill "$pid"; exit 1; }
sleep 0.5
if xdotool search --onlyvisible --name "^Fatura$" >/dev/null 2>&1; then echo "an error box is shown"; kill "$pid"; exit 1; fi
# No window manager runs on the virtual screen: the focus is given directly.
xdotool windowfocus --sync "$window" key F12
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.1; done
echo "F12 did not end the program"; kill "$pid"; exit 1
INNER
chmod 755 "$work/start.sh"
touch "$work/program.log" && chmod 666 "$work/program.log"
as_user timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" "$work/start.sh" "$program" "$data" "$work/program.log" \
  || { cat "$work/program.log"; fail "the installed program did not start as an ordinary user"; }
[ -f "$data/fatura_ayar.ini" ] || fail "no settings file in $data"
[ -f "$data/fatura.dat" ] && [ -f "$data/fatura.idx" ] || fail "no archive in $data"
[ "$(stat -c %U "$data/fatura.dat")" = "$(as_user id -un)" ] || fail "the archive does not belong to the user"
as_user "$tablo" check "$data" | tee "$work/check.log"
grep -q 'OK, 0 records' "$work/check.log" || fail "the new archive is not an empty, sound one"
echo "test-package: OK"
