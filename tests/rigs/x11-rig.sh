#!/usr/bin/env bash
# Starts and stops the X servers the tests run against, each with an EWMH window manager.
#
#   x11-rig.sh start xvfb       STATE_DIR TOOLS_DIR   one 1920x1080 screen (Xvfb -noreset)
#   x11-rig.sh start xorg_dummy STATE_DIR TOOLS_DIR   Xorg with the dummy driver and two outputs:
#                                                     DUMMY0 1920x1080 at 0,0 (primary) and DUMMY1
#                                                     1280x1024 at 1920,0, each with its own EDID
#   x11-rig.sh stop             STATE_DIR
#
# STATE_DIR/display holds the DISPLAY once the server and the window manager are ready; tests read
# it (tests/rigs/X11Rig.h). Servers pick a free display number themselves (-displayfd), so rigs of
# several build trees can run side by side. Every process the rig starts is recorded in STATE_DIR
# and only those are stopped.
set -euo pipefail

die() { echo "x11-rig: $*" >&2; exit 1; }

is_ours() {  # pid, expected program name: guards against a recycled process ID
    local pid=$1 name=$2
    [[ -n "$pid" && -r /proc/$pid/cmdline ]] && tr '\0' ' ' </proc/"$pid"/cmdline | grep -q -- "$name"
}

stop_process() {  # pid-file, program name
    local file=$1 name=$2 pid
    [[ -f "$file" ]] || return 0
    pid=$(cat "$file")
    if is_ours "$pid" "$name"; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
            is_ours "$pid" "$name" || break
            sleep 0.1
        done
        if is_ours "$pid" "$name"; then kill -KILL "$pid" 2>/dev/null || true; fi
    fi
    rm -f "$file"
}

stop_rig() {
    local state=$1
    rm -f "$state/display"
    stop_process "$state/wm.pid" openbox
    stop_process "$state/server.pid" -noreset
}

# Start-up waits for a condition, not for a time: on a machine whose cores other work holds (a
# sanitized suite beside it), a server can take minutes to get going. The bound only ends the wait
# for a server that will never be ready; ctest's TIMEOUT for the rig's start is above it.
readonly startup_bound=240

wait_for() {  # seconds, description, command...
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || die "timed out after ${seconds} s waiting for $what"
        sleep 0.1
    done
}

server_alive() { kill -0 "$(cat "$1/server.pid")" 2>/dev/null; }
display_ready() { [[ -s "$1/displayfd" ]] && grep -q '^[0-9]' "$1/displayfd"; }
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

write_xorg_conf() {
    local state=$1
    mkdir -p "$state/xorg.conf.d"
    cat >"$state/xorg.conf" <<'EOF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "AutoBindGPU" "false"
  Option "DontVTSwitch" "true"
  Option "AllowMouseOpenFail" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
  Modeline "1600x900" 108.00 1600 1624 1704 1800 900 901 904 1000 +hsync +vsync
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080" "1280x1024" "1600x900" "1024x768"
    Virtual 5120 2160
  EndSubSection
EndSection
EOF
}

start_rig() {
    local kind=$1 state=$2 tools=$3
    stop_rig "$state"
    mkdir -p "$state"
    rm -f "$state/displayfd"
    : >"$state/displayfd"

    case "$kind" in
        xvfb)
            setsid Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1080x24 +extension RANDR \
                3>"$state/displayfd" >"$state/server.log" 2>&1 </dev/null &
            ;;
        xorg_dummy)
            write_xorg_conf "$state"
            # Without a console: no VT switching, share the VTs, and keep the log in the state dir.
            setsid Xorg -displayfd 3 -noreset -nolisten tcp -novtswitch -sharevts \
                -config "$state/xorg.conf" -configdir "$state/xorg.conf.d" -logfile "$state/xorg.log" \
                3>"$state/displayfd" >"$state/server.log" 2>&1 </dev/null &
            ;;
        *) die "unknown rig $kind" ;;
    esac
    echo $! >"$state/server.pid"

    local deadline=$((SECONDS + startup_bound))
    until display_ready "$state"; do
        server_alive "$state" || { cat "$state/server.log" >&2; die "the $kind server exited"; }
        ((SECONDS < deadline)) || { cat "$state/server.log" >&2; die "the $kind server did not report a display in ${startup_bound} s"; }
        sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$state/displayfd" | tr -d '[:space:]')"

    if [[ "$kind" == xorg_dummy ]]; then
        # The dummy driver connects an output once it has been given a mode.
        xrandr --addmode DUMMY1 1280x1024
        xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary \
               --output DUMMY1 --mode 1280x1024 --pos 1920x0
        "$tools/zentavo-test-randr" set-edid DUMMY0 "Zentavo One" 1001
        "$tools/zentavo-test-randr" set-edid DUMMY1 "Zentavo Two" 2002
    fi

    mkdir -p "$state/home/.config"
    HOME="$state/home" XDG_CONFIG_HOME="$state/home/.config" \
        setsid openbox --sm-disable >"$state/wm.log" 2>&1 </dev/null &
    echo $! >"$state/wm.pid"
    wait_for "$startup_bound" "the window manager" wm_ready

    echo "$DISPLAY" >"$state/display.tmp"
    mv "$state/display.tmp" "$state/display"
    echo "x11-rig: $kind ready on $DISPLAY"
}

case "${1:-}" in
    start) [[ $# -eq 4 ]] || die "usage: start KIND STATE_DIR TOOLS_DIR"; start_rig "$2" "$3" "$4" ;;
    stop) [[ $# -ge 2 ]] || die "usage: stop STATE_DIR"; stop_rig "$2"; echo "x11-rig: stopped" ;;
    *) die "usage: x11-rig.sh start|stop ..." ;;
esac
