#!/usr/bin/env bash
# The rooms' includes point down: the song knows no screen, no MIDI and no
# operating system; the middle rooms know nothing of the screen's rooms
# above them; only platform/ includes the system's, ncurses', JACK's,
# RtMidi's, ALSA's or FluidSynth's headers, and platform/ knows no music;
# the two converters link only the song and its formats.
# Usage: layering_test.sh SOURCE_ROOT
set -uo pipefail
root=${1:?source root}
cd "$root" || exit 1

# Rooms each room must not include.
forbidden='
song files midi edit msl ui views shell tools
files midi edit msl ui views shell tools
midi files edit msl ui views shell tools
edit midi msl ui views shell tools
msl ui views shell tools
ui files midi edit msl views shell tools
views shell tools
platform song files midi edit msl ui views shell tools
tools midi edit msl ui views
'

# Includes that are known and wait to move behind platform/: FILE:HEADER.
# The macro-file merger shares the shell's macro file library; that one is
# not a debt.
allowed='
shell/doshell.cpp:fcntl.h shell/doshell.cpp:signal.h shell/doshell.cpp:sys/stat.h
shell/doshell.cpp:sys/wait.h shell/doshell.cpp:unistd.h
shell/errorbox.cpp:poll.h shell/errorbox.cpp:termios.h shell/errorbox.cpp:unistd.h
tools/keyblend/main.cpp:termios.h tools/keyblend/main.cpp:unistd.h
tools/keyblend/main.cpp:shell/keynames.h tools/keyblend/main.cpp:shell/macros.h
'

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

rooms=()
for room in song files midi edit msl ui views shell tools platform; do [[ -d $room ]] && rooms+=("$room"); done
while IFS= read -r problem; do
  fail "$problem"
done < <(grep -rHE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include' "${rooms[@]}" |
  awk -v forbidden="$forbidden" -v allowed="$allowed" '
    BEGIN {
      n = split(forbidden, lines, "\n")
      for (i = 1; i <= n; i++) {
        m = split(lines[i], words, " ")
        for (j = 2; j <= m; j++) banned[words[1] "/" words[j]] = 1
      }
      n = split(allowed, words, "[ \n]+")
      for (i = 1; i <= n; i++) if (words[i] != "") ok[words[i]] = 1
    }
    {
      file = $0; sub(/:.*/, "", file)
      room = file; sub(/\/.*/, "", room)
      line = substr($0, length(file) + 2)
      if (!match(line, /[<"][^>"]+[>"]/)) next
      quote = substr(line, RSTART, 1)
      header = substr(line, RSTART + 1, RLENGTH - 2)
      if ((file ":" header) in ok) next
      if (quote == "<") {
        # Outside platform/ only the C++ standard library: <cstdio>, <atomic>, ...
        if (room != "platform" && header ~ /[\/.]/)
          print file " includes the system header <" header ">; only platform/ may"
      } else {
        top = header; sub(/\/.*/, "", top)
        if ((room "/" top) in banned) print file " includes \"" header "\"; " room "/ must not include " top "/"
      }
    }')

# The converters and the format libraries under them link only the song,
# its formats and the platform's files and console.
for lists in tools/ascwrite/CMakeLists.txt tools/ascread/CMakeLists.txt files/CMakeLists.txt song/CMakeLists.txt; do
  while IFS= read -r library; do
    case $library in
      melo_song | melo_files | melo_platform | melo_ascwrite | melo_ascread | PUBLIC | PRIVATE | INTERFACE) ;;
      *) fail "$lists links $library; the converters link only the song and its formats" ;;
    esac
  done < <(sed -nE 's/^[[:space:]]*target_link_libraries\(([^)]*)\).*/\1/p' "$lists" | awk '{for (i = 2; i <= NF; i++) print $i}')
done

if ((failures > 0)); then
  echo "$failures include or link rules broken"
  exit 1
fi
echo "every room includes and links only what lies below it"
