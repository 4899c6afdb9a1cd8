#!/usr/bin/env python3
"""Video playback in the client against a bare Qt WebEngine view and
Debian's Chromium in app mode, side by side.

Serves one page on PORT for every page address of the site: a looping,
muted video filling the page (VIDEO, served with byte ranges), and a small
script that answers the benchmark's questions (see PAGE_SCRIPT). Runs each
program in turn, RUNS times, under the current X display (with its window
manager), every run with fresh user folders and no session bus, and takes
in each run:

  - playing: SECONDS of playback in a window whose page is 1280 x 720;
  - minimised: MINIMISED seconds with the window minimised (after SETTLE
    seconds to let each program throttle or suspend), then restored, and
    whether playback went on;
  - full screen: the video asked to go full screen by a click on it, as a
    user would, then SECONDS of playback.

Figures of each: CPU time (user + system) of the whole process tree (the
program and every descendant) and of the X server, frames shown and
dropped (the page's getVideoPlaybackQuality()), frames presented (its
requestVideoFrameCallback() count), and the tree's proportional memory
(PSS) at the end of the playing time. CPU per frame is the tree's CPU
time over the frames shown.

Prints every run, then medians and ratios, and, with --threads, where
each program's CPU went while playing (by process kind and thread name).
Exits 1 when a run did not start playing within the time limit.
"""
import argparse
import importlib.util
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def _startup_module():
    spec = importlib.util.spec_from_file_location("startup_bench", os.path.join(ROOT, "bench/startup/startup.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


startup = _startup_module()

FPS = 30
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# The page's answers: "/__bench/ready" once playback has started (with the
# page's size), then, for every question the benchmark asks on the long
# poll "/__bench/ask", one "/__bench/sample" taken at the next presented
# frame (or after 300 ms when none comes: a hidden or frozen page). A click
# anywhere asks for the video to go full screen. Nothing else runs on the
# page between samples.
PAGE_SCRIPT = r"""
const video = document.getElementById('video');
const page = Math.random().toString(36).slice(2);
let presented = 0;
function post(path, value) {
  return fetch(path, { method: 'POST', body: JSON.stringify(value) }).catch(() => {});
}
function figures() {
  const q = video.getVideoPlaybackQuality();
  return { page, total: q.totalVideoFrames, dropped: q.droppedVideoFrames, presented,
           width: innerWidth, height: innerHeight, ratio: devicePixelRatio,
           fullscreen: document.fullscreenElement !== null, hidden: document.hidden,
           time: video.currentTime, paused: video.paused };
}
function nextFrame() {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 300);
    video.requestVideoFrameCallback((now, metadata) => {
      presented = metadata.presentedFrames;
      clearTimeout(timer);
      resolve();
    });
  });
}
async function answer() {
  let asked = 0;
  for (;;) {
    try {
      const reply = await fetch('/__bench/ask?after=' + asked);
      if (reply.status !== 200) continue;
      asked = Number(await reply.text());
      await nextFrame();
      await post('/__bench/sample?n=' + asked, figures());
    } catch (error) {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
}
video.addEventListener('playing', () => {
  nextFrame().then(() => post('/__bench/ready', figures()));
  answer();
}, { once: true });
addEventListener('click', () => video.requestFullscreen());
"""

PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>playback</title>
<style>
  html, body { margin: 0; height: 100%; overflow: hidden; background: #000; }
  video { display: block; width: 100vw; height: 100vh; object-fit: contain; }
</style>
</head>
<body>
<video id="video" src="/__bench/video.mp4" autoplay muted loop playsinline></video>
<script>""" + PAGE_SCRIPT + """</script>
</body>
</html>
"""


class Page:
    """What the page told the benchmark; its questions and answers."""

    def __init__(self):
        self.lock = threading.Condition()
        self.ready = None
        self.asked = 0
        self.samples = {}

    def reset(self):
        with self.lock:
            self.ready = None
            self.samples = {}
            self.lock.notify_all()

    def set_ready(self, value):
        with self.lock:
            if self.ready is None:
                self.ready = value
                self.lock.notify_all()

    def wait_ready(self, timeout):
        with self.lock:
            self.lock.wait_for(lambda: self.ready is not None, timeout)
            return self.ready

    def question_after(self, after, timeout=20):
        """The number of the next question after `after` (long poll), or
        None when none came within the timeout."""
        with self.lock:
            if self.lock.wait_for(lambda: self.asked > after, timeout):
                return self.asked
            return None

    def answered(self, n, value):
        with self.lock:
            self.samples[n] = value
            self.lock.notify_all()

    def sample(self, timeout=10):
        """Asks the page for its figures; (figures, monotonic time of the
        answer) or (None, None)."""
        with self.lock:
            self.asked += 1
            n = self.asked
            self.lock.notify_all()
            if not self.lock.wait_for(lambda: n in self.samples, timeout):
                return None, None
            return self.samples.pop(n), time.monotonic()


def site(port, video, page):
    demo = startup.demo_module(ROOT)
    body = PAGE.encode()
    with open(video, "rb") as file:
        media = file.read()

    class Handler(demo.DemoHandler):
        def do_POST(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path.startswith("/__bench/"):
                length = int(self.headers.get("Content-Length") or 0)
                value = json.loads(self.rfile.read(min(length, 1 << 16)) or b"null")
                if url.path == "/__bench/ready":
                    page.set_ready(value)
                elif url.path == "/__bench/sample":
                    page.answered(int(urllib.parse.parse_qs(url.query)["n"][0]), value)
                self.send_response(204)
                self.end_headers()
                return None
            return super().do_POST()

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/__bench/ask":
                after = int(urllib.parse.parse_qs(url.query).get("after", ["0"])[0])
                n = page.question_after(after)
                if n is None:
                    self.send_response(204)
                    self.end_headers()
                    return None
                return self._text(str(n).encode(), "text/plain")
            if url.path == "/__bench/video.mp4":
                return self._media(media)
            if url.path.startswith("/__") or url.path == "/version.json":
                return super().do_GET()
            return self._text(body, "text/html; charset=utf-8")

        def _text(self, data, kind):
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                self.wfile.write(data)
            except (BrokenPipeError, ConnectionResetError):
                pass  # a page that went away

        def _media(self, data):
            match = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range") or "")
            first, last = 0, len(data) - 1
            if match and (match.group(1) or match.group(2)):
                if match.group(1):
                    first = int(match.group(1))
                    if match.group(2):
                        last = min(int(match.group(2)), last)
                else:
                    first = max(0, len(data) - int(match.group(2)))
                self.send_response(206)
                self.send_header("Content-Range", f"bytes {first}-{last}/{len(data)}")
            else:
                self.send_response(200)
            self.send_header("Content-Type", "video/mp4")
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("Content-Length", str(last - first + 1))
            self.end_headers()
            try:
                self.wfile.write(data[first:last + 1])
            except (BrokenPipeError, ConnectionResetError):
                pass

    return startup.serve(demo, Handler, port)


# --- CPU time -----------------------------------------------------------------

def _stat_fields(path):
    with open(path) as stat:
        text = stat.read()
    # pid (comm) state ...: comm may hold spaces and parentheses.
    return text[text.index("(") + 1:text.rindex(")")], text[text.rindex(")") + 2:].split()


def process_cpu(pid):
    """User + system CPU seconds of a process (all its threads, exited ones
    included), or 0 when it is gone."""
    try:
        _, fields = _stat_fields(f"/proc/{pid}/stat")
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def tree_cpu(root_pid):
    return sum(process_cpu(pid) for pid in startup.process_tree(root_pid))


def process_kind(pid, root_pid):
    """"main" for the program itself, else the --type= of a helper of the
    browser engine (renderer, gpu-process, zygote, utility, ...)."""
    if pid == root_pid:
        return "main"
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            # Chromium's helpers rewrite their command line as one string.
            arguments = cmdline.read().replace(b"\0", b" ").split()
    except OSError:
        return "?"
    for argument in arguments:
        if argument.startswith(b"--type="):
            kind = argument[7:].decode(errors="replace")
            if kind == "utility":
                for other in arguments:
                    if other.startswith(b"--utility-sub-type="):
                        return "utility " + other.split(b".")[-1].decode(errors="replace")
            return kind
    return os.path.basename(arguments[0].decode(errors="replace")) if arguments and arguments[0] else "?"


def thread_times(root_pid):
    """{(process kind, thread name): CPU seconds} over the live threads of
    the tree (from each thread's scheduler statistics)."""
    times = {}
    for pid in startup.process_tree(root_pid):
        kind = process_kind(pid, root_pid)
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as schedstat:
                    ns = int(schedstat.read().split()[0])
                with open(f"/proc/{pid}/task/{tid}/comm") as comm:
                    name = comm.read().strip()
            except OSError:
                continue
            # Numbered pools (ThreadPoolForeg, ThreadPoolSingl...) count together.
            key = (kind, re.sub(r"\d+$", "", name))
            times[key] = times.get(key, 0.0) + ns / 1e9
    return times


def x_server_pid():
    """The Xvfb serving this script's display."""
    display = os.environ.get("DISPLAY", "")
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            comm, _ = _stat_fields(f"/proc/{name}/stat")
            if comm != "Xvfb":
                continue
            with open(f"/proc/{name}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if display in arguments:
            return int(name)
    return None


# --- windows ------------------------------------------------------------------

def xdotool(*arguments, timeout=15):
    result = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=timeout)
    return result.stdout.strip() if result.returncode == 0 else None


def program_window(pid, timeout=15):
    """The program's main window: of its visible windows (by _NET_WM_PID;
    native child windows among them), the one the window manager manages."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window in (xdotool("search", "--onlyvisible", "--pid", str(pid)) or "").split():
            state = subprocess.run(["xprop", "-id", window, "WM_STATE"], capture_output=True, text=True)
            if "WM_STATE(WM_STATE)" in state.stdout:
                return window
        time.sleep(0.2)
    return None


# --- one run ------------------------------------------------------------------

class Window:
    """Figures over one stretch of time."""

    def __init__(self, pid, xpid, page, threads=False):
        self.pid, self.xpid, self.page, self.threads = pid, xpid, page, threads

    def begin(self, sample=True):
        self.s0, self.t0 = self.page.sample() if sample else (None, time.monotonic())
        self.c0, self.x0 = tree_cpu(self.pid), process_cpu(self.xpid) if self.xpid else 0.0
        self.th0 = thread_times(self.pid) if self.threads else {}

    def end(self, sample=True):
        self.s1, self.t1 = self.page.sample() if sample else (None, time.monotonic())
        self.c1, self.x1 = tree_cpu(self.pid), process_cpu(self.xpid) if self.xpid else 0.0
        th1 = thread_times(self.pid) if self.threads else {}
        self.thread_cpu = {key: th1[key] - self.th0.get(key, 0.0) for key in th1}
        seconds = (self.t1 or time.monotonic()) - (self.t0 or time.monotonic())
        result = {"seconds": seconds, "cpu": self.c1 - self.c0, "x": self.x1 - self.x0}
        if self.s0 and self.s1:
            if self.s0["page"] != self.s1["page"]:
                result["error"] = "the page was loaded again"
            shown0 = self.s0["total"] - self.s0["dropped"]
            shown1 = self.s1["total"] - self.s1["dropped"]
            result.update({
                "shown": shown1 - shown0, "dropped": self.s1["dropped"] - self.s0["dropped"],
                "presented": self.s1["presented"] - self.s0["presented"], "expected": seconds * FPS,
                "width": self.s1["width"], "height": self.s1["height"], "ratio": self.s1["ratio"],
                "fullscreen": self.s1["fullscreen"],
            })
        return result


def run_once(kind, command, env_extra, page, xpid, args):
    home = tempfile.mkdtemp(prefix="orvel-playback-")
    env = startup.fresh_environment(home)
    env.update(env_extra)
    command = [part.replace("{home}", home) for part in command]
    page.reset()
    output = []
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, errors="replace")
    reader = threading.Thread(target=lambda: output.extend(process.stderr), daemon=True)
    reader.start()
    # The machine's 1-minute load average as the run starts: the figures
    # of a run taken under load are told apart in the report.
    result = {"kind": kind, "output": output, "load": os.getloadavg()[0]}
    tree = []
    try:
        ready = page.wait_ready(args.timeout)
        if ready is None:
            result["error"] = f"not playing within {args.timeout:g} s"
            return result
        window = program_window(process.pid)
        time.sleep(args.warmup)

        playing = Window(process.pid, xpid, page, threads=True)
        playing.begin()
        time.sleep(args.seconds)
        result["playing"] = playing.end()
        result["threads"] = playing.thread_cpu
        tree = startup.process_tree(process.pid)
        result["pss"] = startup.tree_pss(tree) / 1024
        result["processes"] = len(tree)

        if window and args.minimised > 0:
            xdotool("windowminimize", "--sync", window)
            time.sleep(args.settle)
            hidden = Window(process.pid, xpid, page)
            hidden.begin(sample=False)
            time.sleep(args.minimised)
            result["minimised"] = hidden.end(sample=False)
            xdotool("windowactivate", "--sync", window)
            time.sleep(args.settle)
            after = Window(process.pid, xpid, page)
            after.begin()
            time.sleep(2)
            restored = after.end()
            result["resumed"] = restored.get("presented", 0) >= 2 * FPS * 0.5

        if window and args.fullscreen:
            geometry = xdotool("getwindowgeometry", window) or ""
            match = re.search(r"Geometry: (\d+)x(\d+)", geometry)
            x, y = (int(match.group(1)) // 2, int(match.group(2)) // 2) if match else (400, 300)
            xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                figures, _ = page.sample(timeout=3)
                if figures and figures["fullscreen"]:
                    break
                time.sleep(0.3)
            time.sleep(args.warmup)
            full = Window(process.pid, xpid, page, threads=True)
            full.begin()
            time.sleep(args.seconds)
            result["fullscreen"] = full.end()
            result["threads full screen"] = full.thread_cpu
            if not result["fullscreen"].get("fullscreen"):
                result["fullscreen"]["error"] = "the video did not go full screen"
        return result
    finally:
        tree = startup.process_tree(process.pid) if process.poll() is None else tree
        startup.end_program(process, tree, reader, home)


# --- report -------------------------------------------------------------------

def median(values):
    values = [value for value in values if value is not None]
    return statistics.median(values) if values else None


def per_frame(stretch):
    if not stretch or not stretch.get("shown"):
        return None
    return 1000 * stretch["cpu"] / stretch["shown"]


def per_frame_with_x(stretch):
    if not stretch or not stretch.get("shown"):
        return None
    return 1000 * (stretch["cpu"] + stretch["x"]) / stretch["shown"]


def fmt(value, digits=1):
    return "" if value is None else f"{value:.{digits}f}"


def run_line(i, result):
    cells = [str(i), result["kind"], fmt(result.get("load"), 2)]
    if "error" in result:
        return "| " + " | ".join(cells) + f" | {result['error']} |"
    p, m, f = result.get("playing"), result.get("minimised"), result.get("fullscreen")
    cells += [fmt(per_frame(p), 2), fmt(per_frame_with_x(p), 2),
              f"{p.get('shown', '')}/{p.get('dropped', '')}/{fmt(p.get('expected'), 0)}",
              f"{p.get('width')}x{p.get('height')}", fmt(result.get("pss"), 0), str(result.get("processes", "")),
              fmt(1000 * m["cpu"] / m["seconds"], 0) if m else "",
              fmt(1000 * m["x"] / m["seconds"], 0) if m else "",
              {True: "yes", False: "no"}.get(result.get("resumed"), ""),
              fmt(per_frame(f), 2), fmt(per_frame_with_x(f), 2),
              f"{f.get('shown', '')}/{f.get('dropped', '')}/{fmt(f.get('expected'), 0)}" if f else "",
              f"{f.get('width')}x{f.get('height')}" if f else ""]
    notes = [s.get("error") for s in (p, f) if s and s.get("error")]
    return "| " + " | ".join(cells) + " |" + (" " + "; ".join(notes) if notes else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--client", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--video", required=True)
    parser.add_argument("--port", type=int, required=True, help="the demo site's port packaged in the client")
    parser.add_argument("--other-client", action="append", default=[], metavar="NAME=PATH",
                        help="another build of the client (e.g. before a change), run alongside; repeatable")
    parser.add_argument("--other-bare", action="append", default=[], metavar="NAME=COMMAND",
                        help="another program run like the bare view, the page's address added as its last "
                        "argument (e.g. 'window=build-startup/bare_view/bare_view --quick-window'); repeatable")
    parser.add_argument("--chromium", default=shutil.which("chromium"),
                        help="Chromium's program (default: chromium on PATH; none skips it)")
    parser.add_argument("--chromium-window", default="1280,720",
                        help="Chromium's --window-size (its app window's title bar is inside it)")
    parser.add_argument("--only", help="comma-separated names of the programs to run (default: all)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20, help="seconds of measured playback")
    parser.add_argument("--warmup", type=float, default=3, help="seconds of playback before measuring")
    parser.add_argument("--minimised", type=float, default=10, help="seconds measured minimised (0: none)")
    parser.add_argument("--settle", type=float, default=3,
                        help="seconds after minimising or restoring before measuring")
    parser.add_argument("--no-fullscreen", dest="fullscreen", action="store_false")
    parser.add_argument("--threads", action="store_true", help="print where the CPU went while playing")
    parser.add_argument("--timeout", type=float, default=90)
    args = parser.parse_args()

    xpid = x_server_pid()
    page = Page()
    server = site(args.port, args.video, page)
    try:
        url = (f"http://127.0.0.1:{args.port}/?app_version=3.1.40&device_id=playback-bench&device_name=bench"
               f"&device_type=desktop&platform=linux&os_name=linux&os_version=12")
        software = {"QT_QUICK_BACKEND": "software"}
        opengl = {"QSG_RHI_BACKEND": "opengl"}
        programs = {
            "client": ([args.client], {}),
            "client (OpenGL)": ([args.client], opengl),
            "bare view (software)": ([args.bare, url], software),
            "bare view (OpenGL)": ([args.bare, url], opengl),
        }
        for other in args.other_client:
            name, _, path = other.partition("=")
            programs[f"client {name}"] = ([path], {})
            programs[f"client {name} (OpenGL)"] = ([path], opengl)
        for other in args.other_bare:
            name, _, command = other.partition("=")
            programs[f"bare {name} (software)"] = ([*command.split(), url], software)
            programs[f"bare {name} (OpenGL)"] = ([*command.split(), url], opengl)
        if args.chromium and args.chromium != "none":
            # As in the start-up benchmark, plus a window whose page is
            # 1280 x 720 like the others' (the app window draws its own
            # title bar inside its size).
            chromium = [args.chromium, f"--app={url}", "--user-data-dir={home}/chromium", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        f"--window-size={args.chromium_window}"]
            if os.getuid() == 0:
                chromium += ["--no-sandbox", "--test-type"]
            programs["chromium --app"] = (chromium, {})
        if args.only:
            wanted = [name.strip() for name in args.only.split(",")]
            unknown = [name for name in wanted if name not in programs]
            if unknown:
                parser.error(f"unknown programs {unknown}; known: {list(programs)}")
            programs = {name: programs[name] for name in wanted}

        print("CPU per frame: the whole process tree's CPU time over the frames shown; "
              "'+ X': with the X server's.")
        print("| run | program | load | CPU per frame (ms) | + X (ms) | shown/dropped/expected | page "
              "| PSS (MiB) | processes | minimised CPU (ms/s) | + X (ms/s) | resumed "
              "| full screen: CPU per frame (ms) | + X (ms) | shown/dropped/expected | page |")
        print("|---" * 16 + "|")
        results = {name: [] for name in programs}
        failed = False
        for i in range(args.runs):
            for name, (command, env_extra) in programs.items():
                result = run_once(name, command, env_extra, page, xpid, args)
                results[name].append(result)
                print(run_line(i + 1, result), flush=True)
                if "error" in result:
                    failed = True
                    sys.stdout.writelines(f"    {line}" for line in result["output"][-15:])

        names = list(programs)
        ok = {name: [r for r in results[name] if "error" not in r] for name in names}

        def column(name, pick):
            return median([pick(r) for r in ok[name]])

        rows = [
            ("1-minute load average at the run's start", lambda r: r.get("load"), 2),
            ("playing: CPU per frame (ms)", lambda r: per_frame(r.get("playing")), 2),
            ("playing: CPU per frame with the X server (ms)", lambda r: per_frame_with_x(r.get("playing")), 2),
            ("playing: frames dropped", lambda r: r["playing"].get("dropped"), 0),
            ("playing: frames shown / expected", lambda r: r["playing"].get("shown", 0) /
             r["playing"]["expected"] if r["playing"].get("expected") else None, 3),
            ("whole-tree PSS (MiB)", lambda r: r.get("pss"), 0),
            ("minimised: CPU (ms per s)", lambda r: 1000 * r["minimised"]["cpu"] / r["minimised"]["seconds"]
             if r.get("minimised") else None, 1),
            ("minimised: X server CPU (ms per s)", lambda r: 1000 * r["minimised"]["x"] / r["minimised"]["seconds"]
             if r.get("minimised") else None, 1),
            ("playing: CPU (ms per s)", lambda r: 1000 * r["playing"]["cpu"] / r["playing"]["seconds"], 0),
            ("full screen: CPU per frame (ms)", lambda r: per_frame(r.get("fullscreen")), 2),
            ("full screen: CPU per frame with the X server (ms)",
             lambda r: per_frame_with_x(r.get("fullscreen")), 2),
            ("full screen: frames dropped", lambda r: r["fullscreen"].get("dropped")
             if r.get("fullscreen") else None, 0),
            ("full screen: page pixels (M)", lambda r: r["fullscreen"]["width"] * r["fullscreen"]["height"] / 1e6
             if r.get("fullscreen") and r["fullscreen"].get("width") else None, 2),
        ]
        peers = [name for name in names if name != names[0]]
        print()
        print(f"| median of {args.runs} runs | " + " | ".join(names) + " | "
              + " | ".join(f"{names[0]} / {peer}" for peer in peers) + " |")
        print("|---" * (1 + len(names) + len(peers)) + "|")
        for label, pick, digits in rows:
            values = [column(name, pick) for name in names]
            ratios = [fmt(values[0] / value, 2) if values[0] is not None and value else "" for value in values[1:]]
            print(f"| {label} | " + " | ".join(fmt(value, digits) for value in values) + " | "
                  + " | ".join(ratios) + " |")
        resumed = [sum(1 for r in ok[name] if r.get("resumed")) for name in names]
        print("| playing again after restore (runs) | " + " | ".join(map(str, resumed)) + " |" + " |" * len(peers))

        if args.threads:
            for stretch, threads, title in [("playing", "threads", "while playing"),
                                            ("fullscreen", "threads full screen", "in full screen")]:
                print()
                print(f"Where the CPU went {title} (median ms per frame shown; threads of 0.2 ms or more):")
                for name in names:
                    runs = [r for r in ok[name] if r.get(stretch) and r[stretch].get("shown")]
                    keys = {key for r in runs for key in r.get(threads, {})}
                    shares = []
                    for key in keys:
                        value = median([1000 * r[threads].get(key, 0.0) / r[stretch]["shown"] for r in runs])
                        if value is not None and value >= 0.2:
                            shares.append((value, key))
                    shares.sort(reverse=True)
                    x = median([1000 * r[stretch]["x"] / r[stretch]["shown"] for r in runs])
                    print(f"- {name}: " + ", ".join(f"{kind}/{thread} {value:.1f}" for value, (kind, thread) in shares)
                          + f"; X server {fmt(x)}")
        startup.print_machine()
        return 1 if failed else 0
    finally:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
