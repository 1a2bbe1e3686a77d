#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages for real, with apt, into fresh Debian 12 roots made by
# debootstrap, and checks what an administrator sees:
#   - q7352-cli alone, on a machine without a display: no Qt comes with it, q7352 show
#     reads the simulated switch, and q7352 without the window says what to install;
#   - allowio's debconf question: no leaves it as packaged, yes gives it to the group
#     q7352-io with its capability, a reinstall (unpacking the files anew, as an upgrade
#     does) keeps that, and a purge removes the override;
#   - the upgrade from the single package of the past (built from git), with the window
#     then opened under Xvfb.
# Runs as root (chroot, mount) and reaches a Debian mirror.
#   tests/packaging/install_test.sh DEB_DIR [CACHE_DIR]
# CACHE_DIR (default build-packaging/) keeps the base root and the old package between runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"
debs=$(cd "$1" && pwd)
repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cache=${2:-$repository/build-packaging}
mirror=${Q7352_DEBIAN_MIRROR:-http://deb.debian.org/debian}
# The last commit whose package held the window and the tools together.
single_package_commit=16be644
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
root=$scratch/root
xvfb=

before_scratch_goes() {
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    umount "$root/proc" 2>/dev/null || true
}

cli_deb=$(ls "$debs"/q7352-cli_*.deb)
window_deb=$(ls "$debs"/q7352_*.deb)

# The base system, once: debootstrap's minbase, as small as a fresh Debian gets.
if [ ! -f "$cache/root.tar" ]; then
    rm -rf "$cache/root.new"
    debootstrap --variant=minbase bookworm "$cache/root.new" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
        { tail -20 "$cache/debootstrap.log"; fail "debootstrap"; }
    tar -C "$cache/root.new" -cf "$cache/root.tar.new" .
    mv "$cache/root.tar.new" "$cache/root.tar"
    rm -rf "$cache/root.new"
fi

# The package of the past, built from git with the tests off, as its .ci/run built it.
old_deb=$cache/q7352_$single_package_commit.deb
if [ ! -f "$old_deb" ]; then
    git -C "$repository" cat-file -e "$single_package_commit^{commit}" ||
        fail "the history lacks $single_package_commit, whose package the upgrade starts from"
    old=$scratch/old
    mkdir -p "$old/source"
    git -C "$repository" archive "$single_package_commit" | tar -x -C "$old/source"
    {
        cmake -S "$old/source" -B "$old/build" -DBUILD_TESTING=OFF &&
            cmake --build "$old/build" --parallel "$(nproc)" &&
            cpack --config "$old/build/CPackConfig.cmake" -B "$old/package"
    } >"$cache/old-package.log" 2>&1 || { tail -20 "$cache/old-package.log"; fail "the old package"; }
    cp "$old"/package/q7352_*.deb "$old_deb.new"
    mv "$old_deb.new" "$old_deb"
    rm -rf "$old"
fi

fresh_root() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root"
    mkdir -p "$root"
    tar -C "$root" -xf "$cache/root.tar"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mount -t proc proc "$root/proc"
    mkdir -p "$root/tmp/debs"
    cp "$cli_deb" "$window_deb" "$old_deb" "$root/tmp/debs/"
    in_root apt-get update -qq >/dev/null || fail "apt-get update in the fresh root"
}

in_root() {
    chroot "$root" env DEBIAN_FRONTEND=noninteractive HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

apt_install() {
    in_root apt-get install -y --no-install-recommends "$@" >"$scratch/apt.log" 2>&1 ||
        { tail -30 "$scratch/apt.log"; fail "apt-get install $*"; }
}

answer() {
    echo "q7352-cli q7352-cli/allowio-group boolean $1" | in_root debconf-set-selections
}

allowio=/usr/lib/q7352/allowio
# dpkg-statoverride --list fails when it lists nothing.
overrides() {
    in_root dpkg-statoverride --list || true
}
# The override and capability that the answer yes gives, or none of them for no.
expect_privilege() {
    local overrides capability
    overrides=$(overrides)
    capability=$(in_root getcap "$allowio")
    if [ "$1" = yes ]; then
        [ "$overrides" = "root q7352-io 754 $allowio" ] || fail "$2: the overrides are '$overrides'"
        [ "$capability" = "$allowio cap_sys_rawio=ep" ] || fail "$2: the capability is '$capability'"
        [ "$(in_root stat -c '%U %G %a' "$allowio")" = "root q7352-io 754" ] ||
            fail "$2: allowio is $(in_root stat -c '%U %G %a' "$allowio")"
    else
        [ -z "$overrides" ] || fail "$2: overrides left: $overrides"
        [ -z "$capability" ] || fail "$2: capability left: $capability"
        [ "$(in_root stat -c '%U %G %a' "$allowio")" = "root root 755" ] ||
            fail "$2: allowio is $(in_root stat -c '%U %G %a' "$allowio")"
    fi
}

# As an ordinary user, in the launcher's work folder: allowio with a simulated switch grants
# nothing and becomes romdump, which reads the switch.
allowio_as() {
    in_root runuser -u "$1" -- sh -c 'cp /usr/share/q7352/factory.dat ~/switch.bin &&
        cd "$(q7352 --workdir)" && rm -f temp.dat &&
        Q7352_PORT=sim:$HOME/switch.bin ./allowio romdump 0x378 && cmp temp.dat ~/switch.bin' \
        >"$scratch/allowio.log" 2>&1
}

# A machine without a display: the terminal tools alone.
fresh_root
apt_install "/tmp/debs/$(basename "$cli_deb")"
qt=$(in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" && $2 ~ /qt|fonts-/ {print $2}')
[ -z "$qt" ] || fail "q7352-cli brought in: $qt"
expect_privilege no "the default answer"
in_root cp /usr/share/q7352/factory.dat /tmp/switch.bin
shown=$(in_root env Q7352_PORT=sim:/tmp/switch.bin q7352 show) || fail "q7352 show: $shown"
grep -F 'PORT_8' <<<"$shown" >/dev/null || fail "q7352 show said: $shown"
status=0
said=$(in_root q7352 2>&1) || status=$?
[ $status -eq 1 ] && [ "$said" = "q7352: the window is not installed: install the package q7352, or \
use 'q7352 show' in the terminal" ] || fail "q7352 without the window: status $status, $said"
# The installed tools speak Chinese from the installed catalogue, on a machine that has no
# Chinese locale.
said=$(in_root env -u LANGUAGE LANG=zh_CN.UTF-8 /usr/lib/q7352/romburn --cells=2,1 2>&1) || true
[ "$said" = "romburn：单元列表 '2,1' 无效：1 排在 2 之后：单元必须从小到大排列；用法：romburn \
[--help | --version | --cells=LIST]" ] || fail "romburn in Chinese said: $said"
[ -f "$root/usr/share/doc/q7352-cli/README.md" ] && [ -f "$root/usr/share/doc/q7352-cli/docs/vlanpanel.png" ] ||
    fail "the documentation is not installed"

in_root useradd -m member
in_root useradd -m other
answer true
in_root dpkg-reconfigure q7352-cli >/dev/null 2>&1 || fail "dpkg-reconfigure, yes"
expect_privilege yes "the answer yes"
in_root adduser --quiet member q7352-io
allowio_as member || fail "a member of q7352-io cannot run allowio: $(cat "$scratch/allowio.log")"
! allowio_as other || fail "a user outside q7352-io runs allowio"
grep -F 'Permission denied' "$scratch/allowio.log" >/dev/null ||
    fail "allowio refused a user outside q7352-io with: $(cat "$scratch/allowio.log")"
apt_install --reinstall "/tmp/debs/$(basename "$cli_deb")"
expect_privilege yes "a reinstall after yes"
answer false
in_root dpkg-reconfigure q7352-cli >/dev/null 2>&1 || fail "dpkg-reconfigure, no"
expect_privilege no "the answer no after yes"
answer true
in_root dpkg-reconfigure q7352-cli >/dev/null 2>&1 || fail "dpkg-reconfigure, yes again"
in_root apt-get purge -y q7352-cli >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "purge"; }
[ -z "$(overrides)" ] || fail "the purge left: $(overrides)"

# The upgrade from the single package, the answer given beforehand as a preseeding would.
fresh_root
apt_install "/tmp/debs/$(basename "$old_deb")"
answer true
apt_install "/tmp/debs/$(basename "$cli_deb")" "/tmp/debs/$(basename "$window_deb")"
for package in q7352 q7352-cli; do
    [ "$(in_root dpkg-query -W -f '${db:Status-Abbrev}${Version}' "$package")" = "ii $(dpkg-deb -f "$cli_deb" Version)" ] ||
        fail "$package is not installed after the upgrade"
done
[ "$(in_root dpkg-query -S /usr/lib/q7352/vlanctl)" = "q7352-cli: /usr/lib/q7352/vlanctl" ] ||
    fail "vlanctl belongs to $(in_root dpkg-query -S /usr/lib/q7352/vlanctl)"
expect_privilege yes "the upgrade with yes"

# The window, opened by the launcher as the desktop entry does, on a display of the host's:
# its socket is in the abstract namespace, which the root shares.
display=:$((100 + $$ % 800))
Xvfb "$display" -nolisten tcp -screen 0 1280x1024x24 >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
in_root cp /usr/share/q7352/factory.dat /tmp/switch.bin
in_root env DISPLAY="$display" Q7352_PORT=sim:/tmp/switch.bin q7352 --lang zh >"$scratch/window.log" 2>&1 &
window=$!
opened=
for _ in $(seq 100); do
    if DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -F 'Zelmor网络Q7352SVLAN配置软件' >/dev/null; then
        opened=yes
        break
    fi
    sleep 0.1
done
kill "$window" 2>/dev/null || true
wait "$window" 2>/dev/null || true
[ -n "$opened" ] || { cat "$scratch/window.log"; fail "the window did not open"; }
echo "install ok: $(basename "$cli_deb") $(basename "$window_deb"), upgraded from $single_package_commit"
