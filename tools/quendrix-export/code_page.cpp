// Code page 437 as UTF-8, in the text copy's reading (control characters as
// themselves, as iconv converts them) and the screen's (the PC glyphs), and
// the conversion of the list file into the text copy.
#include <array>
#include <bit>
#include <cstring>

#include "platform/cp437.h"
#include "tools/quendrix-export/export.h"

namespace {

// The byte's UTF-8 form in one reading.
std::string Utf8Text(uint8_t byte, Glyphs glyphs) {
  const char32_t cp = CodePoint(byte, glyphs);
  if (cp < 0x80) return std::string(1, static_cast<char>(cp));
  if (cp < 0x800) {
    return {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
  return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<char>(0x80 | (cp & 0x3F))};
}

// Built at their first use from the platform's table, which is constant
// (the page's and the document's tables are built from these at start-up).
const ByteForms& Forms(Glyphs glyphs) {
  static const ByteForms controls = BuildByteForms([](uint8_t b) { return Utf8Text(b, Glyphs::Controls); });
  static const ByteForms screen = BuildByteForms([](uint8_t b) { return Utf8Text(b, Glyphs::Screen); });
  return glyphs == Glyphs::Controls ? controls : screen;
}

}  // namespace

char32_t CodePoint(uint8_t byte, Glyphs glyphs) {
  if (glyphs == Glyphs::Controls && (byte < 0x20 || byte == 0x7F)) return byte;
  return Cp437ToUnicode(byte);
}

ByteForms BuildByteForms(std::string (*form)(uint8_t byte)) {
  ByteForms forms{};
  for (int b = 0; b < 256; ++b) {
    const std::string text = form(static_cast<uint8_t>(b));
    ByteForm& f = forms[static_cast<size_t>(b)];
    // No form is longer than six bytes ("&quot;", "\\u001f").
    const size_t length = text.size() < sizeof f.Bytes ? text.size() : sizeof f.Bytes;
    std::memcpy(f.Bytes, text.data(), length);
    f.Length = static_cast<uint8_t>(length);
  }
  return forms;
}

void AppendUtf8(std::string& out, uint8_t byte, Glyphs glyphs) {
  const ByteForm& f = Forms(glyphs)[byte];
  out.append(f.Bytes, f.Length);
}

namespace {

// The bytes of the word that need more than copying (not printable ASCII,
// 20h..7Eh), each marked by its top bit. The lowest mark is exact; those
// above it may be false marks, which only send a byte the slow way.
static_assert(std::endian::native == std::endian::little, "the lowest bits are the first byte");
uint64_t SpecialBytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const uint64_t seventyPlus = (word | (word + kOnes)) & kHigh;  // 7Fh and above
  const uint64_t belowSpace = (word - 0x20 * kOnes) & ~word & kHigh;
  return seventyPlus | belowSpace;
}

}  // namespace

char* PutListPiece(char* to, const char* from, size_t length, TextCopyState& state) {
  const auto& forms = Forms(Glyphs::Controls);
  size_t i = 0;
  while (i < length) {
    // Printable text goes over eight bytes at a time, up to the first byte
    // that is not (the word is stored whole; what follows that byte is
    // written over).
    if (!state.PendingCr) {
      while (i + 8 <= length) {
        uint64_t word;
        std::memcpy(&word, from + i, 8);
        std::memcpy(to, &word, 8);
        const uint64_t special = SpecialBytes(word);
        if (special == 0) {
          to += 8;
          i += 8;
          continue;
        }
        const auto plain = static_cast<size_t>(__builtin_ctzll(special) / 8);
        to += plain;
        i += plain;
        break;
      }
      if (i == length) break;
    }
    const auto b = static_cast<uint8_t>(from[i++]);
    if (state.PendingCr) {
      state.PendingCr = false;
      // CR LF becomes LF; a CR before anything else stays.
      if (b != '\n') *to++ = '\r';
    }
    if (b == '\r') {
      state.PendingCr = true;
    } else {
      const ByteForm& f = forms[b];
      std::memcpy(to, f.Bytes, 8);
      to += f.Length;
    }
  }
  return to;
}

void ConvertListPiece(std::string_view piece, TextCopyState& state, std::string& out) {
  const size_t start = out.size();
  out.resize(start + 1 + piece.size() * 3 + kRoomSlack);
  char* end = PutListPiece(out.data() + start, piece.data(), piece.size(), state);
  out.resize(static_cast<size_t>(end - out.data()));
}

void FinishListCopy(TextCopyState& state, std::string& out) {
  if (state.PendingCr) out.push_back('\r');
  state.PendingCr = false;
}
