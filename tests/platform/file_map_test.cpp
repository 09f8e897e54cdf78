// Reads at an offset from a handle's mapping: the same bytes and results as
// a seek and a read, also when the file grows, or is cut short while it is
// mapped (no SIGBUS ends the process, a prefetch changes nothing), and a
// SIGBUS elsewhere still ends it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kRecord = 178;

// Record n: its number in text, then bytes that tell the version apart.
std::string Record(unsigned n, char version) {
  std::string r(kRecord, version);
  const std::string number = std::to_string(n);
  r.replace(0, number.size(), number);
  return r;
}

std::string Records(unsigned count, char version) {
  std::string bytes;
  for (unsigned n = 0; n < count; ++n) bytes += Record(n, version);
  return bytes;
}

// Record n as HandleReadAt gives it; "" for no bytes, "error" for -1.
std::string ReadAt(int handle, unsigned n, unsigned count = kRecord) {
  char buffer[kRecord];
  const int got = HandleReadAt(handle, n * kRecord, buffer, count);
  return got < 0 ? "error" : std::string(buffer, static_cast<size_t>(got));
}

using FileMapTest = ScratchDirTest;

TEST_F(FileMapTest, ReadsAsASeekAndAReadWould) {
  const std::string data = Records(100, 'a') + "tail";
  WriteFile("db.dat", data);
  const int mapped = HandleOpenRead("db.dat");
  const int plain = HandleOpenRead("db.dat");
  ASSERT_GE(mapped, 0);
  ASSERT_GE(plain, 0);
  struct Case {
    uint32_t Offset;
    unsigned Count;
  };
  const Case cases[] = {{0, kRecord}, {99 * kRecord, kRecord}, {100 * kRecord, kRecord}, {100 * kRecord + 4, kRecord},
                        {5000, 1},    {17000, kRecord},         {0, 0},                   {200000, kRecord}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Offset);
    char a[kRecord];
    char b[kRecord];
    const int got = HandleReadAt(mapped, c.Offset, a, c.Count);
    ASSERT_EQ(HandleSeek(plain, c.Offset), static_cast<long>(c.Offset));
    ASSERT_EQ(got, HandleRead(plain, b, c.Count));
    EXPECT_EQ(std::string(a, static_cast<size_t>(got)), std::string(b, static_cast<size_t>(got)));
    // The position follows the bytes read, as after a read.
    EXPECT_EQ(HandleEof(mapped), HandleEof(plain));
    // A prefetch of the same bytes reads nothing and moves nothing.
    HandlePrefetchAt(mapped, c.Offset, c.Count);
    EXPECT_EQ(HandleEof(mapped), HandleEof(plain));
  }
  HandleClose(mapped);
  HandleClose(plain);
}

TEST_F(FileMapTest, RecordsAppendedAfterTheMappingAreRead) {
  WriteFile("db.dat", Records(30, 'a'));
  const int h = HandleOpenRead("db.dat");
  ASSERT_GE(h, 0);
  EXPECT_EQ(ReadAt(h, 29), Record(29, 'a'));
  EXPECT_EQ(ReadAt(h, 30), "");
  WriteFile("db.dat", Records(60, 'b'));
  EXPECT_EQ(ReadAt(h, 29), Record(29, 'b'));
  EXPECT_EQ(ReadAt(h, 30), Record(30, 'b'));
  EXPECT_EQ(ReadAt(h, 59), Record(59, 'b'));
  HandleClose(h);
}

TEST_F(FileMapTest, AFileCutShortWhileMappedIsReadNotFaulted) {
  // 200 records span nine pages. The host cuts the file inside record 10,
  // in the first page: every later page is past the end, and touching one
  // through the mapping faults.
  WriteFile("db.dat", Records(200, 'a'));
  const int h = HandleOpenRead("db.dat");
  ASSERT_GE(h, 0);
  EXPECT_EQ(ReadAt(h, 150), Record(150, 'a'));
  ASSERT_EQ(truncate("db.dat", 10 * kRecord + 50), 0);
  // Prefetches of bytes past the new end, and of bytes outside the mapping,
  // neither fault nor change what is read: a page past the end is neither
  // replaced nor kept.
  for (unsigned n : {150u, 199u, 10u, 0u, 300u, 60000u}) HandlePrefetchAt(h, n * kRecord, kRecord);
  HandlePrefetchAt(h, 0, 0);
  HandlePrefetchAt(h, UINT32_MAX - 10, kRecord);
  EXPECT_EQ(ReadAt(h, 150), "");
  EXPECT_EQ(ReadAt(h, 199), "");
  EXPECT_EQ(ReadAt(h, 10), Record(10, 'a').substr(0, 50));
  EXPECT_EQ(ReadAt(h, 9), Record(9, 'a'));
  // The host writes the file again: the records are there once more.
  WriteFile("db.dat", Records(200, 'b'));
  EXPECT_EQ(ReadAt(h, 150), Record(150, 'b'));
  EXPECT_EQ(ReadAt(h, 10), Record(10, 'b'));
  HandleClose(h);
  // Cut short after prefetches only, then written again: the pages past the
  // cut were never touched, so the mapping still gives the file's bytes.
  WriteFile("db.dat", Records(200, 'd'));
  const int fresh = HandleOpenRead("db.dat");
  ASSERT_GE(fresh, 0);
  EXPECT_EQ(ReadAt(fresh, 0), Record(0, 'd'));
  ASSERT_EQ(truncate("db.dat", 10 * kRecord), 0);
  for (unsigned n = 20; n < 200; n += 7) HandlePrefetchAt(fresh, n * kRecord, kRecord);
  WriteFile("db.dat", Records(200, 'e'));
  EXPECT_EQ(ReadAt(fresh, 150), Record(150, 'e'));
  EXPECT_EQ(ReadAt(fresh, 199), Record(199, 'e'));
  HandleClose(fresh);
  // A handle opened again on the same slot maps the file as it is now.
  WriteFile("other.dat", Records(20, 'c'));
  const int again = HandleOpenRead("other.dat");
  ASSERT_GE(again, 0);
  EXPECT_EQ(ReadAt(again, 19), Record(19, 'c'));
  EXPECT_EQ(ReadAt(again, 20), "");
  HandleClose(again);
}

TEST_F(FileMapTest, ABusErrorOutsideTheMappingStillEndsTheProcess) {
  WriteFile("db.dat", Records(50, 'a'));
  WriteFile("victim.dat", std::string(3 * 4096, 'v'));
  EXPECT_DEATH(
      {
        const int h = HandleOpenRead("db.dat");
        char record[kRecord];
        if (HandleReadAt(h, 0, record, kRecord) != static_cast<int>(kRecord)) std::abort();
        // A mapping of another file, cut short: the fault is not ours to mend.
        const int fd = open("victim.dat", O_RDONLY);
        auto* page = static_cast<volatile char*>(mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0));
        if (ftruncate(open("victim.dat", O_WRONLY), 0) != 0) std::abort();
        std::printf("%c", page[2 * 4096]);
        std::exit(0);
      },
      "");
}

}  // namespace
