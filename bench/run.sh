#!/usr/bin/env bash
# Builds the benchmarks, runs them one after the other and prints their figures as one
# markdown table. Each bench prints "RESULT <key> <value> <unit>" lines beside its own text;
# those lines are what the table is made of.
# usage: bench/run.sh [BUILD_DIR]      (default: build-bench in the project's folder)
# Needs Xvfb for the start-up figure. The figures are only as quiet as the machine: run it
# with nothing else busy.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
logs=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-bench-logs-XXXXXX")
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$logs"
}
trap cleanup EXIT

cmake -S "$root" -B "$build" -G Ninja -DOMBRIX_BENCH=ON >/dev/null || exit 1
cmake --build "$build" --target inspection_bench thread_bench conversion_bench startup_bench ombrixw || exit 1

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
failed=0
# Runs one bench, shows its text as it comes and keeps it for the table.
run() {
  local name=$1
  shift
  echo "== $name" >&2
  if ! "$@" 2>&1 | tee "$logs/$name.log" >&2; then
    echo "== $name FAILED" >&2
    failed=1
  fi
}

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
run inspection "$build/bench/inspection_bench"
run thread "$build/bench/thread_bench"
run conversion "$build/bench/conversion_bench"

# The start-up figure needs a real X server and the xcb platform.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
if read -r -t 10 number <&"$displayfd"; then
  DISPLAY=:$number QT_QPA_PLATFORM=xcb run startup "$build/bench/startup_bench" "$build/src/ombrixw/ombrixw" 10
else
  echo "== startup: Xvfb did not start" >&2
  failed=1
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The thread bench prints some of its figures as text only: read them from there.
thread_log=$logs/thread.log
if [ -f "$thread_log" ]; then
  sed -nE 's/^job CPU time while the child sleeps 5 s: ([0-9.]+) ms.*/RESULT sleep_cpu_ms \1 ms/p' "$thread_log"
  # The 10 MB capture is run several times; the table takes the median.
  sed -nE "s/^10 MB of output: child's end to box filled \([0-9]+ lines\): ([0-9.]+) ms.*/\1/p" "$thread_log" |
    sort -g | awk '{ v[NR] = $1 } END { if (NR) print "RESULT capture_10mb_ms", v[int((NR + 1) / 2)], "ms" }'
  sed -nE 's/^after 200 conversions.*descriptors ([0-9]+) -> ([0-9]+), OS threads ([0-9]+) -> ([0-9]+), VmRSS [0-9]+ kB -> [0-9]+ kB \(([-+0-9]+) kB\).*/RESULT fds_before \1 count\nRESULT fds_after \2 count\nRESULT threads_before \3 count\nRESULT threads_after \4 count\nRESULT rss_growth_kb \5 kB/p' "$thread_log"
fi >"$logs/thread-text.log"

result() {  # result KEY: the value of the first RESULT line with that key, or nothing
  cat "$logs"/*.log 2>/dev/null | awk -v key="$1" '$1 == "RESULT" && $2 == key { print $3; exit }'
}
# verdict VALUE OP LIMIT: "yes", "no", or "?" without a value.
verdict() {
  [ -z "$1" ] && { echo "?"; return; }
  awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
    v += 0; l += 0
    ok = (op == "<=" && v <= l) || (op == "<" && v < l) || (op == "==" && v == l)
    print ok ? "yes" : "**no**" }'
}
show() { [ -n "$1" ] && printf '%s%s' "$1" "${2:-}" || printf 'n/a'; }

ratio=$(result conversion_ratio)
share=$(result conversion_cpu_share)
wav=$(result inspection_ratio_wav)
mpeg=$(result inspection_ratio_mpeg)
sleep_cpu=$(result sleep_cpu_ms)
capture=$(result capture_10mb_ms)
fds0=$(result fds_before) fds1=$(result fds_after)
tasks0=$(result threads_before) tasks1=$(result threads_after)
rss=$(result rss_growth_kb)
startup=$(result startup_ms)
huge_lines_peak=$(result huge_lines_peak_kb) huge_bytes_peak=$(result huge_bytes_peak_kb)
huge_lines_stall=$(result huge_lines_stall_ms) huge_bytes_stall=$(result huge_bytes_stall_ms)
huge_lines_done=$(result huge_lines_finished_ms) huge_bytes_done=$(result huge_bytes_finished_ms)

echo
echo "| Figure | Measured | Goal | Met |"
echo "| --- | --- | --- | --- |"
echo "| Conversion time, Convert to \"Finished\" ÷ the bare encoder (10-min WAV → AC-3 192, median of 5 pairs) | $(show "$ratio") | ≤ 1.03 | $(verdict "$ratio" "<=" 1.03) |"
echo "| The program's own CPU time during the conversion, share of the encoder's | $(show "$share" " %") | < 2 % | $(verdict "$share" "<" 2) |"
echo "| Inspection ÷ the mediainfo command, 10-minute WAV | $(show "$wav") | ≤ 1.0 | $(verdict "$wav" "<=" 1.0) |"
echo "| Inspection ÷ the mediainfo command, 1 GB MPEG | $(show "$mpeg") | ≤ 1.0 | $(verdict "$mpeg" "<=" 1.0) |"
echo "| The encoder job's CPU time while its child sleeps 5 s | $(show "$sleep_cpu" " ms") | near 0: the child's start only, no polling (< 5 ms) | $(verdict "$sleep_cpu" "<" 5) |"
echo "| Capture of 10 MB of output, child's end to box filled (median of the runs) | $(show "$capture" " ms") | < 1 s | $(verdict "$capture" "<" 1000) |"
echo "| 100 MB of output in lines of 80 bytes: peak memory above the idle program | $(show "$huge_lines_peak" " kB") | < 32 MB | $(verdict "$huge_lines_peak" "<" 32768) |"
echo "| 100 MB of output without line breaks: peak memory above the idle program | $(show "$huge_bytes_peak" " kB") | < 32 MB | $(verdict "$huge_bytes_peak" "<" 32768) |"
echo "| Longest UI stall while the box fills, 100 MB in lines / without (gap of a 10 ms timer) | $(show "$huge_lines_stall" " ms") / $(show "$huge_bytes_stall" " ms") | < 100 ms | $(verdict "$(printf '%s\n%s\n' "$huge_lines_stall" "$huge_bytes_stall" | sort -g | tail -1)" "<" 100) |"
echo "| Child's end to \"Finished\", 100 MB in lines / without | $(show "$huge_lines_done" " ms") / $(show "$huge_bytes_done" " ms") | < 1 s | $(verdict "$(printf '%s\n%s\n' "$huge_lines_done" "$huge_bytes_done" | sort -g | tail -1)" "<" 1000) |"
fd_met=$([ -n "$fds1" ] && verdict "$fds1" "==" "$fds0" || echo "?")
echo "| Descriptors after 200 conversions | $( [ -n "$fds1" ] && echo "$fds0 → $fds1" || echo n/a) | back to start | $fd_met |"
task_met=$([ -n "$tasks1" ] && verdict "$tasks1" "==" "$tasks0" || echo "?")
echo "| OS threads after 200 conversions | $( [ -n "$tasks1" ] && echo "$tasks0 → $tasks1" || echo n/a) | back to start | $task_met |"
echo "| Memory growth (VmRSS) over 200 conversions | $(show "$rss" " kB") | < 2 MB | $(verdict "$rss" "<" 2048) |"
echo "| Start-up to the main window shown (Xvfb, median of 10) | $(show "$startup" " ms") | — | — |"
echo
echo "Load average before: $load_before; after: $load_after ($(nproc) CPUs)."
exit "$failed"
