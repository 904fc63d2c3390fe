# Sourced by the benchmarks that drive the desktop application on a rig of their own: the
# framecheck tools, a work folder, framecheck's barcode client built into it, and the Xvfb and
# PulseAudio rigs, all stopped and removed again when the script exits.
#
# The sourcing script sets `root` (the checkout) and `build` (the build folder) first. It may set
# `pin` (a command prefix such as `taskset -c 0,1`) to start the rigs on chosen cores, and add the
# processes it starts to `children`: they are ended before the rigs stop.

framecheck="${ZENTAVO_FRAMECHECK:-/work/shared/tools/framecheck}"
children=()
[[ -v pin ]] || pin=()

application_rig_cleanup() {
  for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  "$root/tests/rigs/x11-rig.sh" stop "$work/rig" >/dev/null 2>&1 || true
  sh "$root/tests/rigs/pulseaudio-rig.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  rm -rf "$work"
}

# application_rig_start WORK_TEMPLATE (a mktemp template): sets `work`, builds
# "$work/barcode-client" and starts the rigs in "$work/rig" and "$work/pulse".
application_rig_start() {
  work="$(mktemp -d "$1")"
  trap application_rig_cleanup EXIT
  cc -O2 -DHAVE_PULSE $(pkg-config --cflags xcb libpulse-simple) -o "$work/barcode-client" "$framecheck/barcode-client.c" \
    $(pkg-config --libs xcb libpulse-simple) -pthread -lm
  "${pin[@]}" "$root/tests/rigs/x11-rig.sh" start xvfb "$work/rig" "$build/tests/tools" >/dev/null
  "${pin[@]}" sh "$root/tests/rigs/pulseaudio-rig.sh" start "$work/pulse" >/dev/null
}
