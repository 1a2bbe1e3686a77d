#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Chinese catalogue is whole: every text the sources mark has its translation, none is
# fuzzy or left from a text that is gone, and every translation has its English's places
# (msgfmt --check holds the c-format ones to them).
#   tests/po/check_catalogue.sh CATALOGUE TEMPLATE
set -euo pipefail
catalogue=$1
template=$2
source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"

msgfmt --check --output-file=/dev/null "$catalogue" || fail "msgfmt --check $catalogue"
msgmerge --quiet --force-po --no-fuzzy-matching --output-file="$scratch/merged.po" "$catalogue" "$template"
for kind in untranslated only-fuzzy only-obsolete; do
    msgattrib --force-po --$kind --no-wrap "$scratch/merged.po" >"$scratch/$kind.po"
    # The header is the one entry allowed.
    if [ "$(grep -c '^\(#~ \)\?msgid ' "$scratch/$kind.po")" -gt 1 ]; then
        cat "$scratch/$kind.po" >&2
        fail "$catalogue has ${kind#only-} texts: bring it up with 'cmake --build BUILD --target q7352-update-po', then translate"
    fi
done
echo "catalogue ok: $(msgfmt --statistics --output-file=/dev/null "$catalogue" 2>&1)"
