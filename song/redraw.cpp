#include "song/redraw.h"

namespace melo {
namespace {
void Ignore(uint16_t) {}
void (*g_handler)(uint16_t) = Ignore;
void IgnoreTracks() {}
void (*g_tracks_handler)() = IgnoreTracks;
void IgnoreEvents(int) {}
void (*g_events_handler)(int) = IgnoreEvents;
}  // namespace

void SetRedrawHandler(void (*handler)(uint16_t bits)) { g_handler = handler ? handler : Ignore; }

void RequestRedraw(uint16_t bits) { g_handler(bits); }

void SetTracksChangedHandler(void (*handler)()) { g_tracks_handler = handler ? handler : IgnoreTracks; }

void NoteTracksChanged() { g_tracks_handler(); }

void SetEventsChangedHandler(void (*handler)(int track)) { g_events_handler = handler ? handler : IgnoreEvents; }

void NoteEventsChanged(int track) {
  g_events_handler(track);
  g_tracks_handler();
}

}  // namespace melo
