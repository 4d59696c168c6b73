// The MIDI and transport settings that travel with the song: clock source,
// metronome, MIDI thru and record channels, record filter, channel-to-track
// table, MIDI Out options, auto-save interval and the auto-shuttle switches.
// The dialogs that edit them and the driver calls that apply them sit in the
// MIDI engine.
#pragma once

#include <cstdint>

namespace melo {

enum ClockSource : uint8_t { kClockInternal = 0, kClockMidi = 1, kClockFsk = 2, kClockSmpte = 3 };

constexpr uint16_t kAllRecordChannels = 0xFFFF;
constexpr uint8_t kDefaultRecordFilter = 0xDB;

struct MidiSettings {
  uint8_t clock_source = kClockInternal;  // from the settings file
  uint8_t autosave_minutes = 0;           // 0 = off
  uint16_t locate_delay = 0;              // 0..1000 clock ticks
  bool zero_controllers = false;
  bool send_song_position = true;
  bool send_continue = true;
  bool patch_search_back = false;         // from the settings file
  bool metronome_play = false;
  bool metronome_record = true;
  bool metronome_accent = false;          // from the settings file
  uint8_t count_in = 1;                   // measures, 0..16
  uint16_t record_channels = kAllRecordChannels;  // bit c = channel c + 1
  bool thru = true;
  uint8_t record_filter = kDefaultRecordFilter;   // bit k = kind 8 + k accepted
  bool use_translation = false;           // from the settings file
  uint8_t translation[16] = {};           // channel -> track index
};

extern MidiSettings g_midi;

// Auto-shuttle switches in the song settings (SongSettings::shuttle_flags).
enum ShuttleFlag : uint8_t { kShuttleRewind = 2, kShuttleStop = 4, kShuttleRestart = 8 };

// The transport defaults of start-up and a new work: MIDI thru on, every
// record channel, the default filter, the metronome and count-in, the MIDI
// Out options and auto-save. What the settings file supplies (clock source,
// accent, search-back, the translation table) stays.
void ResetTransportSettings();

}  // namespace melo
