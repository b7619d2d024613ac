#!/usr/bin/env python3
"""Hostile clients for `devservice.sh --hostile`: each scenario prints what it cost the
service (memory, reply sizes) and whether a normal request was still answered.

    hostile.py HOST PORT PID [SCENARIO...]
    scenarios: chunked headers range slow idle wrk bodies (default: all)
"""
import socket
import subprocess
import sys
import threading
import time

HOST, PORT, PID = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
AUTHORITY = f"{HOST}:{PORT}"
RELEASE = "/v1/client/releases/latest?currentVersion=0.9.1"


def memory():
    fields = {}
    with open(f"/proc/{PID}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    mib = lambda key: int(fields[key][0]) / 1024
    return f"RSS {mib('VmRSS'):.1f} MiB (peak {mib('VmHWM'):.1f} MiB), {fields['Threads'][0]} threads"


def connect(timeout=5.0):
    sock = socket.create_connection((HOST, PORT), timeout=timeout)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def readable(sock, seconds=0.0):
    import select
    return bool(select.select([sock], [], [], seconds)[0])


def read_reply(sock, seconds=10.0):
    """Everything until the service closes, or `seconds` pass quietly."""
    data = b""
    sock.settimeout(seconds)
    try:
        while True:
            part = sock.recv(65536)
            if not part:
                break
            data += part
    except (socket.timeout, ConnectionError):
        pass
    return data


def status_of(reply):
    return reply[9:12].decode() if reply.startswith(b"HTTP/1.1 ") else "no reply"


def probe(seconds=10.0):
    """A normal request on a new connection: its status and time, or no answer."""
    started = time.monotonic()
    try:
        sock = connect(seconds)
        sock.sendall(f"GET {RELEASE} HTTP/1.1\r\nHost: {AUTHORITY}\r\nConnection: close\r\n\r\n".encode())
        reply = read_reply(sock, seconds)
        sock.close()
    except OSError as error:
        return f"no answer ({error.__class__.__name__})"
    took = time.monotonic() - started
    return f"answered {status_of(reply)} in {took * 1000:.0f} ms" if reply else f"no answer in {took:.1f} s"


def send_until_cut(sock, head, piece, total):
    """Sends `head`, then `piece` until `total` bytes, a reply or a refusal."""
    sent = 0
    sock.settimeout(5.0)
    try:
        sock.sendall(head)
        while sent < total and not readable(sock):
            sock.sendall(piece)
            sent += len(piece)
    except OSError:
        pass
    return sent


def chunked():
    sock = connect()
    started = time.monotonic()
    head = (f"POST /api/auth/telegram/exchange HTTP/1.1\r\nHost: {AUTHORITY}\r\n"
            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n").encode()
    piece = b"10000\r\n" + b" " * 0x10000 + b"\r\n"
    total = 256 << 20
    sent = send_until_cut(sock, head, piece, total * len(piece) // 0x10000)
    if sent >= total:
        sock.sendall(b"0\r\n\r\n")
    reply = read_reply(sock)
    sock.close()
    print(f"chunked body of 256 MiB: {sent / 2**20:.1f} MiB taken before the reply, "
          f"status {status_of(reply)}, {time.monotonic() - started:.1f} s; {memory()}")


def headers():
    sock = connect()
    started = time.monotonic()
    head = f"GET {RELEASE} HTTP/1.1\r\nHost: {AUTHORITY}\r\n".encode()
    count = 25_000
    lines = b"".join(f"X-Fill-{i}: ".encode() + b"v" * 8000 + b"\r\n" for i in range(100))
    sent = send_until_cut(sock, head, lines, count * (len(lines) // 100))
    if sent >= count * (len(lines) // 100):
        sock.sendall(b"Connection: close\r\n\r\n")
    reply = read_reply(sock)
    sock.close()
    time.sleep(0.5)
    print(f"25,000 headers of 8 KB: {sent / 2**20:.1f} MiB taken, status {status_of(reply)}, "
          f"{time.monotonic() - started:.1f} s; after: {memory()}")


def ranges():
    sock = connect()
    parts = "bytes=0-0" + ",0-" * 2700
    sock.sendall(f"GET {RELEASE} HTTP/1.1\r\nHost: {AUTHORITY}\r\nRange: {parts}\r\n"
                 "Connection: close\r\n\r\n".encode())
    reply = read_reply(sock)
    sock.close()
    print(f"Range of 2,700 parts: status {status_of(reply)}, reply {len(reply) / 2**20:.2f} MiB "
          f"({len(reply)} bytes); {memory()}")


class Hogs:
    """`count` connections kept open, each sending `start` and then `trickle` once a
    second (idle: nothing; slow: a never-ending head a byte a second). A closed one
    is opened again, as a persistent attacker would."""

    def __init__(self, count, start=b"", trickle=b""):
        self.count, self.start, self.trickle = count, start, trickle
        self.stop, self.reopened = threading.Event(), 0
        self.threads = [threading.Thread(target=self.hold, daemon=True) for _ in range(count)]
        for thread in self.threads:
            thread.start()

    def hold(self):
        while not self.stop.is_set():
            try:
                sock = connect()
                sock.sendall(self.start)
                while not self.stop.is_set():
                    if readable(sock, 1.0) and not sock.recv(4096):
                        break  # closed by the service
                    if self.trickle:
                        sock.sendall(self.trickle)
                sock.close()
            except OSError:
                time.sleep(0.2)
            if not self.stop.is_set():
                self.reopened += 1

    def end(self):
        self.stop.set()
        for thread in self.threads:
            thread.join()


SLOW_HEAD = f"GET {RELEASE} HTTP/1.1\r\nHost: {AUTHORITY}\r\nX-Slow: ".encode()


def hogged(count, slow_clients):
    hogs = Hogs(count, SLOW_HEAD, b"x") if slow_clients else Hogs(count)
    time.sleep(2)
    first = probe()
    time.sleep(10)
    later = probe()
    hogs.end()
    print(f"{count} {'slow' if slow_clients else 'idle'} clients: probe after 2 s {first}; "
          f"after 12 s {later}; {hogs.reopened} cut and reopened; {memory()}")


def wrk():
    hogs = Hogs(40, SLOW_HEAD, b"x")
    time.sleep(2)
    run = subprocess.run(["wrk", "-t2", "-c64", "-d10s", f"http://{AUTHORITY}{RELEASE}"],
                         capture_output=True, text=True)
    during = probe()
    hogs.end()
    figures = [line.strip() for line in run.stdout.splitlines()
               if "Requests/sec" in line or "requests in" in line or "errors" in line
               or "Non-2xx" in line or "Latency" in line]
    print(f"wrk 64 connections, 10 s, 40 slow clients alongside: {'; '.join(figures)}; "
          f"probe after {during}; {memory()}")


def bodies():
    """40 bodies that never finish, of each kind, and 64 normal requests at once meanwhile."""
    post = f"POST /api/auth/telegram/exchange HTTP/1.1\r\nHost: {AUTHORITY}\r\nContent-Type: application/json\r\n"
    kinds = {"chunked, a chunk a second": (post + "Transfer-Encoding: chunked\r\n\r\n", b"1\r\n \r\n"),
             "Expect: 100-continue, no body": (post + "Content-Length: 40\r\nExpect: 100-continue\r\n\r\n", b""),
             "Content-Length: 12abc": (post + "Content-Length: 12abc\r\n\r\n", b"")}
    for kind, (start, trickle) in kinds.items():
        hogs = Hogs(40, start.encode(), trickle)
        time.sleep(2)
        waits, answered = [], []

        def one():
            started = time.monotonic()
            answered.append(probe(15).startswith("answered 200"))
            waits.append(time.monotonic() - started)

        probes = [threading.Thread(target=one) for _ in range(64)]
        for thread in probes:
            thread.start()
        for thread in probes:
            thread.join()
        hogs.end()
        waits.sort()
        print(f"40 bodies ({kind}), 64 requests at once: {sum(answered)} answered 200, "
              f"wait median {waits[32] * 1000:.0f} ms, max {waits[-1] * 1000:.0f} ms; "
              f"{hogs.reopened} cut and reopened; {memory()}")
        sys.stdout.flush()


SCENARIOS = {"chunked": chunked, "headers": headers, "range": ranges, "slow": lambda: hogged(33, True),
             "idle": lambda: hogged(100, False), "wrk": wrk,
             "bodies": bodies}
print(f"at start: {memory()}")
for name in sys.argv[4:] or SCENARIOS:
    SCENARIOS[name]()
    sys.stdout.flush()
