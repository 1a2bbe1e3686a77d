#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The bash completion of vlanctl and q7352, as bash calls it for a command line typed up to
# its end: what it offers, and whether it asks for no space after the word.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"
source=$1
programs=$2

# A folder to complete in, and q7352 as a link to vlanctl, which then answers to that name.
mkdir "$scratch/demo" "$scratch/work" "$scratch/my dir"
: >"$scratch/demo.bin"
: >"$scratch/work/backup.bin"
: >"$scratch/my dir/backup.bin"
: >"$scratch/line"$'\n'"break.bin"
ln -s "$programs/vlanctl" "$scratch/q7352"
cd "$scratch"

# The replies for a line, sorted one a line, each quoted as the shell would quote it (a
# newline in a name stays in its line), and "nospace" last when the completion asked for it;
# with $2, then "quoted" when it asked bash to quote the replies as file names.
complete_line() {
    bash -c 'source "$1"; line=$2
             compopt() { case $2 in nospace) nospace=yes ;; filenames) filenames=yes ;; esac; return 0; }
             COMP_LINE=$line COMP_POINT=${#line} _vlanctl
             [ ${#COMPREPLY[@]} -eq 0 ] || printf "%q\n" "${COMPREPLY[@]}" | LC_ALL=C sort; [ -z "${nospace:-}" ] || echo nospace
             [ -z "$3" ] || [ -z "${filenames:-}" ] || echo quoted' \
        - "$source/packaging/vlanctl.bash-completion" "$1" "${2:-}"
}

# Each line, then the replies it must give exactly, sorted and separated by '|'; with a
# third word, whether bash is asked to quote them too.
check() {
    local got
    got=$(complete_line "$1" "${3:-}" | paste -sd '|')
    [ "$got" = "$2" ] || fail "'$1' offers '$got', not '$2'"
}
check './q7352 s' 'save|set|show'
check './q7352 h' 'help|history'
check './q7352 --w' '--workdir'
check './vlanctl --w' ''
check './q7352 help s' 'save|set|show'
check './q7352 show --j' '--json'
check './q7352 pro' 'probe'
check './q7352 probe --j' '--json'
check './q7352 load --e' '--each'
# The kinds come from the program's own table; after a kind that takes a file, files.
check './q7352 --port ' 'ch341:|gpio:|i2c:|io:|ppdev:|sim:'
check './q7352 --port s' 'sim:|nospace'
check './q7352 --port sim:dem' 'demo.bin|demo/'
check './q7352 port sim:demo' 'demo.bin|demo/'
check './q7352 port sim:demo.' 'demo.bin'
check './q7352 --port=x port sim:de' 'demo.bin|demo/'
# A folder completes with a slash and no space, a file as it is.
check './q7352 load de' 'demo.bin|demo/'
check './q7352 load demo' 'demo.bin|demo/'
check './q7352 load wo' 'work/|nospace'
check './q7352 save work/b' 'work/backup.bin'
# A folder whose name holds a blank, escaped or quoted, is completed in; a name with a
# newline is offered whole.
check './q7352 save my\ dir/b' 'my\ dir/backup.bin'
check "./q7352 save 'my dir/b" 'my\ dir/backup.bin'
check './q7352 save "my d' 'my\ dir'
check './q7352 --port sim:my\ dir/' 'my\ dir/backup.bin'
check './q7352 load li' "\$'line\\nbreak.bin'"
# The words of set that it would refuse are not offered: a row or the flag given already,
# defaults and clear after any word.
check './q7352 set PORT_' 'PORT_1=|PORT_2=|PORT_3=|PORT_4=|PORT_5=|PORT_6=|PORT_7=|PORT_8='
check './q7352 set PORT_8' 'PORT_8=|nospace'
check './q7352 set port_2=1-4 PORT_1=all PORT_' 'PORT_3=|PORT_4=|PORT_5=|PORT_6=|PORT_7=|PORT_8='
check './q7352 set d' 'defaults'
check './q7352 set --dry-run c' 'clear'
check './q7352 set PORT_2=1 d' ''
check './q7352 set PORT_2=1 --d' '--dry-run'
check './q7352 set --a' '--all-cells'
check './q7352 load --a' '--all-cells'
check './q7352 save --a' ''
check './q7352 set clear c' ''
check './q7352 set g' 'groups'
check './q7352 set groups 1-4 g' ''
check './q7352 diff --j' '--json'
check './q7352 -p s' 'sim:|nospace'
check './q7352 -p sim:dem' 'demo.bin|demo/'
check './q7352 -p x port sim:de' 'demo.bin|demo/'

# After a kind, this machine's devices of it, as the program lists them; files once a path
# is begun, and for a kind with no device offered.
mkdir "$scratch/machine"
cat >"$scratch/machine/q7352" <<END
#!/bin/sh
[ "\$*" = "port --list" ] || exec "$programs/vlanctl" "\$@"
cat <<'LIST'
parallel ports:
  ppdev:/dev/parport0
  ppdev:/dev/parport1
GPIO chips (give the three lines):
  gpio:gpiochip0,scl=LINE,sda=LINE,sdain=LINE  (pinctrl-bcm2835, 54 lines)
I²C adapters:
  i2c:i2c-tiny-usb  (i2c-tiny-usb, USB)
  'i2c:SMBus I801 adapter at f040'  (SMBus, the PC's own)
  'i2c:it'\''s  odd'  (a quote and two blanks)
CH341A bridges (USB 1a86:5512):
  none
the simulated switch:
  sim:FILE
LIST
END
chmod +x "$scratch/machine/q7352"
check 'machine/q7352 port ppdev:' '/dev/parport0|/dev/parport1'
check 'machine/q7352 --port ppdev:/dev/parport1' '/dev/parport1'
check 'machine/q7352 -p i2c:' "SMBus\\ I801\\ adapter\\ at\\ f040|i2c-tiny-usb|it\\'s\\ \\ odd"
check 'machine/q7352 port gpio:' 'gpiochip0\,scl=|nospace'
check 'machine/q7352 port ch341:' ''
check 'machine/q7352 port sim:dem' 'demo.bin|demo/'
check './q7352 set unicast=' 'off|on'
check './q7352 set unicast=on u' ''
check './q7352 --tries ' ''
check './q7352 show --lang ' 'en|zh'

# Settings with blanks and quotes, typed in quotes or escaped: the replies come unquoted, the
# part that bash replaces, for bash to quote as the line does. In open quotes a folder's
# slash is left to bash, which puts it after the quote it closes.
while IFS='@' read -r line replies; do
    check "$line" "$replies" quoting
done <<'CASES'
./q7352 -p 'sim:my dir/b@sim:my\ dir/backup.bin|quoted
./q7352 -p "sim:my dir/b@sim:my\ dir/backup.bin|quoted
./q7352 -p sim:'my dir/b@my\ dir/backup.bin|quoted
./q7352 -p sim:my\ dir/b@my\ dir/backup.bin|quoted
./q7352 port 'sim:my d@sim:my\ dir/|nospace|quoted
./q7352 -p sim:'my d@my\ dir|quoted
./q7352 load 'my d@my\ dir|quoted
./q7352 -p 'sim:my dir/backup.bin' show --j@--json|quoted
machine/q7352 -p 'i2c:SM@i2c:SMBus\ I801\ adapter\ at\ f040|quoted
machine/q7352 -p i2c:SM@SMBus\ I801\ adapter\ at\ f040|quoted
machine/q7352 port "i2c:it@i2c:it\'s\ \ odd|quoted
machine/q7352 -p i2c:i2c-t@i2c-tiny-usb
CASES

# The history's entries after show and restore, as the program numbers them, 1 the newest;
# none without a history, and nothing said.
export XDG_STATE_HOME=$scratch/state
cp "$source/image/factory.dat" "$scratch/switch.bin"
for words in PORT_2=1-4 PORT_3=1-4; do
    ./q7352 -p "sim:$scratch/switch.bin" --tries 1 set "$words" >/dev/null || fail "set $words"
done
while IFS='@' read -r line replies; do
    check "$line" "$replies"
done <<'CASES'
./q7352 history @--help|--json|--lang|--port|--tries|restore|show
./q7352 history s@show
./q7352 history show @--help|--json|--lang|--port|--raw|--tries|1|2
./q7352 history restore @--force|--help|--json|--lang|--port|--tries|1|2
./q7352 -p sim:x history restore 2@2
./q7352 history show 1 @--help|--json|--lang|--port|--raw|--tries
./q7352 history show --@--help|--json|--lang|--port|--raw|--tries
./q7352 undo --@--force|--help|--json|--lang|--port|--tries
./q7352 save --j@--json
./q7352 port --j@--json
CASES
export XDG_STATE_HOME=$scratch/no-history
check './q7352 history show ' '--help|--json|--lang|--port|--raw|--tries'
export XDG_STATE_HOME=$scratch/switch.bin # a file where the folder would be
check './q7352 history restore ' '--force|--help|--json|--lang|--port|--tries'
said=$(complete_line './q7352 history show ' 2>&1 >/dev/null)
[ -z "$said" ] || fail "the completion of history show says '$said'"
echo "completion ok"
