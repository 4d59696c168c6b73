#!/bin/sh
# The programs load no synthesizer library when they start: libfluidsynth
# (and SDL, X11, Wayland, PulseAudio, GLib, which come with it) is opened
# only when the synth back end is chosen.
# Usage: start_libraries_test.sh PROGRAM...
for program in "$@"; do
  libraries=$(ldd "$program") || { echo "FAIL: ldd $program"; exit 1; }
  found=$(printf '%s\n' "$libraries" | grep -iE 'fluidsynth|libSDL|libX11|wayland|pulse|glib|instpatch|sndfile')
  if [ -n "$found" ]; then
    echo "FAIL: $(basename "$program") loads at every start:"
    printf '%s\n' "$found"
    exit 1
  fi
done
echo "PASS"
