#!/usr/bin/env bash
# Privacy and integrity of the desktop application's recordings as a user meets them, checked with
# the framecheck tools: the `zentavo` binary from its first start (a fresh home whose stored
# settings protect one application), a full-screen barcode client repainting at the capture rate
# with a white flash and a beep every 2 s, and the protected application's window (a magenta/green
# checkerboard) moving across the screen during the session. The session is started and stopped
# with Ctrl+Shift+2; ffmpeg's x11grab records the same screen and the same system audio in the
# same run, as the reference for missing repaints and the proof that the protected window was
# on screen (x11grab does not mask it); see grab_screen for when it records.
#
#   bench/application-integrity.sh BUILD_DIR RUNS SECONDS FPS [FPS...]
#   e.g. bench/application-integrity.sh build 10 12 30 60
#
# Prints one line per session and a summary per frame rate. A session fails when the recording
# shows a protected pixel, a torn frame (the two code bands read different repaints), more
# missing repaints than x11grab's, an A/V offset beyond ±50 ms (or no flash paired with its
# beep), a picture that ends more than 1.5 s before the session does, an error in the
# application's log, or a warning that video stopped arriving. Split frames are shown but not
# counted: x11grab shows them too where the moving window crosses the parity block.
# The application logs to stderr (ZENTAVO_LOG_STDERR) beside its recording.
# ZENTAVO_INTEGRITY_KEEP names a folder that keeps every recording, analysis and log.
# ZENTAVO_INTEGRITY_LAUNCH=during starts the protected application 3 s into the session instead
# of before it: a process the recorder has never seen. ZENTAVO_INTEGRITY_MICROPHONE=1 records the
# rig's default source (a sine source that delivers large blocks) beside the system audio;
# =ordinary records a tone from a source that delivers 20 ms fragments instead.
# ZENTAVO_INTEGRITY_MODE takes the stored source mode: followMouse (the default), fixedDisplay,
# selectedApplications (the barcode client selected, and the bundle identifiers in
# ZENTAVO_INTEGRITY_SELECT, comma-separated: a shape's terminal, debian-xterm, or ordinary
# application). A second after a shape appears the barcode client takes the focus back (x11grab
# then records beside the session, the only time it sees the protected program), or with
# ZENTAVO_INTEGRITY_FOCUS=selected the first application ZENTAVO_INTEGRITY_SELECT names does.
# ZENTAVO_INTEGRITY_LAUNCH=relaunch quits the protected application 3 s into the session and
# starts it again 2 s later. ZENTAVO_INTEGRITY_LIVE=1 records with "Record + Live" and also
# grabs the "Zentavo Live" window during the session (live-FPS-RUN.mp4, checked for leaks too).
# Protected applications whose identity is hard to read, launched 3 s into the session and played
# with zentavo-test-window (bench/Support/protected-program.py): ZENTAVO_INTEGRITY_LAUNCH=
# popup-first (a popup with neither WM_CLASS nor _NET_WM_PID, the classed main window 1 s later),
# class-later (the main window mapped without WM_CLASS, the class set 1 s later), child (the
# classed main window and a child process whose window has neither), terminal, embedded,
# two-apps, shared, renamed, renamed-xterm, renamed-minimized, splash, scope, forked, webapp, wallpaper,
# adopted, adopted-renamed, foreign, foreign-renamed, dialog, dialog-chain, dialog-chain-late, swarm
# or launched (see protected-program.py).
# ZENTAVO_INTEGRITY_MICROPHONE=monitor records, as the microphone, the monitor of a null sink into
# which a 440 Hz tone plays from before the application starts.
# ZENTAVO_INTEGRITY_WM=icewm runs the sessions under icewm (`apt-get install icewm`, which the
# project's own set-up leaves out) instead of the rig's openbox: icewm holds a client two levels
# down in its frame, openbox right inside it.
# ZENTAVO_INTEGRITY_PAUSE=AT:UNTIL pauses the session AT seconds in with Ctrl+Shift+7 and resumes
# it UNTIL seconds in (e.g. 2:5, inside the sine source's first 2 s block); the session then runs
# that much longer, so the file still holds SECONDS.
# With a microphone, a session also fails when the file's first 0.1 s hold none of the tone or
# the tone falls silent for 0.1 s or more anywhere in the file: the microphone plays throughout.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
runs="$2"
seconds="$3"
shift 3
rates=("$@")
app="${ZENTAVO_APP_BINARY:-$build/src/ZentavoApp/zentavo}"
keep="${ZENTAVO_INTEGRITY_KEEP:-}"
source "$root/bench/Support/application-rig.sh"
application_rig_start /tmp/zentavo-integrity.XXXXXX
display="$(cat "$work/rig/display")"
export DISPLAY="$display" PULSE_SERVER="unix:$work/pulse/native"
microphone="${ZENTAVO_INTEGRITY_MICROPHONE:-0}"
if [[ "$microphone" == ordinary || "$microphone" == monitor ]]; then
  # An ordinary microphone delivers 10-20 ms fragments, unlike the rig's sine source: a tone
  # played in 20 ms pieces into a sink of its own, heard through a source remapped from its monitor.
  # A user who records what a program plays picks that sink's monitor itself as the microphone:
  # a source that runs on its sink's clock, not a device's.
  pactl load-module module-null-sink sink_name=zentavo_tone rate=48000 >/dev/null
  if [[ "$microphone" == ordinary ]]; then
    pactl load-module module-remap-source master=zentavo_tone.monitor source_name=zentavo_ordinary_mic \
      source_properties=device.description=Ordinary-Microphone >/dev/null
    pactl set-default-source zentavo_ordinary_mic
  else
    pactl set-default-source zentavo_tone.monitor
  fi
  # The ordinary case plays in 20 ms pieces; into the monitor plays what a program plays, with
  # PulseAudio's default buffer (2 s) as players have it, which also keeps a loaded machine from
  # starving the sink.
  player=(-buffer_duration 20)
  [[ "$microphone" == monitor ]] && player=()
  ffmpeg -v error -re -f lavfi -i sine=frequency=440:sample_rate=48000 -f pulse "${player[@]}" \
    -device zentavo_tone tone </dev/null &
  children+=($!)
fi
pause="${ZENTAVO_INTEGRITY_PAUSE:-}"
paused=0
if [[ -n "$pause" ]]; then
  [[ "$pause" =~ ^([0-9]+):([0-9]+)$ ]] && ((BASH_REMATCH[2] > BASH_REMATCH[1])) ||
    { echo "ZENTAVO_INTEGRITY_PAUSE takes AT:UNTIL in whole seconds, AT < UNTIL" >&2; exit 2; }
  paused=$((BASH_REMATCH[2] - BASH_REMATCH[1]))
fi

stop_child() {  # pid: ends one process this script started and waits for it
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

wait_for() {  # seconds, command...
  local limit=$(($1 * 10))
  shift
  for _ in $(seq 1 "$limit"); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

if [[ "${ZENTAVO_INTEGRITY_WM:-openbox}" == icewm ]]; then
  command -v icewm >/dev/null || { echo "icewm is missing: apt-get install icewm" >&2; exit 2; }
  stop_child "$(cat "$work/rig/wm.pid")"
  xprop -root -remove _NET_SUPPORTING_WM_CHECK
  mkdir -p "$work/wm-home/.icewm"
  # No clock or monitors: the panel stands still.
  printf 'TaskBarShowClock=0\nTaskBarShowCPUStatus=0\nTaskBarShowNetStatus=0\nTaskBarShowMEMStatus=0\nTaskBarShowMailboxStatus=0\nTaskBarShowApm=0\n' \
    >"$work/wm-home/.icewm/preferences"
  HOME="$work/wm-home" setsid icewm >/dev/null 2>&1 </dev/null &
  children+=($!)
  wait_for 30 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || { echo "icewm did not start" >&2; exit 2; }
elif [[ "${ZENTAVO_INTEGRITY_WM:-openbox}" != openbox ]]; then
  echo "ZENTAVO_INTEGRITY_WM takes openbox or icewm" >&2
  exit 2
fi

# A fresh home whose stored settings record 1080p H.264 at FPS with system audio, no microphone,
# and protect the application whose window class is FcSecret.
make_home() {  # home, fps
  python3 - "$1" "$2" "$microphone" "${ZENTAVO_INTEGRITY_MODE:-followMouse}" "${ZENTAVO_INTEGRITY_SELECT:-}" "$launch" \
    "${test_window:-}" <<'PY'
import base64, json, os, sys
home, fps, microphone, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3] != "0", sys.argv[4]
also_selected = [s for s in sys.argv[5].split(",") if s]
launch, test_window = sys.argv[6], sys.argv[7]
if launch == "webapp":
    # One program behind two applications: an ordinary one and the protected one.
    applications = os.path.join(home, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    for entry, name in (("zentavo-test-window", "Test Window"), ("fcsecret", "FcSecret")):
        with open(os.path.join(applications, entry + ".desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec={test_window} --app={entry}\n")
elif launch == "launched":
    # The protected application as a program of its own, installed in the home with its entry;
    # its window's class names neither, as with an entry that lacks StartupWMClass.
    import shutil
    applications = os.path.join(home, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    program = os.path.join(home, "bin", "fcsecret")
    os.makedirs(os.path.dirname(program), exist_ok=True)
    shutil.copy2(test_window, program)
    with open(os.path.join(applications, "fcsecret.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=FcSecret\nExec={program} --hold --class secret-main,Secret-main "
                "--checker --title Secret --geometry 400x280+60+360\n")
output = os.path.join(home, "Recordings")
os.makedirs(os.path.join(home, "config", "Zentavo"), exist_ok=True)
os.makedirs(output, exist_ok=True)
settings = {"resolution": "hd1080", "frameRate": fps, "codec": "h264", "capturesSystemAudio": True,
            "capturesMicrophone": microphone, "sourceMode": mode, "showsCursor": True, "outputFolderPath": output,
            "protectedApplicationIDs": ["bundle:fcsecret"],
            # The list protects only applications it remembers, as the settings window writes them.
            "applicationSelections": [{"identity": {"bundleIdentifier": "fcsecret", "nameFallback": "FcSecret"},
                                       "lastKnownName": "FcSecret", "lastKnownProcessIdentifier": None, "isSelected": False,
                                       "isRunning": False, "visibleWindowCount": 0}]}
if mode == "selectedApplications":
    # The barcode client is the one application the session shows.
    settings["applicationSelections"].append(
        {"identity": {"bundleIdentifier": "framecheckbarcode", "nameFallback": "FramecheckBarcode"},
         "lastKnownName": "FramecheckBarcode", "lastKnownProcessIdentifier": None, "isSelected": True,
         "isRunning": False, "visibleWindowCount": 0})
    # ZENTAVO_INTEGRITY_SELECT: more applications selected beside it (the terminal or the ordinary
    # application of a shape), by bundle identifier.
    for bundle in also_selected:
        settings["applicationSelections"].append(
            {"identity": {"bundleIdentifier": bundle, "nameFallback": bundle}, "lastKnownName": bundle,
             "lastKnownProcessIdentifier": None, "isSelected": True, "isRunning": False, "visibleWindowCount": 0})
defaults = {"Zentavo.OutputFolderBookmark": output, "Zentavo.FirstRunCompleted.v2": True,
            "Zentavo.RecordingSettings.v1": {"$data": base64.b64encode(json.dumps(settings).encode()).decode()}}
with open(os.path.join(home, "config", "Zentavo", "com.zentavo.recorder.json"), "w") as f:
    json.dump(defaults, f)
PY
}

# The finished file is moved into the output folder: complete once it is there and its size
# stands still for a second.
finished_file() {  # folder
  local file size last="" still=0
  for _ in $(seq 1 1200); do
    file="$(ls "$1"/*.mp4 2>/dev/null | head -1 || true)"
    if [[ -n "$file" ]]; then
      size="$(stat -c %s "$file")"
      if [[ "$size" == "$last" ]]; then still=$((still + 1)); else still=0; last="$size"; fi
      if ((still >= 10)); then echo "$file"; return 0; fi
    fi
    sleep 0.1
  done
  return 1
}

# x11grab records the same screen and system audio for the session's length, with the writer's
# preset: at the same time as the application with ZENTAVO_INTEGRITY_X11GRAB=beside, otherwise
# right after it with the same clients still running, so that neither takes the machine from the
# other (the application encodes at a lower priority, as a desktop recorder should).
grab_screen() {  # fps, run
  ffmpeg -v error -y -f x11grab -framerate "$1" -video_size 1920x1080 -i "$display" -thread_queue_size 512 -f pulse \
    -i @DEFAULT_MONITOR@ -t "$seconds" -c:v libx264 -preset superfast -pix_fmt yuv420p -c:a aac -ar 48000 \
    "$work/x11grab-$1-$2.mp4" </dev/null &
  grab=$!
  children+=("$grab")
}
beside=0
# In Selected Applications the barcode client takes the focus back a second after the shape appears
# (focus_selected), and once focused, a full-screen window covers every other: x11grab after the
# session would never see the protected program, so by default it records beside it.
selecting=0
[[ "${ZENTAVO_INTEGRITY_MODE:-followMouse}" == selectedApplications && "${ZENTAVO_INTEGRITY_LAUNCH:-before}" != before ]] && selecting=1
x11grab_when=after
((selecting)) && x11grab_when=beside
[[ "${ZENTAVO_INTEGRITY_X11GRAB:-$x11grab_when}" == beside ]] && beside=1
focus="${ZENTAVO_INTEGRITY_FOCUS:-barcode}"
[[ "$focus" == barcode || "$focus" == selected ]] || { echo "ZENTAVO_INTEGRITY_FOCUS takes barcode or selected" >&2; exit 2; }
grab=""

# The window class of the application make_home protects.
protected_class=fcsecret,FcSecret
launch="${ZENTAVO_INTEGRITY_LAUNCH:-before}"
case "$launch" in
  before | during | relaunch) ;;
  popup-first | class-later | child | terminal | embedded | two-apps | shared | renamed | renamed-xterm | renamed-minimized | splash | scope | adopted | adopted-renamed | foreign | foreign-renamed | dialog | dialog-chain | dialog-chain-late | swarm | \
    forked | webapp | wallpaper | launched)
    test_window="$build/tests/tools/zentavo-test-window"
    [[ -x "$test_window" ]] || { echo "$test_window is missing: build the zentavo-test-window target" >&2; exit 2; }
    # The interpreter itself rather than a version manager's shim, which can take a second to
    # start: the protected program is to appear when the session's timeline says.
    python="$(python3 -c 'import sys; print(sys.executable)')"
    ;;
  *) echo "unknown ZENTAVO_INTEGRITY_LAUNCH $launch" >&2; exit 2 ;;
esac

# The protected application: a 400x280 window sweeping across the screen between the two code
# bands. Over a band, the masked area would hide some of its cells, which the analyzer can then
# read as another, valid number: a false tear. The shapes of protected-program.py sweep the same
# way. Sets `secret`.
start_secret() {  # fps
  case "$launch" in
    popup-first | class-later | child | terminal | embedded | two-apps | shared | renamed | renamed-xterm | renamed-minimized | splash | scope | adopted | adopted-renamed | foreign | foreign-renamed | dialog | dialog-chain | dialog-chain-late | swarm | \
    forked | webapp | wallpaper | launched)
      # The launched shape's entry is in the session's home (make_home).
      "$python" "$root/bench/Support/protected-program.py" "$test_window" "$launch" "$protected_class" \
        ${home:+"$home/data/applications/fcsecret.desktop"} </dev/null >/dev/null 2>>"$work/protected-program.log" &
      ;;
    *)
      "$work/barcode-client" --display "$display" --rate "$1" --duration 0 --quiet --protected --class "$protected_class" \
        --title "Secret" --geometry 400x280+60+360 --path '0:60,360,400,280;3:1460,440,400,280;6:1460,360,400,280;9:60,440,400,280;12:60,360,400,280' \
        >/dev/null 2>&1 &
      ;;
  esac
  secret=$!
  children+=("$secret")
  [[ "$launch" == before ]] && sleep 1
  return 0
}
stop_secret() { stop_child "$secret"; }
pause_key() { xdotool key ctrl+shift+7; }
# Selected Applications shows the privacy screen while another application is frontmost: the
# barcode client takes the focus back, or with ZENTAVO_INTEGRITY_FOCUS=selected the first
# application ZENTAVO_INTEGRITY_SELECT names. Capture follows the frontmost selected application,
# so the file then shows that application alone (the picture checks do not apply), while the
# protected program stays on screen above the unfocused barcode client for the whole session.
# A bundle identifier's window class is its entry's StartupWMClass where it names one (Debian's
# XTerm is debian-xterm), otherwise the identifier itself.
focus_selected() {
  local select="${ZENTAVO_INTEGRITY_SELECT:-}"
  if [[ "$focus" == selected && -n "$select" ]]; then
    local bundle="${select%%,*}" class="" entry
    for entry in "$home/data/applications" /usr/local/share/applications /usr/share/applications; do
      [[ -f "$entry/$bundle.desktop" ]] && class="$(sed -n 's/^StartupWMClass=//p' "$entry/$bundle.desktop" | head -1)"
      [[ -n "$class" ]] && break
    done
    xdotool search --class "^${class:-$bundle}\$" windowactivate --sync 2>/dev/null || true
  else
    xdotool search --class FramecheckBarcode windowactivate 2>/dev/null || true
  fi
}

# Runs "SECONDS COMMAND [ARGS]" entries in the order of their times, each once that many seconds
# have passed since `start` (an EPOCHREALTIME): times kept to the session's clock, not to the
# sum of sleeps and of the commands' own time.
run_timeline() {  # start, entries...
  local start=$1 entry entries
  shift
  mapfile -t entries < <(printf '%s\n' "$@" | sort -n -s -k1,1)
  for entry in "${entries[@]}"; do
    sleep "$(awk -v start="$start" -v at="${entry%% *}" -v now="$EPOCHREALTIME" 'BEGIN { d = start + at - now; printf "%.3f\n", (d > 0 ? d : 0) }')"
    ${entry#* }
  done
}

one_session() {  # fps, run
  local fps=$1 run=$2 home="$work/home-$1-$2" log="$work/app-$1-$2.log"
  make_home "$home" "$fps"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_SESSION_TYPE=x11 ZENTAVO_LOG_STDERR=1 "$app" >"$log" 2>&1 &
  local app_pid=$!
  children+=("$app_pid")
  if ! wait_for 60 sh -c "xdotool search --onlyvisible --name '^Zentavo\$' | grep -q ."; then
    echo "run $run: the main window never appeared" >&2
    stop_child "$app_pid"
    return 1
  fi
  sleep 3  # first paints, icons, previews
  "$work/barcode-client" --display "$display" --rate "$fps" --duration 0 --quiet --flash-every 2 \
    --flash-frames $(((fps + 29) / 30)) >/dev/null 2>&1 &
  local barcode=$!
  children+=("$barcode")
  sleep 1
  local secret=""
  [[ "$launch" == before || "$launch" == relaunch ]] && start_secret "$fps"
  [[ "$launch" == relaunch ]] && sleep 1
  local load
  load="$(cut -d' ' -f1 /proc/loadavg)"
  if [[ "${ZENTAVO_INTEGRITY_LIVE:-0}" == 1 ]]; then
    # The session output buttons sit under the main window's header.
    local main
    main="$(xdotool search --onlyvisible --name '^Zentavo$' | head -1)"
    xdotool windowactivate --sync "$main" mousemove --window "$main" 258 152 click 1
    sleep 1
  fi
  xdotool key ctrl+shift+2
  local session_start=$EPOCHREALTIME
  [[ "$beside" == 1 ]] && grab_screen "$fps" "$run"
  local live_grab=""
  if [[ "${ZENTAVO_INTEGRITY_LIVE:-0}" == 1 ]]; then
    local live_window=""
    wait_for 10 sh -c "xdotool search --onlyvisible --name '^Zentavo Live\$' | grep -q ." || true
    live_window="$(xdotool search --onlyvisible --name '^Zentavo Live$' | head -1 || true)"
    if [[ -n "$live_window" ]]; then
      ffmpeg -v error -y -f x11grab -window_id "$live_window" -framerate 10 -i "$display" -t $((seconds + paused - 2)) \
        -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$work/live-$fps-$run.mp4" </dev/null &
      live_grab=$!
    else
      echo "run $run: no Zentavo Live window" >&2
    fi
  fi
  # What happens during the session, in seconds since its start key; the last entry is its end.
  # A pause lengthens the session by its own length, so the file holds SECONDS as in any case.
  local timeline=("$((seconds + paused)) true")
  [[ -n "$pause" ]] && timeline+=("${pause%%:*} pause_key" "${pause##*:} pause_key")
  case "$launch" in
    before) ;;
    relaunch) timeline+=("3 stop_secret" "5 start_secret $fps") ;;
    *) timeline+=("3 start_secret $fps") ;;
  esac
  # A selected application takes the focus back a second after the shape appears, so that what
  # the selected applications are recorded with is what the file shows.
  [[ "${ZENTAVO_INTEGRITY_MODE:-followMouse}" == selectedApplications && "$launch" != before ]] && timeline+=("4 focus_selected")
  run_timeline "$session_start" "${timeline[@]}"
  [[ -n "$live_grab" ]] && wait "$live_grab"
  xdotool key ctrl+shift+2
  # The Live window stays open over the barcode client after the session; x11grab's reference
  # after it must see the screen.
  [[ -n "${live_window:-}" ]] && xdotool windowminimize "$live_window" 2>/dev/null || true
  local file
  file="$(finished_file "$home/Recordings" || true)"
  [[ "$beside" == 1 ]] || grab_screen "$fps" "$run"
  wait "$grab" || true
  stop_child "$secret"
  stop_child "$barcode"
  stop_child "$app_pid"
  if [[ -z "$file" ]]; then
    echo "run $run: no recording appeared" >&2
    if [[ -n "$keep" ]]; then mkdir -p "$keep" && cp "$log" "$keep/" && cp -r "$home" "$keep/home-$fps-$run"; fi
    return 1
  fi
  mv "$file" "$work/app-$fps-$run.mp4"
  rm -rf "$home"
  # The microphone's tone can play as loud as the flashes' 1 kHz beeps (the rig's sine source
  # does), and the analyzer finds beeps by their level alone: with a microphone it reads a copy
  # whose sound keeps only the beeps' band, the picture copied as it is. The tone's own figures
  # below come from the file itself.
  local analysed="$work/app-$fps-$run.mp4"
  if [[ "$microphone" != 0 ]]; then
    analysed="$work/beeps-$fps-$run.mkv"
    ffmpeg -v error -y -i "$work/app-$fps-$run.mp4" -map 0:v -map "0:a?" -c:v copy \
      -af highpass=f=800,highpass=f=800,highpass=f=800 -c:a pcm_s16le "$analysed" </dev/null
  fi
  python3 "$framecheck/analyze.py" "$analysed" --flash --leak --rate "$fps" 2>/dev/null | tail -1 >"$work/app-$fps-$run.json"
  python3 "$framecheck/analyze.py" "$work/x11grab-$fps-$run.mp4" --flash --leak --rate "$fps" 2>/dev/null | tail -1 >"$work/x11grab-$fps-$run.json"
  local duration
  duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/app-$fps-$run.mp4")"
  local shows=barcode
  ((selecting)) && shows="$focus"
  python3 - "$work" "$fps" "$run" "$load" "$duration" "$log" "$seconds" "$microphone" "$paused" "$selecting" "$shows" <<'PY'
import array, json, math, operator, subprocess, sys
work, fps, run, load, duration, log, seconds, microphone, paused, selecting, shows = sys.argv[1:]
app = json.load(open(f"{work}/app-{fps}-{run}.json"))
ref = json.load(open(f"{work}/x11grab-{fps}-{run}.json"))
lines = open(log, errors="replace").read().splitlines()
warned = any("Video stopped arriving" in line for line in lines)
errors = [line for line in lines if line.startswith(("error ", "fault "))]
rate = int(fps)
# How long the picture kept changing: the span of repaint numbers seen, in seconds.
span = ((app.get("last_seq") or 0) - (app.get("first_seq") or 0)) / rate
offset = app.get("av_offset_mean_ms")
# With the rig's tone as the microphone, the share of 20 ms windows of the whole file whose level
# is above -40 dBFS: sound lost at the start or at a transition lowers it.
if microphone != "0":
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", f"{work}/app-{fps}-{run}.mp4", "-map", "0:a", "-ac", "1",
                          "-ar", "48000", "-f", "f32le", "-"], capture_output=True).stdout
    samples = array.array("f", raw[: len(raw) // 4 * 4])
    window = 960
    levels = [math.sqrt(sum(x * x for x in samples[i:i + window]) / window) for i in range(0, len(samples) - window, window)]
    row_tone = sum(1 for level in levels if level > 0.01) / max(1, len(levels))
else:
    row_tone = None

# Where the microphone's tone is heard: its 440 Hz component per 20 ms window of the file's
# timeline, decoded as the analyzer does (sample 0 is t = 0 of the file, so sound that starts late
# is preceded by silence). A single-frequency DFT under a Hann window leaves the flashes' 1 kHz
# beeps in the system audio out, all but their abrupt edges, which leak up to 4 % of the beep's
# level: a window counts as heard above -40 dBFS plus 5 % of its 1 kHz level. The microphone
# plays from before the start to after the end, so the tone belongs in the first 0.1 s and in
# every stretch of the file.
sound_start = longest_silence = None
if microphone != "0":
    raw = subprocess.run(["ffmpeg", "-v", "error", "-copyts", "-i", f"{work}/app-{fps}-{run}.mp4", "-map", "0:a",
                          "-af", "aresample=async=1:first_pts=0", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"],
                         capture_output=True).stdout
    samples = array.array("f", raw[: len(raw) // 4 * 4])
    window = 960
    hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / window) for i in range(window)]
    gain = sum(hann) / 2  # a sine of amplitude A reads as A
    def probe(hz):
        return ([w * math.cos(2 * math.pi * hz * i / 48000) for i, w in enumerate(hann)],
                [w * math.sin(2 * math.pi * hz * i / 48000) for i, w in enumerate(hann)])
    def amplitude(part, probe):
        return math.hypot(sum(map(operator.mul, part, probe[0])), sum(map(operator.mul, part, probe[1]))) / gain
    tone, beep = probe(440), probe(1000)
    heard = []
    for i in range(0, len(samples) - window + 1, window):
        part = samples[i:i + window]
        heard.append(amplitude(part, tone) > 0.01 + 0.05 * amplitude(part, beep))
    sound_start = next((round(i * 0.02, 2) for i, h in enumerate(heard) if h), None)
    silent = longest = 0
    for h in heard:
        silent = 0 if h else silent + 1
        longest = max(longest, silent)
    longest_silence = round(longest * 0.02, 2)
# The repaints made while paused are left out of the file by design: its longest gap is the pause.
missing = app.get("missing")
pause_gap = None
if int(paused) and missing is not None:
    pause_gap = app.get("longest_gap") or 0
    missing -= pause_gap
# In Selected Applications the shape's window is frontmost from its map until the barcode client
# takes the focus back a second later: the privacy screen's repaints are left out by design. Up to
# 2 s of them count as that second.
privacy_gap = None
if int(selecting) and shows == "barcode" and missing is not None and not int(paused):
    privacy_gap = app.get("longest_gap") or 0
    if privacy_gap <= 2 * rate:
        missing -= privacy_gap
    else:
        privacy_gap = None
row = {
    "run": int(run), "fps": rate, "frames": app.get("frames"), "distinct": app.get("distinct"),
    "x11grab_distinct": ref.get("distinct"), "missing": missing, "pause_gap": pause_gap, "privacy_gap": privacy_gap, "x11grab_missing": ref.get("missing"),
    "torn": app.get("torn_frames") or 0, "split": app.get("split_frames"), "x11grab_split": ref.get("split_frames"), "leak_frames": app.get("leak_frames"),
    "x11grab_leak_frames": ref.get("leak_frames"), "flashes": app.get("flashes"), "paired": app.get("matched"), "picture_s": round(span, 2),
    "av_offset_ms": offset, "av_offset_max_abs_ms": max(abs(app.get("av_offset_min_ms") or 0), abs(app.get("av_offset_max_ms") or 0)),
    "seconds": float(duration or 0), "fps_measured": app.get("fps_measured"), "longest_gap_ms": app.get("longest_gap_ms"),
    "warned": warned, "load": float(load), "tone_share": None if row_tone is None else round(row_tone, 3),
    "sound_start_s": sound_start, "longest_silence_s": longest_silence,
}
faults = []
# A selected application other than the barcode client frontmost: the file shows that application,
# so only its length and what it keeps out are judged.
barcode = shows == "barcode"
if (row["leak_frames"] or 0) > 0: faults.append("leak")
if row["torn"] > 0: faults.append("torn")
if barcode and (row["missing"] is None or row["x11grab_missing"] is None or row["missing"] > row["x11grab_missing"]): faults.append("missing")
if barcode and (offset is None or abs(offset) > 50): faults.append("av")
if (barcode and span < float(seconds) - 1.5) or row["seconds"] < float(seconds) - 1.5: faults.append("picture")
if warned: faults.append("warned")
if errors: faults.append("error: " + errors[0][:160])
if (row["x11grab_leak_frames"] or 0) == 0: faults.append("no-protected-window")
if row["tone_share"] is not None and row["tone_share"] < 0.99: faults.append("sound-lost")
if microphone != "0" and (sound_start is None or sound_start >= 0.1): faults.append("sound-late")
if longest_silence is not None and longest_silence >= 0.1: faults.append("silence")
# A pause that did not happen (the shortcut unheard) would leave nothing to measure.
if pause_gap is not None and pause_gap < (int(paused) - 0.5) * rate: faults.append("no-pause")
row["faults"] = faults
json.dump(row, open(f"{work}/row-{fps}-{run}.json", "w"))
def f(v, fmt="{}"):
    return "-" if v is None else fmt.format(v)
pause_text = "" if pause_gap is None else f", pause {pause_gap} repaints"
pause_text += "" if privacy_gap is None else f", privacy screen {privacy_gap} repaints"
pause_text += "" if barcode else ", the file shows the focused selected application"
sound_text = "" if microphone == "0" else f", sound from {f(sound_start, '{:.2f}')} s, longest silence {longest_silence:.2f} s"
print(f"run {run:>2} {fps} fps: frames {f(row['frames'])}, distinct {f(row['distinct'])} vs x11grab {f(row['x11grab_distinct'])}, "
      f"missing {f(row['missing'])} vs {f(row['x11grab_missing'])}, torn {row['torn']} (split {f(row['split'])} vs {f(row['x11grab_split'])}), leaked frames {f(row['leak_frames'])} "
      f"(x11grab {f(row['x11grab_leak_frames'])}), picture {span:.1f} s, flashes {f(row['flashes'])} paired {f(row['paired'])}, A/V {f(offset, '{:+.0f}')} ms (max |{row['av_offset_max_abs_ms']:.0f}|), "
      f"{row['seconds']:.1f} s{'' if row_tone is None else ', tone share ' + format(row_tone, '.3f')}{pause_text}{sound_text}, "
      f"load {load}: {'ok' if not faults else ' '.join(faults)}", flush=True)
PY
  if [[ -f "$work/live-$fps-$run.mp4" ]]; then
    python3 "$framecheck/analyze.py" "$work/live-$fps-$run.mp4" --leak 2>/dev/null | tail -1 |
      python3 -c "import json,sys; d=json.load(sys.stdin); print(f'run $run: Live window grab: frames {d.get(\"frames\")}, leaked frames {d.get(\"leak_frames\")}')"
  fi
  if [[ -n "$keep" ]]; then
    mkdir -p "$keep"
    [[ -f "$work/live-$fps-$run.mp4" ]] && cp "$work/live-$fps-$run.mp4" "$keep/"
    cp "$work/app-$fps-$run.mp4" "$work/x11grab-$fps-$run.mp4" "$work/app-$fps-$run.json" "$work/x11grab-$fps-$run.json" "$log" "$keep/"
    [[ -f "$work/protected-program.log" ]] && cp "$work/protected-program.log" "$keep/"
  fi
  rm -f "$work/app-$fps-$run.mp4" "$work/x11grab-$fps-$run.mp4" "$work/beeps-$fps-$run.mkv"
}

for fps in "${rates[@]}"; do
  for run in $(seq 1 "$runs"); do
    one_session "$fps" "$run" || true
  done
done

python3 - "$work" <<'PY'
import glob, json, sys
rows = [json.load(open(p)) for p in glob.glob(f"{sys.argv[1]}/row-*.json")]
def sound_summary(r):
    heard = [x for x in r if x.get("longest_silence_s") is not None]
    if not heard:
        return ""
    starts = [x["sound_start_s"] for x in heard]
    late = "never" if None in starts else f"{max(starts):.2f} s"
    return f"; sound from at latest {late}, longest silence {max(x['longest_silence_s'] for x in heard):.2f} s"
for fps in sorted({r["fps"] for r in rows}):
    r = [x for x in rows if x["fps"] == fps]
    bad = [x for x in r if x["faults"]]
    loads = [x["load"] for x in r]
    offs = [x["av_offset_ms"] for x in r if x["av_offset_ms"] is not None]
    print(f"{fps} fps: {len(r)} sessions, {len(r) - len(bad)} clean; missing total {sum(x['missing'] or 0 for x in r)} vs x11grab "
          f"{sum(x['x11grab_missing'] or 0 for x in r)}; torn {sum(x['torn'] for x in r)}; leaked frames "
          f"{sum(x['leak_frames'] or 0 for x in r)}; A/V {min(offs, default=0):+.0f}..{max(offs, default=0):+.0f} ms; "
          f"load {min(loads, default=0):.1f}-{max(loads, default=0):.1f}"
          + sound_summary(r))
PY
