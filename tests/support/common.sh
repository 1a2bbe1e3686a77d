# SPDX-License-Identifier: GPL-2.0-or-later
# What every shell test begins with, sourced before anything else: fail, which ends the
# test with its reason, and a scratch folder, $scratch, removed at the end. A test that
# leaves more to undo there (a mount, a server) defines before_scratch_goes, run first.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d)

remove_scratch() {
    if declare -F before_scratch_goes >/dev/null; then
        before_scratch_goes
    fi
    rm -rf "$scratch"
}
trap remove_scratch EXIT
