// quendrix-export: the board's file list for the web (a UTF-8 copy of the
// list, an HTML page and a JSON document), from one run in the board's
// Quendrix directory.
#include <cstdio>
#include <string>

#include "screen/screen.h"
#include "tools/quendrix-export/export.h"

int main(int argc, char** argv) {
  ExportRequest request;
  std::string why;
  if (!ParseExportArguments(argc, argv, request, why)) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kExportName, why.c_str(), kExportName);
    return kExportUsage;
  }
  if (request.Help) {
    std::fputs(kExportHelpText, stdout);
    return kExportDone;
  }
  if (request.Version) {
    std::printf("%s %s\n", kExportName, kVersion);
    return kExportDone;
  }
  return RunExport(request);
}
