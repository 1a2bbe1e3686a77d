#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The launcher q7352 in a scratch prefix laid out as the package lays it out, with stand-ins
# for vlanctl and vlanpanel that tell how they were started: which command lines go to which,
# --lang before a command included, and its own lines in the user's language, chosen as the
# programs choose it, from the catalogues beside its lib folder.
#   tests/packaging/launcher_test.sh LAUNCHER LOCALE_DIR
set -euo pipefail
launcher=$1
locale_dir=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"

prefix=$scratch/usr
mkdir -p "$prefix/bin" "$prefix/lib/q7352" "$prefix/share/q7352"
install -m 755 "$launcher" "$prefix/bin/q7352"
ln -s "$locale_dir" "$prefix/share/locale"
: >"$prefix/share/q7352/factory.dat"
for program in vlanctl vlanpanel; do
    printf '#!/bin/sh\necho %s "$*"\n' "$program" >"$prefix/lib/q7352/$program"
    chmod +x "$prefix/lib/q7352/$program"
done
export XDG_DATA_HOME=$scratch/data

# The launcher with no language variables but those given.
q7352() {
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG -u Q7352_LANG "$@"
}

check_started() {
    local expected=$1 started
    shift
    started=$(q7352 "$prefix/bin/q7352" "$@") || fail "q7352 $*: exit status $?"
    [ "$started" = "$expected" ] || fail "q7352 $* started '$started', not '$expected'"
}
check_started 'vlanctl --lang zh show' --lang zh show
check_started 'vlanctl --lang=zh show --json' --lang=zh show --json
check_started 'vlanctl show' show
check_started 'vlanpanel --lang zh' --lang zh
check_started 'vlanpanel --lang=en' --lang=en
check_started 'vlanpanel ' 
check_started 'vlanpanel --lang' --lang

chinese_missing="q7352：没有安装窗口程序：请安装软件包 q7352，或在终端中使用 'q7352 show'"
english_missing="q7352: the window is not installed: install the package q7352, or use 'q7352 show' in the terminal"
check_said() {
    local expected=$1 status=0 said
    shift
    said=$(q7352 "$@" 2>&1) || status=$?
    [ "$said" = "$expected" ] || fail "$*: said '$said', not '$expected'"
    [ $status -ne 0 ] || fail "$*: exit status 0"
}
rm "$prefix/lib/q7352/vlanpanel"
check_said "$chinese_missing" LANG=zh_CN.UTF-8 "$prefix/bin/q7352"
check_said "$english_missing" LANG=C "$prefix/bin/q7352"
check_said "$english_missing" LANG=C LANGUAGE=zh_CN "$prefix/bin/q7352"
check_said "$chinese_missing" LANG=de_DE.UTF-8 LANGUAGE=de:zh_CN "$prefix/bin/q7352"
check_said "$english_missing" LANG=zh_CN.UTF-8 LANGUAGE=fr "$prefix/bin/q7352"
check_said "$chinese_missing" LC_MESSAGES=zh_TW.UTF-8 LANG=en_US.UTF-8 "$prefix/bin/q7352"
check_said "$chinese_missing" Q7352_LANG=zh LANG=C "$prefix/bin/q7352"
check_said "$english_missing" Q7352_LANG=en LANG=zh_CN.UTF-8 "$prefix/bin/q7352"
check_said "$english_missing" Q7352_LANG=zh LANG=zh_CN.UTF-8 "$prefix/bin/q7352" --lang en
check_said "$chinese_missing" LANG=C "$prefix/bin/q7352" --lang=zh
check_said "q7352：--workdir 后面不能再有参数，不能有 'show'：它只显示工作文件夹（'q7352 show' 才会运行该命令）" \
    LANG=zh_CN.UTF-8 "$prefix/bin/q7352" --workdir show
check_said "q7352: --workdir takes nothing more, not 'show': it only prints the work folder ('q7352 show' runs the command)" \
    LANG=C "$prefix/bin/q7352" --workdir show
echo "launcher: every command line went where it belongs, and said its lines in the user's language"
