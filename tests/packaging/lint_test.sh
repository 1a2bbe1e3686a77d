#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks the built Debian packages as Debian would: lintian, pedantic and experimental tags
# shown, fails on any error or warning (overrides live in debian/*.lintian-overrides, each
# with its reason), and every program is hardened with the flags that dpkg-buildflags gives.
#   tests/packaging/lint_test.sh DEB_DIR      (where scripts/build --packages put them)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"
debs=$1

changes=("$debs"/*.changes)
[ ${#changes[@]} -eq 1 ] && [ -f "${changes[0]}" ] || fail "expected one .changes, got: ${changes[*]}"
lintian -I -E --pedantic --fail-on error,warning "${changes[0]}" || fail "lintian"

for deb in "$debs"/q7352-cli_*.deb "$debs"/q7352_*.deb; do
    dpkg-deb -x "$deb" "$scratch/root"
done
programs=()
while read -r program; do
    programs+=("$program")
done < <(find "$scratch/root" -type f -perm -u+x -exec sh -c 'head -c 4 "$1" | grep -q "^.ELF"' - {} \; -print | sort)
[ ${#programs[@]} -eq 5 ] || fail "expected the five programs, found: ${programs[*]}"
# PIE, the stack protector, _FORTIFY_SOURCE=2, RELRO and BIND_NOW. Debian 12's
# dpkg-buildflags gives no -fcf-protection (later releases do), so that one is not asked.
hardening-check --nocfprotection "${programs[@]}" >"$scratch/hardening.log" ||
    { cat "$scratch/hardening.log"; fail "hardening-check"; }

# The programs say the version that the packages carry.
version=$(dpkg-deb -f "$(ls "$debs"/q7352-cli_*.deb)" Version)
said=$("$scratch/root/usr/lib/q7352/vlanctl" --version)
[ "$said" = "vlanctl $version" ] || fail "vlanctl --version says '$said', the package $version"
# allowio's debconf question is asked in Chinese too: the package's templates carry the
# Chinese of each, from a debian/po/zh_CN.po that translates every text of the templates.
dpkg-deb -e "$(ls "$debs"/q7352-cli_*.deb)" "$scratch/control"
grep -x 'Description-zh_CN.UTF-8: 是否允许 q7352-io 组的成员直接访问 I/O 端口？' \
    "$scratch/control/templates" >/dev/null || fail "q7352-cli's templates lack the Chinese question"
source_po=$(dirname "${BASH_SOURCE[0]}")/../../debian/po
msgmerge --quiet --no-fuzzy-matching --output-file="$scratch/zh_CN.po" "$source_po/zh_CN.po" \
    "$source_po/templates.pot"
statistics=$(msgfmt --check --statistics --output-file=/dev/null "$scratch/zh_CN.po" 2>&1)
grep -E 'untranslated|fuzzy' <<<"$statistics" >/dev/null &&
    fail "debian/po/zh_CN.po is not whole: $statistics"
echo "lint ok: lintian and hardening-check of ${programs[*]##*/}"
