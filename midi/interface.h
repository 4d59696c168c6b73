// The program's MIDI interface: the card behind the driver with its MIDI
// back end, finding the card, and handing it the song's MIDI settings.
// Knows no screen: the shell shows what goes wrong.
#pragma once

#include <cstdint>
#include <string>

namespace melo {

// Opens the back end `choice` names (MELOMIDI's value; null or "" chooses),
// starts the card on its own clock and initialises the driver on the card's
// ports with the program's callbacks, remembering `line` and `base`. When
// no back end could be opened the card runs without one, so that no card
// answers, and *notice says why.
void StartMidiInterface(const char* choice, int line, int base, std::string* notice);
// The message line's words for the back end in use ("MIDI: JACK ...");
// "" when none opened.
std::string MidiInterfaceBackend();
// Shuts the driver down, stops the card and closes its back end.
void StopMidiInterface();
// Around a run of the command processor: the driver lets go of the card
// (its line masked, no handler), then takes it again on `line` and `base`.
// The card and its back end keep running.
void SuspendMidiInterface();
void ResumeMidiInterface(int line, int base);

// Up to five attempts of the reset-and-initialise sequence; true at the
// first success.
constexpr int kInterfaceResetAttempts = 5;
bool DetectMidiInterface();

// The transport settings to the card: the selected tempo ratio, MIDI thru,
// the record channels, the record filter, the time base and the clock
// source.
void SendTransportSettings();
// All of the song's MIDI settings: the tempo and the meter at Now, then the
// transport settings. The maps must exist.
void SendMidiSettings();

// The thru ports the user asked for (a mask, bit 0 = port 1) to the card:
// false, and nothing changes, when a port in it is not present.
bool RouteThruPorts(uint8_t mask);

}  // namespace melo
