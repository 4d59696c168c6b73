#include "shell/cmdline.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/files.h"

namespace melo {
namespace {

const char kUsage[] =
    "Usage: melodeck [OPTIONS] [FILE]\n"
    "A MIDI sequencer for the terminal. FILE is a work file (.WRK) or a\n"
    "Standard MIDI File (.MID) to open. Options start with - or /, letters in\n"
    "either case, several to one argument (-cm):\n"
    "  -43, -50  use a screen of 43 or 50 lines\n"
    "  -B        the space bar keeps its plain meaning in the views\n"
    "  -C        do not count Ctrl-Break and Ctrl-C\n"
    "  -D        slow System Exclusive sending\n"
    "  -E        send MIDI interface command 32h after each initialisation\n"
    "  -Hn       leave n paragraphs (16 bytes) of memory outside the heap\n"
    "  -K        do not send MIDI interface command 31h after initialisation\n"
    "  -M        do not use the mouse\n"
    "  -O        end notes with Note Off messages\n"
    "  -Qn       time base of n ticks per quarter note (48, 72, ... 240, 384, 480, 960)\n"
    "  -R        always send the status byte (no running status)\n"
    "  -S        run the configuration setup first\n"
    "  -X        do not read the dump request macro file\n"
    "  --convert IN OUT\n"
    "            convert without starting the screen or the MIDI interface:\n"
    "            IN (a work file or a MIDI file) is loaded as File Load loads\n"
    "            it and saved as OUT, whose extension (.WRK or .MID) chooses\n"
    "            the kind; errors go to standard error, exit code 1\n"
    "  --help    show this text\n"
    "  --version show the version\n"
    "MELOMIDI chooses the MIDI back end: jack, alsa, synth (the built-in\n"
    "synthesizer), synth:PATH.wav, raw:PATH, log:PATH or none; unset: JACK when\n"
    "a JACK server runs, else the synthesizer, else ALSA. MELOSF2 names the\n"
    "synthesizer's soundfont, MELOAUDIOBUF its audio buffer as FRAMESxPERIODS\n"
    "(default 1024x8). MELO lists directories searched for the data files\n"
    "(MELODECK.INI, MELODECK.MAC, ...) before PATH; XDG_CONFIG_HOME (else\n"
    "~/.config) holds melodeck/MELODECK.INI when none is found. MELOTERM (else\n"
    "TERM) gives display options: mono or color, big or small cursor. COMSPEC,\n"
    "else SHELL, is the File menu's Shell. MELO_DEBUG_PASSWORD opens the debug\n"
    "memory map.\n";

// Leading digits with an optional sign, as the options have always been
// read; saturates instead of overflowing.
long ReadNumber(const char* text) {
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    if (value > INT_MAX) value = INT_MAX;
  }
  return negative ? -value : value;
}

// On this system '/' also begins every absolute path: such an argument is a
// file when it has another '/' in it or names something that exists.
bool IsSlashOption(const char* arg) {
  return std::strchr(arg + 1, '/') == nullptr && !PathExists(arg);
}

// Returns false when the program must end (unknown option).
bool ParseLetters(const char* p, Options& options) {
  char message[64];
  while (*p) {
    char typed = *p++;
    switch (std::tolower(static_cast<unsigned char>(typed))) {
      case '4':
        if (*p == '3') {
          options.screen_rows = 43;
          ++p;
        }
        break;
      case '5':
        if (*p == '0') {
          options.screen_rows = 50;
          ++p;
        }
        break;
      case 'b': options.plain_space = true; break;
      case 'c': options.no_break_handlers = true; break;
      case 'd': options.slow_sysx = true; break;
      case 'e': options.send_switch32 = true; break;
      case 'k': options.no_switch31 = true; break;
      case 'm': options.no_mouse = true; break;
      case 'o': options.note_off = true; break;
      case 'r': options.always_status = true; break;
      case 's': options.run_setup = true; break;
      case 'x': options.no_dump_macros = true; break;
      case 'h': {
        long n = ReadNumber(p);
        if (n > 0) options.heap_reserve = uint32_t(n);
        return true;  // the number is the rest of the argument
      }
      case 'q': {
        long n = ReadNumber(p);
        // Only the time bases the interface can run are taken.
        if (TimeBaseSupported(int(n))) {
          options.timebase = int(n);
        } else {
          std::snprintf(message, sizeof message, "Bad timebase value %ld ignored\a\n", n);
          ConsoleWriteError(message);
        }
        return true;
      }
      default:
        std::snprintf(message, sizeof message, "Unknown option: %c\a\n", typed);
        ConsoleWriteError(message);
        return false;
    }
  }
  return true;
}

}  // namespace

CommandLineOutcome ParseCommandLine(int argc, char* const* argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool is_option = arg[0] == '-' || (arg[0] == '/' && IsSlashOption(arg));
    if (!is_option) {
      options.file = arg;
      break;
    }
    if (std::strcmp(arg, "--help") == 0) {
      ConsoleWrite(kUsage);
      return {false, 0};
    }
    if (std::strcmp(arg, "--convert") == 0) {
      if (argc - i != 3) {
        ConsoleWriteError(argc - i < 3 ? "--convert needs two file names: --convert IN OUT\n"
                                       : "--convert takes two file names and nothing after them\n");
        return {false, 1};
      }
      options.convert_from = argv[i + 1];
      options.convert_to = argv[i + 2];
      return {true, 0};
    }
    if (std::strcmp(arg, "--version") == 0) {
      ConsoleWrite(MELO_VERSION_TEXT "\n");
      return {false, 0};
    }
    if (!ParseLetters(arg + 1, options)) return {false, 1};
  }
  return {true, 0};
}

}  // namespace melo
