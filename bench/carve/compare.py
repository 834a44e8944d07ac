#!/usr/bin/env python3
"""Lays a corpus into a raw image and compares our carving scanner with
PhotoRec on it: wall time, throughput, peak memory, per format the files
recovered byte-identical, the files found at their offset but cut short or
padded, and outputs that match nothing. With --carve-before, an earlier
build of our scanner is timed on the same image too."""
import argparse
import collections
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import tempfile

ALIGN = 512
SCALES = [1, 2, 3, 4, 5]
NOT_CARVED = {"dll"}  # libraries are left alone on purpose


def sh(cmd, **kw):
    subprocess.run(cmd, shell=True, check=True, **kw)


def make_bulk(out):
    """Large files of the same formats, cheap to make, that bring the image past 1 GiB."""
    os.makedirs(out, exist_ok=True)
    ff = "ffmpeg -nostdin -hide_banner -loglevel error -y"
    for i in range(4):
        sh(f"head -c {64 << 20} /dev/urandom > {out}/r{i}.bin")
        sh(f"cd {out} && zip -q -0 -X bulk{i}.zip r{i}.bin && 7z a -bd -mx0 -y bulk{i}.7z r{i}.bin >/dev/null")
        os.remove(f"{out}/r{i}.bin")
    for i in range(3):
        sh(f"{ff} -f lavfi -i sine=frequency={200 + 100 * i}:sample_rate=48000 -ac 2 -t 320 {out}/long{i}.wav")
        sh(f"/usr/bin/convert -size 4000x4000 -seed {i} plasma:fractal {out}/huge{i}.bmp")
    for i in range(2):
        sh(f"{ff} -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine -t 20 -c:v libx264 "
           f"-preset ultrafast -b:v 16M -c:a aac {out}/hd{i}.mp4")
        sh(f"{ff} -f lavfi -i testsrc2=size=1280x720:rate=25 -t 20 -c:v mjpeg -q:v 2 {out}/hd{i}.avi")
        sh(f"/usr/bin/convert -size 3000x3000 -seed {10 + i} plasma:fractal -quality 98 {out}/big{i}.jpg")
        sh(f"gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o {out}/big{i}.pdf --permit-file-read={out}/ "
           f"viewjpeg.ps -c '({out}/big{i}.jpg) viewJPEG showpage'")


def make_corpus(work, script):
    """Each part is made once and kept in the work folder for later runs."""
    corpus = os.path.join(work, "corpus")
    parts = [(f"s{s}", lambda d, s=s: sh(f"bash {script} {d} {s}")) for s in SCALES]
    parts.append(("bulk", make_bulk))
    for name, make in parts:
        d = os.path.join(corpus, name)
        if os.path.exists(d + ".done"):
            continue
        shutil.rmtree(d, ignore_errors=True)
        make(d)
        open(d + ".done", "w").close()
    return corpus


def ext_of(name):
    return name.rsplit(".", 1)[-1].lower()


def lay_image(corpus, image):
    files = []
    for d, _, names in os.walk(corpus):
        files += [os.path.join(d, n) for n in names if not n.endswith(".done")]
    files.sort()
    random.Random(7).shuffle(files)
    rng = random.Random(9)
    planted = []
    with open(image, "wb") as img:
        img.write(rng.randbytes(64 * 1024))
        pos = 64 * 1024
        for f in files:
            data = open(f, "rb").read()
            planted.append({"name": os.path.relpath(f, corpus), "ext": ext_of(f), "off": pos,
                            "size": len(data), "sha": hashlib.sha256(data).hexdigest()})
            img.write(data)
            pos += len(data)
            pad = (-pos) % ALIGN
            img.write(rng.randbytes(pad))
            pos += pad
        img.write(rng.randbytes(1 << 20))
    return planted


def run_measured(cmd, **kw):
    """Runs a command under GNU time; returns (seconds, peak resident KiB)."""
    with tempfile.NamedTemporaryFile("r") as f:
        subprocess.run(["/usr/bin/time", "-o", f.name, "-f", "%e %M"] + cmd, check=True, **kw)
        secs, kib = f.read().split()[-2:]
    return float(secs), int(kib)


def sha_range(f, off, size):
    f.seek(off)
    h = hashlib.sha256()
    left = size
    while left > 0:
        b = f.read(min(left, 1 << 20))
        if not b:
            break
        h.update(b)
        left -= len(b)
    return h.hexdigest()


def sha_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for b in iter(lambda: f.read(1 << 20), b""):
            h.update(b)
    return h.hexdigest()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--carve", required=True)
    ap.add_argument("--corpus-script", required=True)
    ap.add_argument("--carve-before", help="an earlier build of carve_image, timed for comparison")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    corpus = make_corpus(a.work, a.corpus_script)
    image = os.path.join(a.work, "image.raw")
    planted = lay_image(corpus, image)
    size = os.path.getsize(image)
    json.dump(planted, open(os.path.join(a.work, "planted.json"), "w"), indent=1)
    sh(f"cat {image} > /dev/null")  # both tools read from the page cache

    read_secs, _ = run_measured(["dd", f"if={image}", "of=/dev/null", "bs=4M", "status=none"])
    hits_path = os.path.join(a.work, "ours.tsv")
    ours_secs, ours_kib = run_measured([a.carve, image, hits_path])
    before_secs = None
    if a.carve_before:
        before_secs, _ = run_measured([a.carve_before, image, os.path.join(a.work, "before.tsv")])
    pr_dir = os.path.join(a.work, "photorec")
    shutil.rmtree(pr_dir, ignore_errors=True)
    os.makedirs(pr_dir)
    pr_secs, pr_kib = run_measured(
        ["photorec", "/log", "/d", os.path.join(pr_dir, "recup"), "/cmd", image,
         "partition_none,fileopt,everything,enable,options,paranoid,wholespace,search"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=pr_dir)

    by_sha = collections.defaultdict(list)
    by_off = {}
    for p in planted:
        by_sha[p["sha"]].append(p)
        by_off[p["off"]] = p
    ours_ok, pr_ok = set(), set()
    ours_cut, pr_cut = set(), set()  # found at their offset, but cut short or padded
    ours_extra, pr_extra = [], []
    false_ext = collections.defaultdict(lambda: [0, 0])  # outputs that match nothing, by extension
    with open(image, "rb") as img:
        for line in open(hits_path):
            off, sz, ext = line.split("\t")
            sha = sha_range(img, int(off), int(sz))
            match = [p for p in by_sha.get(sha, []) if p["off"] == int(off)]
            if match:
                ours_ok.add(match[0]["name"])
            elif int(off) in by_off:
                ours_cut.add(by_off[int(off)]["name"])
            else:
                ours_extra.append((int(off), int(sz), ext.strip()))
                false_ext[ext.strip()][0] += 1
    pr_outputs = 0
    for d, _, names in os.walk(pr_dir):
        for n in names:
            if n == "report.xml" or n.endswith(".log"):
                continue
            pr_outputs += 1
            match = by_sha.get(sha_file(os.path.join(d, n)))
            # PhotoRec names an output by the sector it starts at: f<sector>[_...].ext
            m = re.match(r"[a-z](\d+)", n)
            at = int(m.group(1)) * 512 if m else -1
            if match:
                pr_ok.update(p["name"] for p in match)
            elif at in by_off:
                pr_cut.add(by_off[at]["name"])
            else:
                pr_extra.append(n)
                false_ext[ext_of(n)][1] += 1

    per = collections.defaultdict(lambda: [0, 0, 0, 0, 0])
    for p in planted:
        row = per[p["ext"]]
        row[0] += 1
        row[1] += p["name"] in ours_ok
        row[2] += p["name"] in ours_cut
        row[3] += p["name"] in pr_ok
        row[4] += p["name"] in pr_cut
    mib = size / (1 << 20)
    print(f"image: {mib:.0f} MiB, {len(planted)} files planted at {ALIGN}-byte alignment")
    print(f"{'':10} {'time s':>8} {'MiB/s':>8} {'peak MiB':>9} {'recall':>8} {'extra':>6}")
    supported = [p for p in planted if p["ext"] not in NOT_CARVED]
    for name, secs, kib, ok, extra in [("ours", ours_secs, ours_kib, ours_ok, ours_extra),
                                       ("photorec", pr_secs, pr_kib, pr_ok, pr_extra)]:
        got = sum(p["name"] in ok for p in supported)
        print(f"{name:10} {secs:8.2f} {mib / secs:8.0f} {kib / 1024:9.1f} "
              f"{100 * got / len(supported):7.1f}% {len(extra):6}")
    print(f"time ratio ours/photorec: {ours_secs / pr_secs:.3f}; photorec outputs: {pr_outputs}; "
          f"plain sequential read (dd, 4 MiB blocks): {read_secs:.2f} s")
    if before_secs:
        print(f"earlier build: {before_secs:.2f} s, {mib / before_secs:.0f} MiB/s; "
              f"time ratio now/earlier: {ours_secs / before_secs:.3f}")
    print("per format: identical / cut or padded / false outputs")
    print(f"{'format':8} {'planted':>7} {'ours':>5} {'cut':>4} {'false':>5} {'photorec':>8} {'cut':>4} {'false':>5}")
    for ext in sorted(set(per) | set(false_ext)):
        n, o, oc, r, rc = per[ext]
        fo, fr = false_ext[ext]
        note = "  (not carved by design)" if ext in NOT_CARVED else ""
        print(f"{ext:8} {n:7} {o:5} {oc:4} {fo:5} {r:8} {rc:4} {fr:5}{note}")
    missed = [p["name"] for p in supported if p["name"] not in ours_ok]
    if missed:
        print("ours missed:", " ".join(sorted(missed)))
    if ours_extra:
        print("ours extra:", ours_extra[:20])


if __name__ == "__main__":
    main()
