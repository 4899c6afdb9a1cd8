#!/usr/bin/env python3
"""The demo site of the service, on a fixed loopback port (8765 unless
--port says otherwise): the web application's static files with the
single-page fallback, "/version.json", and fixture routes for the tests
under "/__fixtures/"."""
import argparse
import importlib.util
import json
import os
import posixpath
import threading
import urllib.parse
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")


class State:
    lock = threading.Lock()
    build_number = 1


def load_fixtures():
    """Every module in fixtures/ may define handle(handler, method, path,
    query) -> bool, answering the requests it owns (True when it did)."""
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
    handlers = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".py") or name.startswith("_"):
            continue
        spec = importlib.util.spec_from_file_location(f"fixtures.{name[:-3]}", os.path.join(folder, name))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        if hasattr(module, "handle"):
            handlers.append(module.handle)
    return handlers


FIXTURES = load_fixtures()


class DemoHandler(SimpleHTTPRequestHandler):
    server_version = "OrvelDemo/1.0"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=SITE, **kwargs)

    def log_message(self, fmt, *args):  # quiet unless asked
        if os.environ.get("ORVEL_DEMO_VERBOSE"):
            super().log_message(fmt, *args)

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def _json(self, status, value):
        body = json.dumps(value).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_json(self, status, value):
        self._json(status, value)

    def _fixture(self, method, path, query):
        for handle in FIXTURES:
            if handle(self, method, path, query):
                return True
        return False

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query)
        if self._fixture("GET", path, query):
            return None
        if path == "/version.json":
            with State.lock:
                return self._json(200, {"version": "1.0.0", "buildNumber": State.build_number})
        if path == "/__fixtures/build-number":
            with State.lock:
                if "value" in query:
                    State.build_number = query["value"][0]
                return self._json(200, {"buildNumber": State.build_number})
        if path == "/__fixtures/health":
            return self._json(200, {"ok": True})
        # Files of the site; every other path is a page of the application.
        local = os.path.join(SITE, posixpath.normpath(path).lstrip("/"))
        if not os.path.isfile(local):
            self.path = "/index.html" + ("?" + url.query if url.query else "")
        return super().do_GET()

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        if self._fixture("POST", url.path, urllib.parse.parse_qs(url.query)):
            return None
        # Forms of the application post to their own page; answer with it.
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(min(length, 1 << 20))
        self.path = "/index.html"
        return super().do_GET()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8765)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), DemoHandler)
    print(f"Demo site on http://127.0.0.1:{args.port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
