#!/usr/bin/env bash
# Builds the Debian package and tries it on a clean Debian 12 system that has
# none of the build packages: a minimal bookworm made by debootstrap under
# build/check-package, entered with chroot. There it installs the package with
# apt-get, runs the three programs from /usr/bin, purges the package again and
# checks that none of its files and none of the packages it pulled in remain.
#
# Run as root, by hand (it needs the Debian mirror and takes a few minutes the
# first time; later runs start from a saved copy of the fresh system):
#   bash scripts/check_package.sh
# When Xvfb, xdotool and ImageMagick are on the host, the program also opens
# its window on a virtual screen and build/check-package/kelmaro.png shows it.
# It then builds the committed sources twice more, from two fresh clones, and
# compares the packages byte for byte; and in the fresh system, after the
# purge, it installs a packager's tools and runs lintian --pedantic on the
# package, appstreamcli validate and compose on its software-centre entry, and
# hardening-check on the three programs.
# KELMARO_JOBS sets the build's parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "check_package: run as root (debootstrap, mount and chroot need it)" >&2
  exit 1
fi

build=$PWD/build/release
work=$PWD/build/check-package
base=$work/bookworm-base # the fresh system, kept for later runs
root=$work/root          # a copy of it that this run changes
mirror=${KELMARO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
jobs=${KELMARO_JOBS:-$(nproc)}
deb_name=""

step() { echo "== $*"; }
fail() {
  echo "check_package: FAIL: $*" >&2
  exit 1
}

# --- mounts inside the copy, undone on every exit ----------------------------
mounted=()
xvfb_pid=""
program_pid=""
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  mounted=()
}
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  unmount_all
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    echo "check_package: mounts under $root remain:" >&2
    findmnt -rn -o TARGET | grep "^$root/" >&2
  fi
}
trap cleanup EXIT

mount_in_root() { # mount arguments ...; the last one is the mount point
  mount "$@"
  mounted+=("${*: -1}")
}

# Leftover mounts of a run that was killed are undone before the copy is
# removed; --one-file-system keeps rm out of anything still mounted.
remove_root() {
  local target
  for target in $(findmnt -rn -o TARGET | grep "^$root/" | sort -r || true); do
    umount "$target" 2>/dev/null || umount -l "$target"
  done
  rm -rf --one-file-system "$root"
}

in_root() { # command ...: runs in the copy with a clean environment
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

packages_in_root() {
  in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 ~ /^[a-z]i/ {print $2}' | sort
}

# --- the package --------------------------------------------------------------
step "Release build and package"
bash scripts/setup.sh
command -v debootstrap >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap </dev/null
}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target kelmaro kelmaro-render kelmaro-convert kelmaro_docs
mkdir -p "$work"
rm -f "$work"/*.deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/kelmaro_*.deb)
deb_name=$(basename "$deb")
echo "$deb_name: $(stat -c %s "$deb") bytes"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
# Every file and link of the package, as an absolute path.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' >"$work/files.txt"
echo "$(wc -l <"$work/files.txt") files"

# --- two builds of one commit ---------------------------------------------------
# Each from its own clone of HEAD, in its own folder, at its own time: the
# packages must not differ in a single byte (file dates come from the last
# commit, see packaging/source_date.cmake.in).
step "two builds of one commit"
commit=$(git rev-parse HEAD)
for copy in a b; do
  rm -rf "$work/rebuild-$copy"
  git clone -q --shared --no-checkout "$PWD" "$work/rebuild-$copy/src"
  git -C "$work/rebuild-$copy/src" checkout -q --detach "$commit"
  cmake -S "$work/rebuild-$copy/src" -B "$work/rebuild-$copy/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKELMARO_TESTS=OFF >/dev/null
  cmake --build "$work/rebuild-$copy/build" -j "$jobs" --target kelmaro kelmaro-render kelmaro-convert \
    kelmaro_docs >"$work/rebuild-$copy/build.log" || { tail -20 "$work/rebuild-$copy/build.log"; fail "build $copy"; }
  cpack -G DEB --config "$work/rebuild-$copy/build/CPackConfig.cmake" -B "$work/rebuild-$copy/out" \
    >"$work/rebuild-$copy/cpack.log" || { cat "$work/rebuild-$copy/cpack.log"; fail "cpack $copy"; }
  sleep 1
done
rebuilt_a=$(ls "$work"/rebuild-a/out/kelmaro_*.deb)
rebuilt_b=$(ls "$work"/rebuild-b/out/kelmaro_*.deb)
cmp "$rebuilt_a" "$rebuilt_b" || fail "two builds of $commit differ"
echo "commit ${commit:0:12}, built in rebuild-a and rebuild-b: the same $(stat -c %s "$rebuilt_a") bytes," \
  "SHA-256 $(sha256sum "$rebuilt_a" | cut -c1-16)..."
echo "files dated $(dpkg-deb -c "$rebuilt_a" | awk 'NR == 1 {print $4, $5}'), the commit's date" \
  "$(git log -1 --format=%ci "$commit")"
if [ -z "$(git status --porcelain --untracked-files=no)" ]; then
  cmp "$deb" "$rebuilt_a" || fail "the package under test differs from the clean builds of $commit"
  echo "the package under test ($build) is the same bytes"
else
  echo "the working tree has changes: the package under test is not compared"
fi

# --- a fresh Debian 12 --------------------------------------------------------
if [ ! -f "$base/.complete" ]; then
  step "debootstrap --variant=minbase bookworm (once)"
  rm -rf --one-file-system "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; fail "debootstrap"; }
  cat >"$base/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
  touch "$base/.complete"
fi
step "fresh copy of the clean system"
remove_root
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_in_root -t proc proc "$root/proc"
mount_in_root -t sysfs sysfs "$root/sys"
mount_in_root --bind /dev "$root/dev"
mount_in_root --bind /dev/pts "$root/dev/pts"
in_root apt-get update -qq
packages_in_root >"$work/packages-before.txt"
echo "$(wc -l <"$work/packages-before.txt") packages installed"

# --- install --------------------------------------------------------------------
step "apt-get install ./$deb_name"
cp "$deb" "$root/tmp/"
in_root sh -c "cd /tmp && apt-get install -y -q ./$deb_name" >"$work/install.log" 2>&1 ||
  { tail -30 "$work/install.log"; fail "apt-get install"; }
packages_in_root >"$work/packages-installed.txt"
added=$(comm -13 "$work/packages-before.txt" "$work/packages-installed.txt")
echo "$(echo "$added" | wc -l) packages added, kelmaro among them: $(echo "$added" | grep -cx kelmaro)"
for p in g++ gcc cmake ninja-build dpkg-dev pkg-config qt6-base-dev libjpeg62-turbo-dev libgif-dev libpng-dev; do
  if grep -qx "$p" "$work/packages-installed.txt"; then fail "build package $p is installed"; fi
done
echo "no build packages (compilers, cmake, dpkg-dev, -dev packages) installed"

# --- run ------------------------------------------------------------------------
step "programs from /usr/bin"
for program in kelmaro kelmaro-render kelmaro-convert; do
  where=$(in_root sh -c "command -v $program") || fail "$program not on PATH"
  [ "$where" = "/usr/bin/$program" ] || fail "$program is $where"
done
echo "kelmaro, kelmaro-render, kelmaro-convert found in /usr/bin"

in_root kelmaro-render --help >"$work/render-help.txt" || fail "kelmaro-render --help"
echo "kelmaro-render --help: $(head -n1 "$work/render-help.txt")"

in_root kelmaro-render --example "Spiralnebel 1" --size 320x200 --out /tmp/x.bmp || fail "kelmaro-render --out"
size=$(stat -c %s "$root/tmp/x.bmp")
magic=$(head -c2 "$root/tmp/x.bmp")
[ "$magic" = BM ] && [ "$size" = $((54 + 320 * 3 * 200)) ] || fail "x.bmp: $magic, $size bytes"
echo "kelmaro-render --example \"Spiralnebel 1\" --size 320x200 --out x.bmp: BM, $size bytes"
in_root kelmaro-render --example "Spiralnebel 1" --size 320x200 --out /tmp/x.png || fail "kelmaro-render --out x.png"
magic=$(head -c4 "$root/tmp/x.png" | tail -c3)
[ "$magic" = PNG ] || fail "x.png: $magic"
echo "kelmaro-render --example \"Spiralnebel 1\" --size 320x200 --out x.png: PNG"

in_root kelmaro-convert /tmp/x.bmp /tmp/y.bmp || fail "kelmaro-convert"
cmp -s "$root/tmp/x.bmp" "$root/tmp/y.bmp" || fail "kelmaro-convert x.bmp y.bmp changed the picture"
echo "kelmaro-convert x.bmp y.bmp: the same bytes"
in_root kelmaro-convert /tmp/x.bmp /tmp/y.png || fail "kelmaro-convert x.bmp y.png"
magic=$(head -c4 "$root/tmp/y.png" | tail -c3)
[ "$magic" = PNG ] || fail "y.png: $magic"
echo "kelmaro-convert x.bmp y.png: PNG"
rc=0
in_root kelmaro-convert >/dev/null 2>&1 || rc=$?
[ "$rc" = 2 ] || fail "kelmaro-convert without arguments: exit $rc, expected 2"
echo "kelmaro-convert without arguments: exit 2"

# The program runs until it is ended: still running after 3 s means it started.
# It makes the folder BILDER in its working directory at start.
rc=0
in_root sh -c "cd /tmp && QT_QPA_PLATFORM=offscreen timeout 3 kelmaro" >"$work/offscreen.log" 2>&1 || rc=$?
[ "$rc" = 124 ] || { cat "$work/offscreen.log"; fail "kelmaro (offscreen) ended with $rc"; }
[ -d "$root/tmp/BILDER" ] || fail "kelmaro (offscreen) made no folder BILDER"
echo "kelmaro (QT_QPA_PLATFORM=offscreen): running after 3 s, made BILDER"
# In a console, without any display: one German line, exit status 1.
rc=0
in_root kelmaro >"$work/no-display.log" 2>&1 || rc=$?
[ "$rc" = 1 ] && [ "$(wc -l <"$work/no-display.log")" = 1 ] ||
  { cat "$work/no-display.log"; fail "kelmaro without a display: exit $rc"; }
echo "kelmaro without a display: exit 1, \"$(cat "$work/no-display.log")\""

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null; then
  # The host's virtual screen; the program reaches it through the abstract
  # socket, which the chroot shares.
  : >"$work/display"
  exec 3<>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
  chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$DISPLAY" \
    QT_QPA_PLATFORM=xcb /usr/bin/kelmaro >"$work/xcb.log" 2>&1 &
  program_pid=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Kelmaro ' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$program_pid" 2>/dev/null || { cat "$work/xcb.log"; fail "kelmaro (xcb) ended at start"; }
    sleep 0.1
  done
  [ -n "$window" ] || fail "kelmaro (xcb): no main window"
  sleep 1
  import -window root "$work/kelmaro.png"
  echo "kelmaro (xcb, Xvfb): main window \"$(xdotool getwindowname "$window")\", screenshot $work/kelmaro.png"
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
else
  echo "kelmaro (xcb): skipped, needs Xvfb, xdotool and ImageMagick on the host"
fi

# --- remove ---------------------------------------------------------------------
step "apt-get purge kelmaro"
in_root apt-get purge -y -q kelmaro >"$work/purge.log" 2>&1 || { tail -20 "$work/purge.log"; fail "purge"; }
in_root apt-get autoremove --purge -y -q >>"$work/purge.log" 2>&1 || { tail -20 "$work/purge.log"; fail "autoremove"; }
status=$(in_root dpkg-query -W -f '${db:Status-Abbrev}' kelmaro 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = "un " ] || fail "dpkg still knows kelmaro: '$status'"
left=0
while read -r path; do
  if [ -e "$root$path" ] || [ -L "$root$path" ]; then
    echo "left behind: $path" >&2
    left=$((left + 1))
  fi
done <"$work/files.txt"
[ "$left" = 0 ] || fail "$left files of the package remain"
[ ! -e "$root/usr/share/doc/kelmaro" ] || fail "/usr/share/doc/kelmaro remains"
echo "none of the $(wc -l <"$work/files.txt") files remains, dpkg no longer knows kelmaro"
packages_in_root >"$work/packages-after.txt"
if ! diff -u "$work/packages-before.txt" "$work/packages-after.txt"; then
  fail "the installed packages differ from before the install"
fi
echo "after autoremove --purge the same $(wc -l <"$work/packages-after.txt") packages as before"

# --- a packager's tools ----------------------------------------------------------
step "lintian, appstreamcli and hardening-check in the fresh system"
in_root apt-get install -y -q --no-install-recommends lintian devscripts binutils appstream appstream-compose \
  >"$work/tools.log" 2>&1 || { tail -20 "$work/tools.log"; fail "installing the tools"; }
in_root sh -c "cd /tmp && apt-get install -y -q ./$deb_name" >>"$work/tools.log" 2>&1 ||
  { tail -20 "$work/tools.log"; fail "apt-get install ./$deb_name (again)"; }
echo "$(in_root lintian --version), $(in_root appstreamcli --version | head -n1), kelmaro installed again"

# lintian as a plain user, as it asks; the package's own overrides apply. It
# fails on any E: or W: tag, and on not being able to check at all.
in_root setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp \
  lintian --pedantic --display-info --fail-on error,warning "/tmp/$deb_name" >"$work/lintian.txt" 2>&1 ||
  { cat "$work/lintian.txt"; fail "lintian --pedantic"; }
echo "lintian --pedantic --display-info: no E: or W: tags ($(grep -cE '^[IP]: ' "$work/lintian.txt" || true)" \
  "I:/P: tags, see $work/lintian.txt)"
sed 's/^/  /' "$work/lintian.txt"

# No network: the screenshots are named by address and are not fetched.
metainfo=/usr/share/metainfo/org.kelmaro.kelmaro.metainfo.xml
in_root appstreamcli validate --pedantic --no-net "$metainfo" >"$work/validate.txt" 2>&1 ||
  { cat "$work/validate.txt"; fail "appstreamcli validate --pedantic $metainfo"; }
if grep -E '^[EWIP]: ' "$work/validate.txt"; then fail "appstreamcli validate --pedantic: hints"; fi
echo "appstreamcli validate --pedantic --no-net $metainfo: $(tail -n1 "$work/validate.txt")"

# The catalogue a distribution makes of its packages: the component with its
# icons, as software centres read it.
in_root sh -c "rm -rf /tmp/unpacked /tmp/catalog && dpkg-deb -x /tmp/$deb_name /tmp/unpacked &&
  appstreamcli compose --no-net --origin=kelmaro --result-root=/tmp/catalog /tmp/unpacked" \
  >"$work/compose.txt" 2>&1 || { cat "$work/compose.txt"; fail "appstreamcli compose"; }
catalog=$(find "$root/tmp/catalog" -name 'kelmaro.xml.gz' | head -n1)
[ -n "$catalog" ] || { cat "$work/compose.txt"; fail "appstreamcli compose wrote no catalogue"; }
zcat "$catalog" >"$work/catalog.xml"
grep -q '<id>org.kelmaro.kelmaro</id>' "$work/catalog.xml" || fail "the catalogue lacks org.kelmaro.kelmaro"
grep -q '<icon type="cached"' "$work/catalog.xml" || fail "the catalogue gives no cached icon"
icons=$(cd "$root/tmp/catalog" && find . -path '*/icons/*' -name 'org.kelmaro.kelmaro.png' | sort)
[ -n "$icons" ] || fail "appstreamcli compose stored no icon"
echo "appstreamcli compose: ${catalog#"$root"} lists org.kelmaro.kelmaro with its icons:"
grep -E '<(id|name|launchable|icon)[ >]' "$work/catalog.xml" | sed 's/^ */  /'
echo "$icons" | sed 's|^\./|  /tmp/catalog/|'

# Debian 12's C start files (Scrt1.o, crti.o) carry no control-flow
# protection marks, so no program linked on Debian 12 gets them: that one
# check is left out (--nocfprotection). Every other one must pass.
in_root hardening-check --nocfprotection /usr/bin/kelmaro /usr/bin/kelmaro-render /usr/bin/kelmaro-convert \
  >"$work/hardening.txt" 2>&1 || { cat "$work/hardening.txt"; fail "hardening-check"; }
echo "hardening-check --nocfprotection: passed for kelmaro, kelmaro-render, kelmaro-convert"
sed 's/^/  /' "$work/hardening.txt"

unmount_all
step "package check passed"
