// The readable template compiled into a format file and a format file
// turned back into its readable form.
//
// Model: the program reads a format file as DOS text, in pieces of at most
// 255 bytes (each piece one template line, 16 at most), and widens every
// field code to its width in kFieldCodeTable; a template line holds at most 255
// columns. The compiler counts pieces and columns the same way only to warn
// the sysop where the program will cut; the parsing itself stays the
// program's own (LoadFormat).
#include "tools/quendrix-fmt/fmt_compiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "listing/listing.h"
#include "platform/cp437.h"

namespace {

constexpr int kPieceBytes = kTemplateLineBytes - 1;  // bytes per read, and columns per line
constexpr uint8_t kCtrlZ = 26;

// Why a code page 437 byte cannot stand as text in a format file, or
// nullptr when it can.
const char* ByteRefusal(uint8_t b) {
  if (b == 9 || (b >= 20 && b != kCtrlZ)) return nullptr;
  if (b == 0) return "ends the line";
  if (b == 10) return "is a line end";
  if (b == 13) return "is dropped on reading";
  if (b == kCtrlZ) return "ends the file";
  return "is a field code";
}

// Decodes one UTF-8 character at text[pos]: its code point and length, or
// a length of 0 for a malformed sequence.
char32_t DecodeUtf8(std::string_view text, size_t pos, int* length) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  int count = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    *length = 1;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    count = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4;
    cp = lead & 0x07;
  } else {
    *length = 0;
    return 0;
  }
  if (pos + static_cast<size_t>(count) > text.size()) {
    *length = 0;
    return 0;
  }
  for (int i = 1; i < count; ++i) {
    const uint8_t next = byte(pos + static_cast<size_t>(i));
    if ((next & 0xC0) != 0x80) {
      *length = 0;
      return 0;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[count] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    *length = 0;
    return 0;
  }
  *length = count;
  return cp;
}

// A message formatted into a string.
__attribute__((format(printf, 1, 2))) std::string Printf(const char* format, ...) {
  char text[320];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The line that begins at start, without its line feed; start moves past it.
std::string_view NextLine(std::string_view text, size_t& start, bool& hasLineEnd) {
  size_t end = text.find('\n', start);
  hasLineEnd = end != std::string_view::npos;
  if (!hasLineEnd) end = text.size();
  const std::string_view line = text.substr(start, end - start);
  start = hasLineEnd ? end + 1 : end;
  return line;
}

// "1 byte", "2 bytes".
std::string Bytes(size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// One byte of a compiled line and the source column it came from.
struct LineByte {
  uint8_t Byte;
  int Column;
};

// A line of the readable form compiled, before diagnostics on its length.
struct CompiledLine {
  std::vector<LineByte> Bytes;
  bool HasLineEnd;
  int LineNumber;
};

// The template lines the program makes of a line of n bytes.
int PiecesOf(size_t n, bool hasLineEnd) {
  const int whole = static_cast<int>(n / kPieceBytes);
  if (hasLineEnd) return whole + 1;
  return whole + (n % kPieceBytes != 0 ? 1 : 0);
}

// Warns where the program will cut a piece of a line at column 255.
void CheckColumns(const CompiledLine& line, size_t begin, size_t end, std::vector<Diagnostic>& out) {
  int col = 0;
  for (size_t p = begin; p < end; ++p) {
    const LineByte& b = line.Bytes[p];
    const size_t rest = end - p - 1;
    if (b.Byte == kCodeSkip) continue;
    const char* field = PlaceholderName(b.Byte);
    if (field == nullptr) {
      if (col >= kPieceBytes) {
        out.push_back({line.LineNumber, b.Column, false,
                       Printf("text passes column %d: the program drops the %s from here to the line's end", kPieceBytes,
                              Bytes(rest + 1).c_str())});
        return;
      }
      ++col;
      continue;
    }
    const int width = FieldWidth(b.Byte);
    if (col + width > kPieceBytes) {
      out.push_back({line.LineNumber, b.Column, false,
                     Printf("{%s} would fill columns %d-%d, past column %d: the program ends the line before it, so "
                            "{%s} shows nothing and the rest of the line (%s) is dropped",
                            field, col + 1, col + width, kPieceBytes, field, Bytes(rest).c_str())});
      return;
    }
    col += width;
  }
}

}  // namespace

const char* PlaceholderName(uint8_t code) { return code < kFieldCodes ? kFieldCodeTable[code].Placeholder : nullptr; }

int PlaceholderCode(std::string_view name) {
  for (const FieldCodeInfo& field : kFieldCodeTable)
    if (field.Placeholder != nullptr && name == field.Placeholder) return field.Code;
  return -1;
}

CompileResult CompileTemplate(std::string_view source) {
  CompileResult result{{}, {}, true};
  std::vector<CompiledLine> lines;
  if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);

  const auto error = [&](int line, int column, std::string message) {
    result.Diagnostics.push_back({line, column, true, std::move(message)});
    result.Ok = false;
  };

  size_t start = 0;
  int lineNumber = 0;
  while (start < source.size()) {
    ++lineNumber;
    bool hasLineEnd = false;
    std::string_view text = NextLine(source, start, hasLineEnd);
    if (hasLineEnd && text.ends_with('\r')) text.remove_suffix(1);

    CompiledLine line{{}, hasLineEnd, lineNumber};
    int column = 0;
    size_t pos = 0;
    while (pos < text.size()) {
      ++column;
      const char c = text[pos];
      if (c == '{' || c == '}') {
        if (pos + 1 < text.size() && text[pos + 1] == c) {
          line.Bytes.push_back({static_cast<uint8_t>(c), column});
          pos += 2;
          ++column;
          continue;
        }
        if (c == '}') {
          error(lineNumber, column, "a single '}': write }} for a brace");
          ++pos;
          continue;
        }
        const size_t close = text.find('}', pos + 1);
        const size_t open = text.find('{', pos + 1);
        if (close == std::string_view::npos || (open != std::string_view::npos && open < close)) {
          error(lineNumber, column, "'{' without its '}': write {{ for a brace");
          ++pos;
          continue;
        }
        const std::string_view name = text.substr(pos + 1, close - pos - 1);
        const int code = PlaceholderCode(name);
        if (code < 0) {
          error(lineNumber, column,
                "unknown placeholder {" + std::string(name) +
                    "}: the fields are {name} {size} {date} {date2} {desc1} {desc2} {extra} {area} {access} "
                    "{pvt} {time} {rec} {status} {password} {nofield} {skip}");
        } else {
          line.Bytes.push_back({static_cast<uint8_t>(code), column});
        }
        // Columns count characters, and a placeholder name may hold any.
        for (size_t i = pos + 1; i < close; ++i)
          if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ++column;
        ++column;
        pos = close + 1;
        continue;
      }
      int length = 0;
      const char32_t cp = DecodeUtf8(text, pos, &length);
      if (length == 0) {
        error(lineNumber, column, Printf("byte %02Xh is not UTF-8", static_cast<unsigned>(static_cast<uint8_t>(c))));
        ++pos;
        continue;
      }
      pos += static_cast<size_t>(length);
      if (cp == '\t') {
        line.Bytes.push_back({9, column});
        continue;
      }
      const std::string shown(text.substr(pos - static_cast<size_t>(length), static_cast<size_t>(length)));
      if (cp < 0x20 || cp == 0x7F) {
        error(lineNumber, column,
              Printf("control character U+%04X has no code page 437 form in a format file", static_cast<unsigned>(cp)));
        continue;
      }
      const int b = UnicodeToCp437(cp);
      if (b < 0) {
        error(lineNumber, column,
              Printf("'%s' (U+%04X) has no code page 437 form", shown.c_str(), static_cast<unsigned>(cp)));
        continue;
      }
      if (const char* why = ByteRefusal(static_cast<uint8_t>(b))) {
        error(lineNumber, column,
              Printf("'%s' (U+%04X) has no code page 437 form a format file can hold: its byte %02Xh %s",
                     shown.c_str(), static_cast<unsigned>(cp), static_cast<unsigned>(b), why));
        continue;
      }
      line.Bytes.push_back({static_cast<uint8_t>(b), column});
    }
    lines.push_back(std::move(line));
  }

  // The program reads 16 template lines; a long line counts once per piece.
  int pieces = 0;
  for (const CompiledLine& line : lines) {
    const int mine = PiecesOf(line.Bytes.size(), line.HasLineEnd);
    if (pieces + mine > kTemplateLines) {
      error(line.LineNumber, 1,
            Printf("more than %d lines: the program reads only the first %d (a line of 255 bytes or more counts "
                   "once for every 255 bytes)",
                   kTemplateLines, kTemplateLines));
      break;
    }
    pieces += mine;
  }

  for (const CompiledLine& line : lines) {
    const size_t n = line.Bytes.size();
    if (n > static_cast<size_t>(kPieceBytes)) {
      result.Diagnostics.push_back(
          {line.LineNumber, line.Bytes[kPieceBytes].Column, false,
           Printf("the line is %zu bytes in the format file: the program reads 255 bytes at a time, so from here "
                  "on it is a template line of its own",
                  n)});
    } else if (n == static_cast<size_t>(kPieceBytes) && line.HasLineEnd) {
      result.Diagnostics.push_back(
          {line.LineNumber, 1, false,
           "the line is 255 bytes in the format file: the program reads 255 bytes at a time, so its line end "
           "makes an extra, empty template line"});
    }
    for (size_t begin = 0; begin < n; begin += kPieceBytes)
      CheckColumns(line, begin, std::min(n, begin + kPieceBytes), result.Diagnostics);
  }

  std::stable_sort(result.Diagnostics.begin(), result.Diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.Line < b.Line; });
  if (!result.Ok) return result;
  for (const CompiledLine& line : lines) {
    for (const LineByte& b : line.Bytes) result.Bytes.push_back(static_cast<char>(b.Byte));
    if (line.HasLineEnd) result.Bytes += "\r\n";
  }
  return result;
}

std::string FormatDiagnostic(const std::string& file, std::string_view source, const Diagnostic& diagnostic) {
  if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
  std::string_view text = source;
  for (int line = 1; line < diagnostic.Line; ++line) {
    const size_t next = text.find('\n');
    text = next == std::string_view::npos ? std::string_view{} : text.substr(next + 1);
  }
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);

  // The caret line repeats the tabs before the column, so the caret stands
  // under its character in any terminal.
  std::string caret;
  int column = 1;
  for (size_t i = 0; i < text.size() && column < diagnostic.Column; ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if ((b & 0xC0) == 0x80) continue;
    caret += b == '\t' ? '\t' : ' ';
    ++column;
  }
  for (; column < diagnostic.Column; ++column) caret += ' ';
  caret += '^';

  return file + ":" + std::to_string(diagnostic.Line) + ":" + std::to_string(diagnostic.Column) + ": " +
         (diagnostic.Error ? "error: " : "warning: ") + diagnostic.Message + "\n" + std::string(text) + "\n" + caret +
         "\n";
}

DecompileResult DecompileFormat(std::string_view bytes) {
  DecompileResult result;
  const size_t ctrlZ = bytes.find(static_cast<char>(kCtrlZ));
  if (ctrlZ != std::string_view::npos) {
    if (ctrlZ + 1 < bytes.size())
      result.Warnings.push_back(Printf("the %zu bytes after the Ctrl-Z at byte %zu are never read and are left out",
                                       bytes.size() - ctrlZ - 1, ctrlZ));
    bytes = bytes.substr(0, ctrlZ);
  }

  // The program drops every carriage return; those before a line feed are
  // the line ends the compiler writes back.
  std::string text;
  text.reserve(bytes.size());
  int strayReturns = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      text += bytes[i];
      continue;
    }
    if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') ++strayReturns;
  }
  if (strayReturns > 0)
    result.Warnings.push_back(
        Printf("%d carriage returns outside line ends are dropped by the program and left out", strayReturns));

  const auto append = [&](std::string_view content) {
    for (const char ch : content) {
      const uint8_t b = static_cast<uint8_t>(ch);
      if (const char* name = PlaceholderName(b)) {
        result.Text += '{';
        result.Text += name;
        result.Text += '}';
      } else if (ch == '{' || ch == '}') {
        result.Text += ch;
        result.Text += ch;
      } else if (ch == '\t') {
        result.Text += ch;
      } else {
        char utf8[4];
        result.Text.append(utf8, static_cast<size_t>(Cp437ToUtf8(b, utf8)));
      }
    }
  };

  int pieces = 0;
  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    ++lineNumber;
    bool hasLineEnd = false;
    const std::string_view line = NextLine(text, start, hasLineEnd);

    if (pieces >= kTemplateLines) {
      result.Warnings.push_back(
          Printf("line %d and the lines after it are beyond the %d lines the program reads and are left out",
                 lineNumber, kTemplateLines));
      break;
    }
    if (pieces + PiecesOf(line.size(), hasLineEnd) > kTemplateLines && line.find('\0') == std::string_view::npos) {
      // Only the pieces within the 16 lines are read; the rest of the file is not.
      result.Warnings.push_back(
          Printf("line %d: only its first %d bytes lie within the %d lines the program reads; the rest of the file "
                 "is left out",
                 lineNumber, (kTemplateLines - pieces) * kPieceBytes, kTemplateLines));
      append(line.substr(0, static_cast<size_t>(kTemplateLines - pieces) * kPieceBytes));
      break;
    }
    if (line.find('\0') == std::string_view::npos) {
      append(line);
      if (hasLineEnd) result.Text += '\n';
      pieces += PiecesOf(line.size(), hasLineEnd);
      continue;
    }
    // A NUL ends the content of its piece: each piece becomes a line of
    // its own, holding what the program reads of it.
    result.Warnings.push_back(
        Printf("line %d: the bytes after a NUL byte are never read and are left out", lineNumber));
    const int mine = PiecesOf(line.size(), hasLineEnd);
    for (int p = 0; p < mine && pieces < kTemplateLines; ++p, ++pieces) {
      std::string_view piece = line.substr(std::min(line.size(), static_cast<size_t>(p) * kPieceBytes), kPieceBytes);
      piece = piece.substr(0, piece.find('\0'));
      append(piece);
      if (hasLineEnd || p + 1 < mine) result.Text += '\n';
    }
  }
  return result;
}

std::string Cp437TextToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    if (ch == '\n' || ch == '\t') {
      out += ch;
      continue;
    }
    char utf8[4];
    out.append(utf8, static_cast<size_t>(Cp437ToUtf8(static_cast<uint8_t>(ch), utf8)));
  }
  return out;
}
