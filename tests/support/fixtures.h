// Start-up pieces that many tests share: the virtual terminal as the
// screen, and an empty song on a small heap. Each returns a failure with the
// reason, for ASSERT_TRUE in a fixture's SetUp.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

namespace melo::testing {

// The virtual terminal of rows x 80 as the screen, in colour, its clock as
// the program's clock, and the input state forgotten (no mouse).
::testing::AssertionResult StartVirtualScreen(int rows = 25);
// Undoes StartVirtualScreen: no screen, the input forgotten, the system
// clock back (for tests that cannot see the clock's header).
void StopVirtualScreen();

// A heap of `paragraphs` (16 bytes each) of simulated memory, the time base
// 120, the empty track table and the default meter and tempo maps. The maps
// of an earlier test belong to a heap that is gone: they are dropped, not
// freed.
::testing::AssertionResult StartEmptySong(uint32_t dos_paragraphs = 4096, uint32_t heap_minimum = 64);

// Drops every block reference the song keeps (tracks, clipboard, maps,
// comments) and frees the names, which live outside the heap: for a test
// whose heap replaces an earlier test's.
void ForgetBlocksOfAGoneHeap();

// After ForgetBlocksOfAGoneHeap: a heap of `dos_paragraphs` with the
// song's extras (comments, SysEx slots, regions), a 4/4 meter map and a
// tempo map at the initial tempo, for the file readers and writers.
::testing::AssertionResult StartSongWithExtras(uint32_t dos_paragraphs);

}  // namespace melo::testing
