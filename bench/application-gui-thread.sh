#!/usr/bin/env bash
# The desktop application's GUI thread as a user drives it: the `zentavo` binary in a fresh home on
# the Xvfb and PulseAudio rigs, clicked through with xdotool, its GUI thread traced with
# `perf trace --tid` (bench/gui-thread-trace.py reads the traces).
#
#   bench/application-gui-thread.sh BUILD_DIR [STALL_MS]
#
# Three runs:
# 1. Slow disk: the application starts under strace, which follows every thread and stalls each
#    fsync, fdatasync, sync_file_range, syncfs and rename of the process by STALL_MS (500) with its
#    delay injection (a filter lets every other call pass untraced). Actions, each traced on its
#    own: "Choose…" on the Output tab with the home folder typed in and accepted (the folder
#    stored is printed), "Export Diagnostics Report…" with the report saved, the session output
#    switched to Live Share and back, a recording started with the Start button (the pointer
#    over the window, as a user's is) and stopped with Ctrl+Shift+2. Per action: the longest stretch the GUI thread spent away from its event
#    loop and the GUI thread's system calls over 50 ms other than the loop's own wait; the
#    stalled calls of the whole run are listed by thread afterwards.
# 2. Five session starts (each stopped again) without strace: the GUI thread's CPU time
#    (schedstat) in the 1.5 s from each click, beside 1.5 s of the idle window, and for the second
#    start its time away from its loop in the 3 s from the click.
# 3. The same session start through xtrace: the replies per connection in those 3 s, the
#    pointer queries among them, and the toolkit's connection's replies by request.
# The rigs and the application run at nice -10: on a shared machine, other work would otherwise
# stretch the X server's answers and the GUI thread's turns by hundreds of milliseconds.
# ZENTAVO_APP_BINARY runs another binary (an earlier build, for a comparison);
# ZENTAVO_GUI_THREAD_STARTS_ONLY=1 makes the second run alone (many alternated runs of two builds);
# ZENTAVO_GUI_THREAD_KEEP names a folder that keeps traces and screenshots of the panels.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
stall_ms="${2:-500}"
app="${ZENTAVO_APP_BINARY:-$build/src/ZentavoApp/zentavo}"
keep="${ZENTAVO_GUI_THREAD_KEEP:-}"
pin=(nice -n -10)
source "$root/bench/Support/application-rig.sh"
application_rig_start /tmp/zentavo-gui-thread.XXXXXX
display="$(cat "$work/rig/display")"
export DISPLAY="$display" PULSE_SERVER="unix:$work/pulse/native"
analyse=("python3" "$root/bench/gui-thread-trace.py")

# A fresh home per run: first start, nothing stored.
fresh_home() {
  export HOME="$work/home-$1"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_RUNTIME_DIR="$HOME/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# Waits for the main window and sets `origin_x`/`origin_y`, its client area's place on the screen.
main_window() {
  local window=""
  for _ in $(seq 1 200); do
    window="$(xdotool search --name '^Zentavo$' 2>/dev/null | tail -1 || true)"
    [[ -n "$window" ]] && xwininfo -id "$window" | grep -q 'IsViewable' && break
    sleep 0.1
  done
  [[ -n "$window" ]] || { echo "no main window" >&2; exit 1; }
  sleep 2  # the first refreshes of the applications and the displays
  origin_x="$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')"
  origin_y="$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')"
}

# click X Y: a click at a point of the main window's client area (the layout of a 920x790 window).
click() { xdotool mousemove $((origin_x + $1)) $((origin_y + $2)) click 1; }

# traced NAME COMMAND...: runs the command with the GUI thread traced into $work/NAME.trace.
traced() {
  local name=$1
  shift
  perf trace --tid="$gui" -o "$work/$name.trace" 2>/dev/null &
  local tracer=$!
  sleep 1
  "$@"
  kill -INT "$tracer"
  wait "$tracer" 2>/dev/null || true
}

shot() { [[ -z "$keep" ]] || import -window root "$keep/$1.png"; }

# The home folder typed into the panel's name field (either panel takes a path there) and accepted.
# The listing has the focus when the panel opens: the field, 53 pixels above the panel's bottom
# edge, is clicked first.
choose_folder() {
  click 835 317
  sleep 1.5
  shot choose-panel
  local panel info
  panel="$(xdotool search --name '^Choose Recording Folder$' | tail -1)"
  info="$(xwininfo -id "$panel")"
  xdotool mousemove $(($(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info") + 300)) \
    $(($(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info") + $(sed -n 's/.*Height: *//p' <<<"$info") - 53)) click 1
  xdotool key ctrl+a
  xdotool type --delay 5 "$HOME"
  shot choose-typed
  xdotool key Return
  sleep 4
}
export_report() {
  click 142 716
  sleep 1.5
  shot export-panel
  xdotool key Return
  sleep 4
}
switch_mode() {
  click 157 158
  sleep 1
  click 71 158
  sleep 2
}
start_session() {
  click 819 67
  sleep 3
}
stop_session() {
  xdotool key ctrl+shift+2
  sleep 6
}

schedstat_ms() { awk '{printf "%.1f", $1 / 1e6}' "/proc/$gui/task/$gui/schedstat"; }

starts_only="${ZENTAVO_GUI_THREAD_STARTS_ONLY:-}"

# Run 1: every flush and rename stalled.
if [[ -z "$starts_only" ]]; then
fresh_home slow
stalled=fsync,fdatasync,sync_file_range,syncfs,rename,renameat,renameat2
"${pin[@]}" strace -f -qq --seccomp-bpf -tt -o "$work/stalled-calls.txt" -e trace="$stalled" \
  -e inject="$stalled":delay_exit=$((stall_ms * 1000)) "$app" >"$work/app-slow.log" 2>&1 &
tracer=$!
children+=("$tracer")
for _ in $(seq 1 100); do
  gui="$(pgrep -P "$tracer" || true)"
  [[ -n "$gui" ]] && break
  sleep 0.1
done
main_window
click 274 252  # Output
sleep 1
traced choose choose_folder
click 583 252  # Diagnostics, scrolled to its end
sleep 1
xdotool mousemove $((origin_x + 460)) $((origin_y + 640)) click --repeat 40 --delay 10 5
sleep 1
traced export export_report
traced mode switch_mode
traced start start_session
traced stop stop_session
kill -TERM "$gui"
wait "$tracer" 2>/dev/null || true
echo "== every flush and rename stalled ${stall_ms} ms"
for name in choose export mode start stop; do "${analyse[@]}" "$work/$name.trace"; done
# strace's lines: "TID HH:MM:SS.us call(...)"; signals and the exit ("---", "+++") are no calls.
calls="$(grep -E '^[0-9]+ +[0-9:.]+ [a-z_0-9]+\(' "$work/stalled-calls.txt" || true)"
on_gui="$(grep -E "^$gui " <<<"$calls" || true)"
echo "stalled calls: $(grep -c . <<<"$calls" || true) in all, $(grep -c . <<<"$on_gui" || true) on the GUI thread"
[[ -z "$on_gui" ]] || sed 's/^/  on the GUI thread: /' <<<"$on_gui"
# The settings are stored as an encoded document inside the defaults file.
echo "output folder stored: $(python3 - "$XDG_CONFIG_HOME/Zentavo/com.zentavo.recorder.json" <<'PY'
import base64, json, sys
try:
    stored = json.load(open(sys.argv[1]))
except OSError:
    sys.exit(print("(no settings written)"))
for value in stored.values():
    if isinstance(value, dict):
        for encoded in value.values():
            try:
                document = json.loads(base64.b64decode(encoded))
            except (ValueError, TypeError):
                continue
            if isinstance(document, dict) and "outputFolderPath" in document:
                print(document["outputFolderPath"])
PY
)"
echo "report and recordings in the home folder:"
ls "$HOME" | grep -E 'Diagnostics|Recording' | sed 's/^/  /' || true
fi

# Run 2: session starts as they are, with the GUI thread's CPU time for each.
fresh_home plain
"${pin[@]}" "$app" >"$work/app-plain.log" 2>&1 &
gui=$!
children+=("$gui")
main_window
idle_before="$(schedstat_ms)"
sleep 1.5
idle="$(awk -v a="$idle_before" -v b="$(schedstat_ms)" 'BEGIN{printf "%.1f", b-a}')"
starts=""
for round in 1 2 3 4 5; do
  if [[ $round == 2 ]]; then
    traced start-plain start_session
  else
    before="$(schedstat_ms)"
    click 819 67
    sleep 1.5
    starts+=" $(awk -v a="$before" -v b="$(schedstat_ms)" 'BEGIN{printf "%.1f", b-a}')"
  fi
  xdotool key ctrl+shift+2
  sleep 4
done
echo "== session starts without stalls"
"${analyse[@]}" "$work/start-plain.trace"
echo "GUI thread CPU in the 1.5 s from the click, starts 1, 3, 4, 5:$starts ms (idle: $idle ms in 1.5 s)"
kill -TERM "$gui"
wait "$gui" 2>/dev/null || true

[[ -z "$starts_only" ]] || exit 0

# Run 3: the X protocol of a session start.
fresh_home xtrace
fake=":$(( ${display#:} + 40 ))"
"${pin[@]}" xtrace -n -d "$display" -D "$fake" -o "$work/x11.txt" -k -- "$app" >"$work/app-xtrace.log" 2>&1 &
proxy=$!
children+=("$proxy")
main_window
sleep 2
before="$(wc -l <"$work/x11.txt")"
start_session
after="$(wc -l <"$work/x11.txt")"
sed -n "$((before + 1)),${after}p" "$work/x11.txt" >"$work/x11-start.txt"
echo "== the X protocol of a session start (3 s from the click)"
# Connection 001 is the toolkit's, the GUI thread's: the first the application opens (the
# QApplication's). The others are the capture's, the window discovery's, the overlay's own and
# (from the first start on) the one that keeps the session controls in front.
echo "replies per connection: $(grep -oE '^[0-9]+:>:[0-9a-f]+:[0-9]+: Reply to' "$work/x11-start.txt" | cut -d: -f1 | sort | uniq -c | tr '\n' ' ')"
echo "pointer queries per connection: $(grep -oE '^[0-9]+:<:[0-9a-f]+: *[0-9]+: Request\(38\): QueryPointer' "$work/x11-start.txt" | cut -d: -f1 | sort | uniq -c | tr '\n' ' ')"
echo "replies on the toolkit's connection, by request: $(grep -oE '^001:>:[0-9a-f]+:[0-9]+: Reply to [A-Za-z]+' "$work/x11-start.txt" | awk '{print $NF}' | sort | uniq -c | sort -rn | awk '{printf "%s %s, ", $2, $1}')"
xdotool key ctrl+shift+2
sleep 4
[[ -z "$keep" ]] || cp "$work"/*.trace "$work/x11-start.txt" "$work/stalled-calls.txt" "$keep/"
