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

// What a code page 437 byte becomes inside a JSON string: itself, its
// escape, or its UTF-8 form.
std::string StringText(uint8_t byte) {
  std::string text;
  if (byte < 0x80) {
    AppendEscaped(text, byte);
  } else {
    AppendUtf8(text, byte, Glyphs::Controls);
  }
  return text;
}

// What a byte becomes in a script string of a set's search data: its
// glyph, as the page shows it (no control character to escape), with the
// quote and the backslash escaped.
std::string ScriptText(uint8_t byte) {
  if (byte == '"') return "\\\"";
  if (byte == '\\') return "\\\\";
  std::string glyph;
  AppendUtf8(glyph, byte, Glyphs::Screen);
  return glyph;
}

// Built at start-up from the code page tables, which are constant.
const ByteForms gStringForms = BuildByteForms(StringText);
const ByteForms gScriptForms = BuildByteForms(ScriptText);

}  // namespace

char* PutJsonString(char* to, const char* cp437, size_t length) {
  *to++ = '"';
  to = PutByteForms(to, gStringForms, cp437, length);
  *to++ = '"';
  return to;
}

char* PutScriptString(char* to, const char* cp437, size_t length) {
  *to++ = '"';
  to = PutByteForms(to, gScriptForms, cp437, length);
  *to++ = '"';
  return to;
}

void AppendJsonString(std::string& out, std::string_view cp437) {
  const size_t start = out.size();
  out.resize(start + 2 + cp437.size() * kRoomPerByte + kRoomSlack);
  char* end = PutJsonString(out.data() + start, cp437.data(), cp437.size());
  out.resize(static_cast<size_t>(end - out.data()));
}

void AppendJsonUtf8(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) AppendEscaped(out, static_cast<uint8_t>(c));
  out += '"';
}
