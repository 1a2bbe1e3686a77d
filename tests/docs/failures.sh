# SPDX-License-Identifier: GPL-2.0-or-later
# What the checks of this folder share: each failure is told on its own line and counted,
# so that one run tells every fault, and the check ends failed if any was told.
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Ends the check: failed when anything failed, else with the one line MESSAGE.
finish() {
    [ "$failures" -eq 0 ] || exit 1
    echo "$1"
}
