#!/bin/sh
# Starts or stops a private PulseAudio server for the tests: a null sink and two sine sources
# whose descriptions differ only in a trailing number, reachable on a unix socket in <dir>.
#   pulseaudio-rig.sh start <dir>    pulseaudio-rig.sh stop <dir>
set -eu
action="$1"
dir="$2"

stop() {
    if [ -f "$dir/pid" ]; then
        pid="$(cat "$dir/pid")"
        kill "$pid" 2>/dev/null || true
        i=0
        while kill -0 "$pid" 2>/dev/null && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/pid"
    fi
}

case "$action" in
stop)
    stop
    exit 0
    ;;
start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir/runtime" "$dir/home" "$dir/state"
    chmod 700 "$dir/runtime"
    cat >"$dir/server.pa" <<PA
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=zentavo_test_output sink_properties="device.description='Test Output'"
load-module module-sine-source source_name=zentavo_test_mic_10 rate=48000 frequency=440 source_properties="device.description='Test Microphone 10'"
load-module module-sine-source source_name=zentavo_test_mic_9 rate=48000 frequency=660 source_properties="device.description='Test Microphone 9'"
set-default-sink zentavo_test_output
set-default-source zentavo_test_mic_10
PA
    export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
        PULSE_STATE_PATH="$dir/state" XDG_CONFIG_HOME="$dir/home"
    pulseaudio --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes -n \
        -F "$dir/server.pa" >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    # A wait for the server, not a timing: on a loaded machine it may take minutes to answer. The
    # bound only ends the wait for one that never will; ctest's TIMEOUT for the start is above it.
    deadline=$(($(date +%s) + 240))
    until pactl -s "unix:$dir/native" info >/dev/null 2>&1; do
        if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null || [ "$(date +%s)" -ge "$deadline" ]; then
            echo "the PulseAudio test server did not start:" >&2
            cat "$dir/server.log" >&2
            stop
            exit 1
        fi
        sleep 0.1
    done
    ;;
*)
    echo "usage: $0 start|stop <dir>" >&2
    exit 2
    ;;
esac
