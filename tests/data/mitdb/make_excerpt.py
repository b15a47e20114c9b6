#!/usr/bin/python3
"""Cuts the first minutes of MIT-BIH record 100 into this folder as record
100_5min (a cut copy gets a new name, as PhysioNet asks).

    /usr/bin/python3 tests/data/mitdb/make_excerpt.py SOURCE_DIR [SECONDS]

SOURCE_DIR holds 100.hea, 100.dat (format 212, two signals) and 100.atr.
"""
import os
import struct
import sys

NAME = "100_5min"


def samples_212(data):
    """Both signals of format-212 bytes, frame by frame."""
    out = ([], [])
    for i in range(0, len(data) - 2, 3):
        b0, b1, b2 = data[i], data[i + 1], data[i + 2]
        first = b0 | ((b1 & 0x0F) << 8)
        second = b2 | ((b1 & 0xF0) << 4)
        out[0].append(first - 4096 if first & 0x800 else first)
        out[1].append(second - 4096 if second & 0x800 else second)
    return out


def checksum(values):
    total = sum(values) & 0xFFFF
    return total - 0x10000 if total & 0x8000 else total


def cut_annotations(data, frames):
    """The annotation stream up to (not including) sample `frames`."""
    words = []
    time = 0
    at = 0
    while at + 2 <= len(data):
        (w,) = struct.unpack_from("<H", data, at)
        if w == 0:
            break
        code, value = w >> 10, w & 0x3FF
        if code == 59:  # SKIP: a 32-bit increment, high half first
            hi, lo = struct.unpack_from("<HH", data, at + 2)
            step = (hi << 16) | lo
            if time + step >= frames:
                break
            time += step
            words.append(data[at:at + 6])
            at += 6
        elif code == 63:  # AUX text, padded to even
            length = 2 + value + (value & 1)
            words.append(data[at:at + length])
            at += length
        elif code in (60, 61, 62):  # NUM, SUB, CHN modify the annotation before
            words.append(data[at:at + 2])
            at += 2
        else:
            if time + value >= frames:
                break
            time += value
            words.append(data[at:at + 2])
            at += 2
    return b"".join(words) + b"\0\0"


def main():
    source = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(source, "100.hea")) as f:
        header = f.read().splitlines()
    rate = int(header[0].split()[2])
    frames = rate * seconds
    with open(os.path.join(source, "100.dat"), "rb") as f:
        data = f.read(frames * 3)
    signals = samples_212(data)
    assert len(signals[0]) == frames

    lines = ["%s 2 %d %d" % (NAME, rate, frames)]
    for i, line in enumerate(header[1:3]):
        f = line.split()
        f[0] = NAME + ".dat"
        f[5] = str(signals[i][0])  # initial value
        f[6] = str(checksum(signals[i]))
        lines.append(" ".join(f))
    lines += header[3:]
    lines.append("# First %d s of MIT-BIH Arrhythmia Database record 100 (v1.0.0)" % seconds)
    with open(os.path.join(here, NAME + ".hea"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(here, NAME + ".dat"), "wb") as f:
        f.write(data)
    with open(os.path.join(source, "100.atr"), "rb") as f:
        atr = f.read()
    with open(os.path.join(here, NAME + ".atr"), "wb") as f:
        f.write(cut_annotations(atr, frames))


if __name__ == "__main__":
    main()
