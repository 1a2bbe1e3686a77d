#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Unpacks the Debian packages q7352-cli and q7352 into a scratch folder and checks that what
# a user gets really works: the files of each and their dependencies, the launcher's work
# folder, and the unpacked tools against the simulated switch.
#   tests/packaging/package_test.sh DEB_DIR   (where scripts/build --packages put them)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"
# No grep -q after a pipe: it stops at the first match, and under pipefail the writer that
# it leaves behind, killed by SIGPIPE, fails the line.
debs=$1

cli_deb=$(ls "$debs"/q7352-cli_*.deb)
window_deb=$(ls "$debs"/q7352_*.deb)
root=$scratch/root

# The files of each package, and nothing privileged among them.
expect_files() {
    local deb=$1 file listed
    shift
    listed=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for file in "$@"; do
        grep -x "./$file" <<<"$listed" >/dev/null || fail "$(basename "$deb") lacks $file"
    done
}
expect_files "$cli_deb" usr/bin/q7352 usr/lib/q7352/vlanctl usr/lib/q7352/romdump \
    usr/lib/q7352/romburn usr/lib/q7352/allowio usr/share/q7352/factory.dat \
    usr/share/man/man1/q7352.1.gz usr/share/man/man1/vlanctl.1.gz usr/share/man/man1/romdump.1.gz \
    usr/share/man/man1/romburn.1.gz usr/share/man/man8/allowio.8.gz \
    usr/share/man/zh_CN/man1/q7352.1.gz usr/share/man/zh_CN/man1/vlanctl.1.gz \
    usr/share/bash-completion/completions/vlanctl usr/share/bash-completion/completions/q7352 \
    usr/lib/udev/rules.d/60-q7352-ch341a.rules usr/share/doc/q7352-cli/copyright \
    usr/share/doc/q7352-cli/README.md usr/share/doc/q7352-cli/docs/parallel-port.md \
    usr/share/doc/q7352-cli/docs/vlanpanel.png usr/share/locale/zh_CN/LC_MESSAGES/q7352.mo \
    usr/share/locale/en/LC_MESSAGES/q7352.mo
expect_files "$window_deb" usr/lib/q7352/vlanpanel usr/share/applications/q7352.desktop \
    usr/share/icons/hicolor/32x32/apps/q7352.png
dpkg-deb -c "$cli_deb" | grep -E 'usr/lib/q7352/vlanpanel|usr/share/(applications|icons)/' >/dev/null &&
    fail "q7352-cli holds the window's files"
dpkg-deb -x "$cli_deb" "$root"
# The launcher without the window says what to install.
status=0
said=$("$root/usr/bin/q7352" 2>&1) || status=$?
[ $status -eq 1 ] && [ "$said" = "q7352: the window is not installed: install the package q7352, or \
use 'q7352 show' in the terminal" ] || fail "q7352 without the window: status $status, $said"
# In Chinese from the package's own catalogue, found beside the launcher's lib folder.
said=$(env -u LANGUAGE -u LC_ALL -u Q7352_LANG LANG=zh_CN.UTF-8 "$root/usr/bin/q7352" 2>&1) || true
[ "$said" = "q7352：没有安装窗口程序：请安装软件包 q7352，或在终端中使用 'q7352 show'" ] ||
    fail "q7352 without the window, in Chinese: $said"
dpkg-deb -x "$window_deb" "$root"
for program in usr/bin/q7352 usr/lib/q7352/{vlanpanel,vlanctl,romdump,romburn,allowio}; do
    [ -x "$root/$program" ] || fail "$program is not executable"
done
privileged=$(find "$root" -perm /6000)
[ -z "$privileged" ] || fail "set-id files: $privileged"
# Not even a hint, such as one for a second main category.
validated=$(desktop-file-validate "$root/usr/share/applications/q7352.desktop" 2>&1) ||
    fail "desktop entry does not validate: $validated"
[ -z "$validated" ] || fail "desktop-file-validate: $validated"

# The terminal tools need no Qt, no font; the window needs them and the tools of its version.
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
grep -Ei 'qt|font' <<<"$cli_depends" >/dev/null && fail "q7352-cli depends on $cli_depends"
grep -F libusb-1.0-0 <<<"$cli_depends" >/dev/null || fail "q7352-cli Depends lacks libusb: $cli_depends"
grep -F gettext-base <<<"$cli_depends" >/dev/null ||
    fail "q7352-cli Depends lacks gettext-base, whose tools the launcher speaks with: $cli_depends"
depends=$(dpkg-deb -f "$window_deb" Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 "fonts-wqy-microhei | fonts-noto-cjk" \
    fonts-crosextra-carlito qt6-translations-l10n "q7352-cli (= $(dpkg-deb -f "$cli_deb" Version))"; do
    grep -qF -- "$needed" <<<"$depends" || fail "q7352 Depends lacks $needed: $depends"
done

# The launcher prepares the work folder under XDG_DATA_HOME, with links to the tools.
export XDG_DATA_HOME=$scratch/data
workdir=$("$root/usr/bin/q7352" --workdir)
[ "$workdir" = "$XDG_DATA_HOME/q7352" ] || fail "work folder is $workdir"
for tool in romdump romburn allowio; do
    [ "$(readlink -f "$workdir/$tool")" = "$(readlink -f "$root/usr/lib/q7352/$tool")" ] ||
        fail "$tool in the work folder does not lead to the installed one"
done
# The factory image, for a blank chip, beside them, where the load dialog opens.
[ "$(readlink -f "$workdir/factory.dat")" = "$(readlink -f "$root/usr/share/q7352/factory.dat")" ] ||
    fail "factory.dat in the work folder does not lead to the installed one"
# A second start finds the folder prepared and leaves the operator's files alone.
echo keep >"$workdir/97.dat"
rm "$workdir/factory.dat"
echo mine >"$workdir/factory.dat"
"$root/usr/bin/q7352" --workdir >/dev/null
[ "$(cat "$workdir/97.dat")" = keep ] || fail "the launcher touched 97.dat"
[ "$(cat "$workdir/factory.dat")" = mine ] || fail "the launcher replaced a factory.dat of the user's"
rm "$workdir/factory.dat"
"$root/usr/bin/q7352" --workdir >/dev/null
# A word after --workdir is refused, not dropped.
status=0
"$root/usr/bin/q7352" --workdir show >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" = 2 ] && [ ! -s "$scratch/out" ] && grep -qF "'show'" "$scratch/err" ||
    fail "q7352 --workdir show: status $status, said $(cat "$scratch/out" "$scratch/err")"

# The launcher's command words go to vlanctl, which finds the tools beside it, runs them
# in a folder of its own and remembers the user's port, which the window finds itself.
export XDG_CONFIG_HOME=$scratch/config
cd "$scratch"
cp "$root/usr/share/q7352/factory.dat" demo.bin
"$root/usr/bin/q7352" port sim:demo.bin >/dev/null || fail "q7352 port exit status $?"
[ "$(cat "$XDG_CONFIG_HOME/q7352/port")" = "sim:$scratch/demo.bin" ] ||
    fail "the remembered port is $(cat "$XDG_CONFIG_HOME/q7352/port")"
"$root/usr/bin/q7352" set PORT_2=1-4 >"$scratch/set.log" || fail "q7352 set exit status $?"
grep -qF 'PORT_2: 1-8 -> 1-4' "$scratch/set.log" || fail "q7352 set said: $(cat "$scratch/set.log")"
"$root/usr/bin/q7352" show --json | grep -F '"PORT_2":[1,2,3,4]' >/dev/null || fail "q7352 show"
[ "$(ls -A "$workdir")" = "$(printf '97.dat\nallowio\nfactory.dat\nromburn\nromdump')" ] ||
    fail "the commands touched the work folder: $(ls -A "$workdir")"
# man finds every page in the installed tree, vlanctl's leading to q7352's, the Chinese
# one's to the Chinese q7352's; in a UTF-8 locale, as a Chinese page is read (in C, man
# would make the Han characters ASCII).
for page in man1/q7352.1.gz man1/vlanctl.1.gz man1/romdump.1.gz man1/romburn.1.gz man8/allowio.8.gz \
    zh_CN/man1/q7352.1.gz zh_CN/man1/vlanctl.1.gz; do
    heading='EXIT STATUS'
    [[ $page == zh_CN/* ]] && heading='退出状态'
    (cd "$root/usr/share/man/${page%%man[1-8]/*}" && LC_ALL=C.UTF-8 man -l "${page#zh_CN/}" 2>/dev/null) |
        grep "$heading" >/dev/null || fail "the man page $page does not render"
done
# The launcher's command words name the program q7352, as the user typed it.
"$root/usr/bin/q7352" --help | grep '^Usage: q7352 \[OPTIONS\] COMMAND$' >/dev/null ||
    fail "q7352 --help says: $("$root/usr/bin/q7352" --help | grep Usage)"
status=0
refused=$("$root/usr/bin/q7352" sho 2>&1) || status=$?
[ $status -eq 2 ] && [ "$refused" = "q7352: unknown command 'sho'; did you mean 'show'? Nothing was \
read or written (q7352 --help)" ] || fail "q7352 sho: status $status, $refused"
# The completion offers the commands, the kinds of port, and PORT_n words after set.
completions() {
    bash -c 'source "$1"; COMP_LINE=$2 COMP_POINT=${#2} _vlanctl
             printf "%s\n" "${COMPREPLY[@]}"' - "$root/usr/share/bash-completion/completions/q7352" "$1"
}
completions "q7352 s" | grep -x set >/dev/null || fail "no completion of set"
completions "q7352 set PORT_" | grep -x PORT_8= >/dev/null || fail "no completion of PORT_8="
[ "$(completions "q7352 --lang " | sort | tr '\n' ' ')" = "en zh " ] || fail "no completion of the languages"
completions "$root/usr/bin/q7352 --port s" | grep -x sim: >/dev/null || fail "no completion of sim:"

# The tools in the work folder take the remembered port, as the commands do.
(unset Q7352_PORT && cd "$workdir" && ./romdump >/dev/null) || fail "romdump of the remembered port"
cmp -s "$workdir/temp.dat" "$scratch/demo.bin" || fail "romdump did not read the remembered port"

# The launcher starts the unpacked vlanpanel in that folder, in its own process, with the
# language asked for, and decides no port for it: Q7352_PORT stays as the user left it.
unset Q7352_PORT
QT_QPA_PLATFORM=offscreen "$root/usr/bin/q7352" --lang en >"$scratch/vlanpanel.log" 2>&1 &
launcher=$!
started=
for _ in $(seq 100); do
    if [ "$(readlink "/proc/$launcher/exe")" = "$(readlink -f "$root/usr/lib/q7352/vlanpanel")" ]; then
        started=yes
        break
    fi
    sleep 0.1
done
running_in=$(readlink "/proc/$launcher/cwd" || true)
window_port=$(tr '\0' '\n' <"/proc/$launcher/environ" | sed -n 's/^Q7352_PORT=//p' || true)
window_arguments=$(tr '\0' ' ' <"/proc/$launcher/cmdline" | cut -d' ' -f2- || true)
kill "$launcher" 2>/dev/null || true
wait "$launcher" 2>/dev/null || true
[ -n "$started" ] || { cat "$scratch/vlanpanel.log"; fail "the launcher did not become vlanpanel"; }
[ "$running_in" = "$workdir" ] || fail "vlanpanel ran in $running_in, not $workdir"
[ -z "$window_port" ] || fail "the launcher gave vlanpanel Q7352_PORT=$window_port"
[ "$window_arguments" = "--lang en " ] || fail "vlanpanel got the arguments $window_arguments"
# A language the window does not speak is refused with a word why.
status=0
QT_QPA_PLATFORM=offscreen "$root/usr/bin/q7352" --lang fr 2>"$scratch/lang.log" || status=$?
[ $status -eq 2 ] && grep -qF -- '--lang takes en or zh' "$scratch/lang.log" ||
    fail "q7352 --lang fr: exit status $status, said: $(cat "$scratch/lang.log")"

# The unpacked tools, started from the work folder, write and read back a switch.
cd "$workdir"
head -c 128 /dev/urandom >97.dat
export Q7352_PORT=sim:$scratch/switch.bin
status=0
./romburn >/dev/null || status=$?
[ $status -eq 1 ] || fail "romburn exit status $status"
sleep 0.02 # the chip is still storing the last cell: a reader started now would get ff
./romdump >/dev/null || fail "romdump exit status $?"
cmp -s 97.dat temp.dat || fail "temp.dat differs from 97.dat"
cmp -s 97.dat "$scratch/switch.bin" || fail "the switch does not hold 97.dat"
# A blank chip set up from the factory image passes the window's read test: 55 99 first.
rm "$scratch/switch.bin"
cp factory.dat 97.dat
status=0
./romburn >/dev/null || status=$?
[ $status -eq 1 ] || fail "romburn of factory.dat: exit status $status"
sleep 0.02
./romdump >/dev/null || fail "romdump exit status $?"
cmp -s factory.dat temp.dat || fail "temp.dat differs from factory.dat"
[ "$(head -c 2 temp.dat | od -An -tx1 | tr -d ' ')" = 5599 ] || fail "factory.dat lacks 55 99"
echo "package ok: $(basename "$cli_deb") $(basename "$window_deb")"
