#!/usr/bin/env python3
"""Start-up of the client against a bare Qt WebEngine view and Debian's
Chromium in app mode, side by side.

Serves the demo site on PORT (its own handler, plus one beacon: the site's
pages report their window `load` event to "/__bench/loaded"), then runs
the client, the bare view and Chromium (`chromium --app=URL`, when
installed) in turn RUNS times each against the same page, each run with
fresh user folders (HOME, LOCALAPPDATA, XDG_*), no session bus, under the
current X display. Measures, per run:

  - time from exec to the site's page `load` event (its beacon's arrival);
  - for the client, also the time to its diagnostics line "WebView
    completed its first navigation." (on stderr);
  - the proportional memory (PSS, /proc/<pid>/smaps_rollup) of the whole
    process tree (the program and every descendant: the browser engine's
    zygote, renderer, GPU and utility processes), SETTLE seconds after the
    load event, just before the tree is ended.

Prints every run, then medians and the ratios. Exits 1 when a run did not
reach its load event within the time limit.
"""
import argparse
import importlib.util
import os
import platform
import posixpath
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

CLIENT_MARK = "WebView completed its first navigation."
BARE_MARK = "bare view loaded: "
BEACON = "/__bench/loaded"
# Told by every page of the site the bench serves, once its window `load`
# event has fired. It goes last in the body: the demo page's own scripts
# place their panel before the first script element they find.
LOAD_BEACON = ('<script>addEventListener("load", () => navigator.sendBeacon("%s"));</script>' % BEACON)


def demo_module(root):
    """The demo site's server module (web/demo/server.py)."""
    spec = importlib.util.spec_from_file_location("demo_server", os.path.join(root, "web/demo/server.py"))
    demo = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(demo)
    return demo


def serve(demo, handler, port):
    """Serves `handler` (a subclass of the demo site's) on 127.0.0.1:port
    from a thread of its own; returns the server."""
    server = demo.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def demo_site(root, port, loaded):
    """The demo site's server with the load beacon; `loaded` is called with
    the arrival time of each beacon (time.monotonic())."""
    demo = demo_module(root)

    class Handler(demo.DemoHandler):
        def do_POST(self):
            if urllib.parse.urlsplit(self.path).path == BEACON:
                loaded(time.monotonic())
                self.rfile.read(min(int(self.headers.get("Content-Length") or 0), 1 << 16))
                self.send_response(204)
                self.end_headers()
                return None
            return super().do_POST()

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            local = os.path.join(demo.SITE, posixpath.normpath(path).lstrip("/"))
            if path.startswith("/__") or path == "/version.json" or (path != "/" and os.path.isfile(local)):
                return super().do_GET()
            # A page of the application: index.html with the beacon.
            with open(os.path.join(demo.SITE, "index.html"), "rb") as page:
                body = page.read().replace(b"</body>", LOAD_BEACON.encode() + b"\n</body>", 1)
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return None

    return serve(demo, Handler, port)


def fresh_environment(home):
    folders = {}
    for name in ["local", "state", "config", "data", "cache", "runtime"]:
        folders[name] = os.path.join(home, name)
        os.mkdir(folders[name], 0o700)
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "LOCALAPPDATA": folders["local"],
        "XDG_STATE_HOME": folders["state"],
        "XDG_CONFIG_HOME": folders["config"],
        "XDG_DATA_HOME": folders["data"],
        "XDG_CACHE_HOME": folders["cache"],
        "XDG_RUNTIME_DIR": folders["runtime"],
        # No session bus: no keyring prompt, no desktop portal (as the
        # end-to-end tests run the client).
        "DBUS_SESSION_BUS_ADDRESS": f"unix:path={os.path.join(home, 'no-bus')}",
    })
    return env


def process_tree(root_pid):
    """The process and all its descendants (pids)."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        # pid (comm) state ppid ...: comm may hold spaces and parentheses.
        ppid = int(text[text.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(name))
    tree, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def tree_pss(pids):
    """Sum of the processes' PSS (kB)."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


class Loads:
    """The load beacons of the current run."""

    def __init__(self):
        self.lock = threading.Lock()
        self.event = threading.Event()
        self.at = None

    def reset(self):
        with self.lock:
            self.event.clear()
            self.at = None

    def arrived(self, at):
        with self.lock:
            if self.at is None:
                self.at = at
                self.event.set()


def run_once(command, mark, loads, timeout, settle, env_extra=None):
    """Seconds from exec to the page's load event and to the stderr mark
    (None when there is none), and the tree's PSS (kB)."""
    home = tempfile.mkdtemp(prefix="orvel-startup-")
    env = fresh_environment(home)
    command = [part.replace("{home}", home) for part in command]
    seen = threading.Event()
    result = {"load": None, "mark": None, "line": None, "pss": None, "processes": 0}
    output = []
    loads.reset()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, errors="replace")

    def read():
        for line in process.stderr:
            if mark and not seen.is_set() and mark in line:
                result["mark"] = time.monotonic() - start
                result["line"] = line.strip()
                seen.set()
            output.append(line)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    tree = []
    try:
        if loads.event.wait(timeout):
            result["load"] = loads.at - start
            if mark:
                seen.wait(5)
            time.sleep(settle)
            if process.poll() is None:
                tree = process_tree(process.pid)
                result["pss"] = tree_pss(tree)
                result["processes"] = len(tree)
        return result, output
    finally:
        end_program(process, tree or process_tree(process.pid), reader, home)


def print_machine():
    """The closing line of a report: the machine and its load as the runs end."""
    load = os.getloadavg()
    print()
    print(f"machine: {platform.platform()}, {os.cpu_count()} cores, load average {load[0]:.2f} "
          f"{load[1]:.2f} {load[2]:.2f} at the end")


def end_program(process, tree, reader, home):
    """Ends a measured program and whatever of its process tree outlived it
    (helpers are normally ended by it), then its output reader and its home."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for pid in tree[1:]:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    reader.join(timeout=5)
    shutil.rmtree(home, ignore_errors=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--client", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--other-client", action="append", default=[], metavar="NAME=PATH",
                        help="another build of the client (e.g. before a change), run alongside; repeatable")
    parser.add_argument("--chromium", default=shutil.which("chromium"),
                        help="Chromium's program (default: chromium on PATH; none skips it)")
    parser.add_argument("--port", type=int, required=True, help="the demo site's port packaged in the client")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--settle", type=float, default=3, help="seconds after the load event before PSS")
    args = parser.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    site_url = f"http://127.0.0.1:{args.port}"
    loads = Loads()
    site = demo_site(root, args.port, loads.arrived)
    try:
        # The page the client opens: the site's address with its query parameters.
        page = (f"{site_url}/?app_version=3.1.40&device_id=startup-bench&device_name=bench&device_type=desktop"
                f"&platform=linux&os_name=linux&os_version=12")
        kinds = {
            "client": ([args.client], CLIENT_MARK),
            "bare view": ([args.bare, page], None),
        }
        for other in args.other_client:
            name, _, path = other.partition("=")
            kinds[f"client {name}"] = ([path], CLIENT_MARK)
        if args.chromium and args.chromium != "none":
            # A fresh profile folder, and what a closed network needs: no
            # first-run pages, no background requests, component updates or
            # sync. No sandbox only because the benchmark runs as root.
            chromium = [args.chromium, f"--app={page}", "--user-data-dir={home}/chromium", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync"]
            if os.getuid() == 0:
                chromium.append("--no-sandbox")
            kinds["chromium --app"] = (chromium, None)
        figures = {kind: {"load": [], "mark": [], "pss": []} for kind in kinds}
        failed = False
        print("| run | program | exec to page load event (s) | exec to first-navigation line (s) "
              "| whole-tree PSS (MiB) | processes |")
        print("|---|---|---|---|---|---|")
        for i in range(args.runs):
            for kind, (command, mark) in kinds.items():
                result, output = run_once(command, mark, loads, args.timeout, args.settle)
                ok = result["load"] is not None and result["pss"] is not None
                if mark:
                    ok = ok and result["mark"] is not None and not result["line"].endswith("failed")
                if not ok:
                    failed = True
                    print(f"| {i + 1} | {kind} | no load event within {args.timeout:g} s | | | |")
                    sys.stdout.writelines(f"    {line}" for line in output[-15:])
                    continue
                figures[kind]["load"].append(result["load"])
                if mark:
                    figures[kind]["mark"].append(result["mark"])
                figures[kind]["pss"].append(result["pss"] / 1024)
                mark_text = f"{result['mark']:.2f}" if mark else ""
                print(f"| {i + 1} | {kind} | {result['load']:.2f} | {mark_text} | {result['pss'] / 1024:.0f} "
                      f"| {result['processes']} |", flush=True)

        names = list(kinds)
        peers = names[1:]
        print()
        print(f"| median of {args.runs} runs | " + " | ".join(names) + " | "
              + " | ".join(f"client / {peer}" for peer in peers) + " |")
        print("|---" * (1 + len(names) + len(peers)) + "|")
        for key, label, digits in [("load", "exec to page load event (s)", 2),
                                   ("pss", "whole-tree PSS (MiB)", 0)]:
            values = [median(figures[kind][key]) for kind in names]
            cells = [f"{value:.{digits}f}" for value in values]
            ratios = [f"{values[0] / value:.2f}" for value in values[1:]]
            print(f"| {label} | " + " | ".join(cells) + " | " + " | ".join(ratios) + " |")
        marks = [f"{median(figures[kind]['mark']):.2f}" if figures[kind]["mark"] else "" for kind in names]
        print("| exec to first-navigation line (s) | " + " | ".join(marks) + " |" + " |" * len(peers))
        print_machine()
        return 1 if failed else 0
    finally:
        site.shutdown()
        site.server_close()


if __name__ == "__main__":
    sys.exit(main())
