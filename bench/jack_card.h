// The JACK benchmarks' emulated card on the JACK back end with the driver on
// it. The back end opens first, so that its ports can be connected before
// the card's thread starts and the driver resets the card.
#pragma once

#include <string>

#include "midi/driver.h"
#include "platform/midibackend.h"
#include "platform/midicard.h"

namespace melo::bench {

struct JackCard {
  MidiBackend* backend = nullptr;
  bool card = false;

  // False, with the reason in error, when the JACK back end does not open.
  bool OpenBackend(std::string& error) {
    std::string notice;
    backend = OpenMidiBackend("jack", &notice);
    if (!backend) error = "the JACK back end did not open: " + notice;
    return backend != nullptr;
  }
  // The card on the open back end, the driver on the card with these
  // callbacks, and the card reset; false, with the reason, when one fails.
  bool StartCard(const MpuCallbacks& callbacks, std::string& error) {
    if (!StartMidiCard(backend)) {
      error = "the card's thread did not start";
      return false;
    }
    card = true;
    MpuInit(&EmulatedCardPorts(), 2, 0x330, callbacks);
    if (!MpuReset()) {
      error = "the card did not answer the reset";
      return false;
    }
    return true;
  }
  // Undoes what started; harmless on what did not.
  void Stop() {
    if (card) {
      MpuShutdown();
      StopMidiCard();
    }
    card = false;
    if (backend) backend->close(backend->self);
    backend = nullptr;
  }
};

}  // namespace melo::bench
