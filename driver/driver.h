// The program driver: the process entry, the command line, the help text and
// the two actions (setup and list) as fixed sequences of calls into the
// subsystems. It owns the run options and, while an action runs, the records
// the action passes down.
#pragma once

// Action codes from ParseOptions.
inline constexpr int kActionHelp = 0;
inline constexpr int kActionSetup = 1;
inline constexpr int kActionList = 2;

// Exit statuses of the process, the contract with the sysop's scripts.
inline constexpr int kExitDone = 0;      // the list asked for is complete and in place, setup
                                         // saved, help or version asked for
inline constexpr int kExitFailed = 1;    // a failure (told on standard error): nothing replaced
inline constexpr int kExitUsage = 2;     // the command line is wrong: the help text was printed
inline constexpr int kExitStopped = 3;   // stopped by a key: nothing replaced
inline constexpr int kExitDegraded = 4;  // a list is in place but not quite as asked (told):
                                         // in record order after a failed sort, without
                                         // the records past the 16-bit record numbers, or
                                         // short of what index entries past the database's
                                         // end would have listed
inline constexpr int kExitLocked = 75;   // another run holds this directory's lock (EX_TEMPFAIL)

// ---------------------------------------------------------------- entry.cpp

// The whole process: screen set-up, options, one action, cursor restored.
// Returns the exit status.
int ProcessEntry(int argc, char** argv);

// ---------------------------------------------------------------- command_line.cpp

// What was wrong with a command line, for standard error.
struct CommandLineNote {
  char Text[200];  // the line after "quendrix: ": why the line is refused, or
                   // which unknown letters a run passed over; empty when none
  bool DateError;  // a date-format error was printed (standard output)
};

// Parses the one argument into Options and returns the action code; prints
// the date-format errors. A second argument gives the help action. note
// (optional) is filled with what was wrong.
int ParseOptions(int argc, char** argv, CommandLineNote* note = nullptr);
// True when the only argument asks for the help text itself: exactly -h, -?,
// /h, /?, h or ? (either case), or --help. Help printed for any other
// command line means it was wrong.
bool HelpAskedFor(int argc, char** argv);
// True when the only argument is exactly --version.
bool VersionAskedFor(int argc, char** argv);
// Prints the help text to standard output.
void ShowHelp();
// Prints the banner line, the notice line and the package version.
void ShowVersion();

// ---------------------------------------------------------------- actions.cpp

// The setup action: kExitDone, or kExitFailed when no configuration resulted,
// it could not be saved, or the terminal cannot be driven.
int RunSetup();
// The list action: one of the exit statuses above (kExitDone only when the
// complete list is in place).
int RunList();
