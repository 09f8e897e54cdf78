// HTML text: code page 437 converted with the screen's glyphs, and every
// character that could end a text or an attribute value escaped.
#include <cstring>

#include "tools/quendrix-export/export.h"

namespace {

// The entity for a character HTML gives meaning to, or nullptr.
const char* Entity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

// What a byte becomes in the page: itself for printable ASCII that means
// nothing to HTML, its entity, or its glyph.
std::string PageText(uint8_t byte) {
  if (const char* entity = Entity(static_cast<char>(byte))) return entity;
  if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  std::string glyph;
  AppendUtf8(glyph, byte, Glyphs::Screen);
  return glyph;
}

// Built at start-up from the code page tables, which are constant.
const ByteForms gPageForms = BuildByteForms(PageText);

}  // namespace

char* PutHtmlText(char* to, const char* cp437, size_t length) {
  return PutByteForms(to, gPageForms, cp437, length);
}

void AppendHtmlText(std::string& out, std::string_view cp437) {
  const size_t start = out.size();
  out.resize(start + cp437.size() * kRoomPerByte + kRoomSlack);
  char* end = PutHtmlText(out.data() + start, cp437.data(), cp437.size());
  out.resize(static_cast<size_t>(end - out.data()));
}

void AppendHtmlUtf8(std::string& out, std::string_view utf8) {
  for (const char c : utf8) {
    if (const char* entity = Entity(c)) {
      out += entity;
    } else if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
      // Control characters are not allowed in an HTML document.
      out += ' ';
    } else {
      out += c;
    }
  }
}

char* PutReadableSize(char* to, int64_t bytes) {
  if (bytes < 1024) {
    to = PutDecimal(to, bytes);
    std::memcpy(to, " B", 2);
    return to + 2;
  }
  static constexpr char kUnits[][3] = {"KB", "MB", "GB", "TB"};
  int64_t unit = 1024;
  for (int k = 0;; ++k, unit *= 1024) {
    // Tenths of the unit, rounded half up; 1024.0 of one unit is 1.0 of the next.
    const int64_t tenths = (bytes * 10 + unit / 2) / unit;
    if (tenths < 10240 || k == 3) {
      to = PutDecimal(to, tenths / 10);
      *to++ = '.';
      *to++ = static_cast<char>('0' + tenths % 10);
      *to++ = ' ';
      std::memcpy(to, kUnits[k], 2);
      return to + 2;
    }
  }
}

std::string ReadableSize(int64_t bytes) {
  char text[32];
  return std::string(text, PutReadableSize(text, bytes));
}

namespace {

// Bytes that frame a name in a header rather than belong to it: blanks,
// control characters, rules of ASCII and the box-drawing and block
// characters of the code page.
bool Framing(uint8_t byte) {
  return byte <= 0x20 || byte == 0x7F || byte == 0xFF || (byte >= 0xB0 && byte <= 0xDF) ||
         std::strchr("|*=-+#~_", byte) != nullptr;
}

bool LetterOrDigit(uint8_t byte) {
  return (byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') ||
         (byte >= 0x80 && byte <= 0xA5);  // the code page's accented letters
}

}  // namespace

std::string HeaderTitle(std::string_view header) {
  while (!header.empty()) {
    const size_t end = header.find('\n');
    std::string_view line = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    bool named = false;
    for (const char c : line) named = named || LetterOrDigit(static_cast<uint8_t>(c));
    if (!named) continue;
    while (Framing(static_cast<uint8_t>(line.front()))) line.remove_prefix(1);
    while (Framing(static_cast<uint8_t>(line.back()))) line.remove_suffix(1);
    return std::string(line);
  }
  return std::string();
}
