// quendrix-fmt: compiles a readable template into a format file, turns a
// format file back into its readable form, and previews a format file on
// the records of a BBS.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "screen/screen.h"
#include "tools/quendrix-fmt/fmt_compiler.h"
#include "tools/quendrix-fmt/fmt_preview.h"

namespace {

constexpr int kDefaultPreviewRecords = 5;

constexpr char kUsage[] =
    "usage: quendrix-fmt compile IN.txt OUT.FMT\n"
    "       quendrix-fmt decompile IN.FMT\n"
    "       quendrix-fmt preview FMT [DIR] [--records N]\n"
    "       quendrix-fmt --help | --version\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes a file through the platform's replace stream, the one the program
// writes its list with: the new bytes go to a temporary file that is put in
// place only when complete, so a write that fails (a full disk) leaves the
// previous file as it was and no temporary file behind.
bool WriteReplacing(const std::string& path, const std::string& bytes, std::string& why) {
  ClearFileFailure();
  errno = 0;
  DosStream* out = StreamOpenReplace(path.c_str(), "wb");
  bool ok = out != nullptr;
  if (ok && !bytes.empty() && StreamWrite(bytes.data(), bytes.size(), 1, out) != 1) {
    ok = false;
    StreamDiscard(out);
  } else if (ok) {
    ok = StreamClose(out) == 0;
  }
  if (!ok) {
    const char* reason = FileFailureReason();
    why = *reason != '\0' ? reason : errno != 0 ? std::strerror(errno) : "the write failed";
  }
  return ok;
}

int Compile(const std::string& in, const std::string& out) {
  std::string source;
  if (!ReadWhole(in, source)) {
    std::fprintf(stderr, "quendrix-fmt: cannot read %s: %s\n", in.c_str(), std::strerror(errno));
    return 1;
  }
  const CompileResult result = CompileTemplate(source);
  for (const Diagnostic& d : result.Diagnostics) std::fputs(FormatDiagnostic(in, source, d).c_str(), stderr);
  if (!result.Ok) {
    std::fprintf(stderr, "quendrix-fmt: %s not written\n", out.c_str());
    return 1;
  }
  if (result.Bytes.empty()) {
    // The list would hold its headings and no file at all.
    std::fprintf(stderr, "quendrix-fmt: warning: %s has no line, so the list will show no files\n", out.c_str());
  }
  std::string why;
  if (!WriteReplacing(out, result.Bytes, why)) {
    std::fprintf(stderr, "quendrix-fmt: cannot write %s: %s\n", out.c_str(), why.c_str());
    return 1;
  }
  return 0;
}

int Decompile(const std::string& in) {
  std::string bytes;
  if (!ReadWhole(in, bytes)) {
    std::fprintf(stderr, "quendrix-fmt: cannot read %s: %s\n", in.c_str(), std::strerror(errno));
    return 1;
  }
  const DecompileResult result = DecompileFormat(bytes);
  for (const std::string& w : result.Warnings) std::fprintf(stderr, "%s: warning: %s\n", in.c_str(), w.c_str());
  std::fwrite(result.Text.data(), 1, result.Text.size(), stdout);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "quendrix-fmt: cannot write the standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

int Preview(int argc, char** argv) {
  PreviewRequest request{"", ".", kDefaultPreviewRecords};
  int positional = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--records") {
      if (i + 1 >= argc) return Usage();
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(argv[++i], &end, 10);
      if (errno != 0 || *end != '\0' || end == argv[i] || n < 1 || n > 65536) {
        std::fprintf(stderr, "quendrix-fmt: --records wants a number from 1 to 65536, not %s\n", argv[i]);
        return 2;
      }
      request.Records = static_cast<int>(n);
    } else if (positional == 0) {
      request.FormatPath = arg;
      ++positional;
    } else if (positional == 1) {
      request.Directory = arg;
      ++positional;
    } else {
      return Usage();
    }
  }
  if (positional == 0) return Usage();
  std::string out;
  std::string err;
  const int status = RunPreview(request, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputs(err.c_str(), stderr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version" && argc == 2) {
    std::printf("quendrix-fmt %s\n", kVersion);
    return 0;
  }
  if (command == "compile" && argc == 4) return Compile(argv[2], argv[3]);
  if (command == "decompile" && argc == 3) return Decompile(argv[2]);
  if (command == "preview") return Preview(argc, argv);
  return Usage();
}
