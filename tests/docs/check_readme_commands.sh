#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The commands the README gives a new user are the ones CI runs: its quick start names
# scripts/run and scripts/test, which exist and run, and CI's .ci/run runs scripts/test; the
# packages that the README's install builds are made by the same scripts/build --packages as
# CI's; the Chinese README installs with the same commands.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/failures.sh"
cd "$1"

# The text of one section of a page (README.md unless given), from its "## NAME" heading to
# the next.
section() { awk -v name="## $1" '$0 == name { on = 1; next } /^## / { on = 0 } on' "${2:-README.md}"; }
# The command lines of a section's sh code blocks, comments dropped.
commands() {
    section "$@" | awk '/^```sh/ { on = 1; next } /^```/ { on = 0 } on' |
        sed 's/ *#.*$//' | grep -v '^$' || true
}

quick_start=$(section "Quick start")
for script in scripts/run scripts/test; do
    grep -qF "\`$script\`" <<<"$quick_start" || fail "the quick start does not name $script"
    [ -x "$script" ] || fail "$script is not an executable script"
done
grep -qx 'scripts/test' .ci/run || fail ".ci/run does not run scripts/test"

mapfile -t install < <(commands "Installing")
[ "${#install[@]}" -gt 0 ] || fail "the Installing section has no commands"
for line in "${install[@]}"; do
    case $line in
    scripts/*)
        [ -x "${line%% *}" ] || fail "installing runs ${line%% *}, which is no script"
        grep -qxF "$line" .ci/run || fail "installing runs '$line', which .ci/run does not"
        ;;
    esac
done
grep -qx 'scripts/build --packages' <(printf '%s\n' "${install[@]}") ||
    fail "installing does not build with scripts/build --packages"
[ "$(commands 安装 docs/zh/README.md)" = "$(printf '%s\n' "${install[@]}")" ] ||
    fail "docs/zh/README.md installs otherwise than README.md"

finish "the README's quick start and install commands are CI's"
