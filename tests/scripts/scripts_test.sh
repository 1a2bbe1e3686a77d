#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the real scripts/run and scripts/test in a scratch copy of the scripts. The tools
# they reach outside the copy (cmake, ctest, dpkg-query, apt, uname) are stand-ins on PATH
# that log how they were called; the built window is a stand-in that logs the port it was
# given and the folder it started in. So what is checked is what the scripts themselves do:
# the port and the folder the window gets, what scripts/run builds and tells of its build,
# and that scripts/test alone fetches the kernel.
set -euo pipefail
source_dir=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"

tree=$scratch/tree
mkdir -p "$tree/scripts" "$tree/testbed/guest" "$tree/image" "$tree/build/bin" "$scratch/bin"
cp "$source_dir"/scripts/{run,build,test,install-deps,packages,packages-tests} "$tree/scripts/"
cp "$source_dir"/testbed/guest/{fetch-kernel,modules} "$tree/testbed/guest/"
cp "$source_dir"/image/factory.dat "$tree/image/"

calls=$scratch/calls
stand_in() { # NAME BODY: a program on PATH that logs its call, then runs BODY
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n%s\n' "$1" "$calls" "$2" >"$scratch/bin/$1"
    chmod +x "$scratch/bin/$1"
}
# cmake says what a build would: the lines of build-output, when there is one.
stand_in cmake "cat '$scratch/build-output' 2>/dev/null; exit 0"
stand_in ctest 'exit 0'
stand_in dpkg-query "printf 'install ok installed'"
stand_in apt-get 'exit 100'
stand_in apt-cache 'exit 0'
stand_in sudo 'exit 1'
stand_in uname 'echo x86_64' # the kernel is fetched only for an x86-64 guest
cat >"$tree/build/bin/vlanpanel" <<STUB
#!/bin/sh
echo "vlanpanel in \$PWD with Q7352_PORT=\$Q7352_PORT" >>"$calls"
STUB
chmod +x "$tree/build/bin/vlanpanel"
export PATH=$scratch/bin:$PATH

run() { # the log of one call of a script, given as its arguments
    : >"$calls"
    "$@" >"$scratch/out" 2>&1 || true
    cat "$calls"
}

# Unset or empty: the demo's own simulated switch, in demo/.
for setting in unset empty; do
    log=$(if [ $setting = unset ]; then run env -u Q7352_PORT "$tree/scripts/run"; else
        Q7352_PORT= run "$tree/scripts/run"; fi)
    grep -qxF "vlanpanel in $tree/demo with Q7352_PORT=sim:$tree/demo/switch.bin" <<<"$log" ||
        { cat "$scratch/out"; fail "Q7352_PORT $setting: the window got: $log"; }
done
[ "$(od -An -tx1 -N2 "$tree/demo/switch.bin" | tr -d ' ')" = 5599 ] ||
    fail "the demo's switch is not seeded with the signature"

# A setting of the user's is kept, and nothing is fetched: no apt at all.
log=$(Q7352_PORT=sim:switch.bin,absent run "$tree/scripts/run")
grep -qxF "vlanpanel in $tree/demo with Q7352_PORT=sim:switch.bin,absent" <<<"$log" ||
    { cat "$scratch/out"; fail "a given Q7352_PORT: the window got: $log"; }
! grep -q '^apt' <<<"$log" || fail "scripts/run reached apt: $log"
grep -q '^cmake --build' <<<"$log" || fail "scripts/run did not build: $log"
grep -qE '^cmake --build build .*--target( [a-z]+)* vlanpanel( |$)' <<<"$log" ||
    fail "scripts/run did not build the window's programs alone: $log"

# It tells of its build only when something is built.
cat >"$scratch/build-output" <<'OUTPUT'
[  6%] Built target q7352_image
[ 18%] Automatic MOC for target q7352_panel
Consolidate compiler generated dependencies of target vlanpanel
[100%] Built target vlanpanel
OUTPUT
run "$tree/scripts/run" >/dev/null
[ ! -s "$scratch/out" ] || fail "scripts/run told of a build with nothing to build: $(cat "$scratch/out")"
building='[ 50%] Building CXX object panel/CMakeFiles/q7352_panel.dir/q7352form.cpp.o'
echo "$building" >>"$scratch/build-output"
run "$tree/scripts/run" >/dev/null
grep -qxF "$building" "$scratch/out" || fail "scripts/run hid its build's progress: $(cat "$scratch/out")"
rm "$scratch/build-output"

# scripts/test does ask apt for the guest's kernel, for the build tree it tests.
log=$(run "$tree/scripts/test")
grep -qx 'apt-cache depends linux-image-amd64' <<<"$log" ||
    { cat "$scratch/out"; fail "scripts/test did not fetch the kernel: $log"; }
echo "scripts ok"
