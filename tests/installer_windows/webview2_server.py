#!/usr/bin/env python3
"""The installer test's stand-in for Microsoft's link to the WebView2
bootstrapper: a loopback HTTP server that answers the bootstrapper's address
as a real network may.

Usage: webview2_server.py <folder> <name>

It binds 127.0.0.1 on a port of the system's choosing and prints
"Serving HTTP on 127.0.0.1 port <port>" when it listens; every request is
logged on standard error with its request line in quotes, as Python's
http.server logs it.

/<name> answers with the file <folder>/<name> (404 while there is none) in
the way the file <folder>/answer says at the time of the request (the test
writes it between installs; no file means "file"):
  file       200 with the file, Content-Length its size
  redirects  a chain of redirects (302, 301, 307: /hop/1/<name> and on)
             whose last step answers with the file, as Microsoft's link
             answers with a redirect
  cut        200 with Content-Length the file's size, the first half of it,
             then the connection closed
  stall      200 with Content-Length the file's size, then nothing for as
             long as the server runs
Any other path is answered 404.
"""
import http.server
import os
import shutil
import sys
import threading

# The chain of redirects, one status a step.
REDIRECTS = (302, 301, 307)


def make_handler(folder, name):
    class Handler(http.server.BaseHTTPRequestHandler):
        # HTTP/1.0: the connection ends with each answer, a cut one too.
        protocol_version = "HTTP/1.0"

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == f"/{name}":
                how = read_answer(folder)
                if how == "redirects":
                    self.redirect(0)
                else:
                    self.send_file(how)
                return
            parts = path.strip("/").split("/")
            if len(parts) == 3 and parts[0] == "hop" and parts[1].isdigit() and parts[2] == name:
                self.redirect(int(parts[1]))
                return
            self.send_error(404)

        def redirect(self, step):
            if step >= len(REDIRECTS):
                self.send_file("file")
                return
            self.send_response(REDIRECTS[step])
            self.send_header("Location", f"/hop/{step + 1}/{name}")
            self.send_header("Content-Length", "0")
            self.end_headers()

        def send_file(self, how):
            path = os.path.join(folder, name)
            if not os.path.isfile(path):
                self.send_error(404)
                return
            size = os.path.getsize(path)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            with open(path, "rb") as body:
                if how == "cut":
                    self.wfile.write(body.read(size // 2))
                elif how == "stall":
                    self.wfile.flush()
                    threading.Event().wait()  # for ever: ends with the server
                else:
                    shutil.copyfileobj(body, self.wfile)

    return Handler


def read_answer(folder):
    try:
        with open(os.path.join(folder, "answer"), encoding="ascii") as answer:
            return answer.read().strip() or "file"
    except OSError:
        return "file"


def main():
    if len(sys.argv) != 3:
        print("usage: webview2_server.py <folder> <name>", file=sys.stderr)
        return 2
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), make_handler(os.path.abspath(sys.argv[1]), sys.argv[2]))
    server.daemon_threads = True
    print(f"Serving HTTP on 127.0.0.1 port {server.server_address[1]}", flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
