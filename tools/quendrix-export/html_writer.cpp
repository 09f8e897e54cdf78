// HTML text: code page 437 converted with the screen's glyphs, and every
// character that could end a text or an attribute value escaped.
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
