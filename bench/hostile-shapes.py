#!/usr/bin/env python3
"""Makes media files shaped to be expensive to open and measures what the Studio's asset probe
(the step a project's import runs on each file) costs on each: wall time until the refusal or
the bounded open, the peak resident memory of the application process and of the media probe
child it starts.

    bench/hostile-shapes.py BUILD_DIR [WORK_DIR]

BUILD_DIR must hold bench/bench_HostileAssetCost (configure with -DZENTAVO_BENCH=ON). The files
are made in WORK_DIR (default: a new folder under /tmp) and nothing is kept in the repository.

A second table covers what a project's own layers and entries cost (bench_HostileLayerCost):
text layers made to be expensive to lay out (the export's wall time, its peak, and how long a
cancel half a second in takes to end it), canvas-sized shape layers by the hundred against a
1 GiB budget, and a project naming files under many asset ids at a desktop session's soft
descriptor limit of 1,024.
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile


def ffmpeg(arguments, output):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y", *arguments, output], check=True)
    with open(output, "rb") as f:
        return bytearray(f.read())


def offsets(data, box):
    return [m.start() - 4 for m in re.finditer(re.escape(box), bytes(data))]


def put32(data, at, value):
    data[at:at + 4] = struct.pack(">I", value)


def declare_samples(data, count, tables=(b"stts", b"stsz")):
    """Every sample table of every track declares `count` one-byte, one-tick samples."""
    for at in offsets(data, b"stts") if b"stts" in tables else []:
        put32(data, at + 12, 1)
        put32(data, at + 16, count)
        put32(data, at + 20, 1)
    for at in offsets(data, b"stsz") if b"stsz" in tables else []:
        put32(data, at + 12, 1)
        put32(data, at + 16, count)
    return data


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def with_edit_lists(data, entries, duration):
    """Each track gets an edit list of `entries` edits, each playing the whole media again
    (`duration` in the movie's time scale)."""
    out = bytearray(data)
    # From the last track back, so earlier offsets stay valid; the movie box comes after the
    # media data (ffmpeg's default), so no chunk offset moves.
    for trak in reversed(offsets(out, b"trak")):
        edit = bytes(4) + struct.pack(">I", entries)  # version 0, no flags
        edit += struct.pack(">IiI", duration, 0, 0x00010000) * entries
        edts = box(b"edts", box(b"elst", edit))
        tkhd = trak + 8
        tkhd_size = struct.unpack(">I", out[tkhd:tkhd + 4])[0]
        out[tkhd + tkhd_size:tkhd + tkhd_size] = edts
        put32(out, trak, struct.unpack(">I", out[trak:trak + 4])[0] + len(edts))
        moov = offsets(out, b"moov")[0]
        put32(out, moov, struct.unpack(">I", out[moov:moov + 4])[0] + len(edts))
    return out


def ebml_id(value):
    return value.to_bytes((value.bit_length() + 7) // 8, "big")


def ebml_size(size, width=8):
    return ((1 << (7 * width)) | size).to_bytes(width, "big") if width < 8 else bytes([1]) + size.to_bytes(7, "big")


def element(ident, payload, width=8):
    return ebml_id(ident) + ebml_size(len(payload), width) + payload


def uint(ident, value, width=8):
    return element(ident, value.to_bytes(8, "big"), width)


def matroska_with_overlapping_cues(count):
    """A seek head of `count` entries, each pointing at a Cues element that holds the next."""
    header = element(0x1A45DFA3, element(0x4282, b"matroska") + uint(0x4287, 4) + uint(0x4285, 2))
    info = element(0x1549A966, uint(0x2AD7B1, 1_000_000))
    audio = element(0xE1, element(0xB5, struct.pack(">d", 8000.0)) + uint(0x9F, 1))
    track = element(0xAE, uint(0xD7, 1) + uint(0x73C5, 1) + uint(0x83, 2) + element(0x86, b"A_PCM/INT/LIT") + audio)
    tracks = element(0x1654AE6B, track)
    cluster = element(0x1F43B675, uint(0xE7, 0) + element(0xA3, b"\x81\x00\x00\x80" + bytes(16)))
    cue_point = element(0xBB, uint(0xB3, 0) + element(0xB7, uint(0xF7, 1) + uint(0xF1, 0)))
    def seek(position):
        return element(0x4DBB, element(0x53AB, ebml_id(0x1C53BB6B), 1) + uint(0x53AC, position, 1), 1)

    entry = len(seek(0))
    seek_head_size = len(ebml_id(0x114D9B74)) + 8 + entry * count
    cues_start = seek_head_size + len(info) + len(tracks) + len(cluster)
    cue_header = len(ebml_id(0x1C53BB6B)) + 8
    tail = cue_point * 64
    seeks = b"".join(seek(cues_start + i * cue_header) for i in range(count))
    cues = b""
    # Each Cues element spans the rest of the region, so every one of them holds all that follow.
    for i in range(count):
        remaining = (count - i - 1) * cue_header + len(tail)
        cues += ebml_id(0x1C53BB6B) + ebml_size(remaining)
    segment = element(0x114D9B74, seeks) + info + tracks + cluster + cues + tail
    return header + ebml_id(0x18538067) + bytes([0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF]) + segment


def wav_with_huge_title(total):
    body = b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16)
    body += b"LIST" + struct.pack("<I", 0x7FFFFFF8) + b"INFOINAM" + struct.pack("<I", 0x7FFFFFF0)
    tail = b"data" + struct.pack("<I", 16) + bytes(16)
    pad = total - 8 - len(body) - len(tail)
    return b"RIFF" + bytes(4) + body + b"x" * pad + tail


def make_shapes(work):
    shapes = []

    def add(name, data, description):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        shapes.append((description, path, len(data)))

    clip = ffmpeg(["-f", "lavfi", "-i", "color=c=red:s=64x64:r=25:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"],
                  os.path.join(work, "clip.mp4"))
    moov = offsets(clip, b"moov")[0]
    oversize = bytearray(clip)
    put32(oversize, moov, len(clip) - moov + 100_000_000)
    add("moov-oversize.mp4", oversize, "moov declares 100 MB more than the file holds")

    bomb = declare_samples(bytearray(clip), 80_000_000)
    for kind in (b"junk", b"uuid", b"udta", b"pict"):
        lead = box(kind, bytes(8)) if kind != b"uuid" else box(kind, bytes(16))
        add("first-%s.mp4" % kind.decode(), lead + bomb, "first box '%s', tables of 8e7 samples" % kind.decode())

    sound = ffmpeg(["-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"], os.path.join(work, "sound.m4a"))
    add("sparse-sound.m4a", declare_samples(bytearray(sound), 80_000_000), "sound track of 8e7 sparse samples")

    many = ffmpeg(["-f", "lavfi", "-i", "sine=duration=1", *sum([["-map", "0:a"] for _ in range(16)], []),
                   "-c:a", "aac", "-b:a", "16k"], os.path.join(work, "sixteen.m4a"))
    add("sixteen-tracks.m4a", declare_samples(bytearray(many), 4_900_000), "16 tracks of 4.9e6 samples each")
    # The same two behind a leading box the header check does not walk: the child probe's bound.
    add("sparse-sound-junk.m4a", box(b"junk", bytes(8)) + declare_samples(bytearray(sound), 80_000_000),
        "the 8e7-sample sound behind a first 'junk' box")
    add("sixteen-tracks-junk.m4a", box(b"junk", bytes(8)) + declare_samples(bytearray(many), 4_900_000),
        "the 16 tracks behind a first 'junk' box")

    three = ffmpeg(["-f", "lavfi", "-i", "color=c=red:s=16x16:r=25:d=10", *sum([["-map", "0:v"] for _ in range(3)], []),
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "250", "-use_editlist", "0"],
                   os.path.join(work, "three.mp4"))
    entries = max(1, (101_000 - len(three)) // (3 * 12))
    add("edit-repeats.mp4", with_edit_lists(three, entries, 10_000),
        "edit lists repeat 250 samples %d times (3 tracks)" % entries)

    add("title.wav", wav_with_huge_title(339), "WAV whose LIST/INFO declares 2 GB")
    add("cues.mkv", matroska_with_overlapping_cues(60_000), "seek head to 60,000 overlapping Cues")
    return shapes


def measure(bench, path):
    environment = dict(os.environ, ZENTAVO_BENCH_ASSET=path, ZENTAVO_BENCH_KIND="video")
    run = subprocess.run([bench, "--benchmark_filter=^Probe/", "--benchmark_format=json"], capture_output=True,
                         text=True, env=environment, timeout=600)
    result = json.loads(run.stdout)["benchmarks"][0]
    refusals = [line for line in run.stderr.splitlines() if line.startswith("refused: ")]
    reason = refusals[-1] if refusals else "opened"
    return result["wall_s"], result["peak_app_MB"], result["peak_child_MB"], reason


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bench = os.path.join(sys.argv[1], "bench", "bench_HostileAssetCost")
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="zentavo-hostile-")
    os.makedirs(work, exist_ok=True)
    print("| shape | file | wall s | app peak MB | probe peak MB | outcome |")
    print("|---|---|---|---|---|---|")
    for description, path, size in make_shapes(work):
        wall, app, child, outcome = measure(bench, path)
        print("| %s | %s B | %.2f | %.0f | %.0f | %s |" % (description, format(size, ","), wall, app, child,
                                                           outcome.replace("refused: ", "")))
    print_layer_shapes(sys.argv[1], work)


# ---- A project's own layers and entries (bench_HostileLayerCost) ----

def layer_texts(work):
    """Texts made to be expensive to lay out, as files, with the width of their layer."""
    texts = []

    def add(name, text, width, description):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8"))
        texts.append((description, path, len(text.encode("utf-8")), width))

    add("unbroken.txt", "w" * 65536, 100, "text layer: 64 KB without a break, 100 px wide")
    add("accents.txt", "a" + "\u0301" * 100_000, 100, "text layer: 'a' and 100,000 combining accents")
    add("accents-zwsp.txt", "a" + "\u0301\u200b" * 50_000, 100, "text layer: 'a', then accent and zero-width space 50,000 times")
    add("unbroken-1mb.txt", "w" * (1 << 20), 100, "text layer: 1 MB without a break, 100 px wide")
    return texts


def layer_bench(build, benchmark, environment):
    bench = os.path.join(build, "bench", "bench_HostileLayerCost")
    run = subprocess.run([bench, "--benchmark_filter=^%s/" % benchmark, "--benchmark_format=json"], capture_output=True,
                         text=True, env=dict(os.environ, **environment), timeout=900)
    result = json.loads(run.stdout)["benchmarks"][0]
    refusals = [line for line in run.stderr.splitlines() if line.startswith("refused: ")]
    return result, refusals[-1].replace("refused: ", "") if refusals else "done"


def print_layer_shapes(build, work):
    print()
    print("| shape | size | wall s | app peak MB | cancel after 0.5 s ends in | outcome |")
    print("|---|---|---|---|---|---|")
    for description, path, size, width in layer_texts(work):
        environment = {"ZENTAVO_BENCH_TEXT": path, "ZENTAVO_BENCH_TEXT_WIDTH": str(width)}
        result, outcome = layer_bench(build, "TextLayer", environment)
        cancel, _ = layer_bench(build, "TextLayerCancel", environment)
        ended = cancel.get("cancel_to_end_s")
        print("| %s | %s B | %.2f | %.0f | %s | %s |" % (description, format(size, ","), result["wall_s"], result["peak_app_MB"],
                                                      "%.2f s" % ended if ended is not None else "(finished first)", outcome))
    for count in (300,):
        result, outcome = layer_bench(build, "ShapeLayers", {"ZENTAVO_BENCH_SHAPES": str(count)})
        print("| %d canvas-sized shapes on 1920x1080, 1 GiB budget | | %.2f | %.0f | | %s |" % (
            count, result["wall_s"], result["peak_app_MB"], outcome))
    for entries, distinct in ((1000, False), (1100, False), (1100, True)):
        result, outcome = layer_bench(build, "ProjectEntries", {"ZENTAVO_BENCH_ENTRIES": str(entries),
                                                               "ZENTAVO_BENCH_DISTINCT": "1" if distinct else "0"})
        what = "%s entries naming %s, soft limit 1,024" % (format(entries, ","), "as many files" if distinct else "one file")
        print("| %s | %.0f KB | %.2f | %.0f | | %s; %d descriptors open, %d entries with one |" % (
            what, result["project_KB"], result["wall_s"], result["peak_app_MB"], outcome, result["open_fds"],
            result["opened_entries"]))


if __name__ == "__main__":
    main()
