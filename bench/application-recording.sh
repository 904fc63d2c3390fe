#!/usr/bin/env bash
# Runs bench_ApplicationRecording RUNS times on CORES (a taskset list, or "all") with its own Xvfb
# and PulseAudio rigs started on the same cores, and prints one table row per frame rate and
# ffmpeg command (plain, and with deep input queues): the medians and ranges over the runs of the
# application's and ffmpeg's figures and their ratios. Every second run records in the reverse
# order (the deep-queue command, the plain one, then the application).
#
#   bench/application-recording.sh BUILD_DIR CORES RUNS [SECONDS]
#   e.g. bench/application-recording.sh build-bench 0,1 2 20
# ZENTAVO_BENCH_STRESS=N loads the same cores with `stress-ng --cpu N` for the whole series (CORES
# must then be a list); ZENTAVO_BENCH_DEEP=0 leaves the deep-queue command out; ZENTAVO_BENCH_RATE=30
# or 60 records at that rate only.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
cores="$2"
runs="$3"
seconds="${4:-20}"
pin=()
[[ "$cores" == all ]] || pin=(taskset -c "$cores")
source "$root/bench/Support/application-rig.sh"
application_rig_start /tmp/zentavo-app-bench.XXXXXX
if [[ -n "${ZENTAVO_BENCH_STRESS:-}" ]]; then
  stress-ng --cpu "$ZENTAVO_BENCH_STRESS" --taskset "$cores" --quiet &
  children+=("$!")
fi

for run in $(seq 1 "$runs"); do
  ZENTAVO_BENCH_REVERSE=$(( (run + 1) % 2 )) ZENTAVO_RIG_STATE="$work/rig" PULSE_SERVER="unix:$work/pulse/native" ZENTAVO_BARCODE_CLIENT="$work/barcode-client" \
    ZENTAVO_FRAMECHECK_ANALYZER="$framecheck/analyze.py" ZENTAVO_BENCH_SECONDS="$seconds" \
    "${pin[@]}" "$build/bench/bench_ApplicationRecording" --benchmark_format=json --benchmark_out="$work/run-$run.json" \
    --benchmark_out_format=json ${ZENTAVO_BENCH_RATE:+--benchmark_filter="/${ZENTAVO_BENCH_RATE}/"} >/dev/null
done

# ZENTAVO_BENCH_RESULTS=<folder> keeps each run's figures.
if [[ -n "${ZENTAVO_BENCH_RESULTS:-}" ]]; then
  mkdir -p "$ZENTAVO_BENCH_RESULTS"
  for file in "$work"/run-*.json; do cp "$file" "$ZENTAVO_BENCH_RESULTS/$(basename "$file" .json)-$cores-$$.json"; done
fi

python3 - "$cores" "$work"/run-*.json <<'PY'
import json, sys
cores, files = sys.argv[1], sys.argv[2:]
rows = {}
for path in files:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("error_occurred"):
            print("error:", b.get("error_message"), file=sys.stderr)
            continue
        rows.setdefault(b["name"].split("/")[1], []).append(b)
def lost(b, side):
    # Repaints the file missed, as a share of the ones between its first and its last.
    distinct, missing = b.get(side + "distinct", -1), b.get(side + "missing", -1)
    return 100.0 * missing / (distinct + missing) if distinct > 0 and missing >= 0 else float("nan")
def span(values, fmt="{:.2f}"):
    # The median, with the range over the runs in brackets.
    ordered = sorted(values)
    n = len(ordered)
    median = ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2
    lo, hi = ordered[0], ordered[-1]
    if fmt.format(lo) == fmt.format(hi):
        return fmt.format(lo)
    return fmt.format(median) + " (" + fmt.format(lo) + "-" + fmt.format(hi) + ")"
print("| fps, cores | ffmpeg command | CPU incl. X server, app / ffmpeg | CPU per repaint, app / ffmpeg | app CPU s/s (app + X) | ffmpeg CPU s/s (ffmpeg + X) | ms CPU per repaint, app vs ffmpeg | distinct repaints, app vs ffmpeg | repaints lost %, app vs ffmpeg | peak MB, app vs ffmpeg | A/V offset ms, app vs ffmpeg |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for fps in sorted(rows, key=int):
    r = rows[fps]
    g = lambda k: [b[k] for b in r]
    for command, side, suffix in (("plain", "ffmpeg_", ""), ("deep queues", "ffmpeg_deep_", "_deep")):
        if any(side + "distinct" not in b for b in r):
            continue
        print(f"| {fps} fps, {cores} | {command} | {span(g('cpu_ratio' + suffix))}x | {span(g('repaint_cpu_ratio' + suffix))}x "
              f"| {span(g('app_cpu_per_s'))} ({span(g('app_recorder_cpu_per_s'))} + {span(g('app_server_cpu_per_s'))}) "
              f"| {span(g(side + 'cpu_per_s'))} ({span(g(side + 'recorder_cpu_per_s'))} + {span(g(side + 'server_cpu_per_s'))}) "
              f"| {span(g('app_cpu_ms_per_repaint'))} vs {span(g(side + 'cpu_ms_per_repaint'))} "
              f"| {span(g('app_distinct'), '{:.0f}')} vs {span(g(side + 'distinct'), '{:.0f}')} "
              f"| {span([lost(b, 'app_') for b in r], '{:.1f}')} vs {span([lost(b, side) for b in r], '{:.1f}')} "
              f"| {span(g('app_peak_mb'), '{:.0f}')} vs {span(g(side + 'peak_mb'), '{:.0f}')} "
              f"| {span(g('app_av_offset_ms'), '{:.0f}')} vs {span(g(side + 'av_offset_ms'), '{:.0f}')} |")
# Where the application's lost repaints went: ticks the barcode client itself skipped (numbers it
# never painted), then by the application's own log: slots the capture passed without a frame,
# reads that found nothing new, slots the encoder's queue refused (and their longest run).
print()
print("| fps | app lost, worst | ticks the client skipped, app runs (in the worst) | capture slots passed (most together) | unchanged reads | frames longer than a slot (longest ms) | dropped before the pipeline | refused by the encoder (runs, longest) |")
print("|---|---|---|---|---|---|---|---|")
for fps in sorted(rows, key=int):
    r = rows[fps]
    if any("app_writer_refused" not in b for b in r):
        continue
    g = lambda k: [b[k] for b in r]
    worst = max(r, key=lambda b: lost(b, 'app_'))
    print(f"| {fps} | {lost(worst, 'app_'):.1f} % | {span([b.get('app_client_skipped', float('nan')) for b in r], '{:.0f}')} ({worst.get('app_client_skipped', float('nan')):.0f}) "
          f"| {span(g('app_capture_slots_passed'), '{:.0f}')} ({span(g('app_capture_longest_pass'), '{:.0f}')}) "
          f"| {span(g('app_capture_unchanged'), '{:.0f}')} | {span(g('app_capture_frames_over_slot'), '{:.0f}')} ({span(g('app_capture_longest_frame_ms'), '{:.0f}')}) "
          f"| {span(g('app_pipeline_dropped'), '{:.0f}')} | {span(g('app_writer_refused'), '{:.0f}')} ({span(g('app_writer_refusal_runs'), '{:.0f}')}, {span(g('app_writer_longest_refusal_run'), '{:.0f}')}) |")
PY
