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
# `cleanup` are then tmuxlib's. Otherwise this file makes the private
# directory `dir`, and `fail` prints every *.txt log in it. At exit,
# jack_cleanup runs the command in `jack_first_stop` (set by the script,
# e.g. to end what still talks to the server), stops the clients and the
# server, then `cleanup` runs.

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

# jack_start NAME PERIOD: a private server "melo-NAME-PID" (exported as
# JACK_DEFAULT_SERVER for every client started afterwards) with PERIOD
# frames a cycle, answering jack_lsp. Its messages go to $dir/jackd.txt.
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
  jackd --no-realtime -d dummy -r 48000 -p "$2" > "$dir/jackd.txt" 2>&1 8>&- &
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
