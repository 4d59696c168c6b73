# Shared by the end-to-end scripts that need a real MIDI server: a private
# jackd (dummy driver, 48 kHz) under its own server name, jack_midi_dump
# clients that record what arrives, polling with a time limit, and a clean
# stop of every client before the server, each by its process id.
# Sourced, not run; plain sh.
#
# Why the stop is careful: jack_midi_dump closes its client on SIGINT.
# Killed otherwise, it leaves the server writing to a dead socket, and a
# jackd that dies of SIGPIPE at its own stop never gives back its slot in
# the small table of servers a user may run (eight); then no server starts
# any more ("Too many servers already active"). So the clients get SIGINT
# (SIGTERM only if they do not end), jackd gets SIGTERM once they are gone,
# and jack_finish fails the test unless jackd ends with status 0. JACK's
# example clients install their SIGINT handler only after their client is
# active, so jack_client waits for the handler before it returns: a SIGINT
# sent earlier would be lost (or kill the client outright).
#
# A script that sources tmuxlib.sh sources it first: `dir`, `fail` and
# `cleanup` are then tmuxlib's, and the helpers at the end run Melodeck in
# tmux on the server. Otherwise this file makes the private directory
# `dir`, and `fail` prints every *.txt log in it. At exit, jack_cleanup
# runs the command in `jack_first_stop` (ending what still talks to the
# server: by default the tmux sessions, if any; a script may set another),
# stops the clients and the server, then `cleanup` runs.

if [ -z "${dir:-}" ]; then
  dir=$(mktemp -d)
  cleanup() { rm -rf "$dir"; }
  fail() {
    echo "FAIL: $1"
    for f in "$dir"/*.txt; do
      [ -e "$f" ] || continue
      echo "--- $(basename "$f"):"
      cat "$f"
    done
    exit 1
  }
fi
jack_clients=""     # process ids, the last started first, stopped (SIGINT) before the server
jackd_pid=""
jack_first_stop=""  # a command jack_cleanup runs before it stops anything
type new_server > /dev/null 2>&1 && jack_first_stop=melo_stop_sessions
trap 'jack_cleanup; cleanup' EXIT
trap 'exit 1' INT TERM HUP

# poll SECONDS COMMAND...: runs the command about every 20 ms until it
# succeeds, for at most SECONDS.
poll() {
  local limit=$(($1 * 50)) tries=0
  shift
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -ge "$limit" ] && return 1
    sleep 0.02
  done
}

# Gone, or ended and waiting to be waited for.
ended() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null)
  [ -z "$state" ] || [ "${state#Z}" != "$state" ]
}

# The process has a handler for SIGINT in place (bit 2 of its caught mask).
catches_sigint() {
  local mask
  mask=$(awk '$1 == "SigCgt:" { print $2 }' "/proc/$1/status" 2>/dev/null)
  [ -n "$mask" ] && [ $((0x$mask & 2)) -ne 0 ]
}

has_port() { jack_lsp 2>/dev/null | grep -qxF "$1"; }
# jack_lsp -c lists each port, then the ports it is connected to, indented.
connected() { jack_lsp -c 2>/dev/null | awk -v from="$1" -v to="$2" '
  /^[^ \t]/ { port = $0; next }
  { sub(/^[ \t]+/, "") }
  port == from && $0 == to { found = 1 }
  END { exit !found }'; }
# No port of the client is left on the server (or the server is gone).
client_gone() {
  ! jack_lsp 2>/dev/null | awk -v client="$1:" 'index($0, client) == 1 { found = 1 } END { exit !found }'
}

says() { grep -q -e "$2" "$dir/$1"; }

# jack_start NAME [PERIOD]: a private server "melo-NAME-PID" (exported as
# JACK_DEFAULT_SERVER for every client started afterwards, and handed to
# Melodeck through tmuxlib's `melo_env`) with PERIOD frames a cycle,
# answering jack_lsp. Its messages go to $dir/jackd.txt.
# The period is 1024 frames (21 ms) unless named. The clients run without
# real-time scheduling, and on a busy machine with two cores a client
# often misses a 256-frame period (5 ms): jack_midi_dump then loses the
# events of that cycle and counts its frames short. With 1024 frames
# nothing was lost with sixteen busy loops on two cores, and the frames
# stay exact: the back ends write each message at its own frame, whatever
# the period.
jack_start() {
  # One private server at a time on the machine: test runs of several
  # build trees side by side would otherwise crowd JACK's server table.
  # The lock is held until the script exits (waits up to five minutes).
  exec 8> "${TMPDIR:-/tmp}/melodeck-jack.lock"
  flock -w 300 8 || fail "another test held the JACK lock for five minutes"
  JACK_DEFAULT_SERVER="melo-$1-$$"
  export JACK_DEFAULT_SERVER
  # Not handed the lock: a jackd left behind by a script that was killed
  # must not keep every other test from starting its server.
  melo_env="MELOMIDI=jack JACK_DEFAULT_SERVER=$JACK_DEFAULT_SERVER"
  jackd --no-realtime -d dummy -r 48000 -p "${2:-1024}" > "$dir/jackd.txt" 2>&1 8>&- &
  jackd_pid=$!
  poll 10 jack_answers
  if ended "$jackd_pid"; then
    wait "$jackd_pid"
    local status=$?
    jackd_pid=""
    grep -q "Too many servers" "$dir/jackd.txt" &&
      fail "jackd did not start: every JACK server slot is taken (servers killed earlier never gave theirs back)"
    fail "jackd did not start (status $status)"
  fi
  jack_lsp > /dev/null 2>&1 || fail "jackd did not answer jack_lsp"
}
jack_answers() { ended "$jackd_pid" || jack_lsp > /dev/null 2>&1; }

# jack_track PID: a process to stop (SIGINT) before the server, and before
# the processes tracked earlier (the dumps outlive what plays into them).
jack_track() { jack_clients="$1 $jack_clients"; }
# jack_untrack PID: one the script has stopped and waited for itself.
jack_untrack() {
  local rest="" pid
  for pid in $jack_clients; do [ "$pid" = "$1" ] || rest="$rest $pid"; done
  jack_clients=$rest
}

# jack_client LOG COMMAND...: starts a JACK client program that closes its
# client on SIGINT, its output in $dir/LOG.txt, and waits until it can be
# stopped cleanly. Sets jack_client_pid.
jack_client() {
  local log=$1
  shift
  "$@" > "$dir/$log.txt" 2>&1 8>&- &
  jack_client_pid=$!
  jack_track "$jack_client_pid"
  poll 10 catches_sigint "$jack_client_pid" || fail "$1 ($log) did not become ready"
}

# jack_dump CLIENT: a jack_midi_dump client named CLIENT, recording frames
# from its own start (-a) into $dir/CLIENT.txt, with its port CLIENT:input.
jack_dump() {
  jack_client "$1" jack_midi_dump -a "$1"
  poll 10 has_port "$1:input" || fail "no JACK port $1:input"
}

# jack_link FROM TO: connects two ports once both are there.
jack_link() {
  poll 10 has_port "$1" || fail "no JACK port $1"
  poll 10 has_port "$2" || fail "no JACK port $2"
  jack_connect "$1" "$2" || fail "cannot connect $1 to $2"
  poll 10 connected "$1" "$2" || fail "$1 did not get connected to $2"
}

# dump_events CLIENT: "FRAME BYTES" of each event CLIENT's jack_midi_dump
# printed: the frame, then the two-digit hex fields before the description.
dump_events() {
  awk '{ f = $1; sub(/:$/, "", f); s = ""
         for (i = 2; i <= NF && $i ~ /^[0-9a-f][0-9a-f]$/; i++) s = s " " $i
         if (s != "") print f s }' "$dir/$1.txt"
}
# dump_bytes CLIENT: the bytes of each event, one event a line.
dump_bytes() { dump_events "$1" | cut -d' ' -f2-; }
# dump_events_after CLIENT N: the events after the first N.
dump_events_after() { dump_events "$1" | tail -n +$(($2 + 1)); }
dump_count() { dump_events "$1" | wc -l; }
dump_at_least() { [ "$(dump_count "$1")" -ge "$2" ]; }

# jack_demo DEMO: a demo program on the server, reading its commands from
# the FIFO the script writes on file descriptor 3 (`echo play >&3`), its
# answers in $dir/demo.txt, its messages in $dir/demo_messages.txt; ready
# once it answered "ready" or "error". At exit its input is closed first.
jack_demo() {
  mkfifo "$dir/commands" || fail "no FIFO"
  "$1" < "$dir/commands" > "$dir/demo.txt" 2> "$dir/demo_messages.txt" 8>&- &
  demo_pid=$!
  jack_track "$demo_pid"
  exec 3> "$dir/commands"
  jack_first_stop='exec 3>&-'
  poll 10 says demo.txt '^ready\|^error' || fail "the demo did not start"
}
# The demo ends at the end of its input with status 0; then the other
# clients, then jackd.
jack_demo_finish() {
  exec 3>&-
  poll 10 ended "$demo_pid" || fail "the demo did not end"
  wait "$demo_pid"
  local status=$?
  jack_untrack "$demo_pid"
  [ "$status" -eq 0 ] || fail "the demo ended with status $status"
  jack_finish
}

# jack_stop SIGNAL PID: sends the signal and waits (5 s at most) for the
# process to end, then SIGTERM, then SIGKILL; returns its exit status.
jack_stop() {
  kill "-$1" "$2" 2>/dev/null
  if ! poll 5 ended "$2"; then
    kill -TERM "$2" 2>/dev/null
    poll 5 ended "$2" || kill -KILL "$2" 2>/dev/null
  fi
  wait "$2" 2>/dev/null
}

jack_stop_clients() {
  for pid in $jack_clients; do jack_stop INT "$pid"; done
  jack_clients=""
}

# The clients, then the server; returns jackd's exit status.
jack_stop_all() {
  jack_stop_clients
  [ -n "$jackd_pid" ] || return 0
  jack_stop TERM "$jackd_pid"
  local status=$?
  jackd_pid=""
  return "$status"
}

# The end of a test that passed: everything stopped, jackd ended cleanly.
jack_finish() {
  jack_stop_all
  local status=$?
  [ "$status" -eq 0 ] || fail "jackd ended with status $status"
}

jack_cleanup() {
  [ -n "$jack_first_stop" ] && eval "$jack_first_stop"
  jack_stop_all
}

# Melodeck in tmux on the server, for scripts that source tmuxlib.sh.

# The tmux sessions end, and with them the program (SIGHUP), which then
# closes its JACK client.
melo_stop_sessions() {
  for name in $servers; do tmux -L "$name" kill-server 2>/dev/null; done
  poll 10 client_gone Melodeck
}

# jack_melodeck NAME TRACK [DUMP]: run.sh (tmuxlib's melo_script, written
# after jack_start) in the new tmux server of melo_session NAME, up to the
# Track view with the track TRACK listed (if one is named) and with a MIDI
# interface; "Melodeck out 1" then linked to the jack_midi_dump client
# DUMP, if one is named. Each failure begins with `melo_what` (say
# "TERM: "; none unless set).
melo_what=""
jack_melodeck() {
  melo_session "$1"
  wait_for 'shows " Num Name            Name2"' 30 || fail "${melo_what}the Track view never appeared"
  if [ -n "$2" ]; then
    wait_for "shows \"$2\"" 30 || fail "${melo_what}the song was not loaded"
  fi
  shows "CANNOT FIND MIDI INTERFACE" && fail "${melo_what}the program found no MIDI interface"
  [ -z "${3:-}" ] || jack_link "Melodeck:Melodeck out 1" "$3:input"
}

# jack_quit KEYS...: tmuxlib's melo_quit, and the program's JACK client ends
# with it.
jack_quit() {
  melo_quit "$@"
  poll 10 client_gone Melodeck || fail "the program's JACK client outlived it"
}
