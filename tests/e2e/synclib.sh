# Shared by the end-to-end scripts in which Melodeck follows another
# machine: the master (sync_master_demo) reading its commands from a FIFO,
# a jack_midi_dump on its output, Melodeck in tmux on the same JACK server
# with its first output dumped and its input fed by the master, the notes
# heard, and the end (Quit, then every client and the server).
# Sourced, not run, in place of tmuxlib.sh and jacklib.sh (it sources
# both); plain sh.
. "$(dirname "$0")/tmuxlib.sh"
. "$(dirname "$0")/jacklib.sh"

# sync_master MASTER_BINARY DUMP: the master ready, its output dumped into
# the jack_midi_dump client DUMP. `tell COMMAND` sends it a command.
sync_master() {
  mkfifo "$dir/master.in" || fail "no FIFO"
  exec 7<> "$dir/master.in"  # held open here, so the master never sees an end
  jack_client master sh -c "exec '$1' < '$dir/master.in'"
  poll 10 master_says ready || fail "the master did not start: $(cat "$dir/master.txt")"
  jack_dump "$2"
  jack_link SyncMaster:out "$2:input"
}
master_says() { grep -qx "$1" "$dir/master.txt"; }
tell() { echo "$1" >&7; }

# sync_melodeck MELODECK_BINARY WORK NAME: Melodeck in tmux with the work
# file (in $dir) loaded, "Melodeck out 1" dumped into the client "heard",
# the master feeding "Melodeck in".
sync_melodeck() {
  jack_dump heard
  melo_script "$1" "$2"
  jack_melodeck "$3" Tune heard
  jack_link SyncMaster:out "Melodeck:Melodeck in"
}

# The note-ons Melodeck played: "frame 90 key velocity" a line.
notes() { dump_events heard | awk '$2 == "90" && $4 != "00"'; }
notes_at_least() { [ "$(notes | wc -l)" -ge "$1" ]; }
# Fails unless every note Melodeck started has ended (within five seconds:
# the last note-offs are on their way through JACK).
note_ons() { dump_events heard | awk '$2 == "90" && $4 != "00" { print $3 }' | sort; }
note_offs() { dump_events heard | awk '$2 == "80" || ($2 == "90" && $4 == "00") { print $3 }' | sort; }
all_notes_ended() { [ "$(note_ons)" = "$(note_offs)" ]; }
no_note_hanging() {
  poll 5 all_notes_ended || fail "a note was left hanging: on [$(echo $(note_ons))] off [$(echo $(note_offs))]"
}
# An awk function for the dump's two-digit hex fields.
awk_hex='function hex(s) { return (index("0123456789abcdef", substr(s, 1, 1)) - 1) * 16 + index("0123456789abcdef", substr(s, 2, 1)) - 1 }'

# Quit (the work unchanged), then everything stopped cleanly.
sync_finish() {
  jack_quit Up Enter
  exec 7>&-
  jack_finish
  echo "PASS"
}
