// quendrix-fmt's previewer: the first listed records of a BBS rendered
// through a format file by the program's own LoadFormat and RenderRecord.
#pragma once

#include <string>

struct PreviewRequest {
  std::string FormatPath;  // the format file, relative to the current directory
  std::string Directory;   // the BBS: where QUENDRIX.CNF or FILESPEC.DAT lies
  int Records;             // how many listed records to render
};

// Renders the records in FILESPEC.DAT order, with the list run's own tests
// (listable, not in an excluded area, newer than the default cutoff), and
// appends their lines to out as UTF-8. Problems go to err, one line each.
// The exit status: 0, or 1 when nothing could be rendered.
int RunPreview(const PreviewRequest& request, std::string& out, std::string& err);
