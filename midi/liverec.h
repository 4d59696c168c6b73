// Live recording: the card's record data stream turned into events at
// interrupt time, written straight into a record stream allocated before
// the start, with every note-on paired with its note-off through a table
// so that a recorded note is one Note event with its duration. The same
// machinery takes keys from the MIDI keyboard and serves step recording.
// Module "liverec".
//
// LiveRecordByte runs in the driver's interrupt (the card's thread in real
// time): it touches only the state below, the note table and the locked
// record stream, and never allocates. Begin and End run in the main
// program with the interrupt masked; the count, the full and the data-end
// flags may be read at any time.
#pragma once

#include <cstdint>

#include "song/stream.h"

namespace melo {

// The fewest events a record stream of the largest room holds.
constexpr uint32_t kMinRecordEvents = 100;
// A duration that would not fit 16 bits is held at this.
constexpr uint32_t kMaxRecordedDuration = 0xFFFF;

// Allocates the note table and the record stream into `stream` (which must
// be empty): `size` events, or with size < 0 as many as the largest free
// block holds after compacting, at least kMinRecordEvents. Times count from
// `start_time`; data bytes without a status byte take `running_status`.
// False, with nothing kept, when memory is short.
bool BeginLiveRecord(Stream& stream, int32_t size, uint32_t start_time, uint8_t running_status);
// The same set-up without the note table, in step mode: timing bytes do not
// move the time, every event is at the step time and a note lasts the step
// duration.
bool BeginStepRecord(Stream& stream, int32_t size, uint32_t time, uint16_t duration);
// Only in step mode (otherwise an internal error).
void SetStepPosition(uint32_t time, uint16_t duration);

// The driver's record callback.
void LiveRecordByte(uint8_t byte);

// Closes every note still waiting (at the time reached), frees the note
// table, ignores every later byte, unlocks the record stream and shrinks it
// to the events written (an empty stream when none). Returns their count.
// A shrink that fails leaves the larger block holding the events.
uint32_t EndLiveRecord();

bool LiveRecordActive();
bool LiveRecordFull();     // no room for another event
bool LiveRecordDataEnd();  // the card's data-end mark arrived
uint32_t LiveRecordCount();
uint32_t LiveRecordCapacity();
uint32_t LiveRecordTime();  // the start time plus every timing byte so far
// Forgets events written after the first n.
void TruncateLiveRecord(uint32_t n);
// Before the card records (a standby for another machine's start): the
// take's times count from `start_time` instead, and nothing is kept.
void RestartLiveRecordAt(uint32_t start_time);
// The data-end flag cleared, for a second wait.
void ClearLiveRecordDataEnd();

}  // namespace melo
