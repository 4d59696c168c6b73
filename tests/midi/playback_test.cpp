// Playback on the emulated card with the manual clock: the exact messages
// and ticks each port sends for the tracks' events and parameters, note-offs
// from durations, muted tracks, loops, starts inside a song, the patches
// and the search-back before the first event, and the controllers at stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/driver.h"
#include "midi/play_fixture.h"
#include "midi/playback.h"
#include "song/markers.h"
#include "song/meter.h"
#include "song/redraw.h"
#include "song/midivars.h"
#include "song/tracks.h"

namespace melo {
namespace {

using testing::Note;
using testing::SetTrack;
using Lines = std::vector<std::string>;

class PlaybackTest : public testing::PlayOnCardTest {};

TEST_F(PlaybackTest, TracksOneAndNineShareTheFirstPlayTrackInTimeOrderAndTheLowerTrackFirstOnATie) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(20, 0, 62, 100, 10)});
  SetTrack(8, {Note(5, 1, 64, 90, 10), Note(20, 1, 65, 90, 10)});
  Play();
  Run(30);
  EXPECT_EQ(Heard(), (Lines{"@0 90 3C 64", "@5 91 40 5A", "@10 90 3C 00", "@15 91 40 00", "@20 90 3E 64",
                            "@20 91 41 5A", "@30 90 3E 00", "@30 91 41 00"}));
  // Every track has ended with its last note-off: the card says so and the
  // transport check stops.
  EXPECT_FALSE(g_song.playing);
}

TEST_F(PlaybackTest, ANoteOfDurationZeroEndsOneTickLater) {
  StartCard();
  SetTrack(0, {Note(10, 3, 70, 80, 0)});
  Play();
  Run(20);
  EXPECT_EQ(Heard(), (Lines{"@10 93 46 50", "@11 93 46 00"}));
}

TEST_F(PlaybackTest, KeyAndVelocityOffsetsKeepTheirLimits) {
  struct Case {
    int key, key_plus, velocity, vel_plus;
    const char* on;
  };
  const Case cases[] = {
      {120, 12, 100, 0, "90 6C 64"},   // 132 -> 132 mod 12 + 108 = 108
      {10, -24, 100, 0, "90 0A 64"},   // below 0: the pitch class, 10
      {11, -13, 100, 0, "90 0A 64"},   // -2: still pitch class 10
      {60, 5, 100, -127, "90 41 01"},  // velocity at least 1
      {60, 0, 100, 50, "90 3C 7F"},    // at most 127
      {60, 0, 100, 0, "90 3C 64"},
  };
  StartCard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on);
    SetTrack(0, {Note(0, 0, c.key, c.velocity, 5)});
    g_song.tracks[0].key_plus = int8_t(c.key_plus);
    g_song.tracks[0].vel_plus = int8_t(c.vel_plus);
    SetNowMarker(0);
    Play();
    Run(8);
    const Lines heard = Heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::string("@0 ") + c.on);
    // The note-off ends the transposed key.
    EXPECT_EQ(heard[1].substr(0, 9), std::string("@5 ") + std::string(c.on).substr(0, 5) + " ");
    StopPlaying();
    Heard();
  }
}

TEST_F(PlaybackTest, AMutedTrackSendsNothingButKeepsItsPlaceInTime) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(100, 0, 62, 100, 10)}, kTrackMuted);
  SetTrack(8, {Note(50, 1, 64, 90, 10), Note(150, 1, 65, 90, 10)});
  Play();
  Run(45);
  EXPECT_EQ(Heard(), Lines{});
  // Unmuted while playing: the muted note at 0 went by, the one at 100 sounds
  // on time (the card is two items ahead of what it plays).
  g_song.tracks[0].flags = 0;
  Run(125);
  EXPECT_EQ(Heard(), (Lines{"@50 91 40 5A", "@60 91 40 00", "@100 90 3E 64", "@110 90 3E 00", "@150 91 41 5A",
                            "@160 91 41 00"}));
}

TEST_F(PlaybackTest, ATrackLoopedThreeTimesWithItsLastEventInMeasureTwoRepeatsEvery960Ticks) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(600, 0, 62, 100, 10)});
  g_song.tracks[0].loop_count = 3;
  Play();
  Run(3000, 10);
  Lines on;
  for (const std::string& line : Heard())
    if (line.substr(line.size() - 2) != "00") on.push_back(line);
  EXPECT_EQ(on, (Lines{"@0 90 3C 64", "@600 90 3E 64", "@960 90 3C 64", "@1560 90 3E 64", "@1920 90 3C 64",
                       "@2520 90 3E 64"}));
  EXPECT_FALSE(g_song.playing);
}

TEST_F(PlaybackTest, StartingInsideTheSecondRepetitionPlaysOnFromThere) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 10), Note(600, 0, 62, 100, 10)});
  g_song.tracks[0].loop_count = 3;
  SetTrack(1, {MakeEvent(3000, 0xB5, 7, 100)});  // the song goes on to 3000
  SetNowMarker(1000);
  Play();
  Run(2000, 10);
  Lines on;
  for (const std::string& line : Heard())
    if (line.find(" 90 ") != std::string::npos && line.substr(line.size() - 2) != "00") on.push_back(line);
  // 1560, 1920 and 2520 of the song.
  EXPECT_EQ(on, (Lines{"@560 90 3E 64", "@920 90 3C 64", "@1520 90 3E 64"}));
}

TEST_F(PlaybackTest, ANoteOffGoesBeforeANewNoteAtTheSameTickSoARepeatedNoteStrikesAgain) {
  StartCard();
  SetTrack(0, {Note(0, 2, 60, 100, 100), Note(100, 2, 60, 110, 20)});
  Play();
  Run(130);
  EXPECT_EQ(Heard(), (Lines{"@0 92 3C 64", "@100 92 3C 00", "@100 92 3C 6E", "@120 92 3C 00"}));
}

TEST_F(PlaybackTest, EventsOfEveryKindKeepTheirDataAndAForcedChannelAndOffsetApply) {
  StartCard();
  SetTrack(0, {MakeEvent(0, 0xB3, 7, 90), MakeEvent(1, 0xC3, 12, 0), MakeEvent(2, 0xD3, 40, 0),
               MakeEvent(3, 0xE3, 0x10, 0x48), MakeEvent(4, 0xA3, 60, 30)});
  g_song.tracks[0].forced_channel = 5;
  g_song.tracks[0].time_offset = 10;
  Play();
  Run(20);
  EXPECT_EQ(Heard(), (Lines{"@10 B5 07 5A", "@11 C5 0C", "@12 D5 28", "@13 E5 10 48", "@14 A5 3C 1E"}));
}

TEST_F(PlaybackTest, ANegativeOffsetMovesEventsEarlierAndThoseBeforeTheStartAreLeftOut) {
  StartCard();
  SetTrack(0, {Note(10, 0, 59, 100, 5), Note(20, 0, 60, 100, 5), Note(40, 0, 62, 100, 10)});
  g_song.tracks[0].time_offset = -20;
  Play();
  Run(40);
  EXPECT_EQ(Heard(), (Lines{"@0 90 3C 64", "@5 90 3C 00", "@20 90 3E 64", "@30 90 3E 00"}));
}

TEST_F(PlaybackTest, WithSeveralPortsEachTrackPlaysOnItsPort) {
  StartCard(2);
  SetTrack(0, {Note(0, 0, 60, 100, 5)});
  g_song.tracks[0].port = 0;
  SetTrack(1, {Note(1, 0, 61, 100, 5)});
  g_song.tracks[1].port = 1;
  SetTrack(5, {Note(2, 0, 62, 100, 5)});
  g_song.tracks[5].port = 3;  // port 4 of a two-port card: its second port
  SetTrack(6, {Note(3, 0, 63, 100, 5)});
  g_song.tracks[6].port = 2;
  g_song.tracks[6].flags = kTrackArchived;  // archived: not played
  Play();
  Run(10);
  EXPECT_EQ(Heard(true), (Lines{"p0 @0 90 3C 64", "p1 @1 90 3D 64", "p1 @2 90 3E 64", "p0 @5 90 3C 00",
                                "p1 @6 90 3D 00", "p1 @7 90 3E 00"}));
}

TEST_F(PlaybackTest, PatchesGoOutFirstOnTheChannelOfTheFirstEventOrTheForcedOne) {
  StartCard(2);
  SetTrack(0, {Note(0, 2, 60, 100, 5)});
  g_song.tracks[0].patch = 5;
  SetTrack(1, {Note(0, 2, 61, 100, 5)});
  g_song.tracks[1].patch = 6;
  g_song.tracks[1].forced_channel = 9;
  g_song.tracks[1].port = 1;
  SetTrack(2, {Note(0, 2, 62, 100, 5)}, kTrackMuted);
  g_song.tracks[2].patch = 7;  // muted: no patch
  g_song.tracks[3].patch = 8;  // no events, no channel: nothing
  g_song.tracks[3].flags = 0;
  g_song.tracks[4].patch = 9;
  g_song.tracks[4].forced_channel = 0;  // a channel without events: sent
  g_song.tracks[4].flags = 0;
  SetTrack(5, {Note(0, 0, 63, 100, 5)});
  Play();
  const Lines heard = Heard(true);
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(Lines(heard.begin(), heard.begin() + 3), (Lines{"p0 @0 C2 05", "p1 @0 C9 06", "p0 @0 C0 09"}));
}

TEST_F(PlaybackTest, SearchBackSendsTheLastPatchWheelAndControllersOfEachChannelBeforeTheStart) {
  StartCard();
  g_midi.patch_search_back = true;
  SetTrack(0, {MakeEvent(0, 0xC1, 3, 0), MakeEvent(10, 0xB1, 7, 100), MakeEvent(20, 0xB1, 7, 80),
               MakeEvent(30, 0xE1, 0x00, 0x50), MakeEvent(40, 0xB1, 64, 127), MakeEvent(45, 0xB1, 10, 5),
               MakeEvent(50, 0xC1, 4, 0), Note(500, 1, 60, 100, 10), MakeEvent(600, 0xC1, 9, 0)});
  SetTrack(1, {MakeEvent(0, 0xB0, 1, 33), MakeEvent(30, 0xB0, 1, 44), Note(480, 0, 62, 100, 10)});
  SetTrack(2, {MakeEvent(5, 0xC5, 1, 0)}, kTrackMuted);  // muted: not searched
  SetNowMarker(480);
  Play();
  Run(1);
  EXPECT_EQ(Heard(), (Lines{"@0 B0 01 2C", "@0 C1 04", "@0 E1 00 50", "@0 B1 40 7F", "@0 B1 07 50",
                            "@0 90 3E 64"}));
  StopPlaying();
  Heard();

  // From the start nothing is searched (the events at 0 play), and with the
  // option off neither.
  SetNowMarker(0);
  Play();
  EXPECT_EQ(Heard(), (Lines{"@0 C1 03", "@0 B0 01 21"}));
  StopPlaying();
  g_midi.patch_search_back = false;
  SetNowMarker(480);
  Play();
  EXPECT_EQ(Heard(), (Lines{"@0 90 3E 64"}));
}

TEST_F(PlaybackTest, InsideARepetitionTheSearchBackFindsWhatTheRepetitionBeforeLeft) {
  StartCard();
  g_midi.patch_search_back = true;
  SetTrack(0, {Note(0, 0, 60, 100, 10), MakeEvent(400, 0xC0, 7, 0), Note(600, 0, 62, 100, 10)});
  g_song.tracks[0].loop_count = 3;
  SetTrack(1, {MakeEvent(3000, 0xB5, 7, 100)});
  SetNowMarker(1000);  // the second time round, after its first note
  Play();
  const Lines heard = Heard();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0], "@0 C0 07");
}

TEST_F(PlaybackTest, ASearchBackRunsOnceUntilNowOrTheEventsMove) {
  StartCard();
  g_midi.patch_search_back = true;
  SetTrack(0, {MakeEvent(0, 0xC0, 3, 0), Note(480, 0, 60, 100, 10)});
  SetNowMarker(480);
  auto install = [] {
    LockSongBlocks();
    PreparePlayContext(StartContext(), 480);
    InstallPlayContext(StartContext());
    UnlockSongBlocks();
  };
  install();
  EXPECT_EQ(Heard(), (Lines{"@0 C0 03"}));
  install();  // nothing moved: nothing to search
  EXPECT_EQ(Heard(), Lines{});
  NoteTracksChanged();
  install();
  EXPECT_EQ(Heard(), (Lines{"@0 C0 03"}));
  SetNowMarker(480);
  install();
  EXPECT_EQ(Heard(), (Lines{"@0 C0 03"}));
}

TEST_F(PlaybackTest, StoppingZeroesTheWheelAndControllersOfEveryChannelOnEveryPortWhenAsked) {
  StartCard(2);
  g_midi.zero_controllers = true;
  SetTrack(0, {Note(0, 0, 60, 100, 1000)});
  Play();
  Run(10);
  Heard();
  StopPlaying();
  const Lines heard = Heard(true);
  // The card ends the note it started, then the 16 x 4 messages per port.
  ASSERT_EQ(heard.size(), 1u + 2 * 16 * 4);
  EXPECT_EQ(heard[0], "p0 @10 80 3C 40");
  Lines expected;
  for (int channel = 0; channel < 16; ++channel) {
    char text[64];
    for (const char* message : {"E%X 00 40", "B%X 01 00", "B%X 40 00", "B%X 79 00"}) {
      for (int port = 0; port < 2; ++port) {
        char bytes[16];
        std::snprintf(bytes, sizeof bytes, message, channel);
        std::snprintf(text, sizeof text, "p%d @10 %s", port, bytes);
        expected.push_back(text);
      }
    }
  }
  EXPECT_EQ(Lines(heard.begin() + 1, heard.end()), expected);

  g_midi.zero_controllers = false;
  SetNowMarker(0);
  Play();
  Run(5);
  Heard();
  StopPlaying();
  EXPECT_EQ(Heard().size(), 1u);  // only the note the card ends
}

TEST_F(PlaybackTest, LongPausesAreTimingOverflowsAndTheNotesStillComeOnTime) {
  StartCard();
  SetTrack(0, {Note(0, 0, 60, 100, 700), Note(1000, 0, 61, 100, 239), Note(1479, 0, 62, 100, 1)});
  Play();
  Run(1500, 7);
  EXPECT_EQ(Heard(), (Lines{"@0 90 3C 64", "@700 90 3C 00", "@1000 90 3D 64", "@1239 90 3D 00", "@1479 90 3E 64",
                            "@1480 90 3E 00"}));
}

}  // namespace
}  // namespace melo
