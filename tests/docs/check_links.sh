#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every relative link of README.md and docs/**/*.md leads to a file of the repository, and
# every #anchor to a heading of its page as GitHub names it (lower case, punctuation
# dropped, blanks turned into hyphens, a repeated heading numbered -1, -2, …). Tables come
# whole: a table row right after a line of text is a table that a paragraph broke apart,
# which GitHub shows as text.
set -euo pipefail
export LC_ALL=C.UTF-8
source "$(dirname "${BASH_SOURCE[0]}")/failures.sh"
cd "$1"

# The anchors of a Markdown page's headings, outside code blocks, one a line.
anchors() {
    awk '/^(```|~~~)/ { fenced = !fenced; next }
         !fenced && /^#+ / { sub(/^#+ +/, ""); sub(/ +#*$/, ""); print tolower($0) }' "$1" |
        sed 's/[^[:alnum:] _-]//g; s/ /-/g' |
        awk '{ n = seen[$0]++; print (n ? $0 "-" n : $0) }'
}

# The link targets of a page, outside code blocks and code spans, one a line.
targets() {
    awk '/^(```|~~~)/ { fenced = !fenced; next } !fenced' "$1" |
        sed 's/`[^`]*`//g' | grep -o '\](<*[^)> ]*' | sed 's/^](<*//' || true
}

mapfile -t pages < <(find README.md docs -name '*.md' | sort)
for page in "${pages[@]}"; do
    dir=$(dirname "$page")
    while read -r target; do
        [ -n "$target" ] || continue
        case $target in
        http://* | https://* | mailto:*) continue ;;
        esac
        path=${target%%#*}
        anchor=
        [[ $target == *#* ]] && anchor=${target#*#}
        file=$page
        if [ -n "$path" ]; then
            file=$dir/$path
            [ -e "$file" ] || {
                fail "$page: $target: no such file"
                continue
            }
        fi
        if [ -n "$anchor" ]; then
            [[ $file == *.md ]] || {
                fail "$page: $target: an anchor into a file that is not a page"
                continue
            }
            anchors "$file" | grep -qxF -- "$anchor" ||
                fail "$page: $target: no heading of $file has the anchor #$anchor"
        fi
    done < <(targets "$page")

    awk -v page="$page" '/^(```|~~~)/ { fenced = !fenced; previous = ""; next }
        !fenced && /^\|/ && previous != "" && previous !~ /^\|/ {
            print "FAIL: " page ":" NR ": a table row right after a line of text" > "/dev/stderr"; bad = 1 }
        { previous = $0 } END { exit bad }' "$page" || failures=$((failures + 1))
done

[ "${#pages[@]}" -gt 1 ] || fail "no pages found"
finish "${#pages[@]} pages: every relative link and anchor resolves, every table is whole"
