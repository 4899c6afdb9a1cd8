#!/usr/bin/env python3
"""Start-up of the client against a bare Qt WebEngine view, side by side.

Starts the demo site on PORT, then runs the client and the bare view in
turn RUNS times each against the same page, each run with fresh user
folders (HOME, LOCALAPPDATA, XDG_*), no session bus, under the current X
display. Measures, per run:

  - time from exec to the first-load signal: the client's diagnostics line
    "WebView completed its first navigation." (on stderr) and the bare
    view's "bare view loaded: ok";
  - VmHWM of the main process (not the browser engine's helper processes),
    read from /proc/<pid>/status SETTLE seconds after that signal, just
    before the process is ended.

Prints every run, then medians and the ratios client / bare view. Exits 1
when a run did not reach its first load within the time limit.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

CLIENT_MARK = "WebView completed its first navigation."
BARE_MARK = "bare view loaded: "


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


def high_water_mark(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])  # kB
    return 0


def run_once(command, mark, timeout, settle):
    """Seconds from exec to the mark, and VmHWM (kB) of the process."""
    home = tempfile.mkdtemp(prefix="orvel-startup-")
    env = fresh_environment(home)
    seen = threading.Event()
    result = {"seconds": None, "line": None}
    output = []
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, errors="replace")

    def read():
        for line in process.stderr:
            if not seen.is_set() and mark in line:
                result["seconds"] = time.monotonic() - start
                result["line"] = line.strip()
                seen.set()
            output.append(line)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        seen.wait(timeout)
        hwm = None
        if seen.is_set():
            time.sleep(settle)
            if process.poll() is None:
                hwm = high_water_mark(process.pid)
        return result, hwm, output
    finally:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        reader.join(timeout=5)
        shutil.rmtree(home, ignore_errors=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--client", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--port", type=int, required=True, help="the demo site's port packaged in the client")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--settle", type=float, default=2, help="seconds after the first load before VmHWM")
    args = parser.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    site_url = f"http://127.0.0.1:{args.port}"
    site = subprocess.Popen([sys.executable, os.path.join(root, "web/demo/server.py"), "--port", str(args.port)],
                            stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 15
        while True:
            try:
                with urllib.request.urlopen(f"{site_url}/__fixtures/health", timeout=2) as reply:
                    if reply.status == 200:
                        break
            except OSError:
                pass
            if time.monotonic() > deadline or site.poll() is not None:
                print("FAIL: the demo site did not start")
                return 1
            time.sleep(0.2)

        # The page the client opens: the site's address with its query parameters.
        page = (f"{site_url}/?app_version=3.1.40&device_id=startup-bench&device_name=bench&device_type=desktop"
                f"&platform=linux&os_name=linux&os_version=12")
        kinds = {
            "client": ([args.client], CLIENT_MARK),
            "bare view": ([args.bare, page], BARE_MARK),
        }
        figures = {kind: {"seconds": [], "hwm": []} for kind in kinds}
        failed = False
        print(f"| run | program | exec to first load (s) | main-process VmHWM (MiB) |")
        print(f"|---|---|---|---|")
        for i in range(args.runs):
            for kind, (command, mark) in kinds.items():
                result, hwm, output = run_once(command, mark, args.timeout, args.settle)
                ok = result["seconds"] is not None and not result["line"].endswith("failed") and hwm is not None
                if not ok:
                    failed = True
                    print(f"| {i + 1} | {kind} | no first load within {args.timeout:g} s | |")
                    sys.stdout.writelines(f"    {line}" for line in output[-15:])
                    continue
                figures[kind]["seconds"].append(result["seconds"])
                figures[kind]["hwm"].append(hwm / 1024)
                print(f"| {i + 1} | {kind} | {result['seconds']:.2f} | {hwm / 1024:.0f} |", flush=True)

        client, bare = figures["client"], figures["bare view"]
        t_client, t_bare = median(client["seconds"]), median(bare["seconds"])
        m_client, m_bare = median(client["hwm"]), median(bare["hwm"])
        print()
        print(f"| median of {args.runs} runs | client | bare view | client / bare view |")
        print(f"|---|---|---|---|")
        print(f"| exec to first load (s) | {t_client:.2f} | {t_bare:.2f} | {t_client / t_bare:.2f} |")
        print(f"| main-process VmHWM (MiB) | {m_client:.0f} | {m_bare:.0f} | {m_client / m_bare:.2f} |")
        load = os.getloadavg()
        print()
        print(f"machine: {platform.platform()}, {os.cpu_count()} cores, load average {load[0]:.2f} "
              f"{load[1]:.2f} {load[2]:.2f} at the end")
        return 1 if failed else 0
    finally:
        site.terminate()
        site.wait()


if __name__ == "__main__":
    sys.exit(main())
