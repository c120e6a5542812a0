#!/bin/sh
# The interactive console on a terminal: starts memsh in a private tmux
# server, types statements, and reads the pane: banner, prompt, outcomes,
# a listing, Tab completion, Ctrl-C dropping a half-typed line and stopping
# a long listing, Ctrl-D leaving, the history file.
#   interactive.sh MEMSH
set -u
memsh=$1
sock="memsh-test-$$"
home=$(mktemp -d)
pane=$(mktemp)
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  rm -rf "$home" "$pane"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $1" >&2
  echo "--- pane ---" >&2
  cat "$pane" >&2
  exit 1
}

# Polls the pane until grep with the given flags finds the text, at most
# tries x 0.1 s; what names the wait in the failure message.
wait_grep() {
  flags=$1 tries=$2 what=$3 text=$4
  i=0
  while [ $i -lt "$tries" ]; do
    tmux -L "$sock" capture-pane -p -t t >"$pane" 2>/dev/null
    grep -q"$flags" -- "$text" "$pane" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  fail "the pane never showed $what: $text"
}

# Waits until the pane shows the text (fixed string), at most 10 s.
wait_for() { wait_grep F 100 "the text" "$1"; }

# Waits until a whole line of the pane is the text, at most 60 s.
wait_for_line() { wait_grep xF 600 "the line" "$1"; }

# The tmux server outlives this script when ctest stops it at its time
# limit (60 s), so memsh there gets a limit of its own (on the terminal's
# foreground, where Ctrl-C reaches it): a hang ends, and the server with it.
tmux -L "$sock" -f /dev/null new-session -d -s t -x 132 -y 50 \
  "env HOME='$home' TERM=xterm timeout --foreground 90 '$memsh'; echo memsh-ended-\$?; sleep 30" ||
  fail "tmux could not start"
wait_for "memsh 0"
wait_for "memsh>"

type_line() {
  tmux -L "$sock" send-keys -t t -l -- "$1"
  tmux -L "$sock" send-keys -t t Enter
}

type_line "file T name 'tmux_t' create"
wait_for "...>"
type_line "long Id; string Name 8; key K +Id"
type_line "end"
type_line "create T; open T"
type_line "T.Id = 7; T.Name = 'seven'; add T"
type_line "add T"
wait_for "error 40:"
type_line "list T"
wait_for "(1 row)"
grep -qF "|           7 | seven    |" "$pane" || fail "the listing row"

# Tab completes statement words and File.Label.
tmux -L "$sock" send-keys -t t -l -- "sho"
tmux -L "$sock" send-keys -t t Tab
tmux -L "$sock" send-keys -t t -l -- "T.Na"
tmux -L "$sock" send-keys -t t Tab
tmux -L "$sock" send-keys -t t Enter
wait_for "memsh> show T.Name"
wait_for_line "seven"

# Ctrl-C drops the line being typed; the next statement runs normally.
tmux -L "$sock" send-keys -t t -l -- "records T garbage"
tmux -L "$sock" send-keys -t t C-c
type_line "records T"
wait_for "memsh> records T"
tmux -L "$sock" capture-pane -p -t t >"$pane"
grep -qF "unexpected 'garbage'" "$pane" && fail "Ctrl-C did not drop the line"

# A block spans lines at the "...>" prompt; Ctrl-C there drops it.
type_line "repeat 2 {"
wait_for "   ...> "
type_line "print 'in block'"
type_line "}"
wait_for_line "in block"
type_line "repeat 2 {"
type_line "print 'dropped'"
tmux -L "$sock" send-keys -t t C-c
type_line "print 'after the block'"
wait_for_line "after the block"
grep -qxF "dropped" "$pane" && fail "Ctrl-C did not drop the open block"

# Ctrl-C stops a long listing; the prompt comes back.
type_line "file L name 'tmux_l' create; long Id; end"
type_line "create L; open L; repeat 200000 { L.Id = \$i; add L }; records L"
wait_for_line "200000"
# Rows stream past; interrupt once some show. Where the Ctrl-C arrives
# only after memsh wrote the last row (the terminal still drawing them),
# the listing ends whole: that attempt proves nothing and is made again;
# a listing that is never interrupted fails.
interrupted=no
for attempt in 1 2 3; do
  tmux -L "$sock" send-keys -t t C-l
  type_line "list L"
  i=0
  until tmux -L "$sock" capture-pane -p -t t | grep -qE '^\|  +[0-9]+ \|$'; do
    i=$((i + 1))
    [ $i -lt 200 ] || fail "the listing never started"
    sleep 0.05
  done
  tmux -L "$sock" send-keys -t t C-c
  wait_grep E 300 "the end of the listing" '\(200000 rows\)|rows, interrupted\)'
  if grep -qF "rows, interrupted)" "$pane"; then
    interrupted=yes
    break
  fi
done
[ "$interrupted" = yes ] || fail "Ctrl-C did not stop the listing"
type_line "records L"
wait_for "memsh> records L"

# Work longer than a second shows one progress line (count and rate) that
# goes when the work ends.
type_line "repeat 1000000000 { \$x = \$i }"
wait_grep E 100 "the progress line" "^repeat: [0-9]+ times, [0-9]+ times/s"
tmux -L "$sock" send-keys -t t C-c
wait_for "(repeat interrupted after"
grep -qE "times/s" "$pane" && fail "the progress line stayed"

tmux -L "$sock" send-keys -t t C-d
wait_for "memsh-ended-0"
grep -qF "records T" "$home/.memsh_history" || fail "the history file"
echo "interactive console: ok"
