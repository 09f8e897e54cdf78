// Storage of the process-wide run options.
#include "screen/run_options.h"

RunOptions Options = {0, false, true, false, false, false};

void ResetRunOptions() { Options = RunOptions{0, false, true, false, false, false}; }
