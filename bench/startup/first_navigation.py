"""Where the client's start-up time goes around its first navigation: runs
builds of the client in turn against the start-up benchmark's demo site and,
from each run's log, the milliseconds from "Home page initialized" to the
network diagnostics' "enabled" line, to "WebView main navigation started"
and to "WebView completed its first navigation.", and from exec to the
page's load event. Prints each run and the medians per build.

Run under Xvfb after bench/startup/run has built the clients (the site's
port is the one packaged in them, build-startup/startup.env):
  xvfb-run -a python3 bench/startup/first_navigation.py PORT RUNS \\
      after=build-startup/bin/orvel before=build-startup/bin-before/orvel
"""
import datetime
import importlib.util
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
spec = importlib.util.spec_from_file_location("startup", os.path.join(here, "startup.py"))
bench = importlib.util.module_from_spec(spec)
spec.loader.exec_module(bench)

MARKS = ["Home page initialized", "WebView2 startup network diagnostics enabled.",
         "WebView main navigation started", "WebView completed its first navigation."]


def stamp(line):
    for part in line.split():
        try:
            return datetime.datetime.fromisoformat(part)
        except ValueError:
            continue
    return None


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    port, runs = int(sys.argv[1]), int(sys.argv[2])
    clients = dict(a.split("=", 1) for a in sys.argv[3:])
    if os.getuid() == 0:
        os.environ["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    loads = bench.Loads()
    site = bench.demo_site(root, port, loads.arrived)
    results = {name: [] for name in clients}
    try:
        for _ in range(runs):
            for name, path in clients.items():
                result, output = bench.run_once([path], bench.CLIENT_MARK, loads, 60, 0.5)
                seen = {}
                for line in output:
                    for mark in MARKS:
                        if mark in line and mark not in seen:
                            seen[mark] = stamp(line)
                if result["load"] is None or not all(seen.get(m) for m in MARKS):
                    print(name, "incomplete:", [m for m in MARKS if not seen.get(m)], flush=True)
                    continue
                row = [(seen[m] - seen[MARKS[0]]).total_seconds() * 1000 for m in MARKS[1:]]
                row.append(result["load"] * 1000)
                results[name].append(row)
                print(name, " ".join(f"{v:.0f}" for v in row), flush=True)
    finally:
        site.shutdown()
        site.server_close()
    print("medians (ms) | from home page: diagnostics enabled | navigation started | "
          "first navigation completed | exec to load event | runs")
    for name, rows in results.items():
        if rows:
            columns = [statistics.median(c) for c in zip(*rows)]
            print(name, "|", " | ".join(f"{v:.0f}" for v in columns), "|", len(rows))
    print("load average", " ".join(f"{v:.2f}" for v in os.getloadavg()))


if __name__ == "__main__":
    main()
