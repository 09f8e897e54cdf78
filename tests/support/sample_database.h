// The small database that the listing and list-run tests share: nine
// records over areas A to C with a deleted one, one without a date, one in
// a lower-case area and two at the edge of the 1990-01-01 cutoff; the index a
// sort of it leaves; a one-line format; and each listed record's line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/listing_fixtures.h"

inline std::string Code(int k) { return std::string(1, static_cast<char>(k)); }

// 1990-01-01 00:00:00 UTC.
constexpr int32_t kCutoff = 631152000;
// Day number of 1990-01-01: its stamp equals the cutoff at FileTime -14400.
constexpr int32_t kCutoffDay = 142445;

// The database of the golden lists, record numbers 0..8.
inline std::vector<RecordFields> Database() {
  return {
      {.FileName = "ZIP.EXE", .Description1 = "Zip tool", .Description2 = "Packs files", .AreaLetter = 'A',
       .AccessCount = 12, .FileSize = 1000},
      {.FileName = "ABC.DOC", .Description1 = "Alpha doc", .AreaLetter = 'B', .FileSize = 20},
      {.FileName = "NODATE.TXT", .FileDate = -1, .Description1 = "No date", .AreaLetter = 'B', .FileSize = 5},
      {.Status = 1, .FileName = "DELETED.ZIP", .Description1 = "Gone", .AreaLetter = 'A'},
      {.FileName = "OLD.TXT", .FileDate = kCutoffDay, .FileTime = -14400, .Description1 = "At cutoff",
       .AreaLetter = 'B'},
      {.FileName = "CFILE.ARC", .Password = "x", .Description1 = "Archive", .AreaLetter = 'C', .FileSize = 77,
       .PasswordRequired = 1},
      {.FileName = "APPLE.COM", .Description1 = "Apple tool", .AreaLetter = 'A', .FileSize = 512},
      {.FileName = "LOWER.ZIP", .Description1 = "Odd area", .AreaLetter = 'a', .FileSize = 9},
      {.FileName = "EDGE.TXT", .FileDate = kCutoffDay, .FileTime = -14399, .Description1 = "Just after",
       .AreaLetter = 'B', .FileSize = 3},
  };
}

inline std::string DatabaseBytes(const std::vector<RecordFields>& records) {
  std::string bytes;
  for (const RecordFields& r : records) bytes += RecordBytes(r);
  return bytes;
}

// The index a sort of that database leaves (an earlier run's, so the deleted
// record is still in it).
inline std::string IndexBytes() {
  return EntryBytes("ABC.DOC", 'B', 1) + EntryBytes("APPLE.COM", 'A', 6) + EntryBytes("CFILE.ARC", 'C', 5) +
         EntryBytes("DELETED.ZIP", 'A', 3) + EntryBytes("EDGE.TXT", 'B', 8) + EntryBytes("LOWER.ZIP", 'a', 7) +
         EntryBytes("NODATE.TXT", 'B', 2) + EntryBytes("OLD.TXT", 'B', 4) + EntryBytes("ZIP.EXE", 'A', 0);
}

// The rendered line of each listable record of Database() through kFormat.
inline const std::string kZip = "   0 ZIP.EXE      A   1000 07/04/90 Zip tool\r\n";
inline const std::string kAbc = "   1 ABC.DOC      B     20 07/04/90 Alpha doc\r\n";
inline const std::string kNoDate = "   2 NODATE.TXT   B      5 00/00/00 No date\r\n";
inline const std::string kOld = "   4 OLD.TXT      B      0 01/01/90 At cutoff\r\n";
inline const std::string kCFile = "   5 CFILE.ARC    C     77 07/04/90 Archive\r\n";
inline const std::string kApple = "   6 APPLE.COM    A    512 07/04/90 Apple tool\r\n";
inline const std::string kLower = "   7 LOWER.ZIP    a      9 07/04/90 Odd area\r\n";
inline const std::string kEdge = "   8 EDGE.TXT     B      3 01/01/90 Just after\r\n";

inline const std::string kFormat = Code(18) + " " + Code(3) + " " + Code(12) + " " + Code(15) + " " + Code(5) + " " +
                            Code(7) + "\r\n";

inline const std::string kOldList = "the previous list\r\n";
