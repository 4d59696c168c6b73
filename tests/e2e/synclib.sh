# Shared by the end-to-end scripts in which Melodeck follows another
# machine: the master (sync_master_demo) reading its commands from a FIFO,
# a jack_midi_dump on its output, Melodeck in tmux on the same JACK server
# with its first output dumped and its input fed by the master, the notes
# heard, and the end (Quit, then every client and the server).
# Sourced after tmuxlib.sh and jacklib.sh, once jack_start has run; plain sh.

# Before the JACK clients stop: the tmux sessions end, and with them the
# program (SIGHUP), which then closes its JACK client.
sync_stop_sessions() {
  for name in $servers; do tmux -L "$name" kill-server 2>/dev/null; done
  poll 10 client_gone Melodeck
}
jack_first_stop=sync_stop_sessions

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
  cat > "$dir/run.sh" <<SCRIPT
cd "$dir" || exit 1
MELOMIDI=jack JACK_DEFAULT_SERVER=$JACK_DEFAULT_SERVER "$1" $2
echo "MELO-EXIT-\$?"
exec sleep 600
SCRIPT
  new_server "melo-$3-test-$$" 25 "env TERM=screen LANG=C.UTF-8 sh $dir/run.sh"
  wait_for 'shows " Num Name            Name2"' 30 || fail "the Track view never appeared"
  wait_for 'shows "Tune"' 30 || fail "the song was not loaded"
  shows "CANNOT FIND MIDI INTERFACE" && fail "the program found no MIDI interface"
  jack_link "Melodeck:Melodeck out 1" heard:input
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
  keys M-f
  wait_for 'shows "│ Save As...   │"' 30 || fail "the File menu did not open"
  keys Up Enter
  wait_for 'shows "MELO-EXIT-"' 30 || fail "Quit did not end the program"
  shows "MELO-EXIT-0" || fail "the program did not end with exit code 0"
  poll 10 client_gone Melodeck || fail "the program's JACK client outlived it"
  exec 7>&-
  jack_finish
  echo "PASS"
}
