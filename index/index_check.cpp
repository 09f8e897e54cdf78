// The check of QUENDRIX.IDX before a list is written from it: the file must
// hold whole 16-byte entries, no more of them than a 16-bit record number
// reaches (an index this program builds never holds more). Which records
// the entries name is for the list's walk to meet: an entry past the end of
// the database ends its pass there, and the run is told of it.
#include "host/host.h"
#include "index/index.h"
#include "platform/platform.h"

bool IndexSizeFits(DosStream* index) {
  const long length = StreamLength(index);
  if (length < 0) return false;
  if (length % static_cast<long>(sizeof(IndexEntry)) != 0) {
    NoteFileFailure("Is not a whole number of index entries");
    return false;
  }
  if (static_cast<unsigned long>(length) / sizeof(IndexEntry) > kMaxRecords) {
    NoteFileFailure("Holds more entries than there are record numbers");
    return false;
  }
  return true;
}
