#!/usr/bin/env python3
"""A protected application of an awkward shape, played with zentavo-test-window for the integrity
benchmark: windows showing framecheck's leak pattern (the magenta/green checkerboard) that sweep
across the screen while the program's identity is still hard to read.

    protected-program.py TEST_WINDOW SHAPE INSTANCE,CLASS [DESKTOP_ENTRY]

INSTANCE,CLASS is the WM_CLASS the recorder's settings protect. Shapes:
  popup-first  an override-redirect popup with neither WM_CLASS nor _NET_WM_PID (a splash screen
               or menu), then 1 s later the classed main window of the same process
  class-later  the main window mapped without WM_CLASS; the class is set 1 s later
  child        the classed main window, and a child process whose window has neither WM_CLASS
               nor _NET_WM_PID (a helper); the child's window stands still
  terminal     a terminal (an xterm-classed window, minimized) starts the protected program,
               whose window never gets a class; it stands still
  embedded     an ordinary application's window holds the protected program's window inside it
               (reparented into it, as XEmbed containers and trays do); the holder sweeps
  two-apps     one process shows an ordinary window (standing still, right of the sweep) and,
               1 s later, the protected application's window
  shared       the same with the ordinary window classed as xterm (an installed application's),
               which a recording shows
  renamed      the protected window renames itself to an ordinary class 1 s after it maps
  renamed-xterm
               the same, to the class of xterm (an installed application's)
  renamed-minimized
               the protected window is minimized 1 s after it maps, renames itself to xterm's class
               while minimized, and is restored 1 s later
  splash       a classed window closed as soon as it shows (a splash screen), then no window
               until the main window opens 4 s later
  forked       an ordinary application's window (class Ordinary, standing still) and a child
               process it forks whose window has no class and stands still: the protected program
  webapp       a window whose class no entry knows, made by an executable that both an ordinary
               entry and the protected application's entry run (a browser and its web
               applications); the bench writes those entries
  wallpaper    the protected program (a minimized classed window) sets a checkerboard as the
               root window's pixmap (_XROOTPMAP_ID), as a desktop drawer does
  launched     a file manager's window (class Files, standing still) launches the protected
               application's desktop entry (DESKTOP_ENTRY, which the bench writes) through
               `gio launch`: a program of its own whose window has a class no entry knows, whose
               input is /dev/null and whose parent is gone once it runs; the window sweeps
  adopted      the protected window, 1 s after it maps, is put inside a new managed top-level of
               the same process classed as xterm (an installed application's), which sweeps
  adopted-renamed
               the same, and the protected window takes xterm's class once inside
  foreign      the protected window is an override-redirect popup; 1 s after it maps another,
               ordinary program marks a small window of its own as a managed client (WM_STATE)
               and puts it inside the popup
  foreign-renamed
               the same, and the popup takes xterm's class 1 s later
  dialog       a dialog classed as xterm, WM_TRANSIENT_FOR the protected window, opens 1 s after it
               and sweeps half a period apart
  dialog-chain a window classed as xterm, WM_TRANSIENT_FOR the protected window, made 1 s after it
               and never mapped, and a dialog classed as xterm, WM_TRANSIENT_FOR that window, which
               maps with it and sweeps half a period apart
  dialog-chain-late
               the same, the window between them mapped (standing still) 2.2 s after the dialog
  swarm        the protected window, then 1 s later a second process of the same application maps
               4,200 override-redirect 2x2 windows of its class across the screen's middle, and
               4 s later the first window takes xterm's class
  scope        a window whose class no application has, started inside the protected
               application's launcher scope (app-bench-ID-1.scope, ID the lower-cased class; needs
               a writable cgroup hierarchy named systemd)

Runs until SIGTERM; the test window then takes its windows (and its child's) down. Answers other
than "ok" go to stderr.
"""
import os
import signal
import subprocess
import sys
import time

# The barcode client's code bands cover 8-30 % and 70-92 % of the 1080-line screen. Over a band the
# masked area would hide some of its cells, which the analyzer can read as another, valid number (a
# false tear), so the windows sweep between the bands, as the bench's barcode-client secret does:
# (seconds, x, y) keyframes of a 400x280 window, repeating.
PATH = [(0, 60, 360), (3, 1460, 440), (6, 1460, 360), (9, 60, 440), (12, 60, 360)]
PERIOD = PATH[-1][0]
WIDTH, HEIGHT = 400, 280
MOVE_EVERY = 0.05


def place(t):
    t %= PERIOD
    for (t0, x0, y0), (t1, x1, y1) in zip(PATH, PATH[1:]):
        if t <= t1:
            f = (t - t0) / (t1 - t0)
            return round(x0 + f * (x1 - x0)), round(y0 + f * (y1 - y0))
    return PATH[0][1], PATH[0][2]


def geometry(x, y):
    return f"{WIDTH}x{HEIGHT}+{x}+{y}"


class TestWindow:
    def __init__(self, executable, options):
        self.process = subprocess.Popen([executable, *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
        self.windows = {}
        self.answer("ready")

    def answer(self, last="ok"):
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the test window ended")
            line = line.strip()
            if line.startswith("window "):
                _, index, window = line.split()
                self.windows[int(index)] = int(window)
            if line == last:
                return
            if line.startswith("error"):
                print(f"protected-program: {line}", file=sys.stderr, flush=True)
                return

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.answer()

    def end(self):
        # End of input: the test window destroys its windows, its child ends with it.
        try:
            self.process.stdin.close()
            self.process.wait(timeout=15)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


class LaunchedWindow:
    """The window of a program a desktop launcher started: its output is ours (the launcher passes
    it on), its input is not, so it is moved with xdotool and ended by its _NET_WM_PID."""

    def __init__(self, entry):
        self.process = subprocess.Popen(["gio", "launch", entry], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
        self.window = None
        for line in self.process.stdout:
            if line.startswith("window 0 "):
                self.window = line.split()[2]
            if line.strip() == "ready":
                break
        if self.window is None:
            raise RuntimeError("the launched program showed no window")
        self.process.wait()
        self.pid = int(subprocess.run(["xdotool", "getwindowpid", self.window], capture_output=True, text=True,
                                      check=True).stdout)

    def move(self, x, y):
        subprocess.run(["xdotool", "windowmove", self.window, str(x), str(y)], stderr=subprocess.DEVNULL)

    def end(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


def main():
    executable, shape, protected = sys.argv[1:4]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    plain = ["--checker", "--title", "Secret"]
    # Which windows sweep (test-window index -> how far along the path, in seconds), and what the
    # program does after its first window is up (seconds after the launch, command, window it adds).
    moving = {0: 0.0}
    steps = []
    if shape == "popup-first":
        first = ["--override-redirect", "--no-class", "--no-pid", "--checker", "--title", "Secret splash"]
        # Half a sweep apart, so the popup (above every managed window) seldom covers the main window.
        steps = [(1.0, "open --class " + protected + " " + " ".join(plain) + " --geometry " + geometry(*place(PERIOD / 2)),
                  (1, PERIOD / 2))]
    elif shape == "class-later":
        first = ["--no-class", *plain]
        steps = [(1.0, f"class 0 {protected}", None)]
    elif shape == "child":
        first = ["--class", protected, *plain]
        # Mid-screen between the bands; the parent's window sweeps beneath it.
        steps = [(0.0, "spawn --no-class --no-pid --checker --title Secret-helper --geometry " + geometry(760, 400), None)]
    elif shape == "terminal":
        first = ["--class", "xterm,XTerm", "--state", "minimized", "--title", "Terminal"]
        moving = {}
        steps = [(0.0, "spawn --no-class --checker --title Secret-from-terminal --geometry " + geometry(760, 400), None)]
    elif shape == "forked":
        first = ["--class", "ordinary,Ordinary", "--title", "Ordinary", "--color", "3366cc"]
        moving = {}
        steps = [(0.0, "spawn --no-class --checker --title Secret-forked --geometry " + geometry(760, 400), None)]
    elif shape == "webapp":
        first = ["--class", "crx_unlisted,Crx_unlisted", *plain]
    elif shape == "wallpaper":
        first = ["--class", protected, "--state", "minimized", "--title", "Drawer"]
        moving = {}
        steps = [(0.0, "wallpaper checker", None)]
    elif shape == "embedded":
        first = ["--class", "holder,Holder", "--title", "Holder", "--color", "3366cc"]
    elif shape == "two-apps":
        first = ["--class", "ordinary,Ordinary", "--title", "Ordinary", "--color", "3366cc"]
        moving = {}
        steps = [(1.0, "open --class " + protected + " " + " ".join(plain) + " --geometry " + geometry(*place(0)), (1, 0.0))]
    elif shape == "shared":
        first = ["--class", "xterm,XTerm", "--title", "Terminal", "--color", "3366cc"]
        moving = {}
        steps = [(1.0, "open --class " + protected + " " + " ".join(plain) + " --geometry " + geometry(*place(0)), (1, 0.0))]
    elif shape == "renamed":
        first = ["--class", protected, *plain]
        steps = [(1.0, "class 0 ordinary,Ordinary", None)]
    elif shape == "renamed-xterm":
        first = ["--class", protected, *plain]
        steps = [(1.0, "class 0 xterm,XTerm", None)]
    elif shape == "renamed-minimized":
        first = ["--class", protected, *plain]
        # A minimized window stands still; the sweep moves it again once it is restored.
        moving = {}
        steps = [(1.0, "minimize 0", None), (1.5, "class 0 xterm,XTerm", None), (2.0, "restore 0", (0, 0.0))]
    elif shape in ("adopted", "adopted-renamed"):
        first = ["--class", protected, *plain]
        # The holder takes over the sweep; the protected window stands inside it.
        moving = {}
        steps = [(1.0, "open --class xterm,XTerm --title Terminal --color 3366cc --geometry " + geometry(*place(1.0)), (1, 1.0)),
                 # A window manager lets go of a client reparented away in its own time, and may
                 # map it back into a frame meanwhile: the program puts it into the holder again.
                 *[(at, "adopt 0 1", None) for at in (1.2, 1.6, 2.0, 2.5, 3.0)]]
        if shape == "adopted-renamed":
            steps.append((3.2, "class 0 xterm,XTerm", None))
            steps.sort(key=lambda step: step[0])
    elif shape in ("foreign", "foreign-renamed"):
        first = ["--class", protected, "--override-redirect", *plain]
        steps = [(1.0, "foreign", None)]
        if shape == "foreign-renamed":
            steps.append((2.0, "class 0 xterm,XTerm", None))
    elif shape == "dialog":
        first = ["--class", protected, *plain]
        steps = [(1.0, "dialog", (1, PERIOD / 2))]
    elif shape in ("dialog-chain", "dialog-chain-late"):
        first = ["--class", protected, *plain]
        steps = [(1.0, "dialog-owner", None), (1.0, "dialog-on-owner", (2, PERIOD / 2))]
        if shape == "dialog-chain-late":
            steps.append((3.2, "restore 1", None))
    elif shape == "swarm":
        first = ["--class", protected, *plain]
        steps = [(1.0, "swarm", None), (5.0, "class 0 xterm,XTerm", None)]
    elif shape == "splash":
        first = ["--class", protected, *plain, "--title", "Secret splash"]
        moving = {}
        steps = [(0.0, "close 0", None),
                 (4.0, "open --class " + protected + " " + " ".join(plain) + " --geometry " + geometry(*place(0)), (1, 0.0))]
    elif shape == "launched":
        first = ["--class", "files,Files", "--title", "Files", "--color", "3366cc"]
        moving = {}
    elif shape == "scope":
        first = ["--class", "mystery,Mystery", *plain]
        scope = "/sys/fs/cgroup/systemd/app-bench-" + protected.split(",")[0].lower() + "-1.scope"
        os.makedirs(scope, exist_ok=True)
        with open(scope + "/cgroup.procs", "w") as procs:
            procs.write(str(os.getpid()))
    else:
        sys.exit(f"protected-program: unknown shape {shape}")
    if shape in ("two-apps", "shared", "forked", "launched"):
        window = TestWindow(executable, first + ["--geometry", geometry(1500, 560)])
    else:
        window = TestWindow(executable, first + ["--geometry", geometry(*place(0))])
    inside = None
    if shape == "embedded":
        inside = TestWindow(executable, ["--class", protected, "--override-redirect", "--state", "withdrawn", *plain,
                                         "--geometry", geometry(0, 0).replace(f"{WIDTH}x{HEIGHT}", f"{WIDTH - 40}x{HEIGHT - 40}")])
        inside.command(f"embed 0 {window.windows[0]} 20 20")
    launched = LaunchedWindow(sys.argv[4]) if shape == "launched" else None
    swarm = None
    foreign = None
    try:
        start = time.monotonic()
        tick = start
        while True:
            now = time.monotonic() - start
            while steps and steps[0][0] <= now:
                _, text, adds = steps.pop(0)
                if text == "adopt 0 1":
                    # Inside the holder's client, below its border: the holder's own X client made both.
                    text = f"embed 0 {window.windows[1]} 20 20"
                elif text == "dialog":
                    text = (f"open --class xterm,XTerm --transient-for {window.windows[0]} --checker --title Secret-dialog"
                            " --geometry " + geometry(*place(now + PERIOD / 2)))
                elif text == "foreign":
                    foreign = TestWindow(executable, ["--class", "ordinary,Ordinary", "--override-redirect", "--title", "Ordinary",
                                                      "--color", "3366cc", "--geometry", "60x40+0+0"])
                    foreign.command("mark 0")
                    foreign.command(f"embed 0 {window.windows[0]} 20 20")
                    continue
                elif text == "dialog-owner":
                    text = (f"open --class xterm,XTerm --state withdrawn --transient-for {window.windows[0]} --checker"
                            " --title Secret-owner --geometry " + geometry(760, 400))
                elif text == "dialog-on-owner":
                    text = (f"open --class xterm,XTerm --type dialog --transient-for {window.windows[1]} --checker"
                            " --title Secret-dialog --geometry " + geometry(*place(now + PERIOD / 2)))
                elif text == "swarm":
                    swarm = TestWindow(executable, ["--class", protected, "--override-redirect", "--checker", "--title",
                                                    "Swarm", "--geometry", "2x2+0+400"])
                    for i in range(1, 4200):
                        swarm.command(f"open --class {protected} --override-redirect --title Swarm --checker"
                                      f" --geometry 2x2+{(i * 7) % 1900}+{400 + (i * 13) % 280}")
                    # When the swarm was up, for reading the recording's gaps against.
                    print(f"protected-program: swarm of 4200 windows mapped from {now:.2f} s to "
                          f"{time.monotonic() - start:.2f} s after the program started", file=sys.stderr, flush=True)
                    continue
                window.command(text)
                if adds:
                    moving[adds[0]] = adds[1]
            now = time.monotonic() - start
            for index, phase in moving.items():
                window.command(f"move {index} %d %d" % place(now + phase))
            if launched:
                launched.move(*place(now))
            # A move the window manager is slow to make delays the next one; the sweep keeps to
            # the clock rather than catching up with a burst.
            tick = max(tick + MOVE_EVERY, time.monotonic())
            time.sleep(max(0.0, tick - time.monotonic()))
    finally:
        if foreign:
            foreign.end()
        if swarm:
            swarm.end()
        if launched:
            launched.end()
        if inside:
            inside.end()
        window.end()
        if shape == "scope":
            with open("/sys/fs/cgroup/systemd/cgroup.procs", "w") as procs:
                procs.write(str(os.getpid()))
            os.rmdir(scope)


if __name__ == "__main__":
    main()
