// JSON strings: code page 437 converted with control characters as
// themselves, each control character written as an escape, so that any
// JSON reader gets back exactly the text the text copy holds.
#include <cstdio>

#include "tools/quendrix-export/export.h"

namespace {

// Appends one character that is already UTF-8 (or one byte of it).
void AppendEscaped(std::string& out, uint8_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
    out += escape;
    return;
  }
  out += static_cast<char>(c);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view cp437) {
  out += '"';
  for (const char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out += c;  // most of every text: printable ASCII that JSON takes as it is
    } else if (b < 0x80) {
      AppendEscaped(out, b);
    } else {
      AppendUtf8(out, b, Glyphs::Controls);
    }
  }
  out += '"';
}

void AppendJsonUtf8(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) AppendEscaped(out, static_cast<uint8_t>(c));
  out += '"';
}
