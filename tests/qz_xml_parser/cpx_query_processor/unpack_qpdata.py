#!/usr/bin/env python3
"""Unpacks the "QPData" element of a plan written by the document library.

Usage: unpack_qpdata.py PLAN_FILE KEY_FILE
Prints the nested document: Base64 undone, the key's XOR stream undone
(byte i of the stream is key[i mod L] + (i div L), modulo 256), then inflated.
"""
import base64
import re
import sys
import zlib


def unpack(text, key):
    match = re.search(r"<QPData>(.*?)</QPData>", text, re.S)
    if match is None:
        raise SystemExit("no QPData element")
    data = base64.b64decode("".join(match.group(1).split()))
    length = len(key)
    clear = bytes(b ^ ((key[i % length] + i // length) & 0xFF) for i, b in enumerate(data))
    return zlib.decompressobj(47).decompress(clear)


def main():
    with open(sys.argv[1], encoding="utf-8") as plan:
        text = plan.read()
    with open(sys.argv[2], "rb") as key_file:
        key = key_file.read()
    sys.stdout.write(unpack(text, key).decode("utf-8"))


if __name__ == "__main__":
    main()
