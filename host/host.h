// Host BBS data: the FILESPEC.DAT record, what is read from CONFIGWC.BBS, and
// the conversions between day numbers, seconds, local time and printed dates.
// The host's files are only ever opened read-only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConfigRecord;

// ---------------------------------------------------------------- file_record.cpp

// One 178-byte FILESPEC.DAT record, held as its raw bytes; record n lies at
// byte n * 178. Integers are little-endian and several are unaligned, so they
// are read through the accessors below.
inline constexpr int kFileRecordSize = 178;
struct FileRecord {
  uint8_t Bytes[kFileRecordSize];
};
static_assert(sizeof(FileRecord) == kFileRecordSize);

// Field offsets.
inline constexpr int kOffStatus = 0;             // int32, listable when 0
inline constexpr int kOffFileName = 4;           // length byte + 12
inline constexpr int kOffPassword = 17;          // length byte + 12
inline constexpr int kOffFileDate = 32;          // int32 day number, -1 none
inline constexpr int kOffFileTime = 36;          // int32 seconds
inline constexpr int kOffSecondDate = 40;        // int32 day number
inline constexpr int kOffDescription1 = 48;      // length byte + 40
inline constexpr int kOffDescription2 = 89;      // length byte + 40
inline constexpr int kOffExtraText = 130;        // length byte + 37
inline constexpr int kOffAreaLetter = 168;       // 'A'..'Z'
inline constexpr int kOffAccessCount = 169;      // int32
inline constexpr int kOffFileSize = 173;         // int32 bytes
inline constexpr int kOffPasswordRequired = 177; // 0 = no

int32_t RecordStatus(const FileRecord& record);
int32_t RecordFileDate(const FileRecord& record);
int32_t RecordFileTime(const FileRecord& record);
int32_t RecordSecondDate(const FileRecord& record);
int32_t RecordAccessCount(const FileRecord& record);
int32_t RecordFileSize(const FileRecord& record);
uint8_t RecordAreaLetter(const FileRecord& record);
bool RecordPasswordRequired(const FileRecord& record);
// True when Status is 0.
bool RecordListable(const FileRecord& record);
// Terminated string fields, valid after NormalizeRecord.
const char* RecordFileName(const FileRecord& record);
const char* RecordDescription1(const FileRecord& record);
const char* RecordDescription2(const FileRecord& record);
const char* RecordExtraText(const FileRecord& record);
// Turns the five length-prefixed strings into terminated strings in place.
void NormalizeRecord(FileRecord& record);
// The same for the file name alone (the index needs no other field): the
// name's bytes are then those NormalizeRecord gives.
void NormalizeFileName(FileRecord& record);
// The most records a 16-bit record number reaches (numbers 0 to 65535).
inline constexpr uint32_t kMaxRecords = 65536;
// The error box shown when FILESPEC.DAT holds more records than a 16-bit
// record number reaches; %s is the database path (at most 95 characters).
inline constexpr char kTooManyRecordsFormat[] = "%s: records after 65535 cannot be listed";
// Results of the record reads (1..177 is a partial record, a count between).
inline constexpr int kRecordRead = kFileRecordSize;  // the whole record
inline constexpr int kRecordMissing = 0;             // there is no such record
inline constexpr int kRecordReadError = -1;          // a read error
// Reads record number n through a read-only handle: kRecordRead on success,
// kRecordMissing when there is no record n, 1..177 for a partial record,
// kRecordReadError on a read error.
int ReadRecordByNumber(int handle, uint32_t number, FileRecord& record);

// A run's one copy of FILESPEC.DAT: the whole file as it was when it was
// read, up to the last record a 16-bit number reaches, so that the index
// and the list (and the exporter's page) all see the same records. Its
// bytes are the one block of memory a run allocates, sized to the file.
struct FileDatabase {
  FileRecord* Records;  // the whole records, in file order (nullptr when none)
  size_t HeldBytes;     // the room they are held in, for its release
  uint32_t Count;       // whole records held, at most kMaxRecords
  uint16_t PieceBytes;  // bytes of a record cut short after the last whole one, 0 when none
  bool TooMany;         // whole records follow record 65535; they are not held
  bool Unsettled;       // the file was being written through every read of it
  bool Held;            // the file has been read
};
// Reads of a file that changes while it is read before the last is kept.
inline constexpr int kDatabaseReadAttempts = 3;
// Told after a list made from a copy that was read while the host wrote the file.
inline constexpr char kDatabaseUnsettledFormat[] =
    "%s was being written while it was read: records the host was writing may be listed as they stood";
// Results of ReadDatabase.
inline constexpr int kDatabaseRead = 1;
inline constexpr int kDatabaseFailed = -1;  // not opened ("Cannot access [path]"), or a read
                                            // failed ("Error during read - path"); nothing held
// Reads the file at path whole into the copy, unless the copy holds it
// already (the first step of a run that reads it does, the later ones use
// what that one read); one of the results above.
int ReadDatabase(const char* path, FileDatabase& database);
// Frees the copy's memory; the copy is then empty and not held.
void ReleaseDatabase(FileDatabase& database);
// Copies record number n out of the copy, with the results of
// ReadRecordByNumber: kRecordRead, kRecordMissing past the file's end, or
// 1..177 for the piece of a record cut short (whose bytes are not copied).
int DatabaseRecord(const FileDatabase& database, uint32_t number, FileRecord& record);
// Asks for record number n's bytes to be fetched into the processor's caches
// ahead of its DatabaseRecord (for a number past the copy, those of record
// 0); reads nothing and can fail in no way, whatever the copy holds.
void PrefetchDatabaseRecord(const FileDatabase& database, uint32_t number);

// ---------------------------------------------------------------- host_config.cpp

// Where CONFIGWC.BBS holds what is read from it.
inline constexpr int kConfigWCDirectoryOffset = 747;   // length byte + 67 characters
inline constexpr int kConfigWCDirectoryCapacity = 67;  // the file-database directory
inline constexpr int kConfigWCAreaNamesOffset = 4209;  // 26 records of length byte + 30
inline constexpr int kConfigWCAreaRecordSize = 31;     // one area-name record
inline constexpr int kConfigWCAreaCountOffset = 11665; // int16 areas in use
// The shortest CONFIGWC.BBS that holds the directory, and the area table.
inline constexpr int kConfigWCMinForDirectory = kConfigWCDirectoryOffset + 1 + kConfigWCDirectoryCapacity;
inline constexpr int kConfigWCMinForAreas = kConfigWCAreaCountOffset + 2;
static_assert(kConfigWCMinForDirectory == 815 && kConfigWCMinForAreas == 11667);
// The error box for a CONFIGWC.BBS that ends before what is read from it;
// %s is its path.
inline constexpr char kConfigWCTooShortFormat[] = "Too short to be a CONFIGWC.BBS [%s]";

// The area names and count read from CONFIGWC.BBS.
struct AreaTable {
  char AreaNames[26][31];  // entry i names area 'A' + i
  int16_t AreaCount;       // areas in use, taken as read
};

// Opens a host file read-only: a handle, or kNoHandle after "Cannot access
// [path]".
int OpenForRead(const char* path);
// Results of ReadFileSpecPath.
inline constexpr int kFileSpecPathRead = 1;
inline constexpr int kFileSpecPathFailed = 0;  // not opened, or too short; reported,
                                               // FileSpecPath unchanged
// Sets FileSpecPath from CONFIGWC.BBS's directory; one of the results above.
int ReadFileSpecPath(ConfigRecord& record);
// Results of ReadAreaNames.
inline constexpr int kAreaNamesRead = 1;
inline constexpr int kAreaNamesFailed = -1;  // not opened, or too short; reported, the
                                             // table unchanged
// Fills the area table from CONFIGWC.BBS; one of the results above.
int ReadAreaNames(AreaTable& table, const char* configWCPath);

// ---------------------------------------------------------------- dates.cpp

struct ZoneSettings {
  char StandardName[4];  // 3 letters
  int32_t Offset;        // seconds west of UTC
  bool Daylight;         // whether daylight saving is ever applied
  char DaylightName[4];  // up to 3 letters
};

struct LocalTimeFields {
  int16_t Second, Minute, Hour;  // 0..59, 0..59, 0..23
  int16_t Day;                   // day of month 1..31
  int16_t Month;                 // 0..11
  int16_t Year;                  // years since 1900
  int16_t Weekday;               // 0..6, Sunday 0
  int16_t YearDay;               // 0..365
  int16_t IsDaylight;            // daylight flag
};

inline constexpr int32_t kDayNumber1970 = 135140;

// The zone from TZ, read afresh at each call: EST5EDT where TZ is not of
// the form the rules read (ZoneTextRead).
ZoneSettings LoadZone();
// True when tz has the form the zone rules read: three letters, hours west
// of UTC, and optionally the daylight zone's three letters (EST5EDT).
bool ZoneTextRead(const char* tz);
// Whether daylight saving holds at that local date and hour (year in full,
// e.g. 1990; yearDay 0-based).
bool IsDaylightTime(int year, int yearDay, int hour);
// The local time of a moment (seconds since 1970-01-01 UTC).
LocalTimeFields SecondsToLocal(int32_t seconds);
// The moment of a local wall-clock time: year in full, month 1..12 (0 counts
// as January), day 0..31 (0 is the day before the first; past the month's
// end counts on). 32-bit wrapping.
int32_t LocalToSeconds(int year, int month, int day, int hour, int minute, int second);
// The calendar date a day number stands for (proleptic Gregorian, day 0 is
// 1600-01-01): full year (may be 0 or negative), month 1..12, day 1..31.
// Defined for every 32-bit day number, -1 included (1599-12-31).
void DayNumberToCivil(int32_t dayNumber, int32_t* year, int* month, int* day);
// The last two digits of a year, 0..99, also for years before 1 AD.
int YearOfCentury(int32_t year);
// "mm/dd/yy", the calendar date of the day number whatever the zone (yy the
// year's last two digits), "00/00/00" for -1: always 8 characters and a NUL.
char* FormatDate(int32_t dayNumber, char* text);
// The same 8 characters, without the NUL.
void PutDate(int32_t dayNumber, char* text);
// The time to send size bytes at 2400 baud (228 bytes a second): whole
// minutes (not carried into hours) and seconds.
void TransferTime(int32_t size, int32_t* minutes, int32_t* seconds);
// The record's time stamp, 32-bit wrapping arithmetic.
int32_t RecordStamp(const FileRecord& record);
// True when the record is newer than the cutoff.
bool PassesCutoff(const FileRecord& record, int32_t afterTime);
