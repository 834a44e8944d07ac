#!/usr/bin/env python3
"""Reads a recovery's DFXML and CSV reports back with Python's own parsers
and checks them against the source image and the written files.

  check_reports.py TARGET IMAGE

For every file: the DFXML byte runs, read from IMAGE (fill runs as zeros),
hash to the recorded SHA-256 when the copy is intact; the recorded SHA-256
is that of the written file; the CSV has the same files in the same order
with the same names, statuses and hashes. Prints a JSON summary; exits 1
with the reason on the first mismatch."""
import csv
import hashlib
import json
import os
import sys
import xml.etree.ElementTree as ET

NS = "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML"
OWN = "urn:x-velmarine:file-recovery:report"
D = "{%s}" % NS
V = "{%s}" % OWN


def text(el):
    """An element's text as the report means it: escaped texts (marked
    velmarine:escaped="1") hold "\\xHH" for bytes XML cannot carry and "\\\\"
    for a backslash."""
    if el is None:
        return None
    t = el.text or ""
    if el.get(V + "escaped") != "1":
        return t
    out = bytearray()
    i = 0
    while i < len(t):
        if t.startswith("\\\\", i):
            out += b"\\"
            i += 2
        elif t.startswith("\\x", i) and len(t) >= i + 4:
            out.append(int(t[i + 2:i + 4], 16))
            i += 4
        else:
            out += t[i].encode("utf-8")
            i += 1
    return out.decode("utf-8", "replace")


def fail(msg):
    print(msg)
    sys.exit(1)


def main():
    target, image = sys.argv[1], sys.argv[2]
    tree = ET.parse(os.path.join(target, "Velmarine Recovery report.xml"))
    root = tree.getroot()
    if root.tag != D + "dfxml":
        fail("root element is %s" % root.tag)
    if root.find(D + "source/" + D + "image_filename") is None:
        fail("no source image_filename")
    with open(image, "rb") as f:
        img = f.read()

    xml_files = []
    runs_checked = 0
    for fo in root.findall(D + "fileobject"):
        name = text(fo.find(D + "filename"))
        size = int(fo.findtext(D + "filesize"))
        status = fo.findtext(V + "status")
        digest = fo.find(D + "hashdigest")
        sha = digest.text if digest is not None else ""
        if digest is not None and digest.get("type") != "sha256":
            fail("%s: hash type %s" % (name, digest.get("type")))
        saved = text(fo.find(V + "saved_as")) or ""
        if status in ("ok", "damaged"):
            with open(os.path.join(target, saved), "rb") as f:
                written = hashlib.sha256(f.read()).hexdigest()
            if written != sha:
                fail("%s: the written file hashes to %s, the report says %s" % (name, written, sha))
        runs = fo.find(D + "byte_runs")
        if status == "ok" and runs is not None:
            data = bytearray()
            whole = True
            for r in runs.findall(D + "byte_run"):
                if int(r.get("file_offset")) != len(data):
                    fail("%s: byte run at %s after %d bytes" % (name, r.get("file_offset"), len(data)))
                n = int(r.get("len"))
                if r.get("img_offset") is not None:
                    off = int(r.get("img_offset"))
                    data += img[off:off + n]
                elif r.get("fill") == "0":
                    data += bytes(n)
                else:
                    whole = False
                    break
            if whole:
                if len(data) != size:
                    fail("%s: byte runs hold %d bytes, the file %d" % (name, len(data), size))
                if hashlib.sha256(data).hexdigest() != sha:
                    fail("%s: the byte runs on the image do not hash to the report's SHA-256" % name)
                runs_checked += 1
        xml_files.append({"name": name, "status": status, "sha256": sha,
                          "zeroed": int(fo.find(V + "status").get("zeroed")),
                          "source": fo.findtext(V + "source"), "chance": fo.findtext(V + "chance")})

    with open(os.path.join(target, "Velmarine Recovery report.csv"), newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    if len(rows) != len(xml_files):
        fail("the CSV has %d records, the DFXML %d" % (len(rows), len(xml_files)))
    for row, x in zip(rows, xml_files):
        # Folders are joined by "\\" in the CSV and by "/" in the DFXML; a
        # name keeps its own characters in both.
        path = (row["folder"].replace("\\", "/") + "/" + row["name"]) if row["folder"] else row["name"]
        if path != x["name"]:
            fail("CSV %r against DFXML %r" % (path, x["name"]))
        for key in ("status", "sha256", "source", "chance"):
            if row[key] != (x[key] or ""):
                fail("%s: CSV %s %r, DFXML %r" % (x["name"], key, row[key], x[key]))
        if int(row["zeroed"]) != x["zeroed"]:
            fail("%s: zeroed differs" % x["name"])
    print(json.dumps({"files": xml_files, "runs_checked": runs_checked,
                      "csv": [dict(r) for r in rows]}))


main()
