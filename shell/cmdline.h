// The sequencer's command line: options first, each argument starting with
// '-' or '/', letters without regard to case and several to an argument;
// the first other argument is the file to open, and nothing after it is
// looked at.
#pragma once

#include <cstdint>

#include "song/timebase.h"

namespace melo {

struct Options {
  int screen_rows = 25;             // -43, -50
  bool plain_space = false;         // B: the views keep the space bar
  bool no_break_handlers = false;   // C
  bool slow_sysx = false;           // D
  bool send_switch32 = false;       // E
  uint32_t heap_reserve = 1;        // H n: paragraphs left outside the heap
  bool no_switch31 = false;         // K
  bool no_mouse = false;            // M
  bool note_off = false;            // O: end notes with Note Off
  int timebase = kInitialTimebase;  // Q n: one of kTimeBases
  bool always_status = false;       // R: no running status
  bool run_setup = false;           // S
  bool no_dump_macros = false;      // X
  const char* file = nullptr;       // the work or MIDI file to open
  // --convert IN OUT: the song file IN saved as OUT, without the screen.
  const char* convert_from = nullptr;
  const char* convert_to = nullptr;
};

struct CommandLineOutcome {
  bool run;       // false: end now with exit_code
  int exit_code;
};

// Fills `options` from the arguments (argv[0] is the program). Messages go to
// standard error, --help and --version to standard output. --convert takes
// the next two arguments as its file names and ends the command line.
CommandLineOutcome ParseCommandLine(int argc, char* const* argv, Options& options);

}  // namespace melo
