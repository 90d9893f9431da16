#!/usr/bin/env bash
# The Debian package on a clean Debian 12 root, by hand (root and the network needed, so
# not part of the test run):
#   scripts/check-package.sh ROOT build/tesvano_2.0.2.137_amd64.deb [OUT]
# ROOT is a bookworm tree that has never seen the package, e.g. made with
#   debootstrap --variant=minbase bookworm ROOT http://deb.debian.org/debian
# The script
#   1. notes ROOT's files;
#   2. runs `apt-get install ./tesvano_*.deb` in ROOT, which must fetch every dependency;
#   3. installs what the check itself uses (Xvfb, xwd, xprop), starts the menu entry's
#      Exec line in its Path folder on a private Xvfb, checks the window's WM_CLASS
#      against StartupWMClass and saves the window to OUT/menu-start.xwd (and .png when
#      python3 is at hand);
#   4. runs `apt-get purge tesvano` and lists every file or folder of the package left
#      behind (there must be none), then the files new since step 1 that no package owns
#      (the caches the desktop's triggers keep, and the user's settings file).
# Exits non-zero when a step fails or a file of the package is left.
set -euo pipefail
export LC_ALL=C

root=$(realpath "$1")
deb=$(realpath "$2")
out=$(realpath -m "${3:-check-package}")
mkdir -p "$out"
[ -x "$root/usr/bin/apt-get" ] || { echo "not a Debian root: $root" >&2; exit 2; }

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || true; done
}
trap cleanup EXIT
for fs in proc dev; do
  if ! mountpoint -q "$root/$fs"; then
    if [ "$fs" = proc ]; then mount -t proc proc "$root/proc"; else mount --bind /dev "$root/dev"; fi
    mounted+=("$root/$fs")
  fi
done
[ -s "$root/etc/resolv.conf" ] || cp /etc/resolv.conf "$root/etc/resolv.conf"

snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./run \
    -o -path ./tmp -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg \
    -o -path ./var/log \) -prune -o -print | sed 's|^\.||' | sort)
}

echo "== 1. the files of the clean root"
snapshot >"$out/before.txt"
in_root apt-get update -qq

echo "== 2. apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get install -y -q "/tmp/$(basename "$deb")" | tee "$out/install.log" | tail -3
in_root dpkg -L tesvano >"$out/package-files.txt"
in_root dpkg-query -W -f='${Depends}\n' tesvano

echo "== 3. the menu entry's command under Xvfb"
in_root apt-get install -y -qq --no-install-recommends xvfb x11-apps x11-utils >/dev/null
entry=/usr/share/applications/tesvano.desktop
exec_line=$(sed -n 's/^Exec=//p' "$root$entry")
path_line=$(sed -n 's/^Path=//p' "$root$entry")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$root$entry")
echo "Exec=$exec_line  Path=$path_line  StartupWMClass=$wm_class"
cat >"$root/tmp/menu-start.sh" <<EOF
set -eu
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>/tmp/display 2>/dev/null &
xvfb=\$!
for i in \$(seq 50); do [ -s /tmp/display ] && break; sleep 0.1; done
export DISPLAY=:\$(cat /tmp/display) XDG_RUNTIME_DIR=/tmp/runtime
mkdir -p -m 700 /tmp/runtime
cd "$path_line"
$exec_line &
program=\$!
window=
for i in \$(seq 100); do
  window=\$(xwininfo -root -tree | grep -F '("$wm_class" "$wm_class")' | awk '{print \$1}' | head -1)
  [ -n "\$window" ] && break
  sleep 0.1
done
sleep 2
echo "window \$window: \$(xprop -id "\$window" WM_CLASS _NET_WM_NAME | tr '\n' ' ')"
xwd -id "\$window" -silent >/tmp/menu-start.xwd
kill \$program; wait \$program || true
kill \$xvfb; wait \$xvfb || true
[ -n "\$window" ]
EOF
in_root /bin/sh /tmp/menu-start.sh
cp "$root/tmp/menu-start.xwd" "$out/menu-start.xwd"
if command -v python3 >/dev/null; then
  python3 - "$out/menu-start.xwd" "$out/menu-start.png" <<'EOF'
import struct, sys, zlib
d = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", d[:100])
size, w, hgt, order, bpl, ncolours = h[0], h[4], h[5], h[7], h[12], h[19]
off = size + ncolours * 12
rows = []
for y in range(hgt):
    row = bytearray([0])
    for x in range(w):
        v = struct.unpack("<I" if order == 0 else ">I", d[off + y * bpl + 4 * x: off + y * bpl + 4 * x + 4])[0]
        row += bytes([(v >> 16) & 255, (v >> 8) & 255, v & 255])
    rows.append(bytes(row))
def chunk(k, data):
    return struct.pack(">I", len(data)) + k + data + struct.pack(">I", zlib.crc32(k + data) & 0xFFFFFFFF)
open(sys.argv[2], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, hgt, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))
EOF
  echo "picture: $out/menu-start.png"
fi

echo "== 4. apt-get purge tesvano"
in_root apt-get purge -y -q tesvano | tail -2
snapshot >"$out/after.txt"
in_root sh -c 'dpkg-query -L $(dpkg-query -W -f="\${Package}\n")' 2>/dev/null | sort -u >"$out/owned.txt"
# Left behind: a path of the package still there that was not there before and that no
# package installed since owns (the dependencies share folders such as the icon theme's),
# or any new unowned path that names the program.
left=$( (grep -v '^$' "$out/package-files.txt" | sort -u | comm -12 - "$out/after.txt" |
  comm -23 - "$out/before.txt" | comm -23 - "$out/owned.txt"
  comm -13 "$out/before.txt" "$out/after.txt" | comm -23 - "$out/owned.txt" | grep -i tesvano) |
  sort -u || true)
comm -13 "$out/before.txt" "$out/after.txt" | comm -23 - "$out/owned.txt" >"$out/unowned.txt"
echo "new since step 1, owned by no package: $(wc -l <"$out/unowned.txt") paths (the caches" \
  "of the dependencies' triggers), listed in $out/unowned.txt"
if [ -n "$left" ]; then
  echo "left behind:"
  echo "$left" | sed 's/^/  /'
  exit 1
fi
echo "every file of the package is gone"
