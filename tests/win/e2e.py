#!/usr/bin/env python3
"""End-to-end check of the Windows executable under wine.

Starts velmarine-recovery.exe with the NTFS and FAT32 images that
make_images wrote, and drives its API over HTTP from Linux as the page does:
a quick scan of the NTFS volume and a deep scan of the FAT32 one, a preview,
and a recovery of every deleted file into a folder, whose files must hold
exactly the bytes that were written before the deletion and whose report must
list each of them.

    e2e.py WINE_RUN EXE IMAGES_DIR
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request


def winpath(p):
    """A Linux path as wine's programs see it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(p).replace("/", "\\")


class Api:
    def __init__(self, page):
        m = re.match(r"(http://127\.0\.0\.1:\d+)/\?t=([0-9a-f]+)$", page)
        if not m:
            raise SystemExit(f"not a page address: {page!r}")
        self.base, self.token = m.group(1), m.group(2)

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"X-Token": self.token, "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            raise SystemExit(f"{method} {path}: {e.code} {e.read()[:500]!r}")

    def state(self):
        return self.call("GET", "/api/state")

    def wait(self, what, done, limit=300):
        end = time.time() + limit
        while time.time() < end:
            s = self.state()
            if done(s):
                return s
            time.sleep(0.2)
        raise SystemExit(f"timed out waiting for {what}: {json.dumps(self.state())[:800]}")


def fail(msg):
    raise SystemExit("e2e: " + msg)


def check_image(api, drive_id, image, truth, deep, work):
    r = api.call("POST", "/api/scan", {"id": drive_id, "deep": deep})
    if r != {"ok": True}:
        fail(f"scan {image}: {r}")
    scan = api.wait(f"the scan of {image}", lambda s: not s["scan"]["running"])["scan"]
    progress = scan["progress"]
    if progress["phase"] != "done":
        fail(f"scan {image} ended in phase {progress['phase']}: {progress}")
    if deep and not progress.get("quickEnd"):
        fail(f"deep scan {image} did not go through the quick pass first: {progress}")

    listed = api.call("GET", "/api/files?limit=1000")["files"]
    found = {}
    for f in listed:
        found[(f["dir"] + "\\" if f["dir"] else "") + f["name"]] = f
    wanted = {path: data for (img, path, deleted, data) in truth if img == image and deleted}
    # FAT keeps no first letter of a deleted short name: it comes back as "_".
    for path in list(wanted):
        head, _, name = path.rpartition("\\")
        lost = (head + "\\" if head else "") + "_" + name[1:]
        if path not in found and lost in found:
            wanted[lost] = wanted.pop(path)
    missing = sorted(set(wanted) - set(found))
    if missing:
        fail(f"{image}: deleted files not found: {missing}; found {sorted(found)}")

    # A text preview shows the file's own words (its beginning at least).
    letter = next(found[p] for p in wanted if p.endswith("etter.txt"))
    pv = api.call("GET", f"/api/preview?id={letter['id']}")["preview"]
    written = open(next(wanted[p] for p in wanted if p.endswith("etter.txt")), "rb").read().decode()
    shown = pv.get("text", "")
    if len(shown) < 100 or shown[:1000] != written[:1000]:
        fail(f"{image}: the preview of letter.txt is not its text: {json.dumps(pv)[:400]}")

    target = os.path.join(work, "out-" + image)
    ids = [found[p]["id"] for p in sorted(wanted)]
    r = api.call("POST", "/api/recover", {"ids": ids, "target": winpath(target), "keep": False})
    if r != {"ok": True}:
        fail(f"recover {image}: {r}")
    job = api.wait(f"the recovery from {image}",
                   lambda s: "job" in s and s["job"]["state"] != "running")["job"]
    res = job.get("result", {})
    if job["state"] != "done" or res.get("recovered") != len(ids) or res.get("failed"):
        fail(f"recovery from {image}: {json.dumps(job)[:800]}")

    report = open(os.path.join(target, os.path.basename(res["report"].replace("\\", "/"))), "rb").read()
    report = report.decode("utf-8")
    ok = {}
    for line in report.split("\r\n"):
        if line.startswith("OK         "):
            path, rel = line[11:].split(" -> ", 1)
            ok[path] = rel
    if set(ok) != set(wanted):
        fail(f"{image}: the report lists {sorted(ok)}, not {sorted(wanted)}:\n{report}")
    for path, rel in ok.items():
        got = open(os.path.join(target, rel.replace("\\", "/")), "rb").read()
        want = open(wanted[path], "rb").read()
        if got != want:
            fail(f"{image}: {path} came back with {len(got)} bytes that differ from the {len(want)} written")

    api.call("POST", "/api/recover/dismiss")
    api.call("POST", "/api/scan/close")
    print(f"e2e: {image}: {'deep' if deep else 'quick'} scan, preview and recovery of "
          f"{len(ids)} files byte for byte")


def main():
    wine_run, exe, images = sys.argv[1:4]
    truth = []
    for line in open(os.path.join(images, "truth.tsv"), encoding="utf-8"):
        img, path, deleted, data = line.rstrip("\n").split("\t")
        truth.append((img, path, deleted == "1", os.path.join(images, data)))

    work = tempfile.mkdtemp(prefix="vm-e2e-")
    # The data folder is ProgramData\Velmarine\File Recovery. Message boxes are
    # answered by the test setting (questions Yes; the last OK once standard
    # input closes), and wine's browser launcher is disabled so that opening
    # the page address starts nothing on this machine.
    data = os.path.join(work, "ProgramData", "Velmarine", "File Recovery")
    env = dict(os.environ, ProgramData=winpath(os.path.join(work, "ProgramData")), VELMARINE_TEST_ANSWERS="1",
               WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=d")
    started = time.time() - 1
    proc = subprocess.Popen([wine_run, exe, "--image", winpath(os.path.join(images, "ntfs.img")),
                             "--image", winpath(os.path.join(images, "fat32.img"))],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                            start_new_session=True, text=True)
    messages = []
    threading.Thread(target=lambda: messages.extend(proc.stderr), daemon=True).start()
    try:
        first = []
        reader = threading.Thread(target=lambda: first.append(proc.stdout.readline()), daemon=True)
        reader.start()
        reader.join(120)
        if not first or not first[0].strip():
            fail("the program printed no page address")
        api = Api(first[0].strip())

        # Wine's own volumes (C:, Z:) and its disk come first, then the images.
        s = api.wait("the drive listing", lambda s: not s["refreshing"] and s["drives"])
        ids = [d["id"] for d in s["drives"] if d["id"].startswith("img:")]
        if ids != ["img:1", "img:2"]:
            fail(f"drives {[d['id'] for d in s['drives']]}")
        # Wine's token is elevated: the first start served the page without a
        # "runas" relaunch. A second start while it runs is turned away by
        # the single-instance mutex, with the warning and exit code 1.
        second = subprocess.run([wine_run, exe], stdin=subprocess.DEVNULL, capture_output=True, env=env,
                                text=True, timeout=120)
        if (second.returncode != 1 or second.stdout.strip()
                or "message: Velmarine File Recovery is already open on this computer." not in second.stderr):
            fail(f"a second start: exit {second.returncode}, out {second.stdout!r}, err {second.stderr!r}")
        print("e2e: a second start while the first runs: \"already open\", exit 1")

        check_image(api, "img:1", "ntfs.img", truth, False, work)
        check_image(api, "img:2", "fat32.img", truth, True, work)

        # Without WebView2 the program asked to use the browser and now waits
        # for the OK that ends it.
        if not any("needs Microsoft Edge WebView2 Runtime" in m for m in messages):
            fail(f"no question about the browser: {messages}")
        proc.stdin.close()
        if proc.wait(timeout=120) != 0:
            fail(f"the program ended with {proc.returncode}: {messages}")
        # Wine sets ProgramData from its own prefix, whatever the environment
        # says: the log is in one of the two, written by this run.
        prefix = os.environ.get("WINEPREFIX") or os.path.join(
            os.environ.get("VM_WIN_CACHE") or os.path.join(
                os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "velmarine-win"), "wine")
        logs = []
        for d in (data, os.path.join(prefix, "drive_c", "ProgramData", "Velmarine", "File Recovery")):
            folder = os.path.join(d, "Logs")
            if os.path.isdir(folder):
                logs += [os.path.join(folder, n) for n in os.listdir(folder)
                         if n.startswith("recovery-") and n.endswith(".log")
                         and os.path.getmtime(os.path.join(folder, n)) >= started]
        if len(logs) != 1:
            fail(f"no program log of this run in the data folder: {logs}")
        text = open(logs[0], encoding="utf-8").read()
        for want in ("Velmarine File Recovery 1.0.3 on ", "WebView2 missing"):
            if want not in text:
                fail(f"the log lacks {want!r}:\n{text[:2000]}")
        print("e2e: no WebView2: the browser question, the page served, an orderly end on OK")
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
