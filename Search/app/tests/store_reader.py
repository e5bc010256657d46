#!/usr/bin/env python3
"""Reads a machine root's recording store the way its file layouts say, with
no code of the suite: the box summary total.inx (160-byte records), the box
list Imagebox.inx (32-bit entries) and each listed box's index file.

Prints, for every day on which a box's first record was made, the boxes of
that day in start order (equal starts in box-list order), and for each box
the frames of that day per camera, hour and minute (every record type but the
reserved bit 0x20). Boxes whose first or last record has no real date, whose
record count is 0 or whose magic is not "IDXB" are left out.

With --boxes it prints instead one line per summary record: "closed" when
the record carries the index magic (a box that is not being recorded), else
"open".

Usage: store_reader.py [--boxes] <machine root>
"""
import calendar
import os
import struct
import sys


def find(folder, name):
    """The entry of `folder` named `name`, ignoring case."""
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return os.path.join(folder, name)


def real_time(t):
    year, month, _, day, hour, minute, second, ms = t
    if not (1601 <= year <= 30827 and 1 <= month <= 12):
        return False
    return (1 <= day <= calendar.monthrange(year, month)[1] and hour < 24 and minute < 60
            and second < 60 and ms < 1000)


def main():
    boxes_only = sys.argv[1] == "--boxes"
    root = sys.argv[-1]
    c = os.path.join(root, "drives", "C")
    with open(find(c, "total.inx"), "rb") as f:
        summary = f.read()
    with open(find(c, "Imagebox.inx"), "rb") as f:
        box_list = f.read()
    if boxes_only:
        for i in range(len(summary) // 160):
            magic, = struct.unpack_from("<I", summary, i * 160)
            print("box %d %s" % (i, "closed" if magic == 0x42584449 else "open"))
        return

    days = {}
    for i in range(len(summary) // 160):
        rec = summary[i * 160:(i + 1) * 160]
        magic, = struct.unpack_from("<I", rec, 0)
        count, = struct.unpack_from("<I", rec, 56)
        last = struct.unpack_from("<8H", rec, 96)
        first = struct.unpack_from("<8H", rec, 128)
        if magic != 0x42584449 or count < 1 or not real_time(first) or not real_time(last):
            continue
        audio = 0
        for j in range(16):
            if rec[16 + j]:
                audio |= 1 << j
        key = (first[0], first[1], first[3])
        days.setdefault(key, []).append((i, first, last, count & 0xFFFF, audio))

    for key in sorted(days):
        print("day %04d-%02d-%02d" % key)
        rows = sorted(days[key], key=lambda r: (r[1][4], r[1][5], r[1][6], r[1][7]))
        for row, (box, first, last, frames, audio) in enumerate(rows):
            print("row %d box %d start %02d:%02d:%02d.%03d end %02d:%02d:%02d.%03d frames %d audio %04x" % (
                (row, box) + first[4:8] + last[4:8] + (frames, audio)))
            entry, = struct.unpack_from("<I", box_list, 4 * box)
            letter = chr(ord("B") + (entry >> 24))
            number = entry & 0xFFFFF
            folder = find(os.path.join(root, "drives", letter), "Imagebox")
            with open(find(folder, "IMG%05d.IDX" % number), "rb") as f:
                index = f.read()
            records, = struct.unpack_from("<I", index, 56)
            counts = {}
            for n in range(records):
                e = struct.unpack_from("<8HBB", index, 128 + 32 * n)
                year, month, _, day, hour, minute = e[0:6]
                camera, events = e[8], e[9]
                if (year, month, day) != key or camera >= 16 or hour >= 24 or minute >= 60:
                    continue
                if events & 0x1F != events:
                    continue
                counts[(camera, hour, minute)] = counts.get((camera, hour, minute), 0) + 1
            for (camera, hour, minute) in sorted(counts):
                print("count row %d camera %d hour %d minute %d frames %d" % (
                    row, camera, hour, minute, counts[(camera, hour, minute)]))


if __name__ == "__main__":
    main()
