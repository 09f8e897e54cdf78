// The check of an index that an earlier run left, before a list is written
// from it: QUENDRIX.IDX must hold whole 16-byte entries, and every entry
// must name a record that FILESPEC.DAT has now. The index is read once
// through a small fixed buffer and put back to its start.
#include <cstdio>

#include "host/host.h"
#include "index/index.h"
#include "platform/platform.h"

namespace {

// Entries read at a time.
constexpr size_t kCheckEntries = 256;

}  // namespace

bool IndexFitsDatabase(DosStream* index, int database) {
  const long indexLength = StreamLength(index);
  const long databaseLength = HandleLength(database);
  if (indexLength < 0 || databaseLength < 0) return false;
  if (indexLength % static_cast<long>(sizeof(IndexEntry)) != 0) {
    NoteFileFailure("Is not a whole number of index entries");
    return false;
  }
  const unsigned long records = static_cast<unsigned long>(databaseLength) / kFileRecordSize;
  IndexEntry entries[kCheckEntries];
  bool fits = true;
  size_t got = 0;
  while (fits && (got = StreamRead(entries, sizeof(IndexEntry), kCheckEntries, index)) > 0) {
    for (size_t i = 0; i < got; ++i) {
      const unsigned number = EntryRecordNumber(entries[i]);
      if (number >= records) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "Names record %u, past the end of the database (%lu records)", number,
                      records);
        NoteFileFailure(reason);
        fits = false;
        break;
      }
    }
  }
  if (fits && StreamError(index)) fits = false;  // the read noted why
  StreamRewind(index);
  return fits;
}
