#include "song/markers.h"

#include "song/meter.h"
#include "song/redraw.h"
#include "song/tempo.h"
#include "song/tracks.h"

namespace melo {

namespace {

void Ignore() {}
void (*g_now_moved)() = Ignore;

}  // namespace

void SetNowMovedHandler(void (*handler)()) { g_now_moved = handler ? handler : Ignore; }

void SetFromMarker(uint32_t t) {
  g_song.from = t;
  if (g_song.from > g_song.thru) g_song.thru = g_song.from;
  RequestRedraw(kRedrawMarkers);
}

void SetThruMarker(uint32_t t) {
  g_song.thru = t;
  if (g_song.from > g_song.thru) g_song.from = g_song.thru;
  RequestRedraw(kRedrawMarkers);
}

void SetNowMarker(uint32_t t) {
  g_song.settings.now = t;
  g_now_moved();
  SendMeterAt(g_meter, t, false);
  SendTempoAt(g_tempo, t, false);
  RequestRedraw(kRedrawMarkers);
}

void GoToTime(uint32_t t) {
  SetNowMarker(t);
  RequestRedraw(kRedrawMeter | kRedrawTempo);
}

uint32_t PreviousMeasureTarget(uint32_t now) { return PreviousMeasureStart(g_meter, now); }

uint32_t NextMeasureTarget(uint32_t now) {
  uint32_t last = MeasureEnd(g_meter, now);
  if (last == now && now != UINT32_MAX) return MeasureEnd(g_meter, now + 1);
  return last;
}

}  // namespace melo
