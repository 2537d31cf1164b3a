#!/usr/bin/env python3
"""A client of an echo server, on loopback.

Opens --conns connections at once; on each sends --bytes bytes (different on
every connection) and reads them back, all connections interleaved. Prints
"OK <conns>" when every connection got back exactly what it sent, else
"FAIL <failed>/<conns>: <first reason>" and exits with 1.

With --hold SECONDS it only opens the connections, keeps them for that long
without sending, closes them and prints "HELD <conns>".
"""

import argparse
import os
import selectors
import socket
import sys
import time


class Echoed:
    """One connection: what it sends and how much has come back."""

    def __init__(self, index, sock, pattern, size):
        self.sock = sock
        offset = (index * 7919) % max(1, len(pattern) // 2)
        self.expected = memoryview(pattern)[offset:offset + size]
        self.sent = 0
        self.received = 0
        self.error = None

    def done(self):
        return self.error is not None or self.received == len(self.expected)


def connect(args):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if args.source:
        sock.bind((args.source, 0))
    sock.settimeout(args.timeout)
    sock.connect((args.host, args.port))
    sock.setblocking(False)
    return sock


def echo(args):
    pattern = os.urandom(2 * max(1, args.bytes))
    selector = selectors.DefaultSelector()
    conns = []
    for index in range(args.conns):
        conn = Echoed(index, connect(args), pattern, args.bytes)
        conns.append(conn)
        selector.register(conn.sock, selectors.EVENT_READ | selectors.EVENT_WRITE, conn)
    deadline = time.monotonic() + args.timeout
    open_count = len(conns)
    while open_count > 0 and time.monotonic() < deadline:
        for key, events in selector.select(timeout=1.0):
            conn = key.data
            try:
                if events & selectors.EVENT_WRITE and conn.sent < len(conn.expected):
                    conn.sent += conn.sock.send(conn.expected[conn.sent:conn.sent + 65536])
                    if conn.sent == len(conn.expected):
                        selector.modify(conn.sock, selectors.EVENT_READ, conn)
                if events & selectors.EVENT_READ:
                    data = conn.sock.recv(65536)
                    if not data:
                        conn.error = "closed after %d of %d bytes" % (conn.received, len(conn.expected))
                    elif conn.expected[conn.received:conn.received + len(data)] != data:
                        conn.error = "wrong bytes at offset %d" % conn.received
                    else:
                        conn.received += len(data)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError as error:
                conn.error = str(error)
            if conn.done():
                selector.unregister(conn.sock)
                conn.sock.close()
                open_count -= 1
    failed = []
    for conn in conns:
        if not conn.done():
            conn.error = "timed out after %d of %d bytes" % (conn.received, len(conn.expected))
            conn.sock.close()
        if conn.error is not None:
            failed.append(conn.error)
    if failed:
        print("FAIL %d/%d: %s" % (len(failed), len(conns), failed[0]))
        return 1
    print("OK %d" % len(conns))
    return 0


def hold(args):
    socks = [connect(args) for _ in range(args.conns)]
    time.sleep(args.hold)
    for sock in socks:
        sock.close()
    print("HELD %d" % len(socks))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--conns", type=int, default=1)
    parser.add_argument("--bytes", type=int, default=65536)
    parser.add_argument("--source", help="local address to send from")
    parser.add_argument("--hold", type=float, help="only hold the connections this many seconds")
    parser.add_argument("--timeout", type=float, default=60.0)
    args = parser.parse_args()
    try:
        return hold(args) if args.hold is not None else echo(args)
    except OSError as error:
        print("FAIL 0/%d: %s" % (args.conns, error))
        return 1


if __name__ == "__main__":
    sys.exit(main())
