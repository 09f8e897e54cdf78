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

}  // namespace

void AppendHtmlText(std::string& out, std::string_view cp437) {
  for (const char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F && b != '&' && b != '<' && b != '>' && b != '"' && b != '\'') {
      out += c;  // most of every text: printable ASCII that means nothing to HTML
    } else if (const char* entity = Entity(c)) {
      out += entity;
    } else {
      AppendUtf8(out, static_cast<uint8_t>(c), Glyphs::Screen);
    }
  }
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
