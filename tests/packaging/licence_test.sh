#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every source file of the tree carries the licence's SPDX line near its top, and the
# licence itself is at the root: a file added without it is one whose terms nobody stated.
# Source files are those of C++, CMake, man pages, udev, desktop and completion files, and
# every script; a man page that only points at another (.so) has nothing of its own.
#   tests/packaging/licence_test.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"
cd "$1"
tag='SPDX-License-Identifier: GPL-2.0-or-later'
[ -f COPYING ] || fail "no COPYING at the root"
missing=()
while IFS= read -r -d '' file; do
    case $file in
    *.cpp | *.h | */CMakeLists.txt | *.cmake | *.sh | *.1 | *.8 | *.rules | *.desktop | *.bash-completion) ;;
    *) [ "$(head -c 2 "$file")" = '#!' ] || continue ;;
    esac
    [ "$(head -c 4 "$file")" = '.so ' ] && continue
    head -n 3 "$file" | grep -qF "$tag" || missing+=("$file")
done < <(find . -type d \( -name .git -o -name 'build*' -o -name demo -o -name debian \) -prune -o -type f -print0)
[ ${#missing[@]} -eq 0 ] || fail "no SPDX line in ${missing[*]}"
echo "every source file carries the SPDX line"
