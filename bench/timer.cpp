// The benchmark's stopwatch: runs one command repeatedly in a directory and
// reports the median wall time and the peak resident memory of the runs, or
// runs it once with a pipe for standard input and measures how long the
// program takes to react to an Escape byte written to that pipe.
//
//   bench-timer run [--runs N] [--warmup W] [--dir D] [--tty] [--out FILE] -- CMD ARGS...
//     Prints one line: median_s min_s max_s peak_rss_kib runs
//     (peak_rss_kib is the largest ru_maxrss of the measured runs).
//     Without --tty the command's standard input, output and error are the
//     null device named by BENCH_SINK (bench/run.sh makes one of its own in its
//     directory), or the system's when that is unset; it is opened, never made;
//     with --tty it keeps ours (a terminal pane). --out appends the line to a
//     file instead of standard output.
//
//   bench-timer pair [--runs N] [--warmup W] [--dir D] --base SHELL-COMMAND -- CMD ARGS...
//     Runs the command and the baseline (sh -c SHELL-COMMAND, in the same
//     directory) in turn, N measured pairs after W warm-up pairs, and prints:
//       wall_s base_wall_s wall_ratio cpu_s base_cpu_s cpu_ratio peak_rss_kib runs
//     Times are medians over the pairs; the ratios are the medians of each
//     pair's own ratio (so a slow moment of the machine falls on both sides
//     of it); CPU time is user plus system time of the process and its
//     children (wait4); peak_rss_kib is the command's largest ru_maxrss.
//
//   bench-timer escape [--dir D] (--when FILE | --after-ms M) [--until TEXT] -- CMD ARGS...
//     Starts the command with a pipe on standard input and another on
//     standard error. Once FILE (relative to D) exists, or M milliseconds
//     after the start, it writes one Escape byte and prints:
//       latency_ms exit_status since_start_ms seen
//     latency_ms runs from the write to the moment TEXT appeared on the
//     command's standard error (with --until; seen is 1 when it did) or to
//     the command's exit (without --until; seen is always 1).
//
// Times come from CLOCK_MONOTONIC around fork and wait4 (and the Escape's
// write); nothing else is measured. Exit status 0 when every run ended with status 0 (run mode) or
// the escape was delivered (escape mode).
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Command-line settings of either mode.
struct Settings {
  // "run", "pair" or "escape".
  std::string mode;
  // The baseline's shell command (pair mode).
  std::string base;
  // Measured runs and unmeasured warm-up runs (run mode).
  int runs = 7;
  int warmup = 1;
  // Working directory of the command ("" = ours).
  std::string dir;
  // Keep our standard input and output for the command (run mode).
  bool tty = false;
  // File the result line is appended to ("" = standard output).
  std::string out;
  // File whose appearance triggers the Escape, or the time after the start
  // at which it is sent (-1: not given).
  std::string when;
  int afterMs = -1;
  // Text on the command's standard error that shows the Escape took effect.
  std::string until;
  // The command and its arguments.
  std::vector<char*> argv;
};

// Seconds on the monotonic clock.
double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Prints the usage text and exits with status 2.
[[noreturn]] void Usage() {
  std::fputs(
      "usage: bench-timer run [--runs N] [--warmup W] [--dir D] [--tty] [--out FILE] -- CMD...\n"
      "       bench-timer pair [--runs N] [--warmup W] [--dir D] --base SHELL-COMMAND -- CMD...\n"
      "       bench-timer escape [--dir D] (--when FILE | --after-ms M) [--until TEXT] -- CMD...\n",
      stderr);
  std::exit(2);
}

// Parses the command line into settings.
Settings Parse(int argc, char** argv) {
  Settings s;
  if (argc < 2) Usage();
  s.mode = argv[1];
  if (s.mode != "run" && s.mode != "pair" && s.mode != "escape") Usage();
  int i = 2;
  auto value = [&](const char* name) -> std::string {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "bench-timer: %s needs a value\n", name);
      std::exit(2);
    }
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--runs") s.runs = std::atoi(value("--runs").c_str());
    else if (a == "--warmup") s.warmup = std::atoi(value("--warmup").c_str());
    else if (a == "--dir") s.dir = value("--dir");
    else if (a == "--tty") s.tty = true;
    else if (a == "--out") s.out = value("--out");
    else if (a == "--when") s.when = value("--when");
    else if (a == "--after-ms") s.afterMs = std::atoi(value("--after-ms").c_str());
    else if (a == "--until") s.until = value("--until");
    else if (a == "--base") s.base = value("--base");
    else Usage();
  }
  for (; i < argc; ++i) s.argv.push_back(argv[i]);
  s.argv.push_back(nullptr);
  if (s.argv.size() < 2 || s.runs < 1 || s.warmup < 0) Usage();
  if (s.mode == "escape" && s.when.empty() == (s.afterMs < 0)) Usage();
  if (s.mode == "pair" && s.base.empty()) Usage();
  return s;
}

// The null device the commands read from and print to: the benchmark's own
// node where it names one.
const char* Sink() {
  const char* sink = std::getenv("BENCH_SINK");
  return sink != nullptr && *sink != '\0' ? sink : "/dev/null";
}

// In the child: moves fd onto target, or opens path there.
void Redirect(int target, const char* path, int flags) {
  int fd = open(path, flags, 0644);
  if (fd < 0 || dup2(fd, target) < 0) _exit(126);
  if (fd != target) close(fd);
}

// In the child: enters the directory and runs argv (the command by default).
[[noreturn]] void Exec(const Settings& s, char* const* argv = nullptr) {
  if (!s.dir.empty() && chdir(s.dir.c_str()) != 0) _exit(126);
  if (argv == nullptr) argv = s.argv.data();
  execvp(argv[0], argv);
  _exit(127);
}

// One result of a finished child.
struct Outcome {
  // Wall time from fork to the end of wait4, in seconds.
  double seconds = 0;
  // Peak resident memory in KiB.
  long maxRssKib = 0;
  // User plus system time in seconds.
  double cpuSeconds = 0;
  // Exit status, or 128 + signal.
  int status = 0;
};

// Waits for the child and fills the outcome (end time and memory).
Outcome Reap(pid_t pid, double started) {
  int raw = 0;
  rusage usage{};
  while (wait4(pid, &raw, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("bench-timer: wait4");
      std::exit(1);
    }
  }
  Outcome o;
  o.seconds = Now() - started;
  o.maxRssKib = usage.ru_maxrss;
  o.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return o;
}

// One run of argv with its output discarded (or on our terminal).
Outcome RunArgv(const Settings& s, char* const* argv) {
  double started = Now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("bench-timer: fork");
    std::exit(1);
  }
  if (pid == 0) {
    if (!s.tty) {
      Redirect(0, Sink(), O_RDONLY);
      Redirect(1, Sink(), O_WRONLY);
      Redirect(2, Sink(), O_WRONLY);
    }
    Exec(s, argv);
  }
  return Reap(pid, started);
}

// One run of the command.
Outcome RunOnce(const Settings& s) { return RunArgv(s, s.argv.data()); }

// The median of a list of times.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Run mode: warm-up runs, then the measured runs; prints the summary line.
int RunMode(const Settings& s) {
  bool ok = true;
  for (int i = 0; i < s.warmup; ++i) ok = RunOnce(s).status == 0 && ok;
  std::vector<double> times;
  long rss = 0;
  for (int i = 0; i < s.runs; ++i) {
    Outcome o = RunOnce(s);
    ok = o.status == 0 && ok;
    times.push_back(o.seconds);
    rss = std::max(rss, o.maxRssKib);
  }
  char line[160];
  std::snprintf(line, sizeof line, "%.6f %.6f %.6f %ld %d\n", Median(times),
                *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), rss, s.runs);
  if (s.out.empty()) {
    std::fputs(line, stdout);
  } else {
    FILE* f = std::fopen(s.out.c_str(), "a");
    if (!f) {
      std::perror("bench-timer: --out");
      return 1;
    }
    std::fputs(line, f);
    std::fclose(f);
  }
  if (!ok) std::fputs("bench-timer: a run ended with a non-zero status\n", stderr);
  return ok ? 0 : 1;
}

// Pair mode: the command and the baseline in turn; prints the summary line.
int PairMode(const Settings& s) {
  std::string shell = "sh";
  std::string flag = "-c";
  std::string command = s.base;
  char* const base[] = {shell.data(), flag.data(), command.data(), nullptr};
  bool ok = true;
  for (int i = 0; i < s.warmup; ++i) {
    ok = RunOnce(s).status == 0 && ok;
    ok = RunArgv(s, base).status == 0 && ok;
  }
  std::vector<double> wall, baseWall, wallRatio, cpu, baseCpu, cpuRatio;
  long rss = 0;
  for (int i = 0; i < s.runs; ++i) {
    const Outcome a = RunOnce(s);
    const Outcome b = RunArgv(s, base);
    ok = a.status == 0 && b.status == 0 && ok;
    wall.push_back(a.seconds);
    baseWall.push_back(b.seconds);
    wallRatio.push_back(a.seconds / b.seconds);
    cpu.push_back(a.cpuSeconds);
    baseCpu.push_back(b.cpuSeconds);
    cpuRatio.push_back(b.cpuSeconds > 0 ? a.cpuSeconds / b.cpuSeconds : 0);
    rss = std::max(rss, a.maxRssKib);
  }
  std::printf("%.6f %.6f %.3f %.6f %.6f %.3f %ld %d\n", Median(wall), Median(baseWall), Median(wallRatio), Median(cpu),
              Median(baseCpu), Median(cpuRatio), rss, s.runs);
  if (!ok) std::fputs("bench-timer: a run ended with a non-zero status\n", stderr);
  return ok ? 0 : 1;
}

// Escape mode: one run fed an Escape once the trigger fires.
int EscapeMode(const Settings& s) {
  std::string trigger = s.dir.empty() || s.when.empty() ? s.when : s.dir + "/" + s.when;
  int keys[2];
  int errors[2];
  if (pipe(keys) != 0 || pipe(errors) != 0) {
    std::perror("bench-timer: pipe");
    return 1;
  }
  double started = Now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("bench-timer: fork");
    return 1;
  }
  if (pid == 0) {
    close(keys[1]);
    close(errors[0]);
    if (dup2(keys[0], 0) < 0 || dup2(errors[1], 2) < 0) _exit(126);
    close(keys[0]);
    close(errors[1]);
    Redirect(1, Sink(), O_WRONLY);
    Exec(s);
  }
  close(keys[0]);
  close(errors[1]);
  fcntl(errors[0], F_SETFL, O_NONBLOCK);
  std::string text;
  // Collects what the command wrote to standard error so far; false at its end.
  auto drain = [&]() {
    char chunk[512];
    for (;;) {
      ssize_t n = read(errors[0], chunk, sizeof chunk);
      if (n > 0) text.append(chunk, static_cast<size_t>(n));
      else return n < 0 && errno == EAGAIN;
    }
  };
  // Wait for the trigger, checking that the command still runs.
  for (;;) {
    struct stat st{};
    if (!trigger.empty() ? stat(trigger.c_str(), &st) == 0 : (Now() - started) * 1000.0 >= s.afterMs) break;
    drain();
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      std::fprintf(stderr, "bench-timer: the command ended before the trigger\n");
      std::printf("nan %d nan 0\n", WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
      return 1;
    }
    timespec pause{0, 20 * 1000};
    nanosleep(&pause, nullptr);
  }
  const char escape = 27;
  double sent = Now();
  bool delivered = write(keys[1], &escape, 1) == 1;
  // With a text to wait for, the latency ends where it shows up.
  double effect = -1;
  if (!s.until.empty()) {
    size_t from = text.size();
    for (;;) {
      pollfd p = {errors[0], POLLIN, 0};
      poll(&p, 1, 1000);
      bool open = drain();
      if (text.find(s.until, from > s.until.size() ? from - s.until.size() : 0) != std::string::npos) {
        effect = Now() - sent;
        break;
      }
      if (!open) break;
    }
  }
  // Let the command finish; it may wait for a further key (an error box).
  close(keys[1]);
  Outcome o = Reap(pid, sent);
  close(errors[0]);
  bool seen = s.until.empty() || effect >= 0;
  double latency = s.until.empty() ? o.seconds : effect;
  std::printf("%.3f %d %.3f %d\n", seen ? latency * 1000.0 : -1.0, o.status, (sent - started) * 1000.0,
              seen ? 1 : 0);
  return delivered ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s = Parse(argc, argv);
  if (s.mode == "pair") return PairMode(s);
  return s.mode == "run" ? RunMode(s) : EscapeMode(s);
}
