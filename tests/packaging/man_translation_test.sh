#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Keeps the Chinese q7352(1) in step with the English one: the same commands, options, exit
# statuses, environment variables and files, none missing and none extra, the same JSON
# fields for each command in the same order, and both pages render without a warning from
# groff or man, the Chinese one at a narrow and a wide terminal too, where its lines break
# between Han characters.
#   tests/packaging/man_translation_test.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"
source=$1
english=$source/packaging/q7352.1
chinese=$source/packaging/zh_CN/q7352.1

# The headings of the sections compared, in the Chinese page.
declare -A heading=([COMMANDS]=命令 ['EXIT STATUS']=退出状态 [ENVIRONMENT]=环境变量 [FILES]=文件
    ['JSON OUTPUT']=JSON输出)
# The JSON OUTPUT subsections that no command names, in the Chinese page, and how each page
# says that a subsection has the fields of another command's.
declare -A subsection=([failures]=失败)
declare -A fields_of=([$english]='fields of \\fB([^\\]+)\\fR' [$chinese]='\\fB([^\\]+)\\fR的字段')

iconv -f UTF-8 -t UTF-8 "$chinese" >/dev/null || fail "$chinese is not UTF-8"

# The pages in man trees as installed, where vlanctl.1's .so line finds q7352.1.
mkdir -p "$scratch/en/man1" "$scratch/zh_CN/man1"
cp "$english" "$source/packaging/vlanctl.1" "$scratch/en/man1/"
cp "$chinese" "$source/packaging/zh_CN/vlanctl.1" "$scratch/zh_CN/man1/"
export LC_ALL=C.UTF-8
# groff reads the page itself (a .so line would take in the other page unconverted); man
# is given vlanctl.1, whose .so line it follows as it does once installed.
render() { # tree width
    local warnings
    warnings=$(cd "$scratch/$1" && preconv man1/q7352.1 | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff on $1/man1/q7352.1: $warnings"
    (cd "$scratch/$1" && MANWIDTH=$2 man --warnings -E UTF-8 -l man1/vlanctl.1 2>"$scratch/man.err") \
        >"$scratch/rendered"
    [ ! -s "$scratch/man.err" ] || fail "man -l $1/man1/vlanctl.1 at $2 columns: $(cat "$scratch/man.err")"
}
render en 80
grep -x 'EXIT STATUS' "$scratch/rendered" >/dev/null || fail "the English page renders without EXIT STATUS"
for width in 70 80 120; do
    render zh_CN $width
    grep -x '退出状态' "$scratch/rendered" >/dev/null || fail "the Chinese page renders without 退出状态"
done

# What a page names, one per line, sorted: options anywhere, the commands that head the
# entries of COMMANDS, the statuses of EXIT STATUS and the names of ENVIRONMENT and FILES.
section() { # page heading
    sed -n "/^\.SH \"\?$2\"\?\$/,/^\.SH/p" "$1"
}
tags() { # page heading: the line after each .TP
    section "$@" | awk 'previous == ".TP" { print } { previous = $0 }'
}
options() {
    grep -oP '(?<![A-Za-z0-9])\\-(\\-[a-z][a-z0-9]*(\\-[a-z0-9]+)*|[A-Za-z](?![A-Za-z0-9]))' "$1" | sort -u
}
commands() {
    tags "$@" | sed -E 's/^\.B[IR]? +//; t quoted; :quoted; s/^"([^"]*)".*/\1/; t; s/ .*//' | sort -u
}
# Each field of JSON OUTPUT as "SUBSECTION PATH", the path as jq writes it, in the page's
# order, and "SUBSECTION @COMMAND" where a subsection takes in the fields of COMMAND.
json_fields() { # page heading
    local renamed=(-e '')
    for name in "${!subsection[@]}"; do renamed+=(-e "s/^${subsection[$name]} /$name /"); done
    section "$@" | perl -sne '
        sub plain { my $text = shift; $text =~ s/\\f[BIRP]//g; $text =~ s/\\-/-/g; $text }
        if (/^\.SS "?(.*?)"?$/) { $subsection = plain($1) }
        elsif ($tag && /^\.BR? (\S+)/) { print "$subsection ", plain($1), "\n" }
        elsif (/$fields_of/) { print "$subsection \@", plain($1), "\n" }
        $tag = /^\.TP$/;' -- -fields_of="${fields_of[$1]}" |
        sed "${renamed[@]}"
}
json_paths() {
    json_fields "$@" | sort -u
}
statuses() {
    tags "$@" | grep -oE '[0-9]+' | sort -u
}
names() {
    tags "$@" | sort -u
}
compare() { # what, then the section's English heading unless it is the whole page
    local what=$1 chinese_heading=
    [ $# -eq 1 ] || chinese_heading=${heading[$2]}
    "$what" "$english" "${2:-}" >"$scratch/english"
    "$what" "$chinese" "$chinese_heading" >"$scratch/chinese"
    [ -s "$scratch/english" ] || fail "found no $what in the English page"
    only_english=$(comm -23 "$scratch/english" "$scratch/chinese" | tr '\n' ' ')
    only_chinese=$(comm -13 "$scratch/english" "$scratch/chinese" | tr '\n' ' ')
    [ -z "$only_english$only_chinese" ] ||
        fail "$what of ${2:-the page}: the English page alone has [$only_english]," \
            "the Chinese page alone [$only_chinese]"
}
compare options
compare commands COMMANDS
compare statuses 'EXIT STATUS'
compare names ENVIRONMENT
compare names FILES
compare json_paths 'JSON OUTPUT'
json_fields "$english" 'JSON OUTPUT' >"$scratch/english"
json_fields "$chinese" "${heading['JSON OUTPUT']}" >"$scratch/chinese"
cmp -s "$scratch/english" "$scratch/chinese" ||
    fail "the Chinese JSON OUTPUT lists these fields elsewhere than the English one:" \
        "$(diff "$scratch/english" "$scratch/chinese" | sed -n 's/^< //p' | paste -sd, -)"
echo "the Chinese q7352(1) names what the English one names, JSON fields too, and both render"
