#include "level/level_unpacker.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <random>

#include "base/run_failure.h"
#include "level_writer.h"
#include "test_support.h"

namespace lev2bmp {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Unpack(const Bytes& packed, std::vector<size_t>* pieces = nullptr) {
  Bytes out;
  UnpackLevel(SourceOf("LEVEL", packed), [&](std::span<const uint8_t> piece) {
    out.insert(out.end(), piece.begin(), piece.end());
    if (pieces) pieces->push_back(piece.size());
  });
  return out;
}

TEST(LevelUnpacker, PackedForms) {
  struct Case {
    const char* what;
    Bytes packed;
    Bytes unpacked;
  } cases[] = {
      {"empty file: one word of zeros is read", {}, {0, 0}},
      {"four bytes: the same", {1, 2, 3, 4}, {0, 0}},
      {"five bytes: the odd byte is the low byte", {1, 2, 3, 4, 7}, {7, 0}},
      {"six bytes of literal", {0, 0, 0, 0, 7, 8}, {7, 8}},
      {"a lone marker is a run of count 0", {0, 0, 0, 0, 0xFE, 0xFE}, {}},
      {"literals only", {9, 9, 9, 9, 1, 2, 3, 4}, {1, 2, 3, 4}},
      {"odd length drops the last byte", {9, 9, 9, 9, 1, 2, 3, 4, 5}, {1, 2, 3, 4}},
      {"run of 3",
       {0, 0, 0, 0, 0xFE, 0xFE, 3, 0, 0x34, 0x12},
       {0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
      {"count 0", {0, 0, 0, 0, 0xFE, 0xFE, 0, 0, 1, 1, 5, 6}, {5, 6}},
      {"count 0xFFFF is negative", {0, 0, 0, 0, 0xFE, 0xFE, 0xFF, 0xFF, 1, 1, 5, 6}, {5, 6}},
      {"count 0x8000 is negative", {0, 0, 0, 0, 0xFE, 0xFE, 0x00, 0x80, 1, 1, 5, 6}, {5, 6}},
      {"a run of the marker word itself", {0, 0, 0, 0, 0xFE, 0xFE, 1, 0, 0xFE, 0xFE}, {0xFE, 0xFE}},
      {"marker as last word", {0, 0, 0, 0, 1, 2, 0xFE, 0xFE}, {1, 2}},
      {"marker and count only: value reads 0", {0, 0, 0, 0, 0xFE, 0xFE, 2, 0}, {0, 0, 0, 0}},
      {"marker, count, one value byte", {0, 0, 0, 0, 0xFE, 0xFE, 2, 0, 7}, {7, 0, 7, 0}},
      {"0xFEFF is a literal", {0, 0, 0, 0, 0xFF, 0xFE}, {0xFF, 0xFE}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Unpack(c.packed), c.unpacked) << c.what;
  }
}

TEST(LevelUnpacker, RunAcrossTheFlushLimitIsWrittenInPiecesWithTheSameContent) {
  Bytes packed =
      writer::PackItems({writer::Literal(1), writer::Run(6000, 0xABCD), writer::Literal(2)});
  std::vector<size_t> pieces;
  Bytes out = Unpack(packed, &pieces);
  ASSERT_EQ(out.size(), 2u + 12000u + 2u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2], 0xCD);
  EXPECT_EQ(out[3], 0xAB);
  EXPECT_EQ(out[12002], 2);
  // Written the moment it reaches FlushLimit + 2 bytes inside the run.
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], static_cast<size_t>(FlushLimit + 2));
  EXPECT_EQ(pieces[1], out.size() - pieces[0]);
}

TEST(LevelUnpacker, LiteralsAcrossTheFlushLimitAreWrittenInTheSamePieces) {
  // Literals are taken many at a time; the pieces must still break where a
  // word-by-word unpacker breaks them: at FlushLimit + 2 bytes, at the top of
  // the step after the literal that reached it.
  std::vector<writer::PackedItem> items;
  for (int i = 0; i < 7000; ++i) items.push_back(writer::Literal(static_cast<uint16_t>(i)));
  items.push_back(writer::Run(2, 0x0102));
  for (int i = 0; i < 3000; ++i) items.push_back(writer::Literal(7));
  std::vector<size_t> pieces;
  Bytes out = Unpack(writer::PackItems(items), &pieces);
  ASSERT_EQ(out.size(), 2u * 10002u);
  EXPECT_EQ(out[2 * 6999], 6999 & 0xFF);
  EXPECT_EQ(out[2 * 7000], 0x02);
  EXPECT_EQ(pieces, (std::vector<size_t>{10002, 10002}));
}

// The unpacker a word at a time, as the format reads: the pieces it hands on
// are the ones the unpacker must hand on too.
std::vector<Bytes> WordByWordPieces(const Bytes& packed) {
  std::vector<Bytes> pieces(1);
  auto word = [&](size_t at, int k) { return at + k < packed.size() ? packed[at + k] : 0; };
  auto put = [&](uint8_t low, uint8_t high) {
    pieces.back().push_back(low);
    pieces.back().push_back(high);
  };
  auto flushIfFull = [&] {
    if (static_cast<int64_t>(pieces.back().size()) > FlushLimit) pieces.emplace_back();
  };
  size_t offset = 4;
  do {
    flushIfFull();
    const uint8_t low = word(offset, 0), high = word(offset, 1);
    offset += 2;
    if (low == 0xFE && high == 0xFE) {
      const int16_t count = static_cast<int16_t>(word(offset, 0) | word(offset, 1) << 8);
      const uint8_t valueLow = word(offset, 2), valueHigh = word(offset, 3);
      offset += 4;
      for (int i = 0; i < count; ++i) {
        put(valueLow, valueHigh);
        flushIfFull();
      }
    } else {
      put(low, high);
    }
  } while (offset + 2 <= packed.size());
  return pieces;
}

TEST(LevelUnpacker, PiecesAreThoseOfAWordByWordUnpacker) {
  // Markers at each of the four places in a step of four words and across
  // the file's end, runs that reach, cross and end at the flush limit, after
  // literals of every length up to a few steps.
  using writer::Literal;
  using writer::Run;
  struct Case {
    const char* what;
    std::vector<writer::PackedItem> items;
    size_t tail;  // bytes of the packed file cut off its end
  };
  std::vector<Case> cases;
  for (uint16_t before = 0; before < 13; ++before) {
    std::vector<writer::PackedItem> items;
    for (uint16_t i = 0; i < before; ++i) items.push_back(Literal(static_cast<uint16_t>(i + 1)));
    items.push_back(Run(3, 0x0201));
    items.push_back(Literal(0xFEFF));
    items.push_back(Literal(0xFFFE));
    items.push_back(Literal(0x00FE));
    cases.push_back({"literals, then a run", items, 0});
    cases.push_back({"the same, its last word cut in half", items, 1});
    cases.push_back({"the same, the run's value cut off", items, 2 * 4 + 1});
  }
  for (uint16_t count : {4999, 5000, 5001, 5002, 10001, 32767}) {
    for (uint16_t lead : {0, 1, 2, 3}) {
      std::vector<writer::PackedItem> items;
      for (uint16_t i = 0; i < lead; ++i) items.push_back(Literal(7));
      items.push_back(Run(count, 0xABCD));
      items.push_back(Run(count, 0x1234));
      for (int i = 0; i < 6000; ++i) items.push_back(Literal(static_cast<uint16_t>(i)));
      items.push_back(Run(1, 0xFEFE));
      cases.push_back({"runs about the flush limit", items, 0});
    }
  }
  for (const Case& c : cases) {
    Bytes packed = writer::PackItems(c.items);
    packed.resize(packed.size() - c.tail);
    std::vector<Bytes> pieces;
    UnpackLevel(SourceOf("LEVEL", packed), [&](std::span<const uint8_t> piece) {
      pieces.emplace_back(piece.begin(), piece.end());
    });
    EXPECT_EQ(pieces, WordByWordPieces(packed)) << c.what << ", " << c.items.size() << " items";
  }
}

TEST(LevelUnpacker, PackedWordsRoundTrip) {
  writer::LevelMap map = writer::BlankMap(7, 5);
  for (size_t i = 0; i < map.tiles.size(); ++i)
    map.tiles[i] = static_cast<int16_t>(i % 3 == 0 ? -258 : 7);
  map.sprites[4] = static_cast<int16_t>(0xFEFE);
  EXPECT_EQ(Unpack(writer::LevelFileBytes(map)), writer::WorkFileBytes(map));
}

TEST(LevelUnpacker, EveryCutOfAValidFileUnpacksWithoutFailing) {
  Bytes packed = writer::PackItems(
      {writer::Literal(5), writer::Run(4, 0x0102), writer::Literal(0xFEFF), writer::Run(2, 9)});
  Bytes whole = Unpack(packed);
  for (size_t length = 0; length <= packed.size(); ++length) {
    Bytes cut(packed.begin(), packed.begin() + static_cast<long>(length));
    Bytes out = Unpack(cut);
    EXPECT_EQ(out.size() % 2, 0u) << length;
    // A cut file can only lose words, or read a run's missing value as zero.
    EXPECT_LE(out.size(), whole.size()) << length;
  }
}

// A packed level of about bytes bytes: literals of every value, the marker
// among them as runs of one, and runs of many words.
Bytes LongPackedLevel(size_t bytes) {
  std::mt19937 rng(3);
  std::vector<writer::PackedItem> items = {writer::Literal(300), writer::Literal(200)};
  for (size_t n = 0; 2 * n < bytes; ++n) {
    const uint32_t pick = rng() % 1000;
    if (pick == 0) {
      items.push_back(writer::Run(static_cast<uint16_t>(rng() % 30000), 0x0101));
    } else if (pick == 1) {
      items.push_back(writer::Run(1, 0xFEFE));
    } else {
      items.push_back(writer::Literal(static_cast<uint16_t>(rng() % 0xFEFE)));
    }
  }
  return writer::PackItems(items);
}

// LongPackedLevel under another header, of width x height cells, with runs
// of runWords words each in front of its words.
Bytes LongPackedLevelOf(uint16_t width, uint16_t height, int runs, uint16_t runWords) {
  std::vector<writer::PackedItem> items = {writer::Literal(width), writer::Literal(height)};
  for (int i = 0; i < runs; ++i) items.push_back(writer::Run(runWords, static_cast<uint16_t>(i)));
  const Bytes body = LongPackedLevel(3 << 19);
  Bytes packed = writer::PackItems(items);
  // The long level's own header, two literals after the lead, is left out.
  packed.insert(packed.end(), body.begin() + 8, body.end());
  return packed;
}

TEST(LevelUnpacker, ALongLevelIsWrittenToTheWorkFileAsUnpacked) {
  // Long enough that the work file is written on a thread beside the
  // unpacking: the file and the bytes held hold what the codec gives, when
  // the header promises fewer bytes than come (the held bytes move while
  // they are written), about as many, or more (their memory's pages are
  // provided on threads meanwhile, and they move while that goes on). A
  // level file past the size kept in large pages is given back to the system
  // as it is unpacked, which must never reach bytes still to be read.
  struct Case {
    const char* what;
    Bytes packed;
  };
  const Case cases[] = {
      {"fewer promised", LongPackedLevel(3 << 19)},
      {"more promised", LongPackedLevelOf(1500, 1500, 0, 0)},
      {"more promised, more come", LongPackedLevelOf(1500, 1500, 160, 32767)},
      {"a level file given back as it is unpacked", LongPackedLevel(9 << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedTempDir dir;
    testing::WriteFileBytes(dir.Path("LEVEL"), c.packed);
    File level = OpenInput(dir.Path("LEVEL"), "LEVEL");
    AppendFile work = CreateWorkFile(dir.Path("TEMP.000"), {});
    LevelUnpacker(level, work);
    EXPECT_EQ(level.bytes, nullptr);
    File written = FinishWriting(std::move(work));
    const Bytes expected = Unpack(c.packed);
    ASSERT_GT(expected.size(), c.packed.size());
    const ByteSource held = written.Source();
    EXPECT_TRUE(Bytes(held.data, held.data + held.size) == expected);
    EXPECT_TRUE(*testing::ReadFileBytes(dir.Path("TEMP.000")) == expected);
  }
}

#ifndef _WIN32
TEST(LevelUnpacker, AFailedWriteOfALongLevelIsTheRunsError) {
  // Writes past 1 MiB fail (a file size limit, its signal ignored): the
  // error is the write's own, as when one thread does both.
  testing::ScopedTempDir dir;
  const Bytes packed = LongPackedLevel(3 << 19);
  testing::WriteFileBytes(dir.Path("LEVEL"), packed);
  File level = OpenInput(dir.Path("LEVEL"), "LEVEL");
  AppendFile work = CreateWorkFile(dir.Path("TEMP.000"), {});
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limited = before;
  limited.rlim_cur = 1 << 20;
  void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string message;
  try {
    LevelUnpacker(level, work);
  } catch (const RunError& error) {
    message = error.message;
  }
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, handler);
  EXPECT_EQ(message.rfind("cannot write " + dir.Path("TEMP.000") + ": ", 0), 0u) << message;
  const Bytes start = *testing::ReadFileBytes(dir.Path("TEMP.000"));
  const Bytes expected = Unpack(packed);
  EXPECT_EQ(start.size(), size_t{1} << 20);
  EXPECT_TRUE(std::equal(start.begin(), start.end(), expected.begin()));
}
#endif

}  // namespace
}  // namespace lev2bmp
