#!/usr/bin/env python3
"""An HTTP server of scripted raw responses, for the HTTP client tests.

    fake_http_server.py CASE

Listens on 127.0.0.1 on a port of the system's choice and prints PORT=<n>.
Every request head it reads gets the response of CASE, byte for byte; one
line per request goes to standard output:
    REQUEST <request line> user=<X-QZ-Username or ->
When standard input closes it prints connections=<accepted connections> and
ends.

Cases:
    length    a 5-byte body framed by Content-Length, connection kept
    close     a body that ends where the connection ends
    long-head a head of 10,241 bytes without its empty line
    chunked   a chunked body
    continue  "100 Continue" before the real response
    reset     part of a body without length, then a reset
"""

import socket
import struct
import sys
import threading
import time

LENGTH = b"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: Keep-Alive\r\n\r\nhello"
CLOSE = b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nbody to close\n"
_FILLER = b"HTTP/1.0 200 OK\r\nX-Filler: "
LONG_HEAD = _FILLER + b"a" * (10241 - len(_FILLER) - 2) + b"\r\n"
CHUNKED = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
CONTINUE = b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"
RESET_PART = b"HTTP/1.0 200 OK\r\n\r\npart of a bo"

assert len(LONG_HEAD) == 10241

lock = threading.Lock()
connections = 0


def say(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def read_head(conn, pending):
    """The next request head (bytes) and what followed it, or None at the end."""
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return None, b""
        pending += data
    head, rest = pending.split(b"\r\n\r\n", 1)
    return head, rest


def note(head):
    lines = head.decode("latin-1").split("\r\n")
    user = "-"
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "x-qz-username":
            user = value.strip()
    say("REQUEST %s user=%s" % (lines[0], user))


def serve(conn, case):
    pending = b""
    try:
        while True:
            head, pending = read_head(conn, pending)
            if head is None:
                return
            note(head)
            if case == "length":
                conn.sendall(LENGTH)
                continue  # kept for the next request
            if case == "close":
                conn.sendall(CLOSE)
            elif case == "long-head":
                conn.sendall(LONG_HEAD)
                conn.recv(1)  # the client gives up first
            elif case == "chunked":
                conn.sendall(CHUNKED)
            elif case == "continue":
                conn.sendall(CONTINUE)
            elif case == "reset":
                conn.sendall(RESET_PART)
                # A reset purges what the client has not read yet: give it
                # time to read the head and the first bytes of the body, so
                # the reset falls mid-body even on a loaded machine.
                time.sleep(1.0)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return
    except OSError:
        pass
    finally:
        conn.close()


def main():
    case = sys.argv[1]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    say("PORT=%d" % listener.getsockname()[1])

    def accept_loop():
        global connections
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            with lock:
                connections += 1
            threading.Thread(target=serve, args=(conn, case), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()
    say("connections=%d" % connections)


if __name__ == "__main__":
    main()
