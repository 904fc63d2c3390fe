#!/usr/bin/env python3
# Sums a /proc/PID/smaps file (as bench_ApplicationRecording keeps it with ZENTAVO_BENCH_SMAPS) by
# kind of mapping and prints the resident MB of each, largest first: anonymous memory by size of
# mapping (the allocator's heap and arenas, huge-page buffers), shared memory, and the files
# mapped (libraries, fonts, locale data). Memory advised for huge pages is counted apart: in the
# recorder that is the frame buffers (PixelBuffer) and x264's frames, in ffmpeg x264's frames.
import collections, re, sys

for path in sys.argv[1:]:
    groups = collections.Counter()
    anon_huge = 0
    advised = 0
    current = None
    size = 0
    rss = 0
    for line in open(path):
        header = re.match(r"^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ (\d+)\s*(.*)$", line)
        if header:
            start, end, inode, name = header.groups()
            size = (int(end, 16) - int(start, 16)) >> 20
            if name.startswith("/SYSV") or name.startswith("/memfd:"):
                current = "shared " + name.split()[0]
            elif name.startswith("/"):
                base = name.rsplit("/", 1)[-1]
                current = "file " + re.sub(r"\.so.*", ".so", base)
            elif name.startswith("[heap]"):
                current = "anon [heap]"
            elif name.startswith("[stack"):
                current = "anon stacks"
            elif name:
                current = name
            else:
                current = "anon mapping of %s MB" % (">= 64" if size >= 64 else "8-63" if size >= 8 else "< 8")
            continue
        if line.startswith("Rss:"):
            rss = int(line.split()[1])
            groups[current] += rss
        elif line.startswith("VmFlags:") and " hg" in line:
            advised += rss
        elif line.startswith("AnonHugePages:"):
            anon_huge += int(line.split()[1])
    total = sum(groups.values())
    print(f"{path}: {total / 1024:.0f} MB resident, {anon_huge / 1024:.0f} MB of it in anonymous huge pages")
    files = sum(v for k, v in groups.items() if k.startswith("file "))
    shared = sum(v for k, v in groups.items() if k.startswith("shared "))
    print(f"  files mapped: {files / 1024:.1f} MB; shared memory: {shared / 1024:.1f} MB; "
          f"advised for huge pages: {advised / 1024:.1f} MB")
    for name, kb in groups.most_common():
        if kb >= 1024:
            print(f"  {kb / 1024:7.1f} MB  {name}")
