/*
 * Exercises a heap that hands out movable blocks by handle from one region measured in 16-byte
 * paragraphs. A typical test creates a region, allocates blocks, writes a byte pattern into them
 * and runs an operation. It then compares three things with what it expects: the block list from a
 * heap walk, the bytes still in the blocks, and the captured error reports. A block of n data
 * paragraphs takes n + 1, because its header fills one, and the expected numbers rest on that sum.
 * The heap and its memory limit are shared by the whole program, so a heap test creates its own
 * region before it allocates. The last test runs random operations against a separate copy of the
 * data.
 */
#include "song/heapmem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/error_capture.h"

namespace melo {
namespace {

using ::testing::ElementsAre;

// Snapshots the heap in walk order. The lambda captures nothing, so the vector travels through the
// context pointer. The result is a copy and goes stale as soon as a block is allocated, freed,
// resized or moved, so tests call this again after each change they want to see.
std::vector<HeapBlockInfo> Blocks() {
  std::vector<HeapBlockInfo> blocks;
  HeapWalk([](const HeapBlockInfo& b, void* c) { static_cast<std::vector<HeapBlockInfo>*>(c)->push_back(b); },
           &blocks);
  return blocks;
}

// Total paragraphs the blocks cover, headers included.
uint64_t Covered(const std::vector<HeapBlockInfo>& blocks) {
  // The sum is 64 bits wide, so damaged 32-bit sizes cannot wrap round to a plausible total.
  uint64_t total = 0;
  for (const auto& b : blocks) total += uint64_t(b.paragraphs) + 1;
  return total;
}

// The pointer points into the vector passed in. With a temporary, as in BlockOf(Blocks(),
// h)->segment, it is valid only until the end of that full expression. Free blocks carry
// kNullHandle, so passing that handle finds the first free block rather than nothing.
const HeapBlockInfo* BlockOf(const std::vector<HeapBlockInfo>& blocks, Handle h) {
  for (const auto& b : blocks)
    if (b.handle == h) return &b;
  return nullptr;
}

// Writes the whole block, including the bytes added by rounding up, so a 50-byte request gets 64
// pattern bytes. The step of 7 is odd, so the pattern repeats only every 256 bytes, and data
// displaced by a paragraph or two no longer matches.
void Fill(Handle h, uint8_t seed) {
  auto* p = static_cast<uint8_t*>(HeapAddress(h));
  for (uint32_t i = 0; i < HeapBlockBytes(h); ++i) p[i] = uint8_t(seed + i * 7);
}

// True when the first `bytes` bytes still hold Fill's pattern, shifted by `skip`.
bool Holds(Handle h, uint8_t seed, uint32_t bytes, uint32_t skip = 0) {
  // The address is looked up on each call because an unlocked block may have moved since Fill
  // wrote it.
  const auto* p = static_cast<const uint8_t*>(HeapAddress(h));
  if (p == nullptr) return false;
  for (uint32_t i = 0; i < bytes; ++i)
    if (p[i] != uint8_t(seed + (i + skip) * 7)) return false;
  return true;
}

// Shared fixture for the heap tests. The aliases further down give each group its own suite name
// while using this same class. Make must run before ExpectWellFormed, which compares the walk with
// region_.
class HeapTest : public ::testing::Test {
 protected:
  // Creates a heap over exactly `paragraphs` paragraphs, with no minimum, cap or reserve. A failed
  // ASSERT here returns only from Make, so the calling test carries on with its next line.
  void Make(uint32_t paragraphs) {
    region_ = paragraphs;
    HeapSetDosMemory(paragraphs);
    ASSERT_TRUE(HeapCreate(0, kNoMaximum, 0));
  }
  // The memory size is a global setting that outlives the fixture, so it goes back to the default
  // before another test runs.
  void TearDown() override { HeapSetDosMemory(kDefaultDosParagraphs); }

  // Blocks tile the region without gaps, free neighbours are merged, and the
  // free total is what the free blocks hold.
  void ExpectWellFormed() {
    auto blocks = Blocks();
    ASSERT_FALSE(blocks.empty());
    uint64_t free_bytes = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (i + 1 < blocks.size()) {
        // The next header must start right after this block's header and data: a block at segment
        // 1 with 10 paragraphs puts the next one at 12.
        EXPECT_EQ(blocks[i + 1].segment, blocks[i].segment + blocks[i].paragraphs + 1) << "block " << i;
        EXPECT_FALSE(blocks[i].handle == kNullHandle && blocks[i + 1].handle == kNullHandle)
            << "free blocks at " << blocks[i].segment << " and " << blocks[i + 1].segment << " not merged";
      }
      if (blocks[i].handle == kNullHandle) free_bytes += uint64_t(blocks[i].paragraphs) * 16;
    }
    EXPECT_EQ(Covered(blocks), region_);
    // Headers of free blocks do not count as free memory: a free block covering 100 paragraphs
    // adds 99 * 16 bytes.
    EXPECT_EQ(HeapFreeTotal(), free_bytes);
  }

  // Length of the current region in paragraphs, set by Make alone. Tests that call HeapCreate
  // directly leave it unchanged and so check coverage themselves.
  uint32_t region_ = 0;
  melo::testing::ErrorCapture errors_;
};

// --- Creation ---------------------------------------------------------------

using HeapCreation = HeapTest;

TEST_F(HeapCreation, AFreshHeapIsOneFreeBlockOverTheWholeRegion) {
  Make(1000);
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].handle, kNullHandle);
  EXPECT_EQ(blocks[0].paragraphs, 999u);
  EXPECT_EQ(HeapFreeTotal(), 999u * 16);
  EXPECT_EQ(HeapLargestFree(false), 999u * 16);
}

// One row of the creation table, with all amounts in paragraphs. `length` is compared only when
// `ok` is true.
struct CreateCase {
  uint32_t dos, minimum, maximum, reserve;
  bool ok;
  uint32_t length;
};

// The rows sit on both sides of the limit: with 1000 paragraphs and a reserve of 100, a minimum of
// 900 just fits and 901 does not. A maximum of zero or no memory at all also fails. The failures
// return false without reporting an error.
TEST_F(HeapCreation, RegionIsMemoryLessReserveCappedAtMaximumAndNeedsMinimumPlusReserve) {
  const CreateCase cases[] = {
      {1000, 0, kNoMaximum, 100, true, 900},  {1000, 0, 500, 0, true, 500},
      {1000, 900, kNoMaximum, 100, true, 900}, {1000, 901, kNoMaximum, 100, false, 0},
      {1000, 250, kNoMaximum, 800, false, 0}, {1000, 0, 0, 0, false, 0},
      {0, 0, kNoMaximum, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dos " << c.dos << " min " << c.minimum << " max " << c.maximum
                                      << " reserve " << c.reserve);
    HeapSetDosMemory(c.dos);
    ASSERT_EQ(HeapCreate(c.minimum, c.maximum, c.reserve), c.ok);
    if (c.ok) {
      EXPECT_EQ(Covered(Blocks()), c.length);
    }
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapCreation, CreatingAgainDiscardsThePreviousHeap) {
  Make(100);
  Handle h = HeapAlloc(64);
  ASSERT_NE(h, kNullHandle);
  Make(200);
  // The new heap starts with no handles assigned, so a handle from the old one is reported and
  // gives null instead of pointing into the new region.
  EXPECT_EQ(HeapAddress(h), nullptr);
  EXPECT_THAT(errors_.messages(), ElementsAre("Attempt to access null segment"));
  EXPECT_EQ(Blocks().size(), 1u);
}

TEST_F(HeapCreation, ShellReleaseAndReclaimSucceedAndLeaveTheHeapAlone) {
  Make(100);
  Handle h = HeapAlloc(40);
  auto before = Blocks();
  EXPECT_TRUE(HeapReleaseForShell());
  EXPECT_TRUE(HeapReclaimAfterShell());
  EXPECT_EQ(Blocks().size(), before.size());
  EXPECT_EQ(BlockOf(Blocks(), h)->segment, BlockOf(before, h)->segment);
}

// --- Allocation -------------------------------------------------------------

using HeapAllocation = HeapTest;

TEST_F(HeapAllocation, SizesRoundUpToWholeParagraphs) {
  Make(100);
  // Requests round up to a multiple of 16, so 17 bytes take 2 paragraphs and 100 take 7, which is
  // 112 bytes. Zero stays zero and still yields a handle.
  const struct {
    uint32_t bytes, block_bytes;
  } cases[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {100, 112}};
  for (const auto& c : cases) {
    Handle h = HeapAlloc(c.bytes);
    ASSERT_NE(h, kNullHandle) << c.bytes;
    EXPECT_EQ(HeapBlockBytes(h), c.block_bytes) << c.bytes;
  }
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapAllocation, ZeroBytesGivesASizeZeroBlockWithAValidHandle) {
  Make(100);
  Handle h = HeapAlloc(0);
  ASSERT_NE(h, kNullHandle);
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].handle, h);
  EXPECT_EQ(blocks[0].paragraphs, 0u);
  // A block of size zero still owns a header, so it has an address although no byte there may be
  // written.
  EXPECT_NE(HeapAddress(h), nullptr);
  HeapFree(h);
  EXPECT_EQ(Blocks().size(), 1u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapAllocation, FirstFitTakesTheLowestFreeBlockLargeEnough) {
  Make(200);
  // The single-paragraph blocks b and d keep the two holes apart from each other and from the free
  // rest. Without them the frees would merge the holes, and the search order could not be seen.
  Handle a = HeapAlloc(2 * 16), b = HeapAlloc(16), c = HeapAlloc(4 * 16), d = HeapAlloc(16);
  ASSERT_NE(d, kNullHandle);
  auto before = Blocks();
  uint32_t seg_a = BlockOf(before, a)->segment, seg_c = BlockOf(before, c)->segment;
  HeapFree(a);
  HeapFree(c);
  Handle three = HeapAlloc(3 * 16);  // too big for a's hole
  EXPECT_EQ(BlockOf(Blocks(), three)->segment, seg_c);
  Handle two = HeapAlloc(2 * 16);  // exactly a's hole
  EXPECT_EQ(BlockOf(Blocks(), two)->segment, seg_a);
  Handle zero = HeapAlloc(0);  // the header left over from c's hole
  // The 3-paragraph block took the header and 3 of the 4 data paragraphs at seg_c. The one
  // paragraph left, at seg_c + 4, can hold only a header, which makes it a free block of size zero
  // and a fit for a zero-byte request.
  EXPECT_EQ(BlockOf(Blocks(), zero)->segment, seg_c + 4);
  ExpectWellFormed();
  EXPECT_NE(b, kNullHandle);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapAllocation, The2049thAllocationReportsOutOfHandles) {
  Make(3000);
  // Zero-byte blocks cost one paragraph each, so the handles run out well before the 3000
  // paragraphs do. The equality also fixes the order: a new heap hands handles out from 0 upwards.
  for (int i = 0; i < kHandleCount; ++i) ASSERT_EQ(HeapAlloc(0), Handle(i));
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(HeapAlloc(0), kNullHandle);
  EXPECT_THAT(errors_.messages(), ElementsAre("Out of handles"));
  errors_.clear();
  // A freed handle is the next one handed out.
  HeapFree(700);
  EXPECT_EQ(HeapAlloc(16), Handle(700));
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapAllocation, RequestsLargerThanTheRegionFailQuietly) {
  Make(100);
  Handle h = HeapAlloc(50);
  Fill(h, 3);
  // The first size needs 100 paragraphs when at most 99 can hold data. The others are near the
  // 32-bit limit: adding 15 to 0xFFFFFFF1 in 32 bits wraps to 0, so careless rounding would turn a
  // huge request into a successful empty block.
  for (uint32_t bytes : {99u * 16 + 1, 0xFFFFFFF0u, 0xFFFFFFF1u, 0xFFFFFFFFu}) {
    EXPECT_EQ(HeapAlloc(bytes), kNullHandle) << bytes;
    EXPECT_EQ(HeapAllocLock(bytes), nullptr) << bytes;
  }
  EXPECT_TRUE(Holds(h, 3, 64));
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapAllocation, TheWholeRegionLessOneHeaderCanBeAllocated) {
  Make(100);
  Handle h = HeapAlloc(99 * 16);
  ASSERT_NE(h, kNullHandle);
  EXPECT_EQ(HeapFreeTotal(), 0u);
  EXPECT_EQ(Blocks().size(), 1u);
  // Even a zero-byte request needs a paragraph for its header, and none is left.
  EXPECT_EQ(HeapAlloc(0), kNullHandle);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapAllocation, AnAllocationThatOnlyFitsAfterCompactionSucceedsAndDataSurvives) {
  Make(40);
  Handle a = HeapAlloc(8 * 16), b = HeapAlloc(8 * 16), c = HeapAlloc(8 * 16), d = HeapAlloc(8 * 16);
  ASSERT_NE(d, kNullHandle);
  Fill(b, 11);
  Fill(d, 22);
  HeapFree(a);
  HeapFree(c);
  // Four blocks of 9 paragraphs leave 4 of the 40, so the holes hold 8, 8 and 3 data paragraphs.
  // None fits 16, but packing b and d together leaves 22 paragraphs in one piece, enough for 16
  // and a header. The allocation must compact by itself.
  ASSERT_LT(HeapLargestFree(false), 16u * 16);
  Handle big = HeapAlloc(16 * 16);
  ASSERT_NE(big, kNullHandle);
  EXPECT_TRUE(Holds(b, 11, 128));
  EXPECT_TRUE(Holds(d, 22, 128));
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapAllocation, AllocateAndLockGivesALockedBlockThatFreeByAddressReleases) {
  Make(100);
  void* p = HeapAllocLock(40);
  ASSERT_NE(p, nullptr);
  auto blocks = Blocks();
  ASSERT_EQ(blocks[0].lock_count, 1);
  EXPECT_EQ(HeapAddress(blocks[0].handle), p);
  // The lock does not prevent freeing: the block goes without an unlock first and no error is
  // reported.
  HeapFreeAddress(p);
  EXPECT_EQ(Blocks().size(), 1u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapAllocation, FreeByAnUnknownAddressReportsBadFree) {
  Make(100);
  auto* p = static_cast<uint8_t*>(HeapAllocLock(40));
  auto before = Blocks();
  int local = 0;
  // Only the exact start of a block's data counts. An address one paragraph into the block, one
  // outside the heap and null are each reported once, and the block stays allocated.
  for (void* bad : {static_cast<void*>(p + 16), static_cast<void*>(&local), static_cast<void*>(nullptr)}) {
    HeapFreeAddress(bad);
  }
  EXPECT_THAT(errors_.messages(), ElementsAre("Bad free", "Bad free", "Bad free"));
  EXPECT_EQ(Blocks().size(), before.size());
}

// --- Freeing ----------------------------------------------------------------

using HeapFreeing = HeapTest;

TEST_F(HeapFreeing, TwoNeighboursFreedInEitherOrderLeaveOneMergedBlock) {
  for (bool a_first : {true, false}) {
    SCOPED_TRACE(a_first ? "a first" : "b first");
    Make(100);
    // `keep` and `tail` fence the pair off from the region's start and from the free rest, so the
    // merged block can come only from a and b.
    Handle keep = HeapAlloc(16), a = HeapAlloc(32), b = HeapAlloc(48), tail = HeapAlloc(16);
    uint32_t seg_a = BlockOf(Blocks(), a)->segment;
    HeapFree(a_first ? a : b);
    HeapFree(a_first ? b : a);
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 4u);  // keep, merged, tail, rest
    EXPECT_EQ(blocks[1].handle, kNullHandle);
    EXPECT_EQ(blocks[1].segment, seg_a);
    // When two free blocks merge, the header of the upper one becomes data space: 2 + 1 + 3 = 6
    // paragraphs.
    EXPECT_EQ(blocks[1].paragraphs, 2u + 1 + 3);
    EXPECT_EQ(blocks[0].handle, keep);
    EXPECT_EQ(blocks[2].handle, tail);
    ExpectWellFormed();
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapFreeing, FreeingTheBlockBetweenTwoFreeBlocksMergesAllThree) {
  Make(100);
  Handle keep = HeapAlloc(16), a = HeapAlloc(32), b = HeapAlloc(48), c = HeapAlloc(16);
  HeapFree(a);
  HeapFree(c);  // merges with the free rest of the region
  HeapFree(b);
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].handle, keep);
  // Of the 100 paragraphs, `keep` uses 2 and the single free block needs 1 for its header, which
  // leaves 97.
  EXPECT_EQ(blocks[1].paragraphs, 100u - 2 - 1);
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

// Every operation that names a handle checks it and fails without harm.
TEST_F(HeapFreeing, BadHandlesAreReportedAndEveryOperationFails) {
  Make(100);
  Handle live = HeapAlloc(32);
  Handle freed = HeapAlloc(32);
  HeapFree(freed);
  Fill(live, 5);
  // Covers a null handle, one already freed, one not yet given out, one just past the table and a
  // negative one. Only the null handle has its own message.
  const struct {
    Handle handle;
    const char* message;
  } handles[] = {{kNullHandle, "Attempt to use null handle"},
                 {freed, "Attempt to access null segment"},
                 {Handle(5), "Attempt to access null segment"},
                 {Handle(kHandleCount), "Attempt to access null segment"},
                 {Handle(-2), "Attempt to access null segment"}};
  for (const auto& c : handles) {
    SCOPED_TRACE(c.handle);
    errors_.clear();
    HeapFree(c.handle);
    EXPECT_FALSE(HeapResize(c.handle, 64));
    HeapDropFront(c.handle, 16);
    EXPECT_EQ(HeapLock(c.handle), nullptr);
    HeapUnlock(c.handle);
    EXPECT_EQ(HeapAddress(c.handle), nullptr);
    EXPECT_EQ(HeapBlockBytes(c.handle), 0u);
    // The seven calls above must each report exactly once, so a call that checks the handle twice
    // or not at all changes the count.
    EXPECT_EQ(errors_.messages(), std::vector<std::string>(7, c.message));
    for (const auto& e : errors_.errors()) {
      EXPECT_EQ(e.kind, "INTERNAL ERROR");
      EXPECT_EQ(e.module, "heapmem");
    }
  }
  errors_.clear();
  EXPECT_TRUE(Holds(live, 5, 32));
  ExpectWellFormed();
  EXPECT_TRUE(HeapCheck());
  EXPECT_TRUE(errors_.empty());
}

// --- Resizing ---------------------------------------------------------------

using HeapResizing = HeapTest;

TEST_F(HeapResizing, ResizingWithinTheSameParagraphCountChangesNothing) {
  Make(100);
  Handle h = HeapAlloc(17);
  Handle after = HeapAlloc(16);
  auto before = Blocks();
  // 17 bytes already occupy 2 paragraphs, and 32 bytes need the same 2.
  EXPECT_TRUE(HeapResize(h, 32));
  auto now = Blocks();
  ASSERT_EQ(now.size(), before.size());
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].segment, before[i].segment);
    EXPECT_EQ(now[i].paragraphs, before[i].paragraphs);
  }
  EXPECT_NE(after, kNullHandle);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, GrowingIntoAFreeRightNeighbourKeepsTheAddress) {
  Make(100);
  Handle h = HeapAlloc(32);
  Fill(h, 9);
  void* p = HeapAddress(h);
  ASSERT_TRUE(HeapResize(h, 80));
  EXPECT_EQ(HeapAddress(h), p);
  EXPECT_EQ(HeapBlockBytes(h), 80u);
  EXPECT_TRUE(Holds(h, 9, 32));
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, GrowingByTheNeighboursWholeLengthAbsorbsItsHeader) {
  Make(100);
  Handle h = HeapAlloc(32), gap = HeapAlloc(48), after = HeapAlloc(16);
  HeapFree(gap);  // 3 data paragraphs + 1 header
  void* p = HeapAddress(h);
  // Growing from 2 to 6 paragraphs takes the gap's 3 data paragraphs and its header. Nothing
  // remains of the gap, so no free block may be left between h and `after`.
  ASSERT_TRUE(HeapResize(h, (2 + 4) * 16));
  auto blocks = Blocks();
  EXPECT_EQ(HeapAddress(h), p);
  EXPECT_EQ(blocks[0].handle, h);
  EXPECT_EQ(blocks[0].paragraphs, 6u);
  EXPECT_EQ(blocks[1].handle, after);
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, GrowingOneEventAtATimeStaysInPlace) {
  Make(70000);
  Handle h = HeapAlloc(8);
  auto* p = static_cast<uint8_t*>(HeapAddress(h));
  // Grows 8 bytes at a time to 524280 bytes, or 32768 paragraphs, far beyond 64 KB. Writes go
  // through the pointer taken at the start, which is right only while the block never moves; the
  // check after the loop confirms that.
  for (uint32_t events = 2; events <= 65535; ++events) {
    ASSERT_TRUE(HeapResize(h, events * 8));
    p[(events - 1) * 8] = uint8_t(events);
  }
  ASSERT_EQ(HeapAddress(h), p);
  EXPECT_EQ(p[65534 * 8], uint8_t(65535));
  EXPECT_EQ(p[99 * 8], uint8_t(100));
  EXPECT_EQ(Blocks().size(), 2u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, ShrinkingFreesTheTailAndMergesIt) {
  Make(100);
  Handle h = HeapAlloc(10 * 16);
  Fill(h, 1);
  ASSERT_TRUE(HeapResize(h, 3 * 16));
  EXPECT_TRUE(Holds(h, 1, 48));
  EXPECT_EQ(Blocks().size(), 2u);  // the tail joined the free rest
  Handle after = HeapAlloc(16);
  // Going from 3 paragraphs to 1 frees 2, which become a header and 1 data paragraph. `after` is
  // in use, so this piece cannot join the free rest and shows up as a block of its own.
  ASSERT_TRUE(HeapResize(h, 16));
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[1].handle, kNullHandle);  // the tail before `after`
  EXPECT_EQ(blocks[1].paragraphs, 1u);
  EXPECT_EQ(blocks[2].handle, after);
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, AnUnlockedBlockThatCannotGrowInPlaceMoves) {
  Make(100);
  Handle h = HeapAlloc(32), wall = HeapAlloc(16);
  Fill(h, 4);
  uint32_t old_segment = BlockOf(Blocks(), h)->segment;
  // 100 bytes round up to 7 paragraphs. `wall` sits directly above h, so growing in place is
  // impossible and the data must be copied to the free rest.
  ASSERT_TRUE(HeapResize(h, 100));
  auto blocks = Blocks();
  EXPECT_NE(BlockOf(blocks, h)->segment, old_segment);
  EXPECT_EQ(blocks[0].handle, kNullHandle);  // its old place is free
  EXPECT_EQ(blocks[1].handle, wall);
  EXPECT_TRUE(Holds(h, 4, 32));
  EXPECT_EQ(HeapBlockBytes(h), 112u);
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

// Moving a block takes no second handle, so a full table does not stop it.
TEST_F(HeapResizing, AnUnlockedBlockMovesEvenWhenEveryHandleIsInUse) {
  // 2048 blocks of 2 paragraphs use 4096, so 904 remain free. Memory is therefore not what could
  // stop the move.
  Make(5000);
  for (int i = 0; i < kHandleCount; ++i) ASSERT_NE(HeapAlloc(16), kNullHandle) << i;
  Fill(0, 8);
  ASSERT_TRUE(HeapResize(0, 64));
  EXPECT_TRUE(Holds(0, 8, 16));
  EXPECT_EQ(HeapBlockBytes(0), 64u);
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, AnUnlockedBlockUsesItsOwnSpaceWhenNoFreeBlockIsLargeEnough) {
  Make(20);
  Handle a = HeapAlloc(4 * 16), b = HeapAlloc(4 * 16);  // free: 9 data paragraphs + header
  Fill(a, 1);
  Fill(b, 2);
  // The free rest holds 9 data paragraphs and a needs 14. Its own 5 paragraphs plus the 10 free
  // ones make 15, exactly 14 and a header, provided b moves to the top of the region.
  ASSERT_TRUE(HeapResize(a, 14 * 16));
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].handle, a);
  EXPECT_EQ(blocks[0].paragraphs, 14u);
  EXPECT_EQ(blocks[1].handle, b);
  EXPECT_TRUE(Holds(a, 1, 64));
  EXPECT_TRUE(Holds(b, 2, 64));
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, ALockedBlockGrowsByMovingTheBlocksAboveItUp) {
  Make(100);
  Handle locked = HeapAlloc(32), b = HeapAlloc(32), c = HeapAlloc(48);
  Fill(locked, 1);
  Fill(b, 2);
  Fill(c, 3);
  // The lock pins the address, so relocating this block is ruled out and the room has to come from
  // moving b and c.
  void* p = HeapLock(locked);
  void* old_b = HeapAddress(b);
  ASSERT_TRUE(HeapResize(locked, 64));
  EXPECT_EQ(HeapAddress(locked), p);
  EXPECT_EQ(HeapBlockBytes(locked), 64u);
  EXPECT_NE(HeapAddress(b), old_b);
  EXPECT_TRUE(Holds(locked, 1, 32));
  EXPECT_TRUE(Holds(b, 2, 32));
  EXPECT_TRUE(Holds(c, 3, 48));
  auto blocks = Blocks();
  EXPECT_EQ(blocks.back().handle, c);  // moved up by the free block's length
  EXPECT_EQ(blocks[0].lock_count, 1);
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, ALockedBlockBelowAnotherLockedBlockFailsUnchanged) {
  Make(100);
  Handle a = HeapAlloc(32), b = HeapAlloc(32);
  Fill(a, 1);
  HeapLock(a);
  HeapLock(b);
  void* p = HeapAddress(a);
  // The block directly above is locked as well, so nothing can be shifted out of the way, although
  // most of the region is free.
  EXPECT_FALSE(HeapResize(a, 64));
  EXPECT_EQ(HeapAddress(a), p);
  EXPECT_EQ(HeapBlockBytes(a), 32u);
  EXPECT_TRUE(Holds(a, 1, 32));
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, ALockedBlockFailsWhenTheNextFreeSpaceIsTooSmall) {
  Make(100);
  Handle a = HeapAlloc(32), b = HeapAlloc(32), gap = HeapAlloc(16), wall = HeapAlloc(16);
  HeapLock(a);
  HeapLock(wall);
  HeapFree(gap);  // 2 paragraphs free below the locked wall
  Fill(a, 6);
  Fill(b, 7);
  // Only the free space below the locked wall counts: the gap's data paragraph and its header, 2
  // in all. Asking for 3 more fails even though there is plenty free above the wall.
  EXPECT_FALSE(HeapResize(a, 32 + 3 * 16));
  EXPECT_EQ(HeapBlockBytes(a), 32u);
  EXPECT_TRUE(Holds(a, 6, 32));
  EXPECT_TRUE(Holds(b, 7, 32));
  // Two paragraphs are enough.
  EXPECT_TRUE(HeapResize(a, 32 + 2 * 16));
  EXPECT_TRUE(Holds(b, 7, 32));
  // b moved up over the whole gap, so its 3 paragraphs, header included, now end where the wall
  // begins.
  EXPECT_EQ(BlockOf(Blocks(), b)->segment + 3, BlockOf(Blocks(), wall)->segment);
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, AFailedResizeLeavesDataAndSizeUnchanged) {
  Make(100);
  Handle a = HeapAlloc(200), b = HeapAlloc(200);
  Fill(a, 1);
  Fill(b, 2);
  // 2000 bytes need 125 paragraphs, more than the region has, so even moving b cannot help.
  EXPECT_FALSE(HeapResize(a, 2000));
  EXPECT_EQ(HeapBlockBytes(a), 208u);
  EXPECT_TRUE(Holds(a, 1, 208));
  EXPECT_TRUE(Holds(b, 2, 208));
  EXPECT_FALSE(HeapResize(b, 0xFFFFFFFFu));
  EXPECT_EQ(HeapBlockBytes(b), 208u);
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, GrowingFailsWhenNothingIsFree) {
  Make(100);
  Handle h = HeapAlloc(99 * 16);
  Fill(h, 3);
  EXPECT_FALSE(HeapResize(h, 99 * 16 + 1));
  EXPECT_TRUE(Holds(h, 3, 99 * 16));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapResizing, ResizingToZeroWarnsOfATotalShrink) {
  Make(100);
  Handle h = HeapAlloc(64), after = HeapAlloc(16);
  // The resize succeeds in spite of the report. The block keeps its handle with no data, and its 4
  // old paragraphs become a header and 3 free ones.
  ASSERT_TRUE(HeapResize(h, 0));
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].kind, "ERROR");
  EXPECT_EQ(errors_.errors()[0].line1, "shrinkBlock()");
  EXPECT_EQ(errors_.errors()[0].line2, "warning: Total shrink");
  auto blocks = Blocks();
  EXPECT_EQ(blocks[0].paragraphs, 0u);
  EXPECT_EQ(blocks[1].handle, kNullHandle);
  EXPECT_EQ(blocks[1].paragraphs, 3u);
  EXPECT_EQ(blocks[2].handle, after);
  ExpectWellFormed();
}

// --- Dropping the front -----------------------------------------------------

using HeapDroppingFront = HeapTest;

TEST_F(HeapDroppingFront, DroppingBytesRemovesWholeParagraphsAndKeepsTheRest) {
  const struct {
    uint32_t drop, removed;
  } cases[] = {{8, 16}, {16, 16}, {17, 32}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drop);
    Make(100);
    Handle h = HeapAlloc(64), after = HeapAlloc(16);
    Fill(h, 50);
    void* p = HeapAddress(h);
    uint32_t after_segment = BlockOf(Blocks(), after)->segment;
    // The size removed is rounded up, so dropping 8 bytes removes 16. The address stays the same:
    // the remaining data slides down to the start and the space is freed at the tail.
    HeapDropFront(h, c.drop);
    EXPECT_EQ(HeapAddress(h), p);
    EXPECT_EQ(HeapBlockBytes(h), 64 - c.removed);
    // Passing the removed count as `skip` makes Holds expect what used to be at that offset: after
    // dropping 32 bytes, byte 0 must equal the old byte 32.
    EXPECT_TRUE(Holds(h, 50, 64 - c.removed, c.removed));
    EXPECT_EQ(BlockOf(Blocks(), after)->segment, after_segment);
    ExpectWellFormed();
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapDroppingFront, DroppingMoreThanTheBlockIsAnExcessiveShrink) {
  Make(100);
  Handle h = HeapAlloc(32);
  Fill(h, 1);
  // 33 bytes round up to 3 paragraphs and the block has 2, so the call is refused as a whole and
  // nothing is removed.
  HeapDropFront(h, 33);
  EXPECT_THAT(errors_.messages(), ElementsAre("Excessive shrink"));
  EXPECT_EQ(HeapBlockBytes(h), 32u);
  EXPECT_TRUE(Holds(h, 1, 32));
  ExpectWellFormed();
}

TEST_F(HeapDroppingFront, DroppingTheWholeBlockWarnsAndLeavesSizeZero) {
  Make(100);
  Handle h = HeapAlloc(32);
  HeapDropFront(h, 32);
  ASSERT_EQ(errors_.errors().size(), 1u);
  EXPECT_EQ(errors_.errors()[0].line2, "warning: Total shrink");
  EXPECT_EQ(HeapBlockBytes(h), 0u);
  EXPECT_EQ(Blocks().size(), 2u);
  ExpectWellFormed();
}

// --- Locking ----------------------------------------------------------------

using HeapLocking = HeapTest;

TEST_F(HeapLocking, LockAndUnlockCountAndUnlockingAnUnlockedBlockIsReported) {
  Make(100);
  Handle h = HeapAlloc(16);
  EXPECT_EQ(HeapLock(h), HeapAddress(h));
  HeapLock(h);
  EXPECT_EQ(Blocks()[0].lock_count, 2);
  HeapUnlock(h);
  HeapUnlock(h);
  EXPECT_TRUE(errors_.empty());
  HeapUnlock(h);
  EXPECT_THAT(errors_.messages(), ElementsAre("Unlock of unlocked block"));
  // The extra unlock is reported but still lowers the count, to -1.
  EXPECT_EQ(Blocks()[0].lock_count, -1);
}

TEST_F(HeapLocking, ALockCountNeverWrapsIntoUnlocked) {
  Make(100);
  Handle h = HeapAlloc(16);
  for (int i = 0; i < 127; ++i) ASSERT_NE(HeapLock(h), nullptr);
  EXPECT_TRUE(errors_.empty());
  // The 128th lock gives null and leaves the count at 127, so a caller must check the result
  // before using it.
  EXPECT_EQ(HeapLock(h), nullptr);
  EXPECT_THAT(errors_.messages(), ElementsAre("Too many locks"));
  EXPECT_EQ(Blocks()[0].lock_count, 127);
}

// --- Compaction -------------------------------------------------------------

using HeapCompaction = HeapTest;

TEST_F(HeapCompaction, ALockedBlockStaysWhileTheOthersCloseUpAroundIt) {
  Make(100);
  Handle a = HeapAlloc(32), b = HeapAlloc(32), locked = HeapAlloc(32), c = HeapAlloc(32), d = HeapAlloc(32);
  Fill(b, 2);
  Fill(locked, 3);
  Fill(d, 4);
  void* p = HeapLock(locked);
  HeapFree(a);
  HeapFree(c);
  // b can slide down 3 paragraphs into a's place, but the locked block must not move. The 3
  // paragraphs before it therefore stay free as a header and 2 data paragraphs, and d closes up
  // behind it separately.
  HeapCompact();
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].handle, b);           // moved down to the base
  EXPECT_EQ(blocks[1].handle, kNullHandle);  // the gap before the locked block
  EXPECT_EQ(blocks[1].paragraphs, 2u);
  EXPECT_EQ(blocks[2].handle, locked);
  EXPECT_EQ(blocks[3].handle, d);  // closed up behind it
  EXPECT_EQ(blocks[4].handle, kNullHandle);
  EXPECT_EQ(HeapAddress(locked), p);
  EXPECT_TRUE(Holds(b, 2, 32));
  EXPECT_TRUE(Holds(locked, 3, 32));
  EXPECT_TRUE(Holds(d, 4, 32));
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapCompaction, UnlockedBlocksPackAtTheBaseLeavingOneFreeBlock) {
  Make(100);
  std::vector<Handle> handles;
  for (int i = 0; i < 8; ++i) handles.push_back(HeapAlloc(16 * (i + 1)));
  for (int i = 0; i < 8; ++i) Fill(handles[i], uint8_t(i));
  for (int i = 0; i < 8; i += 2) HeapFree(handles[i]);
  uint32_t free_before = HeapFreeTotal();
  EXPECT_LT(HeapLargestFree(false), free_before);
  // Passing true compacts the heap first, as the block list below shows. Four holes and the free
  // rest become one block, so four of the five headers turn into usable space.
  EXPECT_EQ(HeapLargestFree(true), free_before + 4 * 16);  // four headers reclaimed
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks.back().handle, kNullHandle);
  for (int i = 1; i < 8; i += 2) EXPECT_TRUE(Holds(handles[i], uint8_t(i), 16 * (i + 1)));
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapCompaction, AFullHeapStaysFullAndAFreedBaseMovesToTheEnd) {
  Make(100);
  // 2 paragraphs for a and 98 for b fill the region exactly, so the first compaction finds nothing
  // to move.
  Handle a = HeapAlloc(16), b = HeapAlloc(97 * 16);
  ASSERT_NE(b, kNullHandle);
  Fill(b, 9);
  HeapCompact();
  EXPECT_EQ(Blocks().size(), 2u);
  EXPECT_EQ(HeapFreeTotal(), 0u);
  HeapFree(a);
  HeapCompact();
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].handle, b);
  EXPECT_EQ(blocks[1].handle, kNullHandle);
  EXPECT_EQ(blocks[1].paragraphs, 1u);
  EXPECT_TRUE(Holds(b, 9, 97 * 16));
  ExpectWellFormed();
  EXPECT_TRUE(errors_.empty());
}

// --- Checking and the memory map --------------------------------------------

using HeapChecking = HeapTest;

TEST_F(HeapChecking, AFreshAndABusyHeapPassTheCheck) {
  Make(1000);
  EXPECT_TRUE(HeapCheck());
  std::vector<Handle> handles;
  for (int i = 0; i < 30; ++i) handles.push_back(HeapAlloc(uint32_t(i * 13)));
  for (int i = 0; i < 30; i += 3) HeapFree(handles[i]);
  HeapLock(handles[4]);
  HeapCompact();
  HeapResize(handles[5], 300);
  EXPECT_TRUE(HeapCheck());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(HeapChecking, AnOverwrittenHeaderIsCaught) {
  Make(100);
  Handle a = HeapAlloc(16), b = HeapAlloc(16);
  (void)b;
  // Write past the end of a's data into b's header size field.
  auto* p = static_cast<uint8_t*>(HeapAddress(a));
  const uint32_t huge = 5000;
  // a has a single data paragraph, so p + 16 is where b's header begins. A size of 5000 cannot fit
  // in a region of 100, and the walk can no longer end at the region's end, so both checks report.
  std::memcpy(p + 16, &huge, sizeof huge);
  EXPECT_FALSE(HeapCheck());
  uint32_t seg_b = Blocks()[1].segment;
  EXPECT_THAT(errors_.messages(),
              ElementsAre("chkheap handle 1 seg " + std::to_string(seg_b) + " out of range", "contiguity test failed"));
}

TEST_F(HeapChecking, TheMemoryMapListsEveryBlockInAddressOrder) {
  Make(64);
  Handle h0 = HeapAlloc(160), h1 = HeapAlloc(0), h2 = HeapAlloc(32);
  HeapLock(h0);
  HeapFree(h1);
  ASSERT_EQ(h2, Handle(2));
  std::vector<std::string> lines;
  HeapMemoryMap([](const char* text, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(text); },
                &lines);
  // The first header is at segment 1. With h0 taking 11 paragraphs and h1 one, the next blocks
  // start at 12 and 13, and the rest at 16 has 64 - 15 - 1 = 48 data paragraphs. The freed
  // zero-size block stays listed because both its neighbours are in use.
  EXPECT_THAT(lines, ElementsAre("\nMemory Control Block Map\n",
                                 "Handle   0:     1/   1h,    10 pars/   160 bytes, 1 locks\n",
                                 "               12/   ch,     0 pars/     0 bytes\n",
                                 "Handle   2:    13/   dh,     2 pars/    32 bytes, 0 locks\n",
                                 "               16/  10h,    48 pars/   768 bytes\n",
                                 "\nEnd. Press a key to continue....\n"));
}

// --- Far move ---------------------------------------------------------------

TEST(HeapFarMove, CopiesOverlappingRangesInBothDirections) {
  uint8_t buffer[32];
  for (int i = 0; i < 32; ++i) buffer[i] = uint8_t(i);
  // A plain upward copy would overwrite bytes 4 to 15 before reading them and repeat the first
  // four values.
  FarMove(buffer + 4, buffer, 16);  // destination above the source
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[4 + i], i);
  for (int i = 0; i < 32; ++i) buffer[i] = uint8_t(i);
  FarMove(buffer, buffer + 4, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], i + 4);
  // A length of zero must touch nothing, even with a null source.
  FarMove(buffer, nullptr, 0);
  EXPECT_EQ(buffer[0], 4);
}

// --- Random sequences -------------------------------------------------------

struct Mirror {
  Handle handle;
  // May be shorter than the block, which is rounded up to whole paragraphs.
  std::vector<uint8_t> data;  // the bytes the client wrote
  int locks = 0;
  // Address returned by the lock that took the count from 0 to 1. It has a meaning only while
  // `locks` is above 0.
  void* locked_at = nullptr;
};

using HeapRandom = HeapTest;

TEST_F(HeapRandom, RandomOperationsKeepEveryBlocksDataAndTheLayoutSound) {
  Make(1024);
  // The fixed seed replays the same sequence on each run. Values are reduced with % because the
  // standard fixes the output of mt19937 but not that of its distributions.
  std::mt19937 rng(20240611);
  std::vector<Mirror> live;
  auto pick = [&rng](size_t n) { return size_t(rng() % n); };
  // Puts the same random bytes into the block and its mirror from index `from` on. The address is
  // fetched anew, since the resize before it may have moved the block.
  auto write = [&rng](Mirror& m, size_t from) {
    auto* p = static_cast<uint8_t*>(HeapAddress(m.handle));
    for (size_t i = from; i < m.data.size(); ++i) p[i] = m.data[i] = uint8_t(rng());
  };
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    int op = int(rng() % 12);
    // An empty list always leads to an allocation, so `pick` is never asked to take a remainder by
    // zero. Forty blocks of this size can need more than 1024 paragraphs, which lets allocations
    // and growth fail too.
    if (live.empty() || op < 3) {
      if (live.size() >= 40) continue;
      uint32_t bytes = uint32_t(rng() % 1400);
      Handle h = HeapAlloc(bytes);
      if (h == kNullHandle) {
        // Allocation already compacted: nothing large enough is left.
        EXPECT_LT(HeapLargestFree(false), (bytes + 15) / 16 * 16);
      } else {
        EXPECT_EQ(HeapBlockBytes(h), (bytes + 15) / 16 * 16);
        live.push_back(Mirror{h, std::vector<uint8_t>(bytes)});
        write(live.back(), 0);
      }
    } else if (op < 5) {
      size_t i = pick(live.size());
      // Locked blocks are freed here as well, whatever their lock count.
      HeapFree(live[i].handle);
      live.erase(live.begin() + long(i));
    } else if (op < 8) {
      Mirror& m = live[pick(live.size())];
      uint32_t bytes = uint32_t(rng() % 1600);
      uint32_t before = HeapBlockBytes(m.handle);
      void* address = HeapAddress(m.handle);
      bool ok = HeapResize(m.handle, bytes);
      // Only a change from some data to none gives the warning. It is cleared here because the end
      // of each step requires an empty error list.
      if (bytes == 0 && before > 0) {
        ASSERT_EQ(errors_.errors().size(), 1u);
        EXPECT_EQ(errors_.errors()[0].line2, "warning: Total shrink");
        errors_.clear();
      }
      if (ok) {
        EXPECT_EQ(HeapBlockBytes(m.handle), (bytes + 15) / 16 * 16);
        if (m.locks > 0) {
          EXPECT_EQ(HeapAddress(m.handle), address);
        }
        size_t old_size = m.data.size();
        m.data.resize(bytes);
        // Only the newly gained bytes are written; the older ones must have survived the resize by
        // themselves.
        if (bytes > old_size) write(m, old_size);
      } else {
        EXPECT_EQ(HeapBlockBytes(m.handle), before);
      }
    } else if (op < 9) {
      Mirror& m = live[pick(live.size())];
      uint32_t paragraphs = HeapBlockBytes(m.handle) / 16;
      if (paragraphs < 2) continue;
      // Staying below (paragraphs - 1) * 16 leaves at least one paragraph after rounding, which
      // avoids the total shrink warning. With 2 paragraphs the draw is 0 to 15 and at most 16
      // bytes go.
      uint32_t bytes = uint32_t(rng() % ((paragraphs - 1) * 16));
      HeapDropFront(m.handle, bytes);
      size_t removed = std::min<size_t>(m.data.size(), (bytes + 15) / 16 * 16);
      m.data.erase(m.data.begin(), m.data.begin() + long(removed));
    } else if (op < 10) {
      Mirror& m = live[pick(live.size())];
      if (m.locks >= 2) continue;
      void* p = HeapLock(m.handle);
      if (m.locks++ == 0) m.locked_at = p;
    } else if (op < 11) {
      Mirror& m = live[pick(live.size())];
      if (m.locks == 0) continue;
      HeapUnlock(m.handle);
      --m.locks;
    } else {
      HeapCompact();
    }
    // Every live block is checked after each step, not just the one touched, because compaction
    // and moves can damage the others.
    for (const auto& m : live) {
      ASSERT_GE(HeapBlockBytes(m.handle), m.data.size());
      if (!m.data.empty()) {
        ASSERT_EQ(std::memcmp(HeapAddress(m.handle), m.data.data(), m.data.size()), 0);
      }
      if (m.locks > 0) {
        ASSERT_EQ(HeapAddress(m.handle), m.locked_at);
      }
    }
    ExpectWellFormed();
    ASSERT_TRUE(HeapCheck());
    ASSERT_TRUE(errors_.empty()) << errors_.messages()[0];
    // Failures inside ExpectWellFormed do not leave this loop, so without the break one broken
    // layout would be reported again at every later step.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace melo
