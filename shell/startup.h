// Start-up and the new-work reset.
//
// Start-up is a fixed order of numbered steps (a table in startup.cpp); each
// subsystem plugs its initialisation in at its step, and registers what has
// to be undone as an exit step. A step that fails ends the program.
#pragma once

#include <string>

#include "shell/cmdline.h"

namespace melo {

// Start-up state kept for the whole run.
struct StartupState {
  std::string program_path;
  Options options;
  bool interface_present = false;  // the MIDI interface answered
  std::string start_directory;     // restored at exit
};

extern StartupState g_startup;

// Brings the program up and runs it; returns the exit code.
int RunMelodeck(int argc, char** argv);

// Every way out of the program ends what plays or records as Stop does, a
// take being recorded kept without a question (start-up sets
// it as the exit's transport stop once the MIDI driver is up).
void StopTransportAtExit();

// Resets the song without asking: used by File New and before anything is
// loaded.
void NewWork();

// After the command processor ran or a work file was loaded, when the
// interface was present: finds it again (busy notice meanwhile) and gives
// it the song's MIDI settings; when it does not answer, "Lost contact with
// MPU-401!!!" and the interface counts as absent from then on.
void ReinitialiseInterface();
// After the command processor: the driver takes the card again at the
// settings' port and interrupt, then ReinitialiseInterface.
void RestartInterface();

}  // namespace melo
