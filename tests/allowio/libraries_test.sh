#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# allowio, the one program with a privilege, holds only what it decides from: it loads no
# library but the C and C++ runtimes (a sanitizer's where the build asks for one), and
# defines none of the backends' code, which opens and drives ports and links libusb.
set -euo pipefail
allowio=$1
link_library=$2

source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"

while read -r library _; do
    case $library in
    linux-vdso.so.* | libc.so.* | libm.so.* | libstdc++.so.* | libgcc_s.so.* | \
        /lib*/ld-linux*.so.* | libasan.so.* | libubsan.so.*) ;;
    *) fail "allowio loads $library" ;;
    esac
done < <(ldd "$allowio")

# Every strong symbol that the backends' library defines, and the USB and udev libraries'
# calls: none may be in allowio.
mapfile -t backend < <(nm --defined-only --extern-only "$link_library" 2>/dev/null |
    awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u)
[ ${#backend[@]} -gt 50 ] || fail "only ${#backend[@]} symbols in $link_library"
mapfile -t own < <(nm "$allowio" | awk '{ print $NF }' | sort -u)
found=$(comm -12 <(printf '%s\n' "${backend[@]}") <(printf '%s\n' "${own[@]}"))
[ -z "$found" ] || fail "allowio holds the backends' $(echo "$found" | c++filt | head -5)"
if nm "$allowio" | grep -E 'libusb_|udev_'; then
    fail "allowio refers to libusb or libudev"
fi
echo "allowio: ${#backend[@]} backend symbols, none of them in it"
