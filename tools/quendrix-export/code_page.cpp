// Code page 437 as UTF-8, in the text copy's reading (control characters as
// themselves, as iconv converts them) and the screen's (the PC glyphs), and
// the conversion of the list file into the text copy.
#include <array>

#include "platform/cp437.h"
#include "tools/quendrix-export/export.h"

namespace {

// One byte's UTF-8 form.
struct Utf8Form {
  char Bytes[3];
  uint8_t Length;
};

// The UTF-8 form of every byte in one reading, built once from the
// platform's table of the screen's glyphs.
std::array<Utf8Form, 256> BuildForms(Glyphs glyphs) {
  std::array<Utf8Form, 256> forms{};
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = CodePoint(static_cast<uint8_t>(b), glyphs);
    Utf8Form& f = forms[static_cast<size_t>(b)];
    if (cp < 0x80) {
      f.Bytes[0] = static_cast<char>(cp);
      f.Length = 1;
    } else if (cp < 0x800) {
      f.Bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      f.Bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      f.Length = 2;
    } else {
      f.Bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      f.Bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      f.Bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      f.Length = 3;
    }
  }
  return forms;
}

// Built at start-up from the platform's table, which is constant.
const std::array<Utf8Form, 256> gControlForms = BuildForms(Glyphs::Controls);
const std::array<Utf8Form, 256> gScreenForms = BuildForms(Glyphs::Screen);

const std::array<Utf8Form, 256>& Forms(Glyphs glyphs) {
  return glyphs == Glyphs::Controls ? gControlForms : gScreenForms;
}

}  // namespace

char32_t CodePoint(uint8_t byte, Glyphs glyphs) {
  if (glyphs == Glyphs::Controls && (byte < 0x20 || byte == 0x7F)) return byte;
  return Cp437ToUnicode(byte);
}

void AppendUtf8(std::string& out, uint8_t byte, Glyphs glyphs) {
  const Utf8Form& f = Forms(glyphs)[byte];
  out.append(f.Bytes, f.Length);
}

void ConvertListPiece(std::string_view piece, TextCopyState& state, std::string& out) {
  const auto& forms = Forms(Glyphs::Controls);
  // Room for the worst case (every byte three), written through a pointer.
  const size_t start = out.size();
  out.resize(start + 1 + piece.size() * 3);
  char* to = out.data() + start;
  for (const char c : piece) {
    const auto b = static_cast<uint8_t>(c);
    if (state.PendingCr) {
      state.PendingCr = false;
      // CR LF becomes LF; a CR before anything else stays.
      if (b != '\n') *to++ = '\r';
    }
    if (b == '\r') {
      state.PendingCr = true;
    } else if (b >= 0x20 && b < 0x7F) {
      *to++ = c;  // printable ASCII is itself
    } else {
      const Utf8Form& f = forms[b];
      for (uint8_t k = 0; k < f.Length; ++k) *to++ = f.Bytes[k];
    }
  }
  out.resize(static_cast<size_t>(to - out.data()));
}

void FinishListCopy(TextCopyState& state, std::string& out) {
  if (state.PendingCr) out.push_back('\r');
  state.PendingCr = false;
}
