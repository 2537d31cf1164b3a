#!/usr/bin/env python3
"""Sends raw HTTP requests from a table to a server on loopback and checks
what comes back.

Table rows (tab-separated): name, mode, raw bytes, expected.
  mode      "burst" (each piece in one write) or "dribble" (a byte a write)
  raw       Python escapes (\\r\\n, \\x00); {sleep:MS} pauses between pieces;
            {fill:N:C} stands for N bytes C
  expected  the responses in order, each "STATUS LINE" or "STATUS LINE | body",
            joined by " ; "; or CLOSE: the server closed without a response
Prints "PASS name" or "FAIL name: got ..." per row; exits 1 when any failed.
--repeat NAME N sends that row N times (for memory checks) and prints done.
--prefix P runs only the rows named P...; rows named noread_... are for a
server that answers before reading the body and run only with --prefix noread_.
"""
import argparse
import re
import socket
import sys
import time

TOKEN = re.compile(r"\{(sleep|fill):([^}]*)\}")


def pieces(raw):
    """The row's bytes as a list of (bytes, pause seconds after)."""
    out = []
    current = b""
    at = 0
    for match in TOKEN.finditer(raw):
        current += raw[at:match.start()].encode("latin-1").decode("unicode_escape").encode("latin-1")
        kind, value = match.group(1), match.group(2)
        if kind == "sleep":
            out.append((current, int(value) / 1000.0))
            current = b""
        else:
            count, char = value.split(":", 1)
            current += char.encode("latin-1") * int(count)
        at = match.end()
    current += raw[at:].encode("latin-1").decode("unicode_escape").encode("latin-1")
    out.append((current, 0))
    return out


def parse_responses(data):
    """(status line, body or None) of each complete response, and whether
    the data ended inside one."""
    responses = []
    while data:
        end = data.find(b"\r\n\r\n")
        if end < 0:
            return responses, True
        head = data[:end].decode("latin-1")
        status = head.split("\r\n", 1)[0]
        length = None
        for line in head.split("\r\n")[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip())
        body_start = end + 4
        if length is None:
            responses.append((status, None))
            data = data[body_start:]
            if data:
                # A response without a length runs to the close.
                responses[-1] = (status, data.decode("latin-1"))
                data = b""
            continue
        if len(data) < body_start + length:
            return responses, True
        responses.append((status, data[body_start:body_start + length].decode("latin-1")))
        data = data[body_start + length:]
    return responses, False


def run_row(port, mode, raw, wanted):
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    received = b""
    try:
        for data, pause in pieces(raw):
            if mode == "dribble":
                for i in range(len(data)):
                    sock.sendall(data[i:i + 1])
            elif data:
                sock.sendall(data)
            if pause:
                time.sleep(pause)
        deadline = time.time() + 5
        while time.time() < deadline:
            responses, partial = parse_responses(received)
            if len(responses) >= wanted and not partial:
                break
            sock.settimeout(max(0.05, deadline - time.time()))
            try:
                chunk = sock.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            received += chunk
    except (ConnectionResetError, BrokenPipeError):
        pass
    finally:
        sock.close()
    responses, _ = parse_responses(received)
    if not responses:
        return "CLOSE"
    return " ; ".join(s if b is None or b == "" else s + " | " + b for s, b in responses)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--repeat", nargs=2, metavar=("NAME", "COUNT"))
    parser.add_argument("--prefix", default="", help="only rows whose name starts so (noread_ rows need it)")
    args = parser.parse_args()
    rows = []
    with open(args.table, encoding="latin-1") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            rows.append(line.split("\t"))
    if args.repeat:
        name, count = args.repeat
        row = next(r for r in rows if r[0] == name)
        for _ in range(int(count)):
            run_row(args.port, row[1], row[2], 1)
        print("done")
        return 0
    failed = 0
    for name, mode, raw, expected in rows:
        if not name.startswith(args.prefix) or (name.startswith("noread_") and args.prefix != "noread_"):
            continue
        wanted = 0 if expected == "CLOSE" else expected.count(" ; ") + 1
        got = run_row(args.port, mode, raw, wanted)
        if got == expected:
            print("PASS " + name)
        else:
            failed += 1
            print("FAIL %s: got %r, expected %r" % (name, got, expected))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
