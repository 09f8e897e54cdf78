#!/usr/bin/env bash
# The benchmark behind `make bench`: makes sample BBSs, times the list runs
# against a durable I/O baseline in paired runs (wall and CPU time), again
# held to one processor (taskset -c 0), counts instructions per listed
# record (callgrind), measures peak memory by board size, times the default
# run inside an 80x25 tmux pane, and measures how soon an Escape stops the
# merge and the walk (headless, and the walk in a pane too). Prints one
# table (Markdown) and the targets met or missed; the report is also left in
# BUILD/bench/report.md.
#
#   bash bench/run.sh BUILD_DIR
#
# BUILD_DIR holds quendrix, quendrix-export, quendrix-sample and
# bench-timer (a Release build). The web export of all three outputs is
# timed in pairs against quendrix -e on the same board and against its own
# durable I/O floor, and its peak memory measured by board size. Environment: BENCH_RUNS (measured pairs per command, default 7,
# at least 7), BENCH_WARMUP (default 1), BENCH_NO_CALLGRIND=1 and
# BENCH_NO_TMUX=1 to leave those parts out.
#
# Times are whole-process times (fork to exit): wall time, and user plus
# system CPU time. The baseline of a command reads the input files it reads
# (cat FILESPEC.DAT CONFIGWC.BBS QUENDRIX.FMT, and QUENDRIX.IDX for -es,
# into the benchmark's own null device node) and copies the list it wrote to
# a new file durably (dd bs=1M conv=fsync): the I/O no list run can avoid. Program and baseline run
# in turn; the ratios are the medians of each pair's ratio.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: bash bench/run.sh BUILD_DIR" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
RUNS=${BENCH_RUNS:-7}
WARMUP=${BENCH_WARMUP:-1}
if ((RUNS < 7)); then RUNS=7; fi
Q=$BUILD/quendrix
EXPORT=$BUILD/quendrix-export
SAMPLE=$BUILD/quendrix-sample
TIMER=$BUILD/bench-timer
for tool in "$Q" "$EXPORT" "$SAMPLE" "$TIMER"; do
  [[ -x $tool ]] || { echo "bench: $tool is missing (build it first)" >&2; exit 1; }
done
WORK=$BUILD/bench
REPORT=$WORK/report.md
rm -rf "$WORK"
mkdir -p "$WORK"
# The sink for what the runs and the baselines print, and the empty input of
# headless runs: a null device node of the benchmark's own, made here, so no
# command of the benchmark is ever pointed at a device of the system.
NULLDEV=$WORK/null
mknod "$NULLDEV" c 1 3 2>"$WORK/mknod.err" || {
  echo "bench: cannot make the null device node $NULLDEV (run as root): $(cat "$WORK/mknod.err")" >&2
  exit 1
}
chmod 0666 "$NULLDEV"
export BENCH_SINK=$NULLDEV
export TZ=EST5EDT
# Headless runs: no terminal for the program, whatever ours is.
unset QUENDRIX_SCREEN_LOG

note() { printf '%s\n' "$*" >&2; }

# ---------------------------------------------------------------- the BBSs
# name, sample-tool arguments, records the per-record figures divide by
declare -A BBS_ARGS=(
  [a1843]="--records 2048 --listable 1843"
  [a18432]="--records 20480 --listable 18432"
  [l65535]="--records 65535 --listable-only"
  [r6553]="--records 6553"
  [r65535]="--records 65535"
)
declare -A BBS_COUNT=([a1843]=1843 [a18432]=18432 [l65535]=65535 [r6553]=6553 [r65535]=65535)
for name in a1843 a18432 l65535 r6553 r65535; do
  # shellcheck disable=SC2086
  "$SAMPLE" "$WORK/$name" ${BBS_ARGS[$name]} --seed 8 --areas 26 >"$NULLDEV"
done
note "bench: sample BBSs made in $WORK"

# ---------------------------------------------------------------- timing
# The cases in the order they run: -e first leaves the index -es lists from.
CASES=(
  "-e a1843" "-e a18432" "-e l65535"
  "-en a18432"
  "-es a18432"
  "-er r6553" "-er r65535"
)
declare -A WALL BWALL WRATIO CPU BCPU CRATIO RSS IR OUTBYTES

# The durable I/O baseline of a command: read the input files it reads, and
# write the list's bytes to a new file and force them to the disk.
baseline_of() {
  local files="FILESPEC.DAT CONFIGWC.BBS QUENDRIX.FMT"
  [[ $1 == -es ]] && files+=" QUENDRIX.IDX"
  printf 'cat %s >"%s" && dd if=ALLFILES.TXT of=BASELINE.TXT bs=1M conv=fsync status=none' "$files" "$NULLDEV"
}

for c in "${CASES[@]}"; do
  read -r option name <<<"$c"
  dir=$WORK/$name
  # One run first, so that the baseline has the list to copy.
  (cd "$dir" && "$Q" "$option" <"$NULLDEV" >"$NULLDEV" 2>&1) || true
  read -r w bw wr cpu bcpu cr rss _ < <("$TIMER" pair --runs "$RUNS" --warmup "$WARMUP" --dir "$dir" \
    --base "$(baseline_of "$option")" -- "$Q" "$option")
  WALL[$c]=$w BWALL[$c]=$bw WRATIO[$c]=$wr CPU[$c]=$cpu BCPU[$c]=$bcpu CRATIO[$c]=$cr RSS[$c]=$rss
  OUTBYTES[$c]=$(stat -c %s "$dir/ALLFILES.TXT")
  rm -f "$dir/BASELINE.TXT"
  note "bench: quendrix $option on $name: ${w}s (baseline ${bw}s), wall ratio $wr, CPU ratio $cr"
done

# ---------------------------------------------------------------- one processor
# The targeted cases again with the benchmark itself (so program and
# baseline alike) held to processor 0: a run must not lean on a second
# processor for its figures.
ONE_CASES=("-e a18432" "-e l65535" "-er r65535")
declare -A OWRATIO OCRATIO
ONE_NOTE=""
if command -v taskset >/dev/null && taskset -c 0 true 2>"$NULLDEV"; then
  for c in "${ONE_CASES[@]}"; do
    read -r option name <<<"$c"
    read -r _ _ wr _ _ cr _ < <(taskset -c 0 "$TIMER" pair --runs "$RUNS" --warmup "$WARMUP" --dir "$WORK/$name" \
      --base "$(baseline_of "$option")" -- "$Q" "$option")
    OWRATIO[$c]=$wr OCRATIO[$c]=$cr
    rm -f "$WORK/$name/BASELINE.TXT"
    note "bench: taskset -c 0 quendrix $option on $name: wall ratio $wr, CPU ratio $cr"
  done
else
  ONE_NOTE="taskset cannot hold the benchmark to processor 0 here"
fi

# ---------------------------------------------------------------- the web export
# All three outputs of quendrix-export against quendrix -e on the same
# board, in turn, as pairs (the baseline of these pairs is the list run);
# then against the export's own durable I/O floor: its inputs read, and its
# three outputs copied to new files and synced at once (three dd conv=fsync
# side by side).
EXPORT_ARGS=(--text web.txt --html web.html --json web.json)
declare -A XWALL XBASE XRATIO XCPU XBCPU XCRATIO XRSS XBYTES XFWALL XFLOOR XFRATIO
EXPORT_CASES=(l65535 r65535 a18432)
export_floor() {
  local out
  printf 'cat FILESPEC.DAT CONFIGWC.BBS QUENDRIX.FMT QUENDRIX.HDR >"%s" && {' "$NULLDEV"
  for out in web.txt web.html web.json; do
    printf ' dd if=%s of=FLOOR.%s bs=1M conv=fsync status=none &' "$out" "${out#web.}"
  done
  printf ' wait; }'
}
for name in "${EXPORT_CASES[@]}"; do
  dir=$WORK/$name
  read -r w bw wr cpu bcpu cr rss _ < <("$TIMER" pair --runs "$RUNS" --warmup "$WARMUP" --dir "$dir" \
    --base "'$Q' -e <'$NULLDEV' >'$NULLDEV' 2>&1" -- "$EXPORT" "${EXPORT_ARGS[@]}")
  XWALL[$name]=$w XBASE[$name]=$bw XRATIO[$name]=$wr XCPU[$name]=$cpu XBCPU[$name]=$bcpu XCRATIO[$name]=$cr
  XRSS[$name]=$rss
  XBYTES[$name]="$(stat -c %s "$dir/ALLFILES.TXT") $(stat -c %s "$dir/web.txt") $(stat -c %s "$dir/web.html")"
  XBYTES[$name]+=" $(stat -c %s "$dir/web.json")"
  note "bench: quendrix-export on $name: ${w}s, quendrix -e ${bw}s, wall ratio $wr"
  read -r w bw wr _ < <("$TIMER" pair --runs "$RUNS" --warmup "$WARMUP" --dir "$dir" \
    --base "$(export_floor)" -- "$EXPORT" "${EXPORT_ARGS[@]}")
  XFWALL[$name]=$w XFLOOR[$name]=$bw XFRATIO[$name]=$wr
  rm -f "$dir"/web.* "$dir"/FLOOR.*
  note "bench: quendrix-export on $name: ${w}s, its durable I/O floor ${bw}s, wall ratio $wr"
done

# ---------------------------------------------------------------- instructions
if [[ ${BENCH_NO_CALLGRIND:-0} != 1 ]] && command -v valgrind >/dev/null; then
  for c in "${CASES[@]}"; do
    read -r option name <<<"$c"
    log=$WORK/callgrind-${name}${option}.log
    (cd "$WORK/$name" && valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind-${name}${option}.out" \
      "$Q" "$option" <"$NULLDEV" >"$NULLDEV" 2>"$log") || true
    IR[$c]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log" | tail -1)
    note "bench: callgrind quendrix $option on $name: ${IR[$c]:-?} instructions"
  done
fi

# ---------------------------------------------------------------- memory by size
# Peak RSS of the default run less the size of FILESPEC.DAT (which a run
# holds in memory as one copy, of at most records 0 to 65535), from 2,000
# to 131,072 records.
MEM_SIZES=(2000 8192 32768 131072)
declare -A MEM_RSS MEM_XRSS MEM_DB
for records in "${MEM_SIZES[@]}"; do
  dir=$WORK/m$records
  "$SAMPLE" "$dir" --records "$records" --seed 8 --areas 26 >"$NULLDEV"
  read -r _ _ _ rss _ < <("$TIMER" run --runs 1 --warmup 0 --dir "$dir" -- "$Q" -e || true)
  MEM_RSS[$records]=$rss
  read -r _ _ _ rss _ < <("$TIMER" run --runs 1 --warmup 0 --dir "$dir" -- "$EXPORT" "${EXPORT_ARGS[@]}" || true)
  MEM_XRSS[$records]=$rss
  # Only records 0 to 65535 are read (and listed).
  db=$(stat -c %s "$dir/FILESPEC.DAT")
  ((db > 65536 * 178)) && db=$((65536 * 178))
  MEM_DB[$records]=$((db / 1024))
  rm -rf "$dir"
done

# ---------------------------------------------------------------- tmux pane
TMUX_MEDIAN="" TMUX_HEADLESS="" TMUX_PICTURES="" TMUX_SIZE="" TMUX_NOTE=""
if [[ ${BENCH_NO_TMUX:-0} != 1 ]] && command -v tmux >/dev/null; then
  sock=quendrix-bench-$$
  conf=$WORK/tmux.conf
  printf 'set -g status off\nset -g default-size 80x25\nset -g remain-on-exit off\n' >"$conf"
  dir=$WORK/a18432
  result=$WORK/tmux-result
  # The headless figure to compare with, measured just before (the machine's
  # load drifts between the sections of the benchmark).
  read -r TMUX_HEADLESS _ < <("$TIMER" run --runs "$RUNS" --warmup "$WARMUP" --dir "$dir" -- "$Q" -e)
  tmux_run() { tmux -L "$sock" -f "$conf" "$@"; }
  # Timed runs: the stopwatch runs in the pane and hands the command the pane.
  # A server that went away at once (it happens on a busy machine) gets one
  # more try.
  for _ in 1 2; do
    tmux_run new-session -d -x 80 -y 25 -s bench \
      "'$TIMER' run --tty --runs $RUNS --warmup $WARMUP --dir '$dir' --out '$result' -- '$Q' -e; sleep 1" &&
      break
    sleep 1
  done
  TMUX_SIZE=$(tmux_run display -p -t bench '#{pane_width}x#{pane_height}' 2>/dev/null || true)
  for _ in $(seq 1 600); do
    [[ -s $result ]] && break
    tmux_run has-session -t bench 2>/dev/null || { sleep 0.5; break; }
    sleep 0.2
  done
  if [[ -s $result ]]; then
    read -r TMUX_MEDIAN _ <"$result"
  else
    TMUX_NOTE="the timed runs in the pane gave no result"
  fi
  tmux_run kill-server 2>/dev/null || true
  # One more run, watched: how many different progress pictures the pane showed.
  pictures=$WORK/tmux-pictures
  : >"$pictures"
  # A server of its own: a new one on the old socket can meet the old one dying.
  sock=$sock-watch
  tmux_run new-session -d -x 80 -y 25 -s watch "cd '$dir' && '$Q' -e; sleep 2" || true
  sleep 0.05
  for _ in $(seq 1 400); do
    tmux_run capture-pane -p -t watch 2>/dev/null | grep -a -E 'Record #|Writing index #' >>"$pictures" || true
    tmux_run has-session -t watch 2>/dev/null || break
    grep -q 'Records written' <(tmux_run capture-pane -p -t watch 2>/dev/null) && break
    sleep 0.01
  done
  tmux_run kill-server 2>/dev/null || true
  TMUX_PICTURES=$(sort -u "$pictures" | wc -l)
else
  TMUX_NOTE="tmux left out"
fi

# ---------------------------------------------------------------- Escape
# The merge: the Escape goes in as the last run file appears; it has taken
# effect when the merge reports "Aborted by ESC". The walk: the Escape goes
# in halfway through the run; the latency runs to the program's exit. Both
# run without -e, since an event-mode run without a terminal reads no keys.
ESC_MERGE=() ESC_WALK=()
for i in 1 2 3 4 5; do
  dir=$WORK/a18432
  rm -f "$dir"/sort*.mrg "$dir/QUENDRIX.TMP"
  read -r lat _ _ seen < <("$TIMER" escape --dir "$dir" --when sort17.mrg --until "Aborted by ESC" -- "$Q")
  if [[ $seen == 1 ]]; then ESC_MERGE+=("$lat"); fi
  half=$(awk -v t="${WALL[-er r65535]}" 'BEGIN { printf "%d", t * 500 }')
  read -r lat _ _ _ < <("$TIMER" escape --dir "$WORK/r65535" --after-ms "$half" -- "$Q" -r)
  ESC_WALK+=("$lat")
done

# ---------------------------------------------------------------- Escape in a pane
# The walk of -er on r65535 in an 80x25 tmux pane: a wrapper in the pane
# stamps the time before the program starts and after it exits; the Escape
# goes in by send-keys a third into a clean pane run's time, stamped just
# before and after (the tmux client's share). A run counts when the Escape
# stopped it (status 3: its list is not put in place).
ESC_PANE=() ESC_PANE_CLIENT=() ESC_PANE_NOTE=""
if [[ ${BENCH_NO_TMUX:-0} != 1 ]] && command -v tmux >/dev/null; then
  conf=$WORK/tmux.conf  # written by the pane run above
  dir=$WORK/r65535
  stamps=$WORK/esc-pane
  printf '%s\n' 'cd "$1" && echo "$EPOCHREALTIME" >"$2.start" && "$3" -er; echo $? >"$2.status"; echo "$EPOCHREALTIME" >"$2.end"' \
    >"$WORK/esc-pane.sh"
  # Starts the wrapper in a pane of a server of its own; waits for its start stamp.
  pane_start() {
    rm -f "$stamps.start" "$stamps.end"
    tmux -L "quendrix-bench-$$-esc$1" -f "$conf" new-session -d -x 80 -y 25 -s esc \
      "bash '$WORK/esc-pane.sh' '$dir' '$stamps' '$Q'" || return 1
    for _ in $(seq 1 2000); do [[ -s $stamps.start ]] && return 0; sleep 0.001; done
    return 1
  }
  # Waits for the end stamp, then ends that server.
  pane_end() {
    for _ in $(seq 1 5000); do [[ -s $stamps.end ]] && break; sleep 0.001; done
    tmux -L "quendrix-bench-$$-esc$1" kill-server 2>/dev/null || true
    [[ -s $stamps.end ]]
  }
  pane_ms=""
  if pane_start 0 && pane_end 0; then
    pane_ms=$(awk -v a="$(cat "$stamps.start")" -v b="$(cat "$stamps.end")" 'BEGIN { printf "%d", (b - a) * 1000 }')
  fi
  if [[ -n $pane_ms ]]; then
    for i in 1 2 3 4 5; do
      pane_start "$i" || continue
      sleep "$(awk -v t="$pane_ms" 'BEGIN { printf "%.3f", t / 3000 }')"
      sent=$EPOCHREALTIME
      tmux -L "quendrix-bench-$$-esc$i" send-keys -t esc Escape
      client=$EPOCHREALTIME
      pane_end "$i" || continue
      if [[ $(cat "$stamps.status") == 3 ]]; then
        ESC_PANE+=("$(awk -v a="$sent" -v b="$(cat "$stamps.end")" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
        ESC_PANE_CLIENT+=("$(awk -v a="$sent" -v b="$client" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
      fi
    done
    ESC_PANE_NOTE="a clean run in the pane took $pane_ms ms"
  else
    ESC_PANE_NOTE="the clean run in the pane gave no time"
  fi
else
  ESC_PANE_NOTE="tmux left out"
fi

# ---------------------------------------------------------------- report
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
maxof() { printf '%s\n' "$@" | sort -g | tail -1; }
per_record() { [[ -n ${IR[$1]:-} ]] && awk -v i="${IR[$1]}" -v n="$2" 'BEGIN { printf "%.0f", i / n }' || printf -- "-"; }

{
  echo "| command | BBS | records listed from | wall ms | baseline wall ms | wall ratio | CPU ms | baseline CPU ms | CPU ratio | peak RSS KiB | instructions/record |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
  for c in "${CASES[@]}"; do
    read -r option name <<<"$c"
    n=${BBS_COUNT[$name]}
    case $option in -er) from="$n, all records" ;; *) from="$n listable" ;; esac
    echo "| quendrix $option | $name | $from | $(ms "${WALL[$c]}") | $(ms "${BWALL[$c]}") | ${WRATIO[$c]} |" \
      "$(ms "${CPU[$c]}") | $(ms "${BCPU[$c]}") | ${CRATIO[$c]} | ${RSS[$c]} | $(per_record "$c" "$n") |"
  done
  echo
  echo "Growth from the small to the large BBS (ten times the records):"
  echo
  echo "| command | wall ratio | instructions ratio |"
  echo "|---|---|---|"
  for pair in "-e a1843 a18432" "-er r6553 r65535"; do
    read -r option small large <<<"$pair"
    irr="-"
    [[ -n ${IR[$option $small]:-} && -n ${IR[$option $large]:-} ]] &&
      irr=$(ratio "${IR[$option $large]}" "${IR[$option $small]}")
    echo "| quendrix $option | $(ratio "${WALL[$option $large]}" "${WALL[$option $small]}") | $irr |"
  done
  echo
  echo "Peak RSS of quendrix -e by board size (less FILESPEC.DAT, of which a run holds one copy):"
  echo
  echo "| records | FILESPEC.DAT KiB read | peak RSS KiB | less FILESPEC.DAT KiB | quendrix-export peak RSS KiB | less FILESPEC.DAT KiB |"
  echo "|---|---|---|---|---|---|"
  for records in "${MEM_SIZES[@]}"; do
    echo "| $records | ${MEM_DB[$records]} | ${MEM_RSS[$records]} | $((MEM_RSS[$records] - MEM_DB[$records])) |" \
      "${MEM_XRSS[$records]} | $((MEM_XRSS[$records] - MEM_DB[$records])) |"
  done
  echo
  if [[ -z $ONE_NOTE ]]; then
    echo "The targeted cases held to one processor (taskset -c 0, program and baseline alike):"
    echo
    echo "| command | BBS | wall ratio | on all processors | CPU ratio | on all processors |"
    echo "|---|---|---|---|---|---|"
    for c in "${ONE_CASES[@]}"; do
      read -r option name <<<"$c"
      echo "| quendrix $option | $name | ${OWRATIO[$c]} | ${WRATIO[$c]} | ${OCRATIO[$c]} | ${CRATIO[$c]} |"
    done
  else
    echo "One processor: not measured ($ONE_NOTE)."
  fi
  echo
  echo "The web export (quendrix-export ${EXPORT_ARGS[*]}) against quendrix -e on the same board, in pairs:"
  echo
  echo "| BBS | export wall ms | quendrix -e wall ms | wall ratio | export CPU ms | quendrix -e CPU ms | CPU ratio | export peak RSS KiB | bytes: ALLFILES.TXT, text, page, document |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for name in "${EXPORT_CASES[@]}"; do
    echo "| $name | $(ms "${XWALL[$name]}") | $(ms "${XBASE[$name]}") | ${XRATIO[$name]} | $(ms "${XCPU[$name]}") |" \
      "$(ms "${XBCPU[$name]}") | ${XCRATIO[$name]} | ${XRSS[$name]} | ${XBYTES[$name]// /, } |"
  done
  echo
  echo "The same export against its own durable I/O floor (its inputs read; the text, the page and the document"
  echo "copied to new files by three dd bs=1M conv=fsync at once), in pairs:"
  echo
  echo "| BBS | export wall ms | floor wall ms | wall ratio |"
  echo "|---|---|---|---|"
  for name in "${EXPORT_CASES[@]}"; do
    echo "| $name | $(ms "${XFWALL[$name]}") | $(ms "${XFLOOR[$name]}") | ${XFRATIO[$name]} |"
  done
  echo
  if [[ -n $TMUX_MEDIAN ]]; then
    echo "Default run (quendrix -e, 18432 listable) in a ${TMUX_SIZE:-80x25} tmux pane: $(ms "$TMUX_MEDIAN") ms," \
      "$(ratio "$TMUX_MEDIAN" "$TMUX_HEADLESS") times the headless run ($(ms "$TMUX_HEADLESS") ms, run just before);" \
      "$TMUX_PICTURES different progress lines seen in the pane during one watched run."
  else
    echo "Default run in a tmux pane: not measured ($TMUX_NOTE)."
  fi
  echo
  if ((${#ESC_MERGE[@]} > 0)); then
    echo "Escape during the merge: \"Aborted by ESC\" shown ${ESC_MERGE[*]} ms after the key (${#ESC_MERGE[@]} of 5 runs reached the merge in time)."
  else
    echo "Escape during the merge: no run saw the key during the merge."
  fi
  echo "Escape during the walk (quendrix -er, 65535 records): the program exited ${ESC_WALK[*]} ms after the key."
  if ((${#ESC_PANE[@]} > 0)); then
    echo "The same in an 80x25 tmux pane (tmux send-keys Escape): the program had exited ${ESC_PANE[*]} ms after" \
      "the key, of which the tmux client took ${ESC_PANE_CLIENT[*]} ms (${#ESC_PANE[@]} of 5 runs stopped early;" \
      "$ESC_PANE_NOTE)."
  else
    echo "Escape during the walk in a tmux pane: not measured ($ESC_PANE_NOTE)."
  fi
  echo
  echo "Targets:"
  echo
  check() { if awk "BEGIN { exit !($2) }"; then echo "- met: $1"; else echo "- MISSED: $1"; fi; }
  c="-e a18432"
  check "-e at 18432 listable: wall at most 1.5 times the baseline (${WRATIO[$c]})" "${WRATIO[$c]} <= 1.5"
  check "-e at 18432 listable: CPU at most 2.5 times the baseline (${CRATIO[$c]})" "${CRATIO[$c]} <= 2.5"
  if [[ -n ${IR[$c]:-} ]]; then
    check "-e at 18432 listable: at most 3000 instructions a listed record ($(per_record "$c" 18432))" \
      "$(per_record "$c" 18432) <= 3000"
  fi
  c="-e l65535"
  check "-e at 65535 listable, sorted: wall at most 2 times the baseline (${WRATIO[$c]})" "${WRATIO[$c]} <= 2"
  c="-er r65535"
  check "-er at 65535: wall at most 1.2 times the baseline (${WRATIO[$c]})" "${WRATIO[$c]} <= 1.2"
  check "-er at 65535: CPU at most 1.5 times the baseline (${CRATIO[$c]})" "${CRATIO[$c]} <= 1.5"
  if [[ -z $ONE_NOTE ]]; then
    for c in "${ONE_CASES[@]}"; do
      check "quendrix $c on one processor: wall ratio at most 1.1 times its figure on all (${OWRATIO[$c]} against ${WRATIO[$c]})" \
        "${OWRATIO[$c]} <= 1.1 * ${WRATIO[$c]}"
      check "quendrix $c on one processor: CPU ratio at most 1.1 times its figure on all (${OCRATIO[$c]} against ${CRATIO[$c]})" \
        "${OCRATIO[$c]} <= 1.1 * ${CRATIO[$c]}"
    done
  fi
  check "quendrix-export of all three outputs at 65535 listable: wall at most 1.5 times quendrix -e (${XRATIO[l65535]})" \
    "${XRATIO[l65535]} <= 1.5"
  check "quendrix-export of all three outputs at 65535 listable: wall at most 2 times its durable I/O floor (${XFRATIO[l65535]})" \
    "${XFRATIO[l65535]} <= 2.0"
  xlow="" xhigh=""
  for records in "${MEM_SIZES[@]}"; do
    own=$((MEM_XRSS[$records] - MEM_DB[$records]))
    [[ -z $xlow || $own -lt $xlow ]] && xlow=$own
    [[ -z $xhigh || $own -gt $xhigh ]] && xhigh=$own
  done
  check "quendrix-export peak RSS less FILESPEC.DAT within 2 MiB from 2000 to 131072 records ($((xhigh - xlow)) KiB)" \
    "$((xhigh - xlow)) <= 2048"
  worst=0
  for pair in "-e a1843 a18432" "-er r6553 r65535"; do
    read -r option small large <<<"$pair"
    worst=$(awk -v w="$worst" -v a="${WALL[$option $large]}" -v b="${WALL[$option $small]}" \
      'BEGIN { r = a / b; print (r > w ? r : w) }')
  done
  check "ten times the records at most eleven times the time (worst $(printf '%.2f' "$worst"))" "$worst <= 11"
  rss_low="" rss_high="" rss_over=0
  for records in "${MEM_SIZES[@]}"; do
    own=$((MEM_RSS[$records] - MEM_DB[$records]))
    [[ -z $rss_low || $own -lt $rss_low ]] && rss_low=$own
    [[ -z $rss_high || $own -gt $rss_high ]] && rss_high=$own
    ((own > rss_over)) && rss_over=$own
  done
  check "peak RSS at most 8 MiB plus FILESPEC.DAT at every size (largest excess ${rss_over} KiB)" "$rss_over <= 8192"
  check "peak RSS less FILESPEC.DAT within 2 MiB from 2000 to 131072 records ($((rss_high - rss_low)) KiB)" \
    "$((rss_high - rss_low)) <= 2048"
  if [[ -n $TMUX_MEDIAN ]]; then
    check "tmux pane within 1.2 times headless ($(ratio "$TMUX_MEDIAN" "$TMUX_HEADLESS"))" \
      "$TMUX_MEDIAN <= 1.2 * $TMUX_HEADLESS"
  fi
  if ((${#ESC_MERGE[@]} > 0)); then
    check "Escape in the merge within 50 ms (worst $(maxof "${ESC_MERGE[@]}") ms)" "$(maxof "${ESC_MERGE[@]}") <= 50"
  fi
  check "Escape in the walk within 50 ms, exit included (worst $(maxof "${ESC_WALK[@]}") ms)" \
    "$(maxof "${ESC_WALK[@]}") <= 50"
  if ((${#ESC_PANE[@]} > 0)); then
    check "Escape in the walk in the tmux pane within 50 ms, exit included (worst $(maxof "${ESC_PANE[@]}") ms)" \
      "$(maxof "${ESC_PANE[@]}") <= 50"
  fi
  echo
  echo "Pairs per figure: $RUNS after $WARMUP warm-up; machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)."
} | tee "$REPORT"
