#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The guides' pictures: every SVG under docs/ is well-formed XML, and docs/pictures.sha256,
# which scripts/draw-wiring writes as it draws, holds each SVG, the images it draws over and
# its PNG as they are now, so a picture changed without being drawn anew is told.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/failures.sh"
cd "$1/docs"

mapfile -t svgs < <(find . -name '*.svg' | sed 's|^\./||' | sort)
[ "${#svgs[@]}" -gt 0 ] || fail "no SVG under docs/"
for svg in "${svgs[@]}"; do
    xmllint --noout "$svg" || fail "$svg is not well-formed"
    png=${svg%.svg}.png
    for drawn in "$svg" "$png"; do
        grep -q "  $drawn\$" pictures.sha256 ||
            fail "$drawn is not in docs/pictures.sha256: run scripts/draw-wiring"
    done
done
sha256sum --check --quiet pictures.sha256 ||
    fail "a picture differs from what scripts/draw-wiring drew: run it again"

finish "${#svgs[@]} pictures, each well-formed and drawn from its SVG as it is"
