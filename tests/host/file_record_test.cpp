// The FILESPEC.DAT record: little-endian accessors on unaligned fields, the
// listable test, NormalizeRecord on every length byte of every string field,
// the run's copy of the whole file and reading a record by number, from
// files of odd lengths.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "tests/support/test_support.h"

namespace {

void PutInt32(FileRecord& r, int offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) r.Bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A record whose every byte differs from its neighbours, so that any byte
// moved or overwritten shows.
FileRecord Patterned() {
  FileRecord r{};
  for (int i = 0; i < kFileRecordSize; ++i) r.Bytes[i] = static_cast<uint8_t>('!' + i % 90);
  return r;
}

std::string AsBytes(const FileRecord& r) { return std::string(reinterpret_cast<const char*>(r.Bytes), kFileRecordSize); }

TEST(FileRecord, IntegersAreLittleEndianAtTheirOffsets) {
  FileRecord r = Patterned();
  PutInt32(r, kOffStatus, 0x04030201u);
  PutInt32(r, kOffFileDate, 0xFFFFFFFFu);
  PutInt32(r, kOffFileTime, 86399u);
  PutInt32(r, kOffSecondDate, 0x80000000u);
  PutInt32(r, kOffAccessCount, 0x7FFFFFFEu);  // unaligned
  PutInt32(r, kOffFileSize, 0x00A0B0C0u);     // unaligned
  r.Bytes[kOffAreaLetter] = 'Q';
  r.Bytes[kOffPasswordRequired] = 0x80;
  EXPECT_EQ(RecordStatus(r), 0x04030201);
  EXPECT_EQ(RecordFileDate(r), -1);
  EXPECT_EQ(RecordFileTime(r), 86399);
  EXPECT_EQ(RecordSecondDate(r), INT32_MIN);
  EXPECT_EQ(RecordAccessCount(r), 0x7FFFFFFE);
  EXPECT_EQ(RecordFileSize(r), 0x00A0B0C0);
  EXPECT_EQ(RecordAreaLetter(r), 'Q');
  EXPECT_TRUE(RecordPasswordRequired(r));
  r.Bytes[kOffPasswordRequired] = 0;
  EXPECT_FALSE(RecordPasswordRequired(r));
}

TEST(FileRecord, ListableOnlyWithStatusZero) {
  const uint32_t statuses[] = {0u, 1u, 65536u, 0x01000000u, 0xFFFFFFFFu};
  for (uint32_t status : statuses) {
    FileRecord r = Patterned();
    PutInt32(r, kOffStatus, status);
    EXPECT_EQ(RecordListable(r), status == 0) << status;
  }
}

TEST(NormalizeRecord, EveryLengthByteOfEveryFieldStaysInsideItsField) {
  struct Field {
    int offset, capacity;
    const char* (*text)(const FileRecord&);
  };
  const Field fields[] = {
      {kOffFileName, 12, RecordFileName},
      {kOffPassword, 12, nullptr},
      {kOffDescription1, 40, RecordDescription1},
      {kOffDescription2, 40, RecordDescription2},
      {kOffExtraText, 37, RecordExtraText},
  };
  for (const Field& f : fields) {
    for (int lengthByte = 0; lengthByte < 256; ++lengthByte) {
      FileRecord before = Patterned();
      // The other fields hold length 0, which normalizing leaves as it is.
      for (const Field& g : fields) before.Bytes[g.offset] = 0;
      before.Bytes[f.offset] = static_cast<uint8_t>(lengthByte);
      FileRecord after = before;
      NormalizeRecord(after);

      // Negative lengths give "", lengths past the capacity are cut there.
      int n = lengthByte >= 0x80 ? 0 : std::min(lengthByte, f.capacity);
      std::string expected(reinterpret_cast<const char*>(before.Bytes + f.offset + 1), static_cast<size_t>(n));
      const char* got = reinterpret_cast<const char*>(after.Bytes + f.offset);
      ASSERT_EQ(std::string(got), expected) << f.offset << " " << lengthByte;
      if (f.text != nullptr) {
        ASSERT_EQ(f.text(after), got);
      }
      ASSERT_EQ(after.Bytes[f.offset + n], 0);

      // The other fields are empty; every byte outside the string fields
      // (a field is its length byte and its characters) is untouched.
      for (const Field& g : fields) {
        if (&g != &f) {
          ASSERT_EQ(after.Bytes[g.offset], 0) << g.offset;
        }
      }
      for (int i = 0; i < kFileRecordSize; ++i) {
        bool inField = false;
        for (const Field& g : fields) inField = inField || (i >= g.offset && i <= g.offset + g.capacity);
        if (inField) continue;
        ASSERT_EQ(after.Bytes[i], before.Bytes[i]) << "byte " << i << " field " << f.offset << " len " << lengthByte;
      }
    }
  }
}

TEST(NormalizeRecord, TypicalRecord) {
  FileRecord r = Patterned();
  auto counted = [&](int offset, const std::string& text, int lengthByte) {
    r.Bytes[offset] = static_cast<uint8_t>(lengthByte);
    std::memcpy(r.Bytes + offset + 1, text.data(), text.size());
  };
  counted(kOffFileName, "PKZ110.EXEXX", 10);           // bytes behind the length are ignored
  counted(kOffPassword, "SECRET", 6);
  counted(kOffDescription1, std::string("Fast ZIP\0compressor", 19), 19);  // a NUL ends the text
  counted(kOffDescription2, "", 0);
  counted(kOffExtraText, "Uploaded by the sysop", 0xFF);
  std::string untouchedBefore = AsBytes(r).substr(30, 18) + AsBytes(r).substr(kOffAreaLetter);
  NormalizeRecord(r);
  EXPECT_STREQ(RecordFileName(r), "PKZ110.EXE");
  EXPECT_STREQ(reinterpret_cast<const char*>(r.Bytes + kOffPassword), "SECRET");
  EXPECT_STREQ(RecordDescription1(r), "Fast ZIP");
  EXPECT_STREQ(RecordDescription2(r), "");
  EXPECT_STREQ(RecordExtraText(r), "");
  EXPECT_EQ(AsBytes(r).substr(30, 18) + AsBytes(r).substr(kOffAreaLetter), untouchedBefore);
}

// ---------------------------------------------------------------- reading

class RecordFileTest : public ScratchDirTest {
 protected:
  // Writes a file of records 0.. whose Status holds the record number, then
  // extra trailing bytes.
  void Write(int records, int extraBytes) {
    std::string bytes;
    for (int i = 0; i < records; ++i) {
      FileRecord r = Patterned();
      PutInt32(r, kOffStatus, static_cast<uint32_t>(i) + 1000u);
      bytes += AsBytes(r);
    }
    bytes += std::string(static_cast<size_t>(extraBytes), 'x');
    WriteFile("FILESPEC.DAT", bytes);
  }
  // The same, and a read handle.
  int Open(int records, int extraBytes) {
    Write(records, extraBytes);
    int handle = HandleOpenRead("FILESPEC.DAT");
    EXPECT_GE(handle, 0);
    return handle;
  }
};

TEST_F(RecordFileTest, TheCopyHoldsTheWholeRecordsAndTellsOfATrailingPiece) {
  struct Case {
    int records, extra;
    std::vector<int> results;  // DatabaseRecord of numbers 0.. and one more
  };
  const Case cases[] = {
      {0, 0, {0, 0}},
      {0, 177, {177, 0}},
      {1, 0, {178, 0}},
      {1, 1, {178, 1, 0}},
      {3, 100, {178, 178, 178, 100, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + "+" + std::to_string(c.extra));
    Write(c.records, c.extra);
    FileDatabase database{};
    ASSERT_EQ(ReadDatabase("FILESPEC.DAT", database), kDatabaseRead);
    EXPECT_EQ(database.Count, static_cast<uint32_t>(c.records));
    EXPECT_EQ(database.PieceBytes, c.extra);
    EXPECT_FALSE(database.TooMany);
    for (size_t n = 0; n < c.results.size(); ++n) {
      FileRecord r{};
      const int got = DatabaseRecord(database, static_cast<uint32_t>(n), r);
      EXPECT_EQ(got, c.results[n]) << "record " << n;
      if (got == kFileRecordSize) {
        EXPECT_EQ(RecordStatus(r), 1000 + static_cast<int>(n));
      }
    }
    ReleaseDatabase(database);
    EXPECT_FALSE(database.Held);
  }
}

// The copy is the file as it was at its first reading: a later reading in
// the same run, a file changed since, or a record normalised after it was
// taken out, change nothing in it.
TEST_F(RecordFileTest, TheCopyStaysAsItWasRead) {
  Write(2, 0);
  FileDatabase database{};
  ASSERT_EQ(ReadDatabase("FILESPEC.DAT", database), kDatabaseRead);
  Write(1, 0);
  ASSERT_EQ(ReadDatabase("FILESPEC.DAT", database), kDatabaseRead);
  EXPECT_EQ(database.Count, 2u);
  FileRecord r{};
  ASSERT_EQ(DatabaseRecord(database, 1, r), kFileRecordSize);
  const std::string before = AsBytes(r);
  NormalizeRecord(r);
  ASSERT_EQ(DatabaseRecord(database, 1, r), kFileRecordSize);
  EXPECT_EQ(AsBytes(r), before);
  ReleaseDatabase(database);
}

TEST_F(RecordFileTest, AMissingFileIsReportedAndNothingHeld) {
  FileDatabase database{};
  EXPECT_EQ(ReadDatabase("NOFILE.DAT", database), kDatabaseFailed);
  EXPECT_EQ(HeadlessErrors(), std::vector<std::string>{"Cannot access [NOFILE.DAT]"});
  EXPECT_FALSE(database.Held);
  EXPECT_EQ(database.Records, nullptr);
}

TEST_F(RecordFileTest, ByNumberSeeksToTheRecord) {
  int handle = Open(3, 10);
  FileRecord r{};
  const uint32_t order[] = {2, 0, 1};
  for (uint32_t n : order) {
    ASSERT_EQ(ReadRecordByNumber(handle, n, r), kFileRecordSize) << n;
    EXPECT_EQ(RecordStatus(r), 1000 + static_cast<int>(n));
  }
  EXPECT_EQ(ReadRecordByNumber(handle, 3, r), 10);
  EXPECT_EQ(ReadRecordByNumber(handle, 4, r), 0);
  EXPECT_EQ(ReadRecordByNumber(handle, 65535, r), 0);
  HandleClose(handle);
}

}  // namespace
