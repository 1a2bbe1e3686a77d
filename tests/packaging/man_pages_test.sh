#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Renders every man page of packaging/ as man and groff would once installed, failing on
# any warning, and checks that each page's exit statuses are those its program's header
# defines.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"
source=$1

# The pages in a man tree of their own, as installed: vlanctl.1 refers to q7352.1 by the
# path below the tree.
pages=()
for page in "$source"/packaging/*.[1-8]; do
    name=$(basename "$page")
    mkdir -p "$scratch/man${name##*.}"
    cp "$page" "$scratch/man${name##*.}/$name"
    pages+=("man${name##*.}/$name")
done
[ ${#pages[@]} -ge 5 ] || fail "only ${pages[*]}"
cd "$scratch"
for page in "${pages[@]}"; do
    warnings=$(groff -man -ww -z -K utf8 "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff on $page: $warnings"
    rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man.err")
    [ ! -s "$scratch/man.err" ] || fail "man -l $page: $(cat "$scratch/man.err")"
    for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' 'SEE ALSO'; do
        grep -qx "$section" <<<"$rendered" || fail "$page renders without $section"
    done
done

# The numbers a header gives its statuses, and those a page lists under EXIT STATUS.
defined() {
    sed -n 's/.*\bk[A-Za-z]* = \([0-9]\+\)[;,].*/\1/p' "$@" | sort -nu
}
listed() {
    for page in "$@"; do
        sed -n '/^\.SH EXIT STATUS/,/^\.SH/p' "$page" | grep -x '[0-9]\+' || true
    done | sort -nu
}
same() { # page(s), header
    local header=$1
    shift
    [ "$(listed "$@")" = "$(defined "$source/$header")" ] ||
        fail "$* list the statuses $(listed "$@" | tr '\n' ' ')but $header defines" \
            "$(defined "$source/$header" | tr '\n' ' ')"
}
same tools/exit_status.h man1/romdump.1 man1/romburn.1
same allowio/exit_status.h man8/allowio.8
same cli/outcome.h man1/q7352.1
echo "man pages ok: ${pages[*]}"
