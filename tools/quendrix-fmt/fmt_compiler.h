// quendrix-fmt's compiler: a readable UTF-8 template to a format file and
// back.
//
// Model: the readable form names each field by a placeholder ({name},
// {desc1}, ...), writes a brace as {{ or }}, and holds every other
// character as UTF-8, converted to and from code page 437. Its lines end in
// LF (CR LF is accepted on input); the format file's lines end in CR LF.
// Lines and columns in diagnostics are 1-based; columns count characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The placeholder name of a field code, or nullptr for a byte that is no
// field (9, 10, 13, 20..255) or has no name (0).
const char* PlaceholderName(uint8_t code);
// The field code a placeholder name stands for, or -1 for an unknown name.
int PlaceholderCode(std::string_view name);

// One message about the readable form, at a line and column of it.
struct Diagnostic {
  int Line;             // 1-based
  int Column;           // 1-based, in characters
  bool Error;           // false: a warning
  std::string Message;  // without the position or the severity
};

struct CompileResult {
  std::string Bytes;                     // the format file; empty on error
  std::vector<Diagnostic> Diagnostics;   // in source order
  bool Ok;                               // no error among the diagnostics
};

// Compiles the readable form into the bytes of a format file.
CompileResult CompileTemplate(std::string_view source);

// "file:line:column: error: message", then the source line and a caret
// under the column, each ending in a line end.
std::string FormatDiagnostic(const std::string& file, std::string_view source,
                             const Diagnostic& diagnostic);

struct DecompileResult {
  std::string Text;                    // the readable form
  std::vector<std::string> Warnings;   // what the readable form leaves out
};

// The readable form of a format file. For any file the compiler can write,
// compiling the result gives the same bytes. Bytes the program itself never
// reads (after a NUL on its line, after Ctrl-Z, beyond the 16th line, stray
// carriage returns) are left out with a warning.
DecompileResult DecompileFormat(std::string_view bytes);

// A code page 437 text as UTF-8: every byte through the program's own
// table, except tab and line feed, which stay as they are.
std::string Cp437TextToUtf8(std::string_view bytes);
