// The program driver: the process entry, the command line, the help text and
// the two actions (setup and list) as fixed sequences of calls into the
// subsystems. It owns the run options and, while an action runs, the records
// the action passes down.
#pragma once

// Action codes from ParseOptions.
inline constexpr int kActionHelp = 0;
inline constexpr int kActionSetup = 1;
inline constexpr int kActionList = 2;

// Exit statuses of the process.
inline constexpr int kExitDone = 0;        // the action ran to its end
inline constexpr int kExitFailed = 1;      // the action stopped at a reported failure
inline constexpr int kExitDateError = 2;   // the -a date could not be read
inline constexpr int kExitLocked = 75;     // another run holds this directory's lock (EX_TEMPFAIL)

// ---------------------------------------------------------------- entry.cpp

// The whole process: screen set-up, options, one action, cursor restored.
// Returns the exit status.
int ProcessEntry(int argc, char** argv);

// ---------------------------------------------------------------- command_line.cpp

// Parses the first argument into Options and returns the action code; prints
// the date-format errors. dateError (optional) is set when one was printed.
int ParseOptions(int argc, char** argv, bool* dateError = nullptr);
// Prints the help text to standard output.
void ShowHelp();

// ---------------------------------------------------------------- actions.cpp

// The setup action: kExitDone, or kExitFailed when no configuration resulted
// or it could not be saved.
int RunSetup();
// The list action: kExitDone when the list was written, else kExitFailed.
int RunList();
