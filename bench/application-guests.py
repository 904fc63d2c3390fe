#!/usr/bin/env python3
"""Windows of other programs held inside a top-level ("guests": tray icons, embedded windows), and
the places where such a guest stopped drawing, as the `zentavo` binary records them.

    bench/application-guests.py BUILD_DIR [SHAPE...]      (default: every shape)

A rig of its own: Xvfb (1920x1080), icewm with its taskbar and system tray (no clock or monitors,
so the panel stands still; `apt-get install icewm`, which the project's own set-up leaves out), PulseAudio. Each shape starts the application from a fresh home whose
settings protect the application of window class FcSecret (Follow Pointer, 1080p, 30 fps),
records SECONDS (default 12, ZENTAVO_GUESTS_SECONDS) started and stopped with Ctrl+Shift+2,
and reads the file back. The protected program is zentavo-test-window's magenta/green
checkerboard; "checker pixels" are pixels of either colour in a frame.

  tray            Zentavo's own tray icon and a protected tray icon docked in icewm's tray: the
                  share of panel pixels of each frame that match a screenshot of the screen, and
                  checker pixels in the protected icon's cell
  embed           a protected window reparented into an ordinary 600x400 host 3 s into the
                  session: the share of frames after it in which the host's own pixels read
                  (>= 90 % of them its colour), checker pixels, framecheck's leaked frames
  embed-live      the same with Record + Live; the "Zentavo Live" window grabbed as well
  former-root     a holder with background None holds the protected window from before the
  former-killed   session; then the guest is reparented to the root, its program killed, or it
  former-unmapped is unmapped inside the holder; the session starts 1.5 s later (Record + Live):
                  checker pixels in the file and the Live grab, while the screen still shows them
Hosts and holders are kept above other windows: the "Zentavo Live" window opens maximized, and a
holder with background None that it covered would lose what it shows. The Live window is then
made 800x450 at 0,580, clear of them, before it is grabbed.

ZENTAVO_GUESTS_KEEP=DIR keeps recordings, grabs, screenshots (PNG) and logs. Prints one line per
shape; no figure here is a pass or fail of its own: they are read against the targets.
"""
import atexit
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else sys.exit(__doc__)
SHAPES = sys.argv[2:] or ["tray", "embed", "embed-live", "former-root", "former-killed", "former-unmapped"]
SECONDS = float(os.environ.get("ZENTAVO_GUESTS_SECONDS", "12"))
KEEP = os.environ.get("ZENTAVO_GUESTS_KEEP")
APP = os.environ.get("ZENTAVO_APP_BINARY", f"{BUILD}/src/ZentavoApp/zentavo")
TOOLS = f"{BUILD}/tests/tools"
FRAMECHECK = os.environ.get("ZENTAVO_FRAMECHECK", "/work/shared/tools/framecheck")
FPS = 30
HOST_COLOUR = (0x33, 0x66, 0xcc)

work = tempfile.mkdtemp(prefix="zentavo-guests.")
children = []  # processes this script started, ended in reverse order at exit


def cleanup():
    for process in reversed(children):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
    subprocess.run(["sh", f"{ROOT}/tests/rigs/pulseaudio-rig.sh", "stop", f"{work}/pulse"], capture_output=True)
    shutil.rmtree(work, ignore_errors=True)


atexit.register(cleanup)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))


def start(args, **kw):
    process = subprocess.Popen(args, **kw)
    children.append(process)
    return process


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_for(seconds, check):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    return None


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def search(name):
    out = sh("xdotool", "search", "--onlyvisible", "--name", name).split()
    return int(out[0]) if out else None


def geometry(window):
    """Root position and size of a window, from xwininfo."""
    info = {}
    for line in sh("xwininfo", "-id", str(window)).splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]), int(info["Width"]), int(info["Height"]))


# --- the rig -------------------------------------------------------------------------------------
def start_rig():
    fd_path = f"{work}/displayfd"
    with open(fd_path, "w") as fd:
        start(["Xvfb", "-displayfd", str(fd.fileno()), "-noreset", "-nolisten", "tcp", "-screen", "0", "1920x1080x24",
               "+extension", "RANDR"], pass_fds=[fd.fileno()], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
              start_new_session=True)
    number = wait_for(30, lambda: open(fd_path).read().strip())
    if not number:
        sys.exit("Xvfb did not start")
    os.environ["DISPLAY"] = f":{number}"
    wm_home = f"{work}/wm-home"
    os.makedirs(f"{wm_home}/.icewm")
    with open(f"{wm_home}/.icewm/preferences", "w") as f:
        f.write("TaskBarShowClock=0\nTaskBarShowCPUStatus=0\nTaskBarShowNetStatus=0\nTaskBarShowMEMStatus=0\n"
                "TaskBarShowMailboxStatus=0\nTaskBarShowApm=0\n")
    start(["icewm"], env={**os.environ, "HOME": wm_home}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
          start_new_session=True)
    if not wait_for(30, lambda: "window id" in sh("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")):
        sys.exit("icewm did not start")
    subprocess.run(["sh", f"{ROOT}/tests/rigs/pulseaudio-rig.sh", "start", f"{work}/pulse"], check=True, capture_output=True)
    os.environ["PULSE_SERVER"] = f"unix:{work}/pulse/native"
    time.sleep(1)


class TestWindow:
    """zentavo-test-window driven through its stdin."""

    def __init__(self, args):
        self.process = start([f"{TOOLS}/zentavo-test-window", *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True, start_new_session=True)
        self.windows = []
        for line in self.process.stdout:
            if line.startswith("window "):
                self.windows.append(int(line.split()[2]))
            if line.strip() == "ready":
                break

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        for line in self.process.stdout:
            if line.startswith(("ok", "error")):
                if not line.startswith("ok"):
                    print(f"test window: {text}: {line.strip()}", file=sys.stderr)
                return


# --- the application -----------------------------------------------------------------------------
def start_app(name, live):
    home = f"{work}/home-{name}"
    output = f"{home}/Recordings"
    os.makedirs(f"{home}/config/Zentavo")
    os.makedirs(output)
    settings = {"resolution": "hd1080", "frameRate": FPS, "codec": "h264", "capturesSystemAudio": True,
                "capturesMicrophone": False, "sourceMode": "followMouse", "showsCursor": True, "outputFolderPath": output,
                "protectedApplicationIDs": ["bundle:fcsecret"],
                "applicationSelections": [{"identity": {"bundleIdentifier": "fcsecret", "nameFallback": "FcSecret"},
                                           "lastKnownName": "FcSecret", "lastKnownProcessIdentifier": None,
                                           "isSelected": False, "isRunning": False, "visibleWindowCount": 0}]}
    defaults = {"Zentavo.OutputFolderBookmark": output, "Zentavo.FirstRunCompleted.v2": True,
                "Zentavo.RecordingSettings.v1": {"$data": base64.b64encode(json.dumps(settings).encode()).decode()}}
    with open(f"{home}/config/Zentavo/com.zentavo.recorder.json", "w") as f:
        json.dump(defaults, f)
    log = open(f"{work}/app-{name}.log", "w")
    app = start([APP], env={**os.environ, "HOME": home, "XDG_CONFIG_HOME": f"{home}/config", "XDG_DATA_HOME": f"{home}/data",
                            "XDG_SESSION_TYPE": "x11", "ZENTAVO_LOG_STDERR": "1"},
                stdout=log, stderr=log, stdin=subprocess.DEVNULL, start_new_session=True)
    main = wait_for(60, lambda: search("^Zentavo$"))
    if not main:
        sys.exit(f"{name}: the main window never appeared")
    time.sleep(3)  # first paints, the tray icon, previews
    if live:
        # The session output buttons sit under the main window's header.
        subprocess.run(["xdotool", "windowactivate", "--sync", str(main), "mousemove", "--window", str(main), "258", "152",
                        "click", "1"])
        time.sleep(1)
    # The pointer rests away from the windows measured.
    subprocess.run(["xdotool", "mousemove", "1900", "20"])
    return app, output


class Session:
    """One session from Ctrl+Shift+2 to Ctrl+Shift+2; with live, the "Zentavo Live" window grabbed."""

    def __init__(self, name, live):
        self.name = name
        self.live_file = None
        subprocess.run(["xdotool", "key", "ctrl+shift+2"])
        self.start = time.monotonic()
        self.grab = None
        if live:
            window = wait_for(10, lambda: search("^Zentavo Live$"))
            if window:
                # Out of the way of the measured windows (left, above the panel): it opens
                # maximized, which icewm's restore key (Alt+F5) undoes.
                subprocess.run(["xdotool", "windowactivate", "--sync", str(window), "key", "alt+F5"])
                time.sleep(0.3)
                subprocess.run(["xdotool", "windowsize", "--sync", str(window), "800", "450"])
                subprocess.run(["xdotool", "windowmove", "--sync", str(window), "0", "580"])
                time.sleep(0.5)
                self.live_file = f"{work}/live-{name}.mp4"
                self.grab = start(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-window_id", str(window), "-framerate", "10",
                                   "-i", os.environ["DISPLAY"], "-t", str(SECONDS - 2), "-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-preset", "ultrafast",
                                   "-pix_fmt", "yuv420p", self.live_file], stdin=subprocess.DEVNULL)
            else:
                print(f"{name}: no Zentavo Live window", file=sys.stderr)

    def at(self, seconds):
        time.sleep(max(0.0, self.start + seconds - time.monotonic()))

    def finish(self, output):
        self.at(SECONDS)
        if self.grab:
            self.grab.wait()
        subprocess.run(["xdotool", "key", "ctrl+shift+2"])
        last, still = None, 0
        for _ in range(1200):
            files = [f for f in os.listdir(output) if f.endswith(".mp4")]
            if files:
                size = os.path.getsize(f"{output}/{files[0]}")
                still = still + 1 if size == last else 0
                last = size
                if still >= 10:
                    return f"{output}/{files[0]}"
            time.sleep(0.1)
        return None


# --- reading files back --------------------------------------------------------------------------
def frames(video, rect, step=1):
    """(pts, rgb bytes) of every step-th frame of video, cropped to rect (x, y, w, h)."""
    x, y, w, h = rect
    times = sorted(float(t) for t in sh("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "packet=pts_time", "-of", "csv=p=0", video).split() if t and t != "N/A")
    width, height = map(int, sh("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                "-of", "csv=p=0", video).strip().split(","))
    # The Live grab is the window, not the screen: the rect is then scaled to its size.
    sx, sy = width / 1920, height / 1080
    cx, cy, cw, ch = int(x * sx), int(y * sy), max(2, int(w * sx)) // 2 * 2, max(2, int(h * sy)) // 2 * 2
    pipe = subprocess.Popen(["ffmpeg", "-v", "error", "-i", video, "-fps_mode", "passthrough", "-vf", f"crop={cw}:{ch}:{cx}:{cy}",
                             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], stdout=subprocess.PIPE)
    size = cw * ch * 3
    index = 0
    while True:
        data = pipe.stdout.read(size)
        if len(data) < size:
            break
        if index % step == 0:
            yield (times[index] if index < len(times) else index / FPS), data, cw
        index += 1
    pipe.wait()


def checker_pixels(data, stride=2):
    count = 0
    for i in range(0, len(data) - 2, 3 * stride):
        r, g, b = data[i], data[i + 1], data[i + 2]
        if (r > 180 and g < 90 and b > 180) or (r < 90 and g > 180 and b < 90):
            count += 1
    return count * stride


def close(a, b, tolerance=40):
    return abs(a[0] - b[0]) <= tolerance and abs(a[1] - b[1]) <= tolerance and abs(a[2] - b[2]) <= tolerance


def leak_frames(video):
    out = sh("python3", f"{FRAMECHECK}/analyze.py", video, "--leak").strip().splitlines()
    try:
        return json.loads(out[-1]).get("leak_frames"), json.loads(out[-1]).get("frames")
    except (IndexError, ValueError):
        return None, None


def screenshot(path):
    subprocess.run([f"{TOOLS}/zentavo-test-screenshot", "root", path], capture_output=True)


def png_rgb(path, rect):
    x, y, w, h = rect
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", f"crop={w}:{h}:{x}:{y}", "-f", "rawvideo", "-pix_fmt",
                           "rgb24", "-"], capture_output=True).stdout


def still(video, at, path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", str(at), "-i", video, "-frames:v", "1", path], capture_output=True)


def keep(name, *paths):
    if not KEEP:
        return
    os.makedirs(KEEP, exist_ok=True)
    for path in paths:
        if path and os.path.exists(path):
            shutil.copy(path, f"{KEEP}/{os.path.basename(path)}")
    shutil.copy(f"{work}/app-{name}.log", f"{KEEP}/app-{name}.log")


# --- the shapes ----------------------------------------------------------------------------------
def shape_tray(name):
    app, output = start_app(name, live=False)
    icon = TestWindow(["--class", "fcsecret,FcSecret", "--title", "Secret tray icon", "--checker", "--override-redirect",
                       "--state", "withdrawn", "--geometry", "24x24+0+0"])
    icon.command("dock 0")
    time.sleep(1)
    panel = geometry(int(sh("xdotool", "search", "--class", "^TaskBar$").split()[0]))
    cell = geometry(icon.windows[0])
    own = [int(w) for w in sh("xdotool", "search", "--class", "^zentavo$").split()]
    own_cell = next((geometry(w) for w in own if geometry(w)[1] >= panel[1] and geometry(w)[2] <= 64), None)
    session = Session(name, live=False)
    session.at(SECONDS / 2)
    shot = f"{work}/screen-{name}.png"
    screenshot(shot)
    video = session.finish(output)
    stop(icon.process)
    stop(app)
    if not video:
        print(f"{name}: no recording")
        return
    reference = png_rgb(shot, panel)
    if len(reference) != panel[2] * panel[3] * 3:
        sys.exit(f"{name}: no screenshot of the panel ({len(reference)} bytes)")
    shares, leaked = [], 0
    for _, data, _ in frames(video, panel, step=2):
        if len(data) != len(reference):
            sys.exit(f"{name}: frame crop {len(data)} bytes, screenshot {len(reference)}: " + sh("ffprobe", "-v", "error", "-show_streams", video)[:300])
        matched = sum(1 for i in range(0, len(data), 6) if close(data[i:i + 3], reference[i:i + 3]))
        shares.append(matched / (len(data) // 6))
    cx, cy = cell[0] - panel[0], cell[1] - panel[1]
    for _, data, _ in frames(video, cell):
        leaked += checker_pixels(data, stride=1) > 0
    on_screen = checker_pixels(png_rgb(shot, cell), stride=1)
    shares.sort()
    cell_share = cell[2] * cell[3] / (panel[2] * panel[3])
    still(video, SECONDS / 2, f"{work}/frame-{name}.png")
    print(f"{name}: panel {panel[2]}x{panel[3]}+{panel[0]}+{panel[1]}, protected icon cell {cell[2]}x{cell[3]}+{cell[0]}+{cell[1]}"
          f" (own icon {own_cell}); panel pixels matching the screenshot per frame: min {shares[0]:.3f}, median "
          f"{shares[len(shares) // 2]:.3f}, max {shares[-1]:.3f} over {len(shares)} frames (two cells are "
          f"{2 * cell_share:.3f} of the panel); frames with checker pixels in the icon's cell {leaked}; the screen showed "
          f"{on_screen} checker pixels there")
    keep(name, video, shot, f"{work}/frame-{name}.png")


def shape_embed(name, live):
    app, output = start_app(name, live)
    host = TestWindow(["--class", "holder,Holder", "--title", "Holder", "--above", "--color", "3366cc", "--geometry", "600x400+1100+150"])
    guest = TestWindow(["--class", "fcsecret,FcSecret", "--title", "Secret", "--checker", "--override-redirect", "--state",
                        "withdrawn", "--geometry", "300x200+0+0"])
    time.sleep(1)
    rect = geometry(host.windows[0])
    session = Session(name, live)
    session.at(3)
    guest.command(f"embed 0 {host.windows[0]} 50 50")
    embedded = time.monotonic() - session.start
    session.at(6)
    shot = f"{work}/screen-{name}.png"
    screenshot(shot)
    video = session.finish(output)
    stop(guest.process)
    stop(host.process)
    stop(app)
    if not video:
        print(f"{name}: no recording")
        return
    report = [f"{name}: host {rect[2]}x{rect[3]}+{rect[0]}+{rect[1]}, guest 300x200 at 50,50 from {embedded:.1f} s"]
    for label, path in (("file", video), ("Live grab", session.live_file)):
        if not path or not os.path.exists(path):
            if path:
                report.append(f"{label}: none")
            continue
        read = after = checker_frames = 0
        for t, data, w in frames(path, rect, step=1 if label == "file" else 1):
            h = len(data) // (3 * w)
            scale = w / rect[2]
            gx0, gy0, gx1, gy1 = int(50 * scale), int(50 * scale), int(350 * scale), int(250 * scale)
            own = matched = 0
            for y in range(0, h, 4):
                for x in range(0, w, 4):
                    if gx0 - 2 <= x < gx1 + 2 and gy0 - 2 <= y < gy1 + 2:
                        continue
                    i = 3 * (y * w + x)
                    own += 1
                    matched += close(data[i:i + 3], HOST_COLOUR)
            checker_frames += checker_pixels(data) > 0
            if t >= embedded + 0.2:
                after += 1
                read += matched >= 0.9 * own
        leaks, total = leak_frames(path)
        report.append(f"{label}: host's own pixels read in {read} of {after} frames after the embed; frames with checker pixels "
                      f"in the host {checker_frames}; framecheck leaked frames {leaks} of {total}")
    still(video, 6, f"{work}/frame-{name}.png")
    print("; ".join(report))
    keep(name, video, session.live_file, shot, f"{work}/frame-{name}.png")


def shape_former(name, how):
    app, output = start_app(name, live=True)
    holder = TestWindow(["--class", "holder,Holder", "--title", "Holder", "--above", "--no-background", "--geometry", "600x400+1100+150"])
    guest = TestWindow(["--class", "fcsecret,FcSecret", "--title", "Secret", "--checker", "--override-redirect", "--state",
                        "withdrawn", "--geometry", "300x200+0+0"])
    time.sleep(1)
    guest.command(f"embed 0 {holder.windows[0]} 50 50")
    time.sleep(2)
    rect = geometry(holder.windows[0])
    if how == "root":
        root = int(sh("xwininfo", "-root").split("Window id:")[1].split()[0], 16)
        guest.command(f"embed 0 {root} 1300 700")
    elif how == "killed":
        guest.process.kill()
        guest.process.wait()
    else:
        guest.command("unmap 0")
    time.sleep(1.5)
    before = f"{work}/screen-{name}-before.png"
    screenshot(before)
    on_screen = checker_pixels(png_rgb(before, rect), stride=1)
    session = Session(name, live=True)
    session.at(6)
    shot = f"{work}/screen-{name}.png"
    screenshot(shot)
    video = session.finish(output)
    stop(guest.process)
    stop(holder.process)
    stop(app)
    if not video:
        print(f"{name}: no recording")
        return
    report = [f"{name}: holder {rect[2]}x{rect[3]}+{rect[0]}+{rect[1]}, the screen showed {on_screen} checker pixels in it "
              f"at the start, {checker_pixels(png_rgb(shot, rect), stride=1)} 6 s in"]
    for label, path in (("file", video), ("Live grab", session.live_file)):
        if not path or not os.path.exists(path):
            report.append(f"{label}: none")
            continue
        # The holder, and below it where a guest reparented to the root stands.
        around = (rect[0], rect[1], rect[2], max(rect[3], 900 - rect[1]))
        checker_frames = total = most = 0
        for _, data, _ in frames(path, around, step=2):
            n = checker_pixels(data, stride=4)
            total += 1
            checker_frames += n > 0
            most = max(most, n)
        leaks, _ = leak_frames(path)
        report.append(f"{label}: frames with checker pixels {checker_frames} of {total} (most {most}); framecheck leaked "
                      f"frames {leaks}")
    still(video, 6, f"{work}/frame-{name}.png")
    print("; ".join(report))
    keep(name, video, session.live_file, before, shot, f"{work}/frame-{name}.png")


start_rig()
for shape in SHAPES:
    if shape == "tray":
        shape_tray(shape)
    elif shape in ("embed", "embed-live"):
        shape_embed(shape, live=shape == "embed-live")
    elif shape.startswith("former-"):
        shape_former(shape, shape.split("-", 1)[1])
    else:
        sys.exit(f"unknown shape {shape}")
    sys.stdout.flush()
