#!/usr/bin/python3
"""Builds the demo recording ecg500.dat from a 12-lead WFDB record.

Output: interleaved little-endian int16 frames of 14 channels at 500 samples
per second from byte 0, channels I, II, III, aVR, aVL, aVF, V1-V6, CM5, CR5,
scaled to the demo device's full scale of +/-300 mV over 16 bits.

Usage: make_demo_recording.py [RECORD] [OUTPUT]
  RECORD  WFDB record path without extension
          (default: /work/shared/data/physionet/ptbdb/s0010_re)
  OUTPUT  default: res/ecg500.dat next to the tools folder

Needs Debian's python3-numpy and python3-scipy (run it with /usr/bin/python3).
"""

import os
import sys

import numpy as np
from scipy import signal

OUT_RATE = 500
FULL_SCALE_MV = 300.0
CODES_PER_MV = 65536.0 / (2.0 * FULL_SCALE_MV)  # 109.23 codes per mV
STANDARD_LEADS = ["i", "ii", "iii", "avr", "avl", "avf",
                  "v1", "v2", "v3", "v4", "v5", "v6"]


def read_header(record):
    with open(record + ".hea", encoding="ascii") as f:
        lines = [ln.strip() for ln in f if ln.strip() and not ln.startswith("#")]
    name, nsig, fs, nsamp = lines[0].split()[:4]
    sigs = []
    for ln in lines[1:1 + int(nsig)]:
        parts = ln.split()
        gain_field = parts[2]
        gain_text = gain_field.split("/")[0]
        baseline = None
        if "(" in gain_text:
            gain_text, base_text = gain_text.split("(")
            baseline = int(base_text.rstrip(")"))
        gain = float(gain_text) or 200.0
        adczero = int(parts[4])
        sigs.append({"file": parts[0], "format": parts[1], "gain": gain,
                     "baseline": adczero if baseline is None else baseline,
                     "checksum": int(parts[6]), "name": parts[-1].lower()})
    return float(fs), int(nsamp), sigs


def read_leads(record):
    """Returns (rate, dict lead -> samples in mV) for the 12 standard leads."""
    fs, nsamp, sigs = read_header(record)
    folder = os.path.dirname(record)
    by_file = {}
    for s in sigs:
        if s["format"] != "16":
            raise SystemExit("only WFDB format 16 is supported")
        by_file.setdefault(s["file"], []).append(s)
    leads = {}
    for fname, group in by_file.items():
        raw = np.fromfile(os.path.join(folder, fname), dtype="<i2")
        raw = raw[: nsamp * len(group)].reshape(nsamp, len(group))
        for k, s in enumerate(group):
            column = raw[:, k]
            # The header's checksum is the 16-bit sum of the samples.
            if int(column.astype(np.int64).sum()) & 0xFFFF != s["checksum"] & 0xFFFF:
                raise SystemExit("checksum mismatch in signal " + s["name"])
            leads[s["name"]] = (column.astype(np.float64) - s["baseline"]) / s["gain"]
    missing = [n for n in STANDARD_LEADS if n not in leads]
    if missing:
        raise SystemExit("record lacks leads: " + ", ".join(missing))
    return fs, leads


def anti_alias_resample(x, fs):
    """Resamples to OUT_RATE with a linear-phase Kaiser FIR low-pass.

    Pass band flat to 150 Hz (all diagnostic ECG content), stop band from
    250 Hz (the new Nyquist rate) at least 80 dB down; resample_poly
    compensates the filter's delay, so the leads stay time-aligned.
    """
    up, down = OUT_RATE, int(round(fs))
    g = np.gcd(up, down)
    up, down = up // g, down // g
    rate = fs * up  # rate at which the filter runs
    numtaps, beta = signal.kaiserord(80.0, (250.0 - 150.0) / (rate / 2.0))
    numtaps |= 1
    taps = signal.firwin(numtaps, 200.0, window=("kaiser", beta), fs=rate) * up
    return signal.resample_poly(x, up, down, window=taps)


def diastolic_cut_points(data, rate, min_seconds=30.0):
    """Start and end of the loop: two mid-RR (diastolic) points at least
    min_seconds apart whose 40 ms levels match best over all channels, so the
    jump where the file wraps is as small as baseline wander allows."""
    b, a = signal.butter(2, [8.0, 30.0], btype="band", fs=rate)
    energy = np.abs(np.gradient(signal.filtfilt(b, a, data[:, 1])))
    peaks, _ = signal.find_peaks(energy, distance=int(0.3 * rate),
                                 height=0.4 * np.percentile(energy, 99.5))
    # Skip the first and last beat: the resampler's edge transients sit there.
    mids = [(p + q) // 2 for p, q in zip(peaks[:-1], peaks[1:])][1:-1]
    half = int(0.02 * rate)
    best = (0, len(data), None)
    for i, s in enumerate(mids):
        for e in mids[i + 1:]:
            if e - s < min_seconds * rate:
                continue
            level_s = data[s - half:s + half].mean(axis=0)
            level_e = data[e - half:e + half].mean(axis=0)
            cost = float(np.sum((level_s - level_e) ** 2))
            if best[2] is None or cost < best[2]:
                best = (int(s), int(e), cost)
    return best[0], best[1]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    record = sys.argv[1] if len(sys.argv) > 1 else \
        "/work/shared/data/physionet/ptbdb/s0010_re"
    out = sys.argv[2] if len(sys.argv) > 2 else \
        os.path.join(here, "..", "..", "res", "ecg500.dat")

    fs, leads = read_leads(record)
    res = {n: anti_alias_resample(leads[n], fs) for n in STANDARD_LEADS}

    # Limb electrode potentials against Wilson's central terminal:
    # RA = -(I + II) / 3, LA = (2 I - II) / 3, LL = (2 II - I) / 3.
    ra = -(res["i"] + res["ii"]) / 3.0
    la = (2.0 * res["i"] - res["ii"]) / 3.0
    # CR5: V5 against the right arm.
    cr5 = res["v5"] - ra
    # CM5: V5 against the manubrium, whose potential is taken as the mean of
    # the two arm potentials (it sits on the upper midline between them):
    # CM5 = V5 - (RA + LA) / 2 = V5 + aVF / 3.
    cm5 = res["v5"] - (ra + la) / 2.0

    channels = [res[n] for n in STANDARD_LEADS] + [cm5, cr5]
    data = np.stack(channels, axis=1)

    start, end = diastolic_cut_points(data, OUT_RATE)
    data = data[start:end]

    codes = np.clip(np.rint(data * CODES_PER_MV), -32768, 32767).astype("<i2")
    codes.tofile(out)
    frames = codes.shape[0]
    print("%s: %d frames, %d channels, %.2f s at %d Hz (source samples %d-%d at %g Hz)"
          % (out, frames, codes.shape[1], frames / OUT_RATE, OUT_RATE,
             int(start * fs / OUT_RATE), int(end * fs / OUT_RATE), fs))
    peak = np.abs(data).max()
    print("largest magnitude %.3f mV (full scale %.0f mV)" % (peak, FULL_SCALE_MV))


if __name__ == "__main__":
    main()
