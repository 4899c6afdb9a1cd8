#!/usr/bin/env python3
"""Load test of the offline media server.

Starts `orvel_downloads_bench serve` on a random file as a process of its
own, then keeps CONNECTIONS connections busy for DURATION seconds with a
mixture of requests, each checked against what the server must answer:

  - byte ranges: random "a-b", open-ended "a-", suffix "-n", an end past the
    file, the whole file; the status, Content-Range, Content-Length and
    every body byte are compared with the file;
  - requests that must be refused: unsatisfiable and malformed ranges (416
    with "bytes */<length>"), a wrong or missing token (401), a foreign Host
    or Origin (403), a bad media address (400), another path or method
    (404), a CORS preflight (204);
  - clients that drop the connection in the middle of a body (some with a
    reset), and requests that ask the server to close the connection;
  - SLOW_READERS more connections that read a large body at a few KB/s
    from a small receive buffer and then hang up.

While it runs, the server's open descriptors (/proc/<pid>/fd) and VmRSS are
sampled. Passes when no request got a wrong answer, a 5xx, a refused or
reset connection, a short body or a time-out; when the descriptors are back
to their number before the load and never rose above a bound; when VmRSS
grew by no more than a bound; and when the listener answers a plain
request afterwards and the server ends cleanly when told to.

Prints the figures and exits 0 on a pass, 1 otherwise.
"""
import argparse
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

MEDIA_HOST = "bench.example"
ALLOWED_ORIGIN = "http://127.0.0.1:1"  # the origin the tool's server allows
MIB = 1024 * 1024


class Failure(Exception):
    """A wrong answer, or a connection the server broke on a valid request."""


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = 0
        self.bytes = 0
        self.by_status = {}
        self.dropped = 0  # bodies the client abandoned on purpose
        self.slow_bytes = 0
        self.errors = []

    def answered(self, status, body_bytes):
        with self.lock:
            self.requests += 1
            self.bytes += body_bytes
            self.by_status[status] = self.by_status.get(status, 0) + 1

    def error(self, text):
        with self.lock:
            self.errors.append(text)


def descriptor_targets(pid):
    """What each open descriptor of the server names (sockets, files, pipes)."""
    targets = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            targets[int(fd)] = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            pass
    return targets


def server_figures(pid):
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    rss = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])  # kB
    return fds, rss


class Target:
    def __init__(self, url, data):
        parts = urllib.parse.urlsplit(url)
        self.address = (parts.hostname, parts.port)
        self.host = f"{parts.hostname}:{parts.port}"
        self.path = parts.path
        self.query = urllib.parse.parse_qs(parts.query)
        self.token = self.query["token"][0]
        self.media_url = self.query["url"][0]
        self.data = data
        self.length = len(data)

    def target(self, token=None, media_url=None, path=None, drop=()):
        items = {"token": self.token if token is None else token,
                 "url": self.media_url if media_url is None else media_url}
        query = urllib.parse.urlencode({k: v for k, v in items.items() if k not in drop})
        return f"{path or self.path}?{query}"


def request_bytes(method, target, headers):
    lines = [f"{method} {target} HTTP/1.1"] + [f"{k}: {v}" for k, v in headers.items()]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


class Connection:
    """One keep-alive connection with a small buffered reader."""

    def __init__(self, address, timeout, receive_buffer=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(timeout)
        try:
            self.sock.connect(address)
        except OSError as e:
            self.sock.close()
            raise Failure(f"connect: {e!r}")
        self.buffer = bytearray()

    def close(self, reset=False):
        if reset:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()

    def head(self):
        """Status and lower-cased headers of the next response."""
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failure(f"connection closed before the response head ({len(self.buffer)} bytes read)")
            self.buffer += chunk
            if len(self.buffer) > 65536:
                raise Failure("response head too long")
        end = self.buffer.index(b"\r\n\r\n")
        lines = self.buffer[:end].decode("latin-1").split("\r\n")
        del self.buffer[:end + 4]
        version, status = lines[0].split(" ", 2)[:2]
        if not version.startswith("HTTP/1."):
            raise Failure(f"bad status line {lines[0]!r}")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return int(status), headers

    def body(self, length, into):
        """Reads exactly `length` body bytes into the bytearray `into`."""
        view = memoryview(into)
        have = min(len(self.buffer), length)
        view[:have] = self.buffer[:have]
        del self.buffer[:have]
        while have < length:
            n = self.sock.recv_into(view[have:length], min(length - have, 1 << 20))
            if n == 0:
                raise Failure(f"body ended after {have} of {length} bytes")
            have += n
        return view[:length]


def expected_range(header, length):
    """The (start, end) a Range header must give, None for 416; mirrors
    RFC 9110 for one range as the server supports it."""
    if not header.startswith("bytes="):
        return None
    spec = header[len("bytes="):].strip()
    if "," in spec or "-" not in spec:
        return None
    first, _, second = (p.strip() for p in spec.partition("-"))
    if first:
        if not first.isdigit() or (second and not second.isdigit()):
            return None
        start = int(first)
        end = min(int(second), length - 1) if second else length - 1
        if start >= length or end < start:
            return None
        return start, end
    if not second.isdigit() or int(second) == 0:
        return None
    return max(length - int(second), 0), length - 1


def random_range(rng, length):
    """A Range header from the valid and invalid kinds, by weight."""
    kind = rng.choices(
        ["small", "large", "open", "suffix", "past_end", "unsatisfiable", "malformed"],
        [30, 6, 8, 8, 4, 5, 6])[0]
    if kind == "small":
        start = rng.randrange(length)
        return f"bytes={start}-{min(length - 1, start + rng.randrange(256 * 1024))}"
    if kind == "large":
        start = rng.randrange(length)
        return f"bytes={start}-{rng.randrange(start, length)}"
    if kind == "open":
        return f"bytes={rng.randrange(length)}-"
    if kind == "suffix":
        return f"bytes=-{rng.randrange(1, length + 1000)}"
    if kind == "past_end":
        return f"bytes={rng.randrange(length)}-{length + rng.randrange(1, 10 ** 9)}"
    if kind == "unsatisfiable":
        start = length + rng.randrange(0, 1000)
        return rng.choice([f"bytes={start}-", f"bytes={start}-{start + 10}"])
    return rng.choice(["bytes=5-2", "bytes=abc", "bytes=0-1,4-5", "items=0-1", "bytes=-0", "bytes=-",
                       "bytes=1-x", "bytes=--1", f"bytes={length}-{length - 1}"])


class LoadThread(threading.Thread):
    """A client connection of the load, with its own random sequence."""

    def __init__(self, index, target, stats, deadline, seed):
        super().__init__(daemon=True)
        self.index = index
        self.target = target
        self.stats = stats
        self.deadline = deadline
        self.rng = random.Random(seed)


class Worker(LoadThread):
    """One of the busy connections: requests from the mixture, each checked."""

    KINDS = ["range", "whole", "disconnect", "wrong_token", "no_token", "foreign_host", "foreign_origin",
             "allowed_origin", "bad_url", "other_path", "post", "options"]
    WEIGHTS = [67, 3, 5, 4, 1, 3, 3, 3, 4, 2, 2, 3]

    def __init__(self, index, target, stats, deadline, timeout, seed):
        super().__init__(index, target, stats, deadline, seed + index)
        self.timeout = timeout
        self.buffer = bytearray(target.length)
        self.conn = None

    def run(self):
        while time.monotonic() < self.deadline:
            kind = self.rng.choices(self.KINDS, self.WEIGHTS)[0]
            try:
                self.one(kind)
            except (Failure, OSError) as e:
                self.stats.error(f"worker {self.index}, {kind}: {e!r}"[:300])
                self.drop()
        self.drop()

    def drop(self, reset=False):
        if self.conn:
            self.conn.close(reset)
        self.conn = None

    def one(self, kind):
        t = self.target
        headers = {"Host": t.host}
        query = t.target()
        method = "GET"
        expect_status, expect_range, cors = 200, None, None
        if kind == "range" or kind == "disconnect":
            headers["Range"] = (f"bytes={self.rng.randrange(t.length // 2)}-" if kind == "disconnect"
                                else random_range(self.rng, t.length))
            expect_range = expected_range(headers["Range"], t.length)
            expect_status = 206 if expect_range else 416
        elif kind == "wrong_token":
            query = t.target(token=t.token[::-1] + "x")
            expect_status = 401
        elif kind == "no_token":
            query = t.target(drop=("token",))
            expect_status = 401
        elif kind == "foreign_host":
            headers["Host"] = self.rng.choice(["evil.example", f"localhost:{t.address[1]}", "127.0.0.1"])
            expect_status = 403
        elif kind == "foreign_origin":
            headers["Origin"] = "https://evil.example"
            expect_status = 403
        elif kind == "allowed_origin":
            headers["Origin"] = ALLOWED_ORIGIN
            headers["Range"] = "bytes=0-1023"
            expect_status, expect_range, cors = 206, (0, 1023), ALLOWED_ORIGIN
        elif kind == "bad_url":
            query = self.rng.choice([t.target(media_url=f"http://{MEDIA_HOST}/bench/file.mp4"),
                                     t.target(media_url="https://other.example/bench/file.mp4"),
                                     t.target(drop=("url",))])
            expect_status = 400
        elif kind == "other_path":
            query = t.target(path="/other")
            expect_status = 404
        elif kind == "post":
            method = "POST"
            headers["Content-Length"] = "0"
            expect_status = 404
        elif kind == "options":
            method = "OPTIONS"
            headers["Origin"] = ALLOWED_ORIGIN
            expect_status, cors = 204, ALLOWED_ORIGIN
        close = self.rng.random() < 0.1
        if close:
            headers["Connection"] = "close"

        if self.conn is None:
            self.conn = Connection(t.address, self.timeout)
        self.conn.sock.sendall(request_bytes(method, query, headers))
        status, response = self.conn.head()
        problems = []
        if status != expect_status:
            problems.append(f"status {status}, expected {expect_status}")
        if cors and response.get("access-control-allow-origin") != cors:
            problems.append(f"access-control-allow-origin {response.get('access-control-allow-origin')!r}")
        length = response.get("content-length")
        if status == 204:
            # No content, by definition: it carries no length either.
            if length not in (None, "0"):
                problems.append(f"204 with content-length {length}")
            length = "0"
        if length is None or not length.isdigit():
            raise Failure(f"{method} {headers}: status {status} without content-length ({response})")
        length = int(length)
        start = 0
        if status == 206 and expect_range:
            start, end = expect_range
            want = f"bytes {start}-{end}/{t.length}"
            if response.get("content-range") != want or length != end - start + 1:
                problems.append(f"content-range {response.get('content-range')!r}, length {length}; expected {want!r}")
        elif status == 200 and expect_status == 200:
            if length != t.length or "content-range" in response:
                problems.append(f"whole file with length {length}, content-range {response.get('content-range')!r}")
        elif status == 416:
            if response.get("content-range") != f"bytes */{t.length}" or length != 0:
                problems.append(f"416 with content-range {response.get('content-range')!r}, length {length}")
        elif method != "OPTIONS" and length != 0:
            problems.append(f"refusal {status} with a body of {length} bytes")
        if problems:
            raise Failure(f"{method} {headers}: " + "; ".join(problems))

        if kind == "disconnect":
            # Read part of the body, then hang up (half of the time with a reset).
            part = min(length, self.rng.randrange(1, 2 * MIB))
            got = self.conn.body(part, self.buffer)
            if got != memoryview(t.data)[start:start + part]:
                raise Failure(f"{headers}: wrong bytes in the first {part} of the body")
            self.drop(reset=self.rng.random() < 0.5)
            with self.stats.lock:
                self.stats.dropped += 1
            self.stats.answered(status, part)
            return
        if length:
            got = self.conn.body(length, self.buffer)
            if got.tobytes() != t.data[start:start + length]:
                raise Failure(f"{method} {headers}: wrong body bytes")
        self.stats.answered(status, length)
        if close or response.get("connection", "").lower() == "close":
            self.drop()


class SlowReader(LoadThread):
    """Reads a large body at a few KB/s from a small receive buffer, then hangs up."""

    def __init__(self, index, target, stats, deadline, rate, seed):
        super().__init__(index, target, stats, deadline, seed + 1000 + index)
        self.rate = rate

    def run(self):
        t = self.target
        while time.monotonic() < self.deadline - 1:
            start = self.rng.randrange(t.length // 2)
            conn = None
            try:
                conn = Connection(t.address, 30, receive_buffer=4096)
                conn.sock.sendall(request_bytes("GET", t.target(), {"Host": t.host, "Range": f"bytes={start}-"}))
                status, response = conn.head()
                if status != 206 or response.get("content-range") != f"bytes {start}-{t.length - 1}/{t.length}":
                    raise Failure(f"slow reader: status {status}, content-range {response.get('content-range')!r}")
                until = min(self.deadline, time.monotonic() + self.rng.uniform(4, 15))
                offset = start
                chunk = bytearray(1024)
                while time.monotonic() < until:
                    got = conn.body(len(chunk), chunk)
                    if got != memoryview(t.data)[offset:offset + len(chunk)]:
                        raise Failure(f"slow reader: wrong bytes at {offset}")
                    offset += len(chunk)
                    time.sleep(len(chunk) / self.rate)
                with self.stats.lock:
                    self.stats.slow_bytes += offset - start
                    self.stats.dropped += 1
                self.stats.answered(206, offset - start)
            except (Failure, OSError) as e:
                self.stats.error(f"slow reader {self.index}: {e!r}"[:300])
            finally:
                if conn:
                    conn.close(reset=self.rng.random() < 0.5)


def plain_request(target):
    """A normal 1 KiB range request; True when it is answered right."""
    conn = Connection(target.address, 10)
    try:
        conn.sock.sendall(request_bytes("GET", target.target(),
                                        {"Host": target.host, "Range": "bytes=100-1123", "Connection": "close"}))
        status, response = conn.head()
        body = conn.body(int(response.get("content-length", "0")), bytearray(1024))
        return status == 206 and body == memoryview(target.data)[100:1124]
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--server", required=True, help="the orvel_downloads_bench tool")
    parser.add_argument("--duration", type=float, default=60)
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--slow-readers", type=int, default=2)
    parser.add_argument("--slow-rate", type=int, default=4096, help="bytes per second of a slow reader")
    parser.add_argument("--file-mib", type=int, default=16)
    parser.add_argument("--fd-settle", type=float, default=10, help="seconds allowed for descriptors to return")
    parser.add_argument("--rss-bound-mib", type=float, default=8, help="allowed VmRSS growth, before to after")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)

    work = tempfile.mkdtemp(prefix="orvel-media-load-")
    path = os.path.join(work, "file.mp4")
    data = os.urandom(args.file_mib * MIB)
    with open(path, "wb") as f:
        f.write(data)

    server = subprocess.Popen([args.server, "serve", path, MEDIA_HOST], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    failed = []
    try:
        line = server.stdout.readline().split()
        if len(line) != 2 or line[0] != "URL":
            print(f"FAIL: the server did not report its address ({line})")
            return 1
        target = Target(line[1], data)
        pid = server.pid

        # One plain request first, so what the first request sets up once
        # is in "before".
        if not plain_request(target):
            print("FAIL: the first plain request was not answered right")
            return 1
        time.sleep(0.5)
        fds_before, rss_before = server_figures(pid)
        targets_before = descriptor_targets(pid)
        print(f"server pid {pid}, file {args.file_mib} MiB, {args.connections} connections + "
              f"{args.slow_readers} slow readers ({args.slow_rate} B/s), {args.duration:g} s, seed {seed}")
        print(f"before: {fds_before} fds, VmRSS {rss_before} kB")

        stats = Stats()
        deadline = time.monotonic() + args.duration
        threads = [Worker(i, target, stats, deadline, 30, seed) for i in range(args.connections)]
        threads += [SlowReader(i, target, stats, deadline, args.slow_rate, seed) for i in range(args.slow_readers)]
        for thread in threads:
            thread.start()
        peak_fds, peak_rss, samples = fds_before, rss_before, []
        next_print = time.monotonic() + max(args.duration / 4, 1)
        while any(thread.is_alive() for thread in threads):
            fds, rss = server_figures(pid)
            peak_fds, peak_rss = max(peak_fds, fds), max(peak_rss, rss)
            samples.append((fds, rss))
            if time.monotonic() >= next_print and time.monotonic() < deadline:
                print(f"during: {fds} fds, VmRSS {rss} kB")
                next_print += max(args.duration / 4, 1)
            time.sleep(0.2)
        elapsed = args.duration

        answering = False
        try:
            answering = plain_request(target)
        except (Failure, OSError) as e:
            print(f"plain request afterwards: {e!r}")
        # Every client has hung up: the server's descriptors come back. The
        # server closes a connection (and the file it sent from) only after
        # its last byte went out, so even the plain request's own pair may
        # still be open when its body has arrived: wait for them too.
        settle_until = time.monotonic() + args.fd_settle
        while True:
            fds_after, rss_after = server_figures(pid)
            if fds_after <= fds_before or time.monotonic() > settle_until:
                break
            time.sleep(0.2)

        statuses = ", ".join(f"{k}: {v}" for k, v in sorted(stats.by_status.items()))
        print(f"requests: {stats.requests} ({stats.requests / elapsed:.0f}/s); statuses {statuses}")
        print(f"bytes: {stats.bytes} ({stats.bytes / MIB / elapsed:.1f} MiB/s); bodies dropped on purpose "
              f"{stats.dropped}; slow readers read {stats.slow_bytes} bytes")
        print(f"errors: {len(stats.errors)}")
        for error in stats.errors[:10]:
            print(f"  {error}")
        fd_peak_bound = fds_before + 2 * (args.connections + args.slow_readers) + 8
        rss_bound = rss_before + int(args.rss_bound_mib * 1024)
        print(f"fds: before {fds_before}, peak {peak_fds} (bound {fd_peak_bound}), after {fds_after} "
              f"(bound {fds_before})")
        print(f"VmRSS kB: before {rss_before}, peak {peak_rss}, after {rss_after} "
              f"(bound {rss_bound}: before + {args.rss_bound_mib:g} MiB)")
        print(f"listener answers a plain request afterwards: {'yes' if answering else 'NO'}")

        if stats.errors:
            failed.append(f"{len(stats.errors)} errors")
        if any(status >= 500 for status in stats.by_status):
            failed.append("5xx answers")
        if stats.requests == 0:
            failed.append("no requests answered")
        if peak_fds > fd_peak_bound:
            failed.append("descriptor peak above its bound")
        if fds_after > fds_before:
            failed.append("descriptors not back to their number before the load")
            extra = {fd: name for fd, name in descriptor_targets(pid).items() if targets_before.get(fd) != name}
            print("descriptors not there before: " + ", ".join(f"{fd} -> {name}" for fd, name in sorted(extra.items())))
        if rss_after > rss_bound or peak_rss > rss_bound:
            failed.append("VmRSS above its bound")
        if not answering:
            failed.append("listener not answering afterwards")
    finally:
        # Closing stdin ends the tool; it stops the server on its way out.
        server.stdin.close()
        try:
            code = server.wait(timeout=15)
        except subprocess.TimeoutExpired:
            server.kill()
            code = "killed after 15 s"
        print(f"server exit: {code}")
        if code != 0:
            failed.append(f"server exit {code}")
        os.unlink(path)
        os.rmdir(work)
    print("PASS" if not failed else "FAIL: " + "; ".join(failed))
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
