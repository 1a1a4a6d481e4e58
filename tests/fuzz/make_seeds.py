#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpora of the fuzz targets: usage make_seeds.py SOURCE_DIR OUT_DIR.

The reader and hex-text targets take their input apart with libFuzzer's
FuzzedDataProvider: strings from the front (ended by a backslash and another character),
choices from the back. Seed.build lays the wanted settings out the same way, so that each
seed starts as a meaningful reply with meaningful settings.
"""
import pathlib
import re
import sys


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.tail = bytearray()  # in the order the target consumes it
        self.rest = b""

    def choice(self, value, lo, hi):
        span, v, n = hi - lo, value - lo, 0
        assert 0 <= v <= span
        while n < 8 and (span >> (8 * n)) > 0:
            n += 1
        self.tail += v.to_bytes(n, "big")  # the first byte taken is the most significant

    def string(self, data, limit):
        if isinstance(data, str):
            data = data.encode()
        assert len(data) <= limit
        self.front += data.replace(b"\\", b"\\\\")
        if len(data) < limit:
            self.front += b"\\x"

    def text(self, data, limit):  # FuzzSupport.h text(): 0 means UTF-16, 1 UTF-8
        self.choice(1, 0, 3)
        self.string(data, limit)

    def remaining_text(self, data):
        self.choice(1, 0, 3)
        self.rest = data.encode() if isinstance(data, str) else data

    def build(self):
        return bytes(self.front) + self.rest + bytes(reversed(self.tail))


def coded(seed, data, limit):  # fuzz_reader.cpp codedSetting(): 1 means hex-code raw bytes
    seed.choice(1, 0, 3)
    seed.string(data, limit)


def reader_seed(method, begin, end, delimiter, rules, reply, trim=False):
    s = Seed()
    s.choice(method, -1, 3)
    s.choice(1 if trim else 0, 0, 255)
    if method == 1:
        for p in (begin, end):
            s.choice(2, 0, 3)
            s.choice(p, -3, 400)
    else:
        s.text(begin, 8)
        s.text(end, 8)
    coded(s, delimiter, 3)
    if not rules:
        s.choice(0, 0, 3)
    else:
        s.choice(2, 0, 3)
        s.choice(len(rules), 1, 4)
        for find, replacement in rules:
            coded(s, find, 4)
            coded(s, replacement, 4)
    s.remaining_text(reply)
    return s.build()


def hextext_seed(coded_text, lead, well_formed, find, rules, text):
    s = Seed()
    s.text(coded_text, 96)
    s.choice(ord(lead), 0, 0xFFFF)
    s.choice(0, 0, 255)
    s.string(well_formed, 32)
    s.string(find, 4)
    s.text(rules, 128)
    s.remaining_text(text)
    return s.build()


def reader_seeds():
    lines = "".join(f"{v}\n" for v in (17, 0, 255, 9, 128, 64, 3, 250))
    anu = '{"type":"uint8","length":3,"data":[29,21,250],"success":true}'
    qrandom = ('{"id":"a1","numbers":[12,200,7],"signature":"c2ln",'
               '"resultType":"randomIntArray"}')
    return {
        "integers": reader_seed(1, 0, 0, "\n", [], lines),
        "integers_error": reader_seed(1, 0, 0, "\n", [], "Error: You have used your quota\n"),
        "anu_json": reader_seed(0, '"data":[', "]", ",", [(" ", "")], anu, trim=True),
        "anu_throttled": reader_seed(0, '"data":[', "]", ",", [(" ", "")],
                                     "The QRNG API is limited to 1 request per minute.", True),
        "qrandom_json": reader_seed(0, '"numbers', "]", ",", [(" ", "")], qrandom, trim=True),
        "csrng": reader_seed(0, '"random"', "}", ",", [(":", "")],
                             '[{"status":"success","min":0,"max":255,"random":57}]'),
        "lfdr_hex": reader_seed(0, '"qrn":"', '"', "", [],
                                '{"qrn":"0a1bff7c","length":4}'),
        "commas_to_lines": reader_seed(0, "[", "]", "\n", [(",", "\n"), (" ", "")],
                                       "[5, 7, 9,11]"),
        "letter_rule": reader_seed(0, "<v>", "</V>", "x", [("and", "x")],
                                   "<V>1 AND 2 and 3</v>"),
        "crlf": reader_seed(1, 2, 30, "\r\n", [], "x4\r\n5\r\n6\r\n"),
        "bytes": reader_seed(2, "", "", "", [], bytes([0, 255, 16, 91, 44, 93, 10, 13])),
    }


def hextext_seeds():
    return {
        "worked_example": hextext_seed("%0A%0D", "%", b"\n\r,", " ", "%2C=%0A;%20=", "5, 7,9"),
        "short_group": hextext_seed("%41%4", "x", b"\x80\x93\xff", "a", "%61=%62", "Aa bA"),
        "bad_rule": hextext_seed("x2C", "%", b"\x00\x81", ",", "%2C%=%0A;%20=", "1,2 3"),
        "empty_rules": hextext_seed("", "%", b"", "", ";;=", "text"),
        "growing": hextext_seed("%3B%3D", "0", b";=", "aa", "%61=%61%61;%62=", "abab"),
    }


def retry_after_seed(header, now_ms=1_781_000_000_000, offset_ms=3_000, blanks=False):
    s = Seed()
    s.choice(now_ms, 0, 253402300799999)
    s.choice(offset_ms, -3 * 86400000, 3 * 86400000)
    s.choice(1 if blanks else 0, 0, 255)
    s.remaining_text(header)
    return s.build()


def retry_after_seeds():
    return {
        "seconds": retry_after_seed("120"),
        "blanks": retry_after_seed(" \t7 ", blanks=True),
        "huge": retry_after_seed("99999999999999999999999"),
        "date": retry_after_seed("Sun, 06 Nov 1994 08:49:37 GMT", now_ms=784111770000),
        "date_past": retry_after_seed("Wed, 21 Oct 2015 07:28:00 GMT", offset_ms=-60000),
        "rfc850": retry_after_seed("Sunday, 06-Nov-94 08:49:37 GMT"),
        "asctime": retry_after_seed("Sun Nov  6 08:49:37 1994"),
        "signed": retry_after_seed("-5"),
        "fraction": retry_after_seed("1.5"),
        "wide_digits": retry_after_seed("\uff13"),
    }


def plan_seed(env, kind, amount, number, length, headers, url, data):
    s = Seed()
    for value in env:  # fuzz_request_plan.cpp setEnvironment(): None unset, "" empty
        if value is None:
            s.choice(0, 0, 3)
        elif value == "":
            s.choice(1, 0, 3)
        else:
            s.choice(2, 0, 3)
            s.string(value, 24)
    kinds = ["get", "POST", "Get", "put"]
    if kind in kinds:
        s.choice(kinds.index(kind), 0, 4)
    else:
        s.choice(4, 0, 4)
        s.text(kind, 8)
    for lo, hi in (amount, number):
        s.choice(lo, -2**31, 2**31 - 1)
        s.choice(hi, -2**31, 2**31 - 1)
    s.choice(length, -2**31, 2**31 - 1)
    s.choice(len(headers), 0, 3)
    for value in headers:
        s.text(value, 48)
    s.text(url, 64)
    s.remaining_text(data)
    return s.build()


def request_plan_seeds():
    url = "http://127.0.0.1:8642/r"
    return {
        "get_key": plan_seed(["s3cr3t-Kx9", None, None], "get", (1, 100), (0, 255), 50,
                             [], url, "n=%amount%&key=%env:QF_A%"),
        "short_key": plan_seed(["1", "7", None], "get", (1, 100), (0, 255), 5,
                               ["Bearer %env:QF_B%"], url, "n=%amount%&key=%env:QF_A%"),
        "post_body": plan_seed(["k", None, "v\r\nX: y"], "POST", (1, 1024), (-5, 9), 4000,
                               ["%env:QF_A%"],
                               url, '{"n":%AMOUNT%,"lo":%lowerlimit%,"hi":%upperLimit%,'
                                    '"k":"%env:QF_C%"}'),
        "line_break": plan_seed(["a\r\nHost: x", None, None], "Get", (1, 10), (0, 1), 3,
                                ["%Env:QF_A%"], url, "n=%amount%"),
        "unset": plan_seed([None, "", None], "get", (10, 1), (0, 1), 3, [], url + "/%env:QF_B%",
                           "%env:QF_A%%env:%"),
        "put": plan_seed(["x", "y", "z"], "put", (1, 10), (0, 1), 3, [], url, "n=%amount%"),
        "nested": plan_seed(["%env:QF_B%", "QF_C", "zz"], "get", (1, 10), (0, 1), 3,
                            ["%env:QF_A%"], url + "?a=%env:%env:QF_B%%", "%amount%amount%"),
    }


def draw_options_seeds():
    lines = {
        "count": ["-n", "5", "-s", "2"],
        "range": ["--range", "-6..6", "-n", "3", "-f", "csv"],
        "raw_binary": ["--raw", "--binary", "-s", "Local bytes (POST)", "-b", "100"],
        "compact": ["-ln5"],
        "stats": ["--stats", "-a", "3", "--max-wait=0", "-m", "1e3"],
        "inspect": ["--inspect", "--catalogue", "/tmp/Services.xml"],
        "check": ["--check", "--", "-n"],
        "help": ["-h", "--version"],
        "bad_number": ["-n", "1e99", "--length", "2147483648"],
        "equals": ["--count=0", "--format=json", "--service="],
    }
    return {name: "\0".join(args).encode() for name, args in lines.items()}


def catalogue_snippets(source):
    service = (
        '<service name="One">\n'
        "  <description>First service</description>\n"
        '  <request type="get" async="TRUE">http://127.0.0.1/values</request>\n'
        "  <data>n=%amount%</data>\n"
        '  <limits><amount min="1" max="128"/><number min="-5" max="250"/></limits>\n'
        "  <reader><begin>[</begin><end>]</end><replace>%2C=%0A</replace>"
        "<delimiter>%0A</delimiter><method>0</method><trim>True</trim></reader>\n"
        "</service>")

    def catalogue(services):
        return ('<?xml version="1.0"?>\n<catalogue><collection>\n' + services
                + "\n</collection></catalogue>\n")

    second = service.replace('name="One"', 'name="Two"')
    return {
        "shipped": (source / "Services.xml").read_bytes(),
        "one_service": catalogue(service).encode(),
        "two_services": catalogue(service + second).encode(),
        "comment_between": catalogue(service + "<!-- gap -->" + second).encode(),
        "entity": ('<!DOCTYPE catalogue [<!ENTITY query "n=1;x=2">]>'
                   + catalogue(service.replace("n=%amount%", "&query;")).split("\n", 1)[1]
                   ).encode(),
        "nested_entities": ('<!DOCTYPE c [<!ENTITY e0 "xx"><!ENTITY e1 "&e0;&e0;">'
                            '<!ENTITY e2 "&e1;&e1;">]><c><collection>&e2;</collection></c>'
                            ).encode(),
        "collection_anywhere": ("<root><meta><collection>" + service
                                + "</collection></meta><collection/></root>").encode(),
        "nesting": ("<x>" * 40 + "<collection/>" + "</x>" * 40).encode(),
        "namespaces": ('<c xmlns:q="urn:q"><q:collection>' + service
                       + "</q:collection><collection/></c>").encode(),
        "bad_values": catalogue(second.replace('max="128"', 'max="2147483648"')
                                .replace("<method>0</method>", "<method>-3e9</method>")).encode(),
    }


def main():
    source, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    sets = {
        "fuzz_reader": reader_seeds(),
        "fuzz_hextext": hextext_seeds(),
        "fuzz_catalogue": catalogue_snippets(source),
        "fuzz_retry_after": retry_after_seeds(),
        "fuzz_request_plan": request_plan_seeds(),
        "fuzz_draw_options": draw_options_seeds(),
    }
    for target, seeds in sets.items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)
    # Every catalogue in the test fixtures seeds the catalogue target too.
    fixtures = source / "tests" / "fixtures"
    for path in sorted(fixtures.rglob("*.xml")) if fixtures.is_dir() else []:
        name = re.sub(r"[^A-Za-z0-9_.-]", "_", str(path.relative_to(fixtures)))
        (out / "fuzz_catalogue" / ("fixture_" + name)).write_bytes(path.read_bytes())


if __name__ == "__main__":
    main()
