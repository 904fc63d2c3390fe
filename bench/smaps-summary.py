#!/usr/bin/env python3
# Sums a /proc/PID/smaps file (as bench_ApplicationRecording keeps it with ZENTAVO_BENCH_SMAPS) by
# kind of mapping and prints the resident MB of each, largest first: anonymous memory by size of
# mapping (the allocator's heap and arenas, huge-page buffers), shared memory, and the files
# mapped (libraries, fonts, locale data).
import collections, re, sys

for path in sys.argv[1:]:
    groups = collections.Counter()
    anon_huge = 0
    current = None
    size = 0
    for line in open(path):
        header = re.match(r"^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ (\d+)\s*(.*)$", line)
        if header:
            start, end, inode, name = header.groups()
            size = (int(end, 16) - int(start, 16)) >> 20
            if name.startswith("/"):
                base = name.rsplit("/", 1)[-1]
                current = "file " + re.sub(r"\.so.*", ".so", base)
            elif name.startswith("[heap]"):
                current = "anon [heap]"
            elif name.startswith("[stack"):
                current = "anon stacks"
            elif name.startswith("/SYSV") or "SYSV" in name or inode != "0":
                current = "shared " + (name or "inode " + inode)
            elif name:
                current = name
            else:
                current = "anon mapping of %s MB" % (">= 64" if size >= 64 else "8-63" if size >= 8 else "< 8")
            continue
        if line.startswith("Rss:"):
            groups[current] += int(line.split()[1])
        elif line.startswith("AnonHugePages:"):
            anon_huge += int(line.split()[1])
    total = sum(groups.values())
    print(f"{path}: {total / 1024:.0f} MB resident, {anon_huge / 1024:.0f} MB of it in anonymous huge pages")
    files = sum(v for k, v in groups.items() if k.startswith("file "))
    print(f"  files mapped: {files / 1024:.1f} MB")
    for name, kb in groups.most_common():
        if kb >= 1024:
            print(f"  {kb / 1024:7.1f} MB  {name}")
