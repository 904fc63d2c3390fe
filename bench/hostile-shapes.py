#!/usr/bin/env python3
"""Makes media files shaped to be expensive to open or to decode and measures what each costs:
the Studio's asset probe (the step a project's import runs on each file) and, for the shapes
whose cost comes after the probe, an export that shows the file (as an image layer, or as a
one-second clip). For each step: wall time until the refusal or the end, the peak resident
memory of the application process and of the media probe children it starts.

    bench/hostile-shapes.py BUILD_DIR [WORK_DIR] [--only=changing|layers|exif] [--match=TEXT]

BUILD_DIR must hold bench/bench_HostileAssetCost (configure with -DZENTAVO_BENCH=ON). The files
are made in WORK_DIR (default: a new folder under /tmp) and nothing is kept in the repository.

A second table covers what a project's own layers and entries cost (bench_HostileLayerCost):
text layers made to be expensive to lay out (the export's wall time, its peak, and how long a
cancel half a second in takes to end it), canvas-sized shape layers by the hundred against a
1 GiB budget, and a project naming files under many asset ids at a desktop session's soft
descriptor limit of 1,024 (--only=layers prints it alone).

A third table covers files that change after their probe (rewritten in place by a stand-in for
the probe, their modification time put back, read through one descriptor as a project's files
are), what decoding costs over a whole layer and a whole export, and the largest pictures, with
the memory of the whole process tree sampled and how long a cancel takes to end an export
(--only=changing prints it alone). --match=TEXT keeps the shapes whose description holds TEXT, in
every table.

A fourth table covers Exif, which the picture decoders parse without any bound: still JPEG and
WebP pictures and a Motion-JPEG movie whose every frame carries an IFD pointing back at itself,
a JPEG of 65,000 distinct tags, and pictures that state no size (an MP4's cover, a still JPEG whose
first frame header is one its decoder skips, a Motion-JPEG AVI stating 0x0), each probed, exported
and exported with a cancel after 5 s (--only=exif prints it alone).
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

BUILD = None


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


def png_chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def deflated_zeros(total):
    """`total` zero bytes, deflated (about a thousandth of the size), made a megabyte at a time."""
    compressor = zlib.compressobj(9)
    block = bytes(1 << 20)
    out = bytearray()
    for _ in range(total >> 20):
        out += compressor.compress(block)
    return bytes(out + compressor.flush())


def with_text_bombs(png, chunks, inflated):
    """`png` with `chunks` zTXt chunks after its header, each inflating to `inflated` bytes."""
    bomb = png_chunk(b"zTXt", b"Comment\0\0" + deflated_zeros(inflated))
    return png[:33] + bomb * chunks + png[33:]


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits += [(value >> (count - 1 - i)) & 1 for i in range(count)]

    def bytes(self):
        bits = self.bits + [1] * (-len(self.bits) % 8)
        out = bytearray()
        for i in range(0, len(bits), 8):
            byte = int("".join(map(str, bits[i:i + 8])), 2)
            out.append(byte)
            if byte == 0xFF:
                out.append(0)  # stuffed
        return bytes(out)


def progressive_jpeg(side, ac_scans):
    """A grey `side`² progressive JPEG: a DC scan, then `ac_scans` scans of the whole AC band, each
    a few bytes of end-of-band runs, yet each a pass over every block of the picture."""
    segment = lambda marker, payload: bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload
    blocks = (side // 8) ** 2
    out = b"\xFF\xD8" + segment(0xDB, b"\x00" + b"\x01" * 64)
    out += segment(0xC2, struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00")
    # DC table: one code '0', difference category 0. AC table: '0' for EOB14, '10' for EOB3,
    # '110' for EOB0 (a run of one block, for what the longer runs leave).
    out += segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
    out += segment(0xC4, b"\x10" + bytes([1, 1, 1] + [0] * 13) + b"\xE0\x30\x00")
    dc = BitWriter()
    dc.put(0, blocks)
    out += segment(0xDA, b"\x01\x01\x00\x00\x00\x00") + dc.bytes()
    ac = BitWriter()
    left = blocks
    while left >= 32767:
        ac.put(0, 1)
        ac.put(0x3FFF, 14)
        left -= 32767
    while left >= 8:
        ac.put(0b10, 2)
        ac.put(0, 3)
        left -= 8
    while left > 0:
        ac.put(0b110, 3)
        left -= 1
    scan = segment(0xDA, b"\x01\x01\x00\x01\x3F\x00") + ac.bytes()
    return out + scan * ac_scans + b"\xFF\xD9"


def exif_segment(tiff):
    payload = b"Exif\0\0" + tiff
    return b"\xFF\xE1" + struct.pack(">H", len(payload) + 2) + payload


def self_referencing_ifd(entries, tag=0x8769):
    """Little-endian TIFF data whose one IFD holds `entries` Exif IFD pointers back at itself: FFmpeg's
    Exif reader walks it entries³ times. With another `tag` the same bytes cost nothing."""
    return b"II*\0" + struct.pack("<IH", 8, entries) + struct.pack("<HHII", tag, 4, 1, 8) * entries + bytes(4)


def distinct_tags(first, count):
    """An IFD of `count` distinct SHORT tags from `first` on."""
    body = b"".join(struct.pack("<HHIHH", first + i, 3, 1, i & 0xFFFF, 0) for i in range(count))
    return b"II*\0" + struct.pack("<IH", 8, count) + body + bytes(4)


def jpeg_with_segments(jpeg, segments):
    return jpeg[:2] + b"".join(segments) + jpeg[2:]


def webp_with_exif(webp, tiff):
    """`webp` (a simple lossy or lossless one) behind a VP8X header flagging Exif, with an EXIF chunk."""
    kind = webp[12:16]
    if kind == b"VP8L":
        bits = struct.unpack("<I", webp[21:25])[0]
        width, height = (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1
    else:
        width, height = struct.unpack("<HH", webp[26:30])
    header = b"VP8X" + struct.pack("<I", 10) + bytes([0x08, 0, 0, 0]) + (width - 1).to_bytes(3, "little") + \
        (height - 1).to_bytes(3, "little")
    exif = b"EXIF" + struct.pack("<I", len(tiff)) + tiff + bytes(len(tiff) % 2)
    body = b"WEBP" + header + webp[12:] + exif
    return b"RIFF" + struct.pack("<I", len(body)) + body


def movie_of_frames(work, name, frames, extension):
    """A MOV holding `frames` (each a whole picture file) as its samples, copied untouched."""
    folder = os.path.join(work, name + "-frames")
    os.makedirs(folder, exist_ok=True)
    for i, frame in enumerate(frames):
        with open(os.path.join(folder, "%03d.%s" % (i, extension)), "wb") as f:
            f.write(frame)
    return ffmpeg(["-framerate", "25", "-i", os.path.join(folder, "%03d." + extension), "-c:v", "copy"],
                  os.path.join(work, name))


def matroska_seek_head(entries):
    """A seek head of `entries` Seek entries, every one naming the same small Cues element."""
    header = element(0x1A45DFA3, element(0x4282, b"matroska") + uint(0x4287, 4) + uint(0x4285, 2))
    info = element(0x1549A966, uint(0x2AD7B1, 1_000_000))
    audio = element(0xE1, element(0xB5, struct.pack(">d", 8000.0)) + uint(0x9F, 1))
    track = element(0xAE, uint(0xD7, 1) + uint(0x73C5, 1) + uint(0x83, 2) + element(0x86, b"A_PCM/INT/LIT") + audio)
    tracks = element(0x1654AE6B, track)
    cluster = element(0x1F43B675, uint(0xE7, 0) + element(0xA3, b"\x81\x00\x00\x80" + bytes(16)))
    cues = element(0x1C53BB6B, element(0xBB, uint(0xB3, 0) + element(0xB7, uint(0xF7, 1) + uint(0xF1, 0))))
    seek = lambda position: element(0x4DBB, element(0x53AB, ebml_id(0x1C53BB6B), 1) + uint(0x53AC, position, 1), 1)
    seek_head_size = len(ebml_id(0x114D9B74)) + 8 + len(seek(0)) * entries
    cues_at = seek_head_size + len(info) + len(tracks) + len(cluster)
    segment = element(0x114D9B74, seek(cues_at) * entries) + info + tracks + cluster + cues
    return header + ebml_id(0x18538067) + bytes([0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF]) + segment


def with_track_matrix(data, a, d):
    """The first track header's matrix scaled by a (across) and d (down), 16.16."""
    out = bytearray(data)
    matrix = offsets(out, b"tkhd")[0] + 8 + 40
    put32(out, matrix, a)
    put32(out, matrix + 16, d)
    return out


# Appended to a WAV after its probe: a LIST/INFO chunk declaring 2 GiB.
GROWTH = b"LIST" + struct.pack("<I", 0x7FFFFFF8) + b"INFOINAM" + struct.pack("<I", 0x7FFFFFF0) + b"x" * 8


def growing_probe(work, target):
    """A stand-in for the media probe that runs the real probe, then appends GROWTH to `target`:
    the file grows between its probe and its open."""
    script = os.path.join(work, "growing-probe")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n\"$ZENTAVO_REAL_PROBE\" \"$@\"\nstatus=$?\nprintf '%s' >> '%s'\nexit $status\n"
                % ("".join("\\%03o" % b for b in GROWTH), target))
    os.chmod(script, 0o755)
    return script


def writing_probe(work, target):
    """A stand-in for the media probe that runs the real probe while a writer appends 64 KiB to
    `target` every 10 ms (for 30 s at most, so a killed probe leaves no writer behind)."""
    script = os.path.join(work, "writing-probe")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n(for i in $(seq 3000); do head -c 65536 /dev/zero >> '%s'; sleep 0.01; done) &\n"
                "writer=$!\n\"$ZENTAVO_REAL_PROBE\" \"$@\"\nstatus=$?\nkill $writer\nexit $status\n" % target)
    os.chmod(script, 0o755)
    return script


def with_wide_movie_duration(data, duration):
    """The movie header rewritten as version 1 declaring `duration` (the movie box must come
    last, as FFmpeg writes it, so it grows without moving the samples)."""
    header = offsets(data, b"mvhd")[0]
    size = struct.unpack(">I", data[header:header + 4])[0]
    body = data[header + 8:header + size]
    timescale = body[12:16]
    wide = b"\x01" + bytes(body[1:4]) + bytes(16) + bytes(timescale) + struct.pack(">Q", duration) + bytes(body[20:])
    out = bytearray(data[:header]) + struct.pack(">I", 8 + len(wide)) + b"mvhd" + wide + data[header + size:]
    moov = offsets(out, b"moov")[0]
    put32(out, moov, struct.unpack(">I", out[moov:moov + 4])[0] + 12)
    return out


def make_shapes(work):
    shapes = []

    def add(name, data, description, export=None, environment=None):
        """`export`: how an export shows the file after its probe ("image" layer or "video" clip)."""
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        shapes.append((description, path, len(data), export, environment or {}))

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

    # Shapes whose cost came after the probe, in the application.
    png = bytes(ffmpeg(["-f", "lavfi", "-i", "color=c=blue:s=64x64", "-frames:v", "1"], os.path.join(work, "plain.png")))
    add("text-bomb.png", with_text_bombs(png, 1, 1 << 30), "still PNG, one zTXt inflating to 1 GiB", "image")
    frames = [with_text_bombs(png, 2, 1 << 30) if i in (10, 11, 12) else png for i in range(50)]
    add("text-bomb-frames.mov", movie_of_frames(work, "png.mov", frames, "png"),
        "PNG-in-MOV, frames 10-12 with two 1 GiB zTXt each", "video")
    plain_jpeg = progressive_jpeg(4096, 1)
    jpegs = [progressive_jpeg(4096, 30_000) if i in (10, 11, 12) else plain_jpeg for i in range(50)]
    add("scans-frames.mov", movie_of_frames(work, "jpeg.mov", jpegs, "jpg"),
        "Motion-JPEG MOV, frames 10-12 4096² progressive of 30,000 scans", "video")
    add("scans.jpg", progressive_jpeg(4096, 15_000), "4096² progressive JPEG of 15,000 scans", "image")
    add("seek-head.mkv", matroska_seek_head(1_000_000), "seek head of 1,000,000 entries naming one Cues")
    tone = ffmpeg(["-f", "lavfi", "-i", "sine=duration=0.5", "-ar", "8000", "-c:a", "pcm_s16le"],
                  os.path.join(work, "tone.wav"))
    growing = os.path.join(work, "growing.wav")
    add("growing.wav", tone, "WAV that gains a 2 GiB LIST/INFO between its probe and its open",
        environment={"ZENTAVO_MEDIA_PROBE": growing_probe(work, growing),
                     "ZENTAVO_REAL_PROBE": probe_of(BUILD)})
    still_growing = os.path.join(work, "still-growing.mp4")
    add("still-growing.mp4", clip, "MP4 written on (64 KiB every 10 ms) while it is probed",
        environment={"ZENTAVO_MEDIA_PROBE": writing_probe(work, still_growing),
                     "ZENTAVO_REAL_PROBE": probe_of(BUILD)})
    add("duration-2e62.mp4", with_wide_movie_duration(clip, 1 << 62), "movie header declaring 2^62 ticks")
    add("matrix-vast.mp4", with_track_matrix(clip, 0x7FFF0000, 0x10000), "track matrix scaling 64 px to 2,097,088")
    add("matrix-flat.mp4", with_track_matrix(clip, 0x10000, 0), "track matrix flattening the picture to 0 px")
    return shapes


def probe_of(build):
    return os.path.join(build, "src", "ZentavoApp", "zentavo-media-probe")


def measure(bench, path, step="Probe", kind="video", extra=None):
    # The probe of the build measured, whichever the benchmark was built beside.
    environment = dict(os.environ, ZENTAVO_MEDIA_PROBE=probe_of(BUILD), ZENTAVO_BENCH_ASSET=path, ZENTAVO_BENCH_KIND=kind)
    environment.update(extra or {})
    limit = int(os.environ.get("ZENTAVO_BENCH_TIMEOUT", "600"))
    try:
        run = subprocess.run([bench, "--benchmark_filter=^%s/" % step, "--benchmark_format=json"], capture_output=True,
                             text=True, env=environment, timeout=limit)
    except subprocess.TimeoutExpired:
        return limit, 0, 0, "still running after %d s (stopped)" % limit, {"peak_tree_MB": 0}
    result = json.loads(run.stdout)["benchmarks"][0]
    refusals = [line for line in run.stderr.splitlines() if line.startswith("refused: ")]
    reason = refusals[-1] if refusals else "opened"
    return result["wall_s"], result["peak_app_MB"], result["peak_child_MB"], reason, result


def main():
    arguments = [argument for argument in sys.argv[1:] if not argument.startswith("--")]
    tables = [argument[len("--only="):] for argument in sys.argv[1:] if argument.startswith("--only=")]
    match = next((argument[len("--match="):] for argument in sys.argv[1:] if argument.startswith("--match=")), None)
    if not arguments:
        sys.exit(__doc__)
    global BUILD
    BUILD = os.path.abspath(arguments[0])
    bench = os.path.join(BUILD, "bench", "bench_HostileAssetCost")
    work = arguments[1] if len(arguments) > 1 else tempfile.mkdtemp(prefix="zentavo-hostile-")
    os.makedirs(work, exist_ok=True)
    if tables:
        if "changing" in tables:
            print_changing_shapes(bench, work, match)
        if "layers" in tables:
            print_layer_shapes(BUILD, work)
        if "exif" in tables:
            print_changing_shapes(bench, work, match, exif_shapes)
        return
    print("| shape | file | step | wall s | app peak MB | probe peak MB | outcome |")
    print("|---|---|---|---|---|---|---|")
    for description, path, size, export, environment in make_shapes(work):
        if match and match not in description:
            continue
        steps = [("Probe", "video")] + ([("Export", export)] if export else [])
        for step, kind in steps:
            wall, app, child, outcome, _ = measure(bench, path, step, kind, environment)
            print("| %s | %s B | %s | %.2f | %.0f | %.0f | %s |"
                  % (description, format(size, ","), step.lower() + ("" if step == "Probe" else " as " + kind), wall,
                     app, child, outcome.replace("refused: ", "")))
            sys.stdout.flush()
    print_layer_shapes(BUILD, work)
    print_changing_shapes(bench, work)
    print_changing_shapes(bench, work, match, exif_shapes)


# ---- Files that change after their probe, and what decoding costs over a layer and an export ----

def rewriting_probe(work, target, replacement):
    """A stand-in for the media probe that runs the real probe, then, the first time only,
    rewrites `target` in place with the bytes of `replacement` (of the same length) and puts its
    modification time back, as `touch -r` does: only the change time and the inode's own record
    show the change."""
    script = os.path.join(work, "rewriting-probe-" + os.path.basename(target))
    marker = target + ".rewritten"
    reference = target + ".time"
    # Only after the probe of the target itself (the probe is told the file's name): an export
    # probes its other files through the same stand-in.
    with open(script, "w") as f:
        f.write("#!/bin/sh\n\"$ZENTAVO_REAL_PROBE\" \"$@\"\nstatus=$?\n"
                "case \" $* \" in *' --name %s '*)\n"
                "if [ ! -e '%s' ]; then : > '%s'; touch -r '%s' '%s'; cat '%s' 1<> '%s'; touch -r '%s' '%s'; fi;;\n"
                "esac\nexit $status\n" % (os.path.basename(target), marker, marker, target, reference, replacement,
                                          target, reference, target))
    os.chmod(script, 0o755)
    return script, marker


def index_bomb_of_length(clip, length):
    """An MP4 whose one track declares 8e7 one-byte samples, all in its one chunk, padded with a
    free box to `length`."""
    bomb = declare_samples(bytearray(clip), 80_000_000)
    for at in offsets(bomb, b"stsc"):
        put32(bomb, at + 12, 1)  # one entry: from the first chunk on, 8e7 samples a chunk
        put32(bomb, at + 16, 1)
        put32(bomb, at + 20, 80_000_000)
        put32(bomb, at + 24, 1)
    bomb = bytes(bomb)
    if length == len(bomb):
        return bomb
    assert length >= len(bomb) + 8
    return bomb + box(b"free", bytes(length - len(bomb) - 8))


def stills(work, count, side, prefix):
    """`count` different `side`² pictures (PNG gradients, each of its own seed)."""
    paths = []
    for i in range(count):
        path = os.path.join(work, "%s-%03d.png" % (prefix, i))
        if not os.path.exists(path):
            ffmpeg(["-f", "lavfi", "-i", "gradients=s=%dx%d:seed=%d:n=4" % (side, side, i + 1), "-frames:v", "1"], path)
        paths.append(path)
    return paths


def changing_shapes(work):
    """(description, file, size, [(step, kind, environment)]) for each shape."""
    shapes = []
    clip = ffmpeg(["-f", "lavfi", "-i", "color=c=red:s=64x64:r=25:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"],
                  os.path.join(work, "changing-clip.mp4"))
    noise_png = ffmpeg(["-f", "lavfi", "-i", "nullsrc=s=160x160,geq=random(1)*255:128:128", "-frames:v", "1"],
                       os.path.join(work, "changing-noise.png"))
    noise_jpeg = ffmpeg(["-f", "lavfi", "-i", "nullsrc=s=320x320,geq=random(1)*255:128:128", "-frames:v", "1", "-q:v", "2"],
                        os.path.join(work, "changing-noise.jpg"))
    for name, original, kind in (("changing.mp4", clip, "video"), ("changing.png", noise_png, "image"),
                                 ("changing.jpg", noise_jpeg, "image")):
        path = os.path.join(work, name)
        bomb = path + ".bomb"
        with open(bomb, "wb") as f:
            f.write(index_bomb_of_length(clip, len(original)))
        script, marker = rewriting_probe(work, path, bomb)

        def reset(path=path, original=original, marker=marker):
            with open(path, "wb") as f:
                f.write(original)
            os.utime(path, (1_700_000_000, 1_700_000_000))
            if os.path.exists(marker):
                os.remove(marker)

        environment = {"ZENTAVO_MEDIA_PROBE": script, "ZENTAVO_REAL_PROBE": probe_of(BUILD), "ZENTAVO_BENCH_PROJECT": "1"}
        cancel = dict(environment, ZENTAVO_BENCH_CANCEL_AFTER="1")
        shapes.append(("%s rewritten after its probe with a same-length MP4 index bomb, mtime restored"
                       % name.split(".")[1].upper(), path, len(original),
                       [("Probe", "video", environment, reset), ("Export", kind, environment, reset),
                        ("Export", kind, cancel, reset)]))

    side = 2896  # about 8 megapixels
    frames = [progressive_jpeg(side, 99)] * 1999  # a DC scan and 99 AC scans: 100 scans
    folder = os.path.join(work, "scans-1999-frames")
    os.makedirs(folder, exist_ok=True)
    for i, frame in enumerate(frames):
        with open(os.path.join(folder, "%04d.jpg" % i), "wb") as f:
            f.write(frame)
    movie = os.path.join(work, "scans-1999.mov")
    ffmpeg(["-framerate", "1000", "-i", os.path.join(folder, "%04d.jpg"), "-c:v", "copy"], movie)
    seconds = {"ZENTAVO_BENCH_SECONDS": "1.99", "ZENTAVO_BENCH_PROJECT": "1"}
    shapes.append(("2 s video layer of 1,999 %d² progressive JPEG pictures of 100 scans each" % side, movie,
                   os.path.getsize(movie), [("Export", "video", seconds, None),
                                            ("Export", "video", dict(seconds, ZENTAVO_BENCH_CANCEL_AFTER="5"), None)]))

    twice = stills(work, 24, 4096, "still")
    both = {"ZENTAVO_BENCH_ASSETS": ":".join(twice), "ZENTAVO_BENCH_REPEAT": "2"}
    # Also with time enough to draw them all, for what the pictures held take.
    shapes.append(("24 different 4096² stills, each shown twice as image layers", twice[0],
                   sum(os.path.getsize(p) for p in twice),
                   [("Export", "images", both, None),
                    ("Export", "images", dict(both, ZENTAVO_BENCH_EXPORT_BUDGET="1000"), None)]))
    hundred = stills(work, 100, 4096, "still")
    shapes.append(("100 image layers of different 4096² stills", hundred[0], sum(os.path.getsize(p) for p in hundred),
                   [("Export", "images", {"ZENTAVO_BENCH_ASSETS": ":".join(hundred)}, None),
                    ("Export", "images", {"ZENTAVO_BENCH_ASSETS": ":".join(hundred), "ZENTAVO_BENCH_CANCEL_AFTER": "5"},
                     None)]))
    for width, height in ((16384, 8192), (8192, 4880)):
        # JPEG: in 4:2:0 the probe child decodes it within its address space, where a PNG's RGB
        # of the same size would end the probe.
        path = os.path.join(work, "large-%dx%d.jpg" % (width, height))
        ffmpeg(["-f", "lavfi", "-i", "color=c=green:s=%dx%d" % (width, height), "-frames:v", "1", "-pix_fmt", "yuvj420p"],
               path)
        # Drawn on a 4096 × 2160 canvas, for which the export once took pictures of up to 134 M pixels.
        shapes.append(("a %dx%d picture (%.0f M pixels) as an image layer" % (width, height, width * height / 1e6), path,
                       os.path.getsize(path), [("Probe", "video", {}, None),
                                               ("Overlay", "image", {"ZENTAVO_BENCH_CANVAS": "4096x2160"}, None)]))
    return shapes


def exif_shapes(work):
    """(description, file, size, [(step, kind, environment, reset)]) for each Exif shape. A loop of
    300 entries costs about 6 s a parse, within the probe's bounds; one of 1,000 minutes. The cancel
    comes after $ZENTAVO_BENCH_EXIF_CANCEL seconds (default 5)."""
    shapes = []
    jpeg = ffmpeg(["-f", "lavfi", "-i", "testsrc2=s=640x360", "-frames:v", "1", "-q:v", "3"],
                  os.path.join(work, "exif-plain.jpg"))
    webp = ffmpeg(["-f", "lavfi", "-i", "testsrc2=s=640x360", "-frames:v", "1", "-c:v", "libwebp"],
                  os.path.join(work, "exif-plain.webp"))
    cancel = {"ZENTAVO_BENCH_CANCEL_AFTER": os.environ.get("ZENTAVO_BENCH_EXIF_CANCEL", "5")}

    def add(name, data, description, kind, environment=None, cancelled=True):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        environment = environment or {}
        steps = [("Probe", "video", {}, None), ("Export", kind, environment, None)]
        if cancelled:
            steps.append(("Export", kind, dict(environment, **cancel), None))
        shapes.append((description, path, len(data), steps))

    for entries in (300, 1000):
        add("exif-loop-%d.jpg" % entries, jpeg_with_segments(jpeg, [exif_segment(self_referencing_ifd(entries))]),
            "still JPEG, Exif IFD of %s entries pointing back at itself" % format(entries, ","), "image",
            cancelled=entries == 300)
    add("exif-tags.jpg", jpeg_with_segments(jpeg, [exif_segment(distinct_tags(i * 5000, 5000)) for i in range(13)]),
        "still JPEG, 65,000 distinct Exif tags in 13 APP1 segments", "image")
    add("exif-loop.webp", webp_with_exif(webp, self_referencing_ifd(300)), "still WebP, EXIF chunk of a 300-entry loop",
        "image")
    # ffmpeg decodes a first frame to copy them: the frames name a plain tag, which the movie's
    # samples then turn into the pointer.
    frames = [jpeg_with_segments(jpeg, [exif_segment(self_referencing_ifd(300, 0x0001))])] * 250
    movie = movie_of_frames(work, "exif-frames.mov", frames, "jpg")
    plain_entry = struct.pack("<HHII", 0x0001, 4, 1, 8)
    assert movie.count(plain_entry) == 250 * 300
    add("exif-frames.mov", bytes(movie).replace(plain_entry, struct.pack("<HHII", 0x8769, 4, 1, 8)),
        "Motion-JPEG MOV, 250 640x360 frames each with a 300-entry loop, 10 s exported", "video",
        {"ZENTAVO_BENCH_SECONDS": "10"})

    # Pictures that state no size, each with a 450-entry loop: a cover in an MP4, a still JPEG whose
    # first frame header is a zero-sized one of a coding the decoder skips, and a Motion-JPEG AVI
    # whose headers state 0x0.
    loop450 = exif_segment(self_referencing_ifd(450, 0x0001))
    plain450 = struct.pack("<HHII", 0x0001, 4, 1, 8)
    pointer = struct.pack("<HHII", 0x8769, 4, 1, 8)
    cover = os.path.join(work, "exif-cover.jpg")
    with open(cover, "wb") as f:
        f.write(jpeg_with_segments(ffmpeg(["-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1"],
                                          os.path.join(work, "exif-cover-plain.jpg")), [loop450]))
    clip = ffmpeg(["-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=1", "-i", cover, "-map", "0", "-map", "1",
                   "-c:v:0", "libx264", "-c:v:1", "copy", "-disposition:v:1", "attached_pic"],
                  os.path.join(work, "exif-cover.mp4"))
    assert clip.count(plain450) == 450
    add("exif-cover.mp4", bytes(clip).replace(plain450, pointer),
        "MP4 with a 64x48 MJPEG cover carrying a 450-entry loop", "video")
    sof9 = b"\xFF\xC9" + struct.pack(">HBHHB", 11, 8, 0, 0, 1) + b"\x01\x11\x00"
    add("exif-sof9.jpg", jpeg_with_segments(jpeg, [exif_segment(self_referencing_ifd(450)), sof9]),
        "still JPEG, a zero-sized SOF9 before its SOF0, 450-entry loop", "image")
    avi = movie_of_frames(work, "exif-unsized.avi", [jpeg_with_segments(jpeg, [loop450])] * 50, "jpg")
    assert avi.count(plain450) == 50 * 450
    header = avi.find(b"avih") + 8
    avi[header + 32:header + 40] = bytes(8)
    stream_format = avi.find(b"strf") + 8
    avi[stream_format + 4:stream_format + 12] = bytes(8)
    add("exif-unsized.avi", bytes(avi).replace(plain450, pointer),
        "Motion-JPEG AVI stating 0x0, 50 640x360 frames each with a 450-entry loop, 1 s exported", "video")
    return shapes


def print_changing_shapes(bench, work, match=None, shapes=changing_shapes):
    print()
    print("| shape | file | step | wall s | tree peak MB | cancel ends in | outcome |")
    print("|---|---|---|---|---|---|---|")
    for description, path, size, steps in shapes(work):
        if match and match not in description:
            continue
        for step, kind, environment, reset in steps:
            if reset:
                reset()
            wall, _, _, outcome, result = measure(bench, path, step, kind, environment)
            cancel = environment.get("ZENTAVO_BENCH_CANCEL_AFTER")
            label = {"Probe": "probe", "Overlay": "drawn on a 4096x2160 canvas"}.get(step, "export as " + kind)
            label += " cancelled at %s s" % cancel if cancel else ""
            label += " with %s s to read" % environment["ZENTAVO_BENCH_EXPORT_BUDGET"] \
                if "ZENTAVO_BENCH_EXPORT_BUDGET" in environment else ""
            ended = result.get("cancel_to_end_s")
            print("| %s | %s B | %s | %.2f | %.0f | %s | %s |"
                  % (description, format(size, ","), label, wall, result["peak_tree_MB"],
                     "%.2f s" % ended if ended is not None else "", outcome.replace("refused: ", "")))
            sys.stdout.flush()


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
