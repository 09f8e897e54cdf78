#!/usr/bin/env python3
"""Checks of quendrix-export's outputs against the board they came from.

The board's files are read here with a reader of their own (not the
program's), so that the document is matched against FILESPEC.DAT record by
record; the page is parsed by html5lib in its strict mode (every HTML5
parse error fails) and then held to the document; the document is held to
docs/export-schema.json.

  check_export.py document BOARD JSON --order O [--after YYYY-MM-DD] [--exclude L] [--unsorted]
                           [--schema-every N]
  check_export.py page BOARD HTML JSON
  check_export.py dom DOM JSON [--filter TEXT | --no-script]
  check_export.py pageset DIR JSON [--most BYTES]
  check_export.py hostile BOARD      (rewrites a few records of a sample board)
  check_export.py fixture BOARD      (rewrites a sample board of three areas into FIXTURE)
Dates are compared as in TZ=GMT0, which the tests set.
"""
import argparse
import datetime
import json
import os
import struct
import sys

RECORD = 178
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
failures = []


def fail(message):
    failures.append(message)
    if len(failures) <= 20:
        print("FAIL:", message)


# ---------------------------------------------------------------- the board


def counted(raw, offset, capacity, signed=True):
    length = raw[offset]
    if signed and length >= 0x80:
        length = 0
    length = min(length, capacity)
    return raw[offset + 1:offset + 1 + length]


def cstring(raw):
    end = raw.find(b"\0")
    return raw if end < 0 else raw[:end]


def read_board(board):
    cnf = open(os.path.join(board, "QUENDRIX.CNF"), "rb").read()
    assert len(cnf) == 512, "QUENDRIX.CNF is not 512 bytes"
    spec_path = cstring(cnf[96:191]).decode("latin-1").replace("\\", "/")
    wc_path = cstring(cnf[0:95]).decode("latin-1").replace("\\", "/")
    exclude = cstring(cnf[385:411]).decode("latin-1").upper()
    wc = open(os.path.join(board, wc_path), "rb").read()
    names = [counted(wc, 4209 + 31 * i, 30, signed=False) for i in range(26)]
    (area_count,) = struct.unpack_from("<h", wc, 11665)
    data = open(os.path.join(board, spec_path), "rb").read()
    records = []
    for n in range(min(len(data) // RECORD, 65536)):
        r = data[n * RECORD:(n + 1) * RECORD]
        status, = struct.unpack_from("<i", r, 0)
        date, time, second = struct.unpack_from("<iii", r, 32)
        accesses, size = struct.unpack_from("<ii", r, 169)
        records.append({
            "number": n, "status": status, "name": counted(r, 4, 12), "password": counted(r, 17, 12),
            "date": date, "time": time, "second_date": second, "desc1": counted(r, 48, 40),
            "desc2": counted(r, 89, 40), "extra": counted(r, 130, 37), "letter": r[168],
            "accesses": accesses, "size": size, "password_required": r[177] != 0,
        })
    return {"exclude": exclude, "names": names, "area_count": area_count, "records": records}


def civil(day_number):
    """Proleptic Gregorian date of a host day number (day 0 is 1600-01-01)."""
    if -146097 * 4 < day_number < 2900000:
        d = datetime.date(1600, 1, 1) + datetime.timedelta(days=day_number)
        return d.year, d.month, d.day
    z = day_number + 719468 - 135140
    era = z // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    day = doy - (153 * mp + 2) // 5 + 1
    month = mp + 3 if mp < 10 else mp - 9
    return yoe + era * 400 + (1 if month <= 2 else 0), month, day


def iso_day(day_number):
    if day_number == -1:
        return None
    y, m, d = civil(day_number)
    if 0 <= y <= 9999:
        return "%04d-%02d-%02d" % (y, m, d)
    return "%s%05d-%02d-%02d" % ("-" if y < 0 else "+", abs(y), m, d)


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def stamp(record):
    return wrap32((record["date"] - 135140) * 86400 + 14400 + record["time"])


def cutoff_seconds(after):
    y, m, d = after
    if y < 1902:
        return -(1 << 31)
    return wrap32(int((datetime.datetime(y, m, d) - datetime.datetime(1970, 1, 1)).total_seconds()))


def text(raw):
    return raw.decode("cp437")


def expected_rows(board, order, after, exclude):
    """The listed records grouped as the list takes them: (letter, [records])."""
    cutoff = cutoff_seconds(after)
    excluded = set(exclude.encode("latin-1"))
    areas = max(0, min(board["area_count"], 26))
    kept = [r for r in board["records"] if r["status"] == 0 and stamp(r) > cutoff]
    if areas == 0:
        return []
    if order == "area":
        return [(ord("A") + i, [r for r in kept if r["letter"] == ord("A") + i])
                for i in range(areas) if ord("A") + i not in excluded]
    return [(None, [r for r in kept if r["letter"] == 0 or r["letter"] not in excluded])]


# ---------------------------------------------------------------- the document


def check_schema(document, every=1):
    """Validates the document; with every > 1 only every so many records
    (and the last), since the validator takes 20 s over 65,536 records."""
    if every > 1 and document.get("records"):
        document = dict(document, records=document["records"][::every] + document["records"][-1:])
    try:
        import jsonschema
    except ImportError:
        fail("python module jsonschema is missing (Debian: python3-jsonschema)")
        return
    schema = json.load(open(os.path.join(SOURCE, "docs", "export-schema.json")))
    validator = jsonschema.Draft202012Validator(schema)
    for error in list(validator.iter_errors(document))[:5]:
        fail("schema: %s at %s" % (error.message[:200], "/".join(map(str, error.absolute_path))))


def check_record(entry, r):
    want = {
        "record": r["number"], "area": chr(r["letter"]) if r["letter"] < 0x80 else text(bytes([r["letter"]])),
        "name": text(r["name"]), "size": r["size"], "date": iso_day(r["date"]),
        "time": "%02d:%02d:%02d" % (r["time"] // 3600, r["time"] // 60 % 60, r["time"] % 60)
        if 0 <= r["time"] < 86400 else None,
        "time_seconds": r["time"], "second_date": iso_day(r["second_date"]), "accesses": r["accesses"],
        "password_required": r["password_required"], "description": [text(r["desc1"]), text(r["desc2"])],
        "extra_text": text(r["extra"]),
    }
    if entry != want:
        keys = [k for k in want if entry.get(k) != want[k]]
        fail("record %d: %s" % (r["number"], ", ".join("%s %r, not %r" % (k, entry.get(k), want[k]) for k in keys)))


def name_key(r):
    return r["name"]


def check_document(args):
    board = read_board(args.board)
    document = json.load(open(args.json, encoding="utf-8"))
    check_schema(document, args.schema_every)
    exclude = board["exclude"] if args.exclude is None else args.exclude.upper()
    after = tuple(int(x) for x in args.after.split("-"))
    if document["order"] != args.order:
        fail("order %r" % document["order"])
    if document["excluded_areas"] != exclude:
        fail("excluded_areas %r, not %r" % (document["excluded_areas"], exclude))
    if document["after"] != args.after:
        fail("after %r" % document["after"])
    unsorted = args.unsorted or args.order == "record"
    if document["sorted"] == unsorted:
        fail("sorted is %r" % document["sorted"])
    groups = expected_rows(board, args.order, after, exclude)
    entries = document["records"]
    position = 0
    for letter, rows in groups:
        got = entries[position:position + len(rows)]
        position += len(rows)
        if len(got) != len(rows):
            fail("area %s: %d records, not %d" % (chr(letter) if letter else "*", len(got), len(rows)))
            continue
        if args.order == "record" or args.unsorted:
            ordered = sorted(rows, key=lambda r: r["number"])
        else:
            # Names ascend; files of the same name keep whatever order the
            # merge gave them, so those are matched by their record numbers.
            ordered = sorted(rows, key=name_key)
            numbers = {e["record"] for e in got}
            if numbers != {r["number"] for r in rows}:
                fail("area %s: other records than expected" % chr(letter) if letter else "*")
                continue
            by_number = {r["number"]: r for r in rows}
            ordered = [by_number[e["record"]] for e in got]
            names = [r["name"] for r in ordered]
            if names != sorted(names):
                fail("area %s: names out of order" % (chr(letter) if letter else "*"))
        for entry, r in zip(got, ordered):
            check_record(entry, r)
    if position != len(entries):
        fail("%d records in the document, %d expected" % (len(entries), position))
    areas = max(0, min(board["area_count"], 26))
    want_areas = []
    for i in range(areas):
        letter = ord("A") + i
        if letter in set(exclude.encode()):
            continue
        count = sum(1 for e in entries if e["area"] == chr(letter))
        want_areas.append({"letter": chr(letter), "name": text(board["names"][i]), "count": count})
    if document["areas"] != want_areas:
        fail("areas %r, not %r" % (document["areas"][:3], want_areas[:3]))
    secrets = {r["password"] for r in board["records"] if r["password"].startswith(b"PW#")}
    raw = open(args.json, "rb").read()
    for secret in secrets:
        if text(secret).encode() in raw:
            fail("the password %r is in the document" % secret)


# ---------------------------------------------------------------- the page


def parse_page(path):
    try:
        import html5lib
    except ImportError:
        fail("python module html5lib is missing (Debian: python3-html5lib)")
        return None
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    try:
        return parser.parse(open(path, "rb"), transport_encoding="utf-8")
    except html5lib.html5parser.ParseError as error:
        fail("HTML parse error: %s (line %s)" % (error, parser.errors[-1][0] if parser.errors else "?"))
        return None


def text_of(element):
    return "".join(element.itertext())


def readable(size):
    """A size as the page shows it: bytes below 1 KB, else KB to TB with one decimal."""
    if size < 1024:
        return "%d B" % size
    for k, unit in enumerate(("KB", "MB", "GB", "TB")):
        tenths = (size * 10 + 1024 ** (k + 1) // 2) // 1024 ** (k + 1)
        if tenths < 10240 or k == 3:
            return "%d.%d %s" % (tenths // 10, tenths % 10, unit)


def count_text(records):
    n = len(records)
    return "%d %s, %s" % (n, "file" if n == 1 else "files", readable(sum(e["size"] for e in records)))


def section_records(document, sid):
    """The document's records of the page's section sid (area-X or other)."""
    listed = {a["letter"] for a in document["areas"]}
    if sid == "other":
        return [e for e in document["records"] if e["area"] not in listed]
    return [e for e in document["records"] if e["area"] == sid[5:]]


def plain_name(name):
    return name != "" and all(c.isascii() and (c.isalnum() or c in "._-") for c in name)


def check_row(sid, row, e):
    """One row of a page against its record of the document."""
    cells = row.findall("td")
    if len(cells) != 8:
        fail("%s: a row of %d cells" % (sid, len(cells)))
        return
    name, size, date, hits, pwd, desc, second, extra = (text_of(c) for c in cells)
    if len(name) != len(e["name"]) or (name != e["name"] and all(ord(c) >= 0x20 for c in e["name"])):
        fail("%s: name %r, not %r" % (sid, name, e["name"]))
    if size != readable(e["size"]) or cells[1].get("title") != "%d bytes" % e["size"]:
        fail("%s %s: size %r (title %r) for %d bytes" % (sid, e["name"], size, cells[1].get("title"), e["size"]))
    if hits != str(e["accesses"]):
        fail("%s %s: hits %r" % (sid, e["name"], hits))
    if date != (e["date"] or "none") or second != (e["second_date"] or "none"):
        fail("%s %s: dates %r %r, not %r %r" % (sid, e["name"], date, second, e["date"], e["second_date"]))
    if pwd != ("yes" if e["password_required"] else "no"):
        fail("%s %s: password %r" % (sid, e["name"], pwd))
    want_desc = e["description"][0] + e["description"][1]
    if len(desc) != len(want_desc):
        fail("%s %s: description %r, not %r" % (sid, e["name"], desc, want_desc))
    if e["description"][1] and cells[5].find("br") is None:
        fail("%s %s: the description lines are not apart" % (sid, e["name"]))
    if len(extra) != len(e["extra_text"]):
        fail("%s %s: extra text %r, not %r" % (sid, e["name"], extra, e["extra_text"]))
    # The anchor: the area and the name where the name allows, else the record.
    rid = row.get("id") or ""
    if rid != "r%d" % e["record"] and not (plain_name(e["name"]) and rid == "%s-%s" % (e["area"], e["name"])):
        fail("%s %s: the row's id %r" % (sid, e["name"], rid))


def check_page(args):
    tree = parse_page(args.html)
    if tree is None:
        return
    document = json.load(open(args.json, encoding="utf-8"))
    raw = open(args.html, "rb").read()
    if not raw.startswith(b"<!DOCTYPE html>"):
        fail("no doctype")
    for tag in ("link", "img", "iframe", "object"):
        if tree.find(".//" + tag) is not None:
            fail("the page loads something: <%s>" % tag)
    for element in tree.iter():
        if element.get("src") or (element.get("href") or "#").startswith(("http", "//")):
            fail("an external reference: %r" % dict(element.attrib))
    ids = [e.get("id") for e in tree.iter() if e.get("id") is not None]
    if len(ids) != len(set(ids)):
        fail("ids are not unique")
    if tree.find(".//head/meta[@charset='utf-8']") is None:
        fail("no utf-8 charset")
    items = tree.findall(".//nav//li")
    links = [li.find("a") for li in items]
    sections = {s.get("id"): s for s in tree.find(".//main").iter("section")}
    if [a.get("href")[1:] for a in links] != list(sections):
        fail("the contents do not list the sections in order")
    by_letter = {}
    for e in document["records"]:
        by_letter.setdefault(e["area"], []).append(e)
    listed_letters = {a["letter"] for a in document["areas"]}
    rows_seen = 0
    for li, a in zip(items, links):
        section = sections.get(a.get("href")[1:])
        if section is None:
            fail("the link %s leads nowhere" % a.get("href"))
            continue
        rows = section.findall(".//tbody/tr")
        rows_seen += len(rows)
        count = text_of(li.find("span"))
        if count != count_text(section_records(document, section.get("id"))):
            fail("%s: contents say %s, the table has %d rows" % (section.get("id"), count, len(rows)))
        if text_of(section.find("p[@class='count']")) != count:
            fail("%s: the section's count %r is not the contents' %r"
                 % (section.get("id"), text_of(section.find("p[@class='count']")), count))
        sid = section.get("id")
        if sid == "other":
            want = [e for e in document["records"] if e["area"] not in listed_letters]
        else:
            want = by_letter.get(sid[5:], [])
            area = [x for x in document["areas"] if x["letter"] == sid[5:]]
            heading = "Area %s" % sid[5:] + (" - " + area[0]["name"] if area and area[0]["name"] else "")
            got_heading = text_of(section.find("h2"))
            # The page shows control characters as the screen's glyphs.
            plain = all(ord(c) >= 0x20 and ord(c) != 0x7F for c in heading)
            if (got_heading != heading) if plain else (len(got_heading) != len(heading)):
                fail("%s: heading %r, not %r" % (sid, got_heading, heading))
        if len(want) != len(rows):
            fail("%s: %d rows, %d records in the document" % (sid, len(rows), len(want)))
            continue
        for row, e in zip(rows, want):
            check_row(sid, row, e)
    if rows_seen != len(document["records"]):
        fail("%d rows in the page, %d records in the document" % (rows_seen, len(document["records"])))
    for ch in raw.decode("utf-8"):
        if ord(ch) < 0x20 and ch not in "\n\t" or ord(ch) == 0x7F:
            fail("a control character U+%04X in the page" % ord(ch))
            break
    board = read_board(args.board)
    for secret in {r["password"] for r in board["records"] if r["password"].startswith(b"PW#")}:
        if text(secret).encode() in raw:
            fail("the password %r is in the page" % secret)


def check_pageset(args):
    """A set of pages (--html-dir): the index lists every area with its
    count, linked to its page; each page parses strictly and holds its
    area's rows; each area's search data holds the same files under the
    same ids; no file is larger than --most bytes; nothing else is there."""
    document = json.load(open(args.json, encoding="utf-8"))
    names = sorted(os.listdir(args.dir))
    index = parse_page(os.path.join(args.dir, "index.html"))
    if index is None:
        return
    items = index.findall(".//nav//li")
    want_files = {"index.html"}
    for li in items:
        href = li.find("a").get("href")
        sid = href[:-len(".html")]
        want_files |= {href, sid + ".js"}
        records = section_records(document, sid)
        if text_of(li.find("span")) != count_text(records):
            fail("index: %s counts %r, not %r" % (sid, text_of(li.find("span")), count_text(records)))
        if li.get("data-files") != sid + ".js":
            fail("index: %s's search data is %r" % (sid, li.get("data-files")))
        if not os.path.exists(os.path.join(args.dir, href)):
            fail("index: the link %s leads nowhere" % href)
            continue
        page = parse_page(os.path.join(args.dir, href))
        if page is None:
            continue
        if page.find(".//a[@href='index.html']") is None:
            fail("%s: no link back to the index" % href)
        if page.find(".//section[@id='%s']" % sid) is None:
            fail("%s: no section %s" % (href, sid))
        rows = page.findall(".//tbody/tr")
        if len(rows) != len(records):
            fail("%s: %d rows, %d records" % (href, len(rows), len(records)))
            continue
        for row, e in zip(rows, records):
            check_row(sid, row, e)
        script = open(os.path.join(args.dir, sid + ".js"), encoding="utf-8").read()
        prefix = 'quendrixFiles("%s",[' % sid
        if not script.startswith(prefix) or not script.endswith("]);\n"):
            fail("%s.js: not a call of quendrixFiles" % sid)
            continue
        entries = json.loads(script[len(prefix) - 1:-3])
        got = [(x[0], x[1], x[5], x[6]) for x in entries]
        want = [(text_of(r.find("td")), r.get("id"), e["size"], e["date"] or "none") for r, e in zip(rows, records)]
        plain = [w for w in want if all(ord(c) >= 0x20 for c in w[0])]
        if len(got) != len(want) or [g for g, w in zip(got, want) if w in plain and g != w]:
            fail("%s.js: its files are not the page's" % sid)
    if set(names) != want_files:
        fail("the set holds %s, not %s" % (names, sorted(want_files)))
    for name in names:
        size = os.path.getsize(os.path.join(args.dir, name))
        if args.most and size >= args.most:
            fail("%s is %d bytes, not under %d" % (name, size, args.most))


def check_dom(args):
    """The DOM Chromium dumped after the page's script ran."""
    tree = parse_page_loose(args.dom)
    document = json.load(open(args.json, encoding="utf-8"))
    sections = {s.get("id"): s for s in tree.find(".//main").iter("section")}
    for a in tree.findall(".//nav//a"):
        if a.get("href")[1:] not in sections:
            fail("the anchor %s does not resolve" % a.get("href"))
    rows = tree.findall(".//tbody/tr")
    if len(rows) != len(document["records"]):
        fail("%d rows, %d records" % (len(rows), len(document["records"])))
    for area in document["areas"]:
        section = sections.get("area-" + area["letter"])
        got = 0 if section is None else len(section.findall(".//tbody/tr"))
        if got != area["count"]:
            fail("area %s: %d rows, not %d" % (area["letter"], got, area["count"]))
    box = tree.find(".//div[@id='tools']")
    if args.no_script:
        # Without JavaScript the tools stay hidden and every row shows.
        if box is None or box.get("hidden") is None:
            fail("the filter box shows without the script")
    elif box is None or box.get("hidden") is not None:
        fail("the script did not show the filter box")
    shown = [r for r in rows if r.get("hidden") is None]
    if args.filter:
        # Every word in one of the file's texts, each on its own.
        def passes(e):
            texts = [e["name"].lower()] + [t.lower() for t in e["description"]] + [e["extra_text"].lower()]
            return all(any(w in t for t in texts) for w in args.filter.lower().split())
        want = [e for e in document["records"] if passes(e)]
        if not want or len(shown) != len(want):
            fail("the filter %r shows %d rows, not %d" % (args.filter, len(shown), len(want)))
    elif len(shown) != len(rows):
        fail("rows hidden without a filter")


def parse_page_loose(path):
    import html5lib
    return html5lib.parse(open(path, "rb"), namespaceHTMLElements=False, transport_encoding="utf-8")


# ---------------------------------------------------------------- a hostile board


def put_counted(r, offset, capacity, value):
    r[offset] = len(value) if len(value) <= capacity else value[0]
    body = value[1:] if len(value) > capacity else value
    r[offset + 1:offset + 1 + len(body)] = body


def make_hostile(args):
    """Rewrites records 0-5 of the board: quotes, backslashes, markup,
    control bytes, bytes 80h-FFh, no dates, far-off dates and passwords."""
    path = os.path.join(args.board, "FILESPEC.DAT")
    data = bytearray(open(path, "rb").read())
    cases = [
        (b'"QUOTE".\\', b'say "hi" \\ back\\slash \\" end', b"<b>&amp;</b> <script>x</script>", -1, 3000000),
        (b"<A&B>.TXT", b"\x01\x02\x07\x08\t\n\x0b\x0c\r\x1b\x1f\x7f", b"tab\there", 4000000, -5),
        (b"\x80\x9a\xe1.\xff", bytes(range(0x80, 0xa8)), bytes(range(0xd8, 0x100)), 150000, 150001),
        (b"EMPTY.DSC", b"", b"", 146156, 146156),
        (b"ONLY2.TXT", b"", b"second line only", 146157, -1),
        (b"A'B'C.ZIP", b"it's <not> a tag; &lt; stays", b"]]> -->", 146158, 146158),
    ]
    for n, (name, d1, d2, date, second) in enumerate(cases):
        r = bytearray(data[n * RECORD:(n + 1) * RECORD])
        struct.pack_into("<i", r, 0, 0)
        put_counted(r, 4, 12, name)
        put_counted(r, 17, 12, b"PW#SECRET%d" % n)
        struct.pack_into("<iii", r, 32, date, 3600 * n + 61, second)
        put_counted(r, 48, 40, d1)
        put_counted(r, 89, 40, d2)
        put_counted(r, 130, 37, b"extra \"text\" \x01")
        r[168] = ord("A") + n % 3
        struct.pack_into("<ii", r, 169, -n, 2 ** 31 - 1 - n)
        r[177] = n % 2
        data[n * RECORD:(n + 1) * RECORD] = r
    # A record with a time of day past midnight and a negative size.
    r = bytearray(data[6 * RECORD:7 * RECORD])
    struct.pack_into("<i", r, 0, 0)
    struct.pack_into("<i", r, 36, 90000)
    struct.pack_into("<i", r, 173, -1)
    data[6 * RECORD:7 * RECORD] = r
    open(path, "wb").write(data)


# The browser tests' board: names, descriptions, extra texts, sizes and
# dates chosen for the filter, the sorting and the views. Dates are days
# before 2023-11-14, the day of SOURCE_DATE_EPOCH=1700000000 the tests set
# (None: no date). "zip19" stands only across cells here (a name ending in
# ZIP, a size beginning with 19) but for UNZIP19.EXE's name; "mousedriver"
# only across the two description lines of MOUSE143.ZIP.
FIXTURE = [
    # area, name, size, days before, hits, first line, second line, extra
    ("A", "MOUSE143.ZIP", 190001, 3, 12, "Serial mouse", "driver for DOS", "Uploaded by Ann"),
    ("A", "LHA145.ZIP", 19500, 40, 7, "Archiver of the LHA kind", "", ""),
    ("A", "UNZIP19.EXE", 1900, 7, 7, "Unpacks archives", "", "Uploaded by Zed"),
    ("A", "CHESS194.ZIP", 190055, 8, 300, "Chess board and pieces", "Plays a fair game", ""),
    ("A", "BOARD.TXT", 512, None, 0, "Notes on the board", "", ""),
    ("A", "ALPHA.DOC", 1024, 30, 7, "A first file", "", ""),
    ("B", "CHECKERS.ZIP", 88000, 31, 5, "Checkers against the computer", "", "Uploaded by Zed"),
    ("B", "CHESSTUT.ARC", 1048576, 0, 41, "Chess lessons", "for a beginner on the board", ""),
    ("B", "GO.ZIP", 2000000, 2, 41, "The game of go", "", ""),
    ("C", "QWK.ZIP", 45000, 1000, 9, "Offline mail reader", "", ""),
    ("C", "TERM.EXE", 64000, 15, 2, "Terminal program", "with a phone book", ""),
]
FIXTURE_DAY = (datetime.date(2023, 11, 14) - datetime.date(1600, 1, 1)).days


def make_fixture(args):
    """Rewrites a sample board of three areas into the FIXTURE board."""
    path = os.path.join(args.board, "FILESPEC.DAT")
    template = open(path, "rb").read()[:RECORD]
    data = bytearray()
    for area, name, size, before, hits, d1, d2, extra in FIXTURE:
        r = bytearray(template)
        struct.pack_into("<i", r, 0, 0)
        r[4:168] = bytes(164)
        put_counted(r, 4, 12, name.encode())
        put_counted(r, 17, 12, b"PW#FIXTURE")
        date = -1 if before is None else FIXTURE_DAY - before
        struct.pack_into("<iii", r, 32, date, 43200, FIXTURE_DAY - 1 if before is None else date + 1)
        put_counted(r, 48, 40, d1.encode())
        put_counted(r, 89, 40, d2.encode())
        put_counted(r, 130, 37, extra.encode())
        r[168] = ord(area)
        struct.pack_into("<ii", r, 169, hits, size)
        r[177] = 0
        data += r
    open(path, "wb").write(data)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    d = sub.add_parser("document")
    d.add_argument("board")
    d.add_argument("json")
    d.add_argument("--order", default="area")
    d.add_argument("--after", default="1980-01-01")
    d.add_argument("--exclude")
    d.add_argument("--unsorted", action="store_true")
    d.add_argument("--schema-every", type=int, default=1)
    p = sub.add_parser("page")
    p.add_argument("board")
    p.add_argument("html")
    p.add_argument("json")
    m = sub.add_parser("dom")
    m.add_argument("dom")
    m.add_argument("json")
    m.add_argument("--filter")
    m.add_argument("--no-script", action="store_true")
    t = sub.add_parser("pageset")
    t.add_argument("dir")
    t.add_argument("json")
    t.add_argument("--most", type=int, default=0)
    x = sub.add_parser("fixture")
    x.add_argument("board")
    h = sub.add_parser("hostile")
    h.add_argument("board")
    args = parser.parse_args()
    {"document": check_document, "page": check_page, "dom": check_dom, "pageset": check_pageset, "hostile": make_hostile, "fixture": make_fixture}[args.command](args)
    if failures:
        print("%d failures in %s" % (len(failures), " ".join(sys.argv[1:3])))
        sys.exit(1)


if __name__ == "__main__":
    main()
