#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>: a few small inputs each,
in the input layout its target reads. Run again after changing a layout."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def utf16(text):
    return text.encode("utf-16-le")


def param(name, type_code, data=b"", null=False):
    name = name.encode("cp1252")
    return bytes([len(name)]) + name + bytes([type_code, 1 if null else 0]) + struct.pack("<H", len(data)) + data


SEEDS = {
    "fuzz_reply": {
        # first byte >= 128: the session's own reply room; below: a few bytes
        "accepted": b"\x80250 OK\r\n251 will forward\r\n250 OK\r\n250 OK\r\n250 OK\r\n",
        "multiline": b"\x80250-first\r\n250-second\n250 last\r\n550 refused\r\n",
        "refused": b"\x80250 OK\r\n550 5.1.1 no such user\r\n",
        "closing": b"\x80421 closing\r\n",
        "small_room": b"\x03250-a long first line\r\n250 and the end\r\n251 x\r\n",
        "no_end": b"\x80250-never ends",
        "numbers": b"\x80 +251 spaced\r\n-250 negative\r\n99999999999 big\r\n2500 long\r\n",
    },
    "fuzz_intake": {
        # first byte: bits 0-2 pick the session code page, bit 3 the sysadmin property
        "strings": b"\x00" + param("@to", 231, utf16("a@example.test")) + param("@subject", 231, utf16("Hi"))
        + param("@from", 167, b"me@example.test"),
        "integers": b"\x01" + param("@port", 56, struct.pack("<i", 25)) + param("@timeout", 38, b"\x10\x27")
        + param("@ping", 48, b"\x01") + param("@codepage", 127, struct.pack("<q", 65001)),
        "nulls": b"\x08" + param("@cc", 231, null=True) + param("@port", 56, null=True) + param("", 231, utf16("x")),
        "unknown": b"\x00" + param("@nosuch", 231, utf16("x")),
        "mistyped": b"\x00" + param("@to", 62, b"\x00" * 8),
        "bigint": b"\x00" + param("@timeout", 127, struct.pack("<q", 1 << 40)),
        "version": b"\x02" + param("@version", 56, struct.pack("<i", 1)) + param("@bogus", 231, utf16("y")),
        "no_codepage": b"\x06" + param("@To", 239, utf16("x\u00e9")),
    },
    "fuzz_encoders": {
        "text": b"\x00Hello, world.\r\nA second line with = and \xe9.\r\n",
        "binary": b"\x03" + bytes(range(256)),
    },
    "fuzz_header_text": {
        "plain": b"A plain subject",
        "eight_bit": b"Caf\xe9 cr\xe8me \x80 and a long tail " + b"x" * 90,
    },
    "fuzz_lists": {
        "addresses": b"a@x.test, \"B\" <b@y.test>;c@z.test  d@w.test,<e@v.test>",
    },
    "fuzz_token_response": {
        # first byte: the size of the pieces the response arrives in (0: all at once)
        "length": b"\x00HTTP/1.1 200 OK\r\nContent-Length: 52\r\n\r\n"
        b'{"access_token":"t0k","token_type":"Bearer","expires_in":3599}'[:52],
        "chunked": b"\x05HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        b'10;x=1\r\n{"access_token":\r\n9\r\n "a\\u002db"\r\n0\r\nT: v\r\n\r\n',
        "error": b"\x00HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n"
        b'{"error":"invalid_client","error_description":"bad \\u0007 secret","expires_in":"60"}',
        "html": b"\x01HTTP/1.0 500 Internal Server Error\nContent-Type: text/html\n\n<html>500</html>",
    },
}

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
