#!/usr/bin/env python3
"""Draws the program's icons as SVG and rasterises them to res/*.png
(the report's own to reports/res/).

Line icons on a transparent ground, light strokes for the dark style sheet.
Run from anywhere: python3 tools/icons/make-icons.py (needs ImageMagick).
"""
import os
import subprocess
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RES = os.path.join(ROOT, "res")
# The report library bundles its own images.
REPORT_RES = os.path.join(ROOT, "reports", "res")
REPORT_IMAGES = {"Grid-50", "print", "signature-50", "text-50", "logo-velmarix-report"}

FG = "#e6e6e6"      # strokes on the dark theme
ACCENT = "#4fc3f7"  # cyan accent
RED = "#e0524f"
GREEN = "#5cc46a"


def svg(body, w=50, h=50, vw=50, vh=50):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {vw} {vh}" fill="none" stroke-linecap="round" '
            f'stroke-linejoin="round">{body}</svg>')


def s(d, color=FG, width=3.5, fill="none"):
    return f'<path d="{d}" stroke="{color}" stroke-width="{width}" fill="{fill}"/>'


PERSON = s("M25 9 a7 7 0 1 0 0.01 0 Z") + s("M11 42 c0 -10 6 -15 14 -15 s14 5 14 15")
ECG_TRACE = "M6 27 L15 27 L18 21 L21 27 L24 27 L27 10 L31 40 L34 27 L44 27"

ICONS = {
    "Checkmark-50": s("M10 26 L21 37 L41 13", GREEN, 5),
    "Find_User-50-white": s("M18 8 a6 6 0 1 0 0.01 0 Z", "#ffffff")
        + s("M6 36 c0 -8 5 -12 12 -12 c3 0 5 1 7 2", "#ffffff")
        + s("M34 26 a7 7 0 1 0 0.01 0 Z M39 38 L45 44", "#ffffff"),
    "find_user-50": s("M18 8 a6 6 0 1 0 0.01 0 Z")
        + s("M6 36 c0 -8 5 -12 12 -12 c3 0 5 1 7 2")
        + s("M34 26 a7 7 0 1 0 0.01 0 Z M39 38 L45 44", ACCENT),
    "Grid-50": s("M8 8 H42 V42 H8 Z M19.3 8 V42 M30.6 8 V42 M8 19.3 H42 M8 30.6 H42", FG, 2.5),
    "Hearts-50": s("M25 42 C10 31 6 24 6 17 C6 11 11 7 16 7 C20 7 23 9 25 13 "
                   "C27 9 30 7 34 7 C39 7 44 11 44 17 C44 24 40 31 25 42 Z", RED, 3.5, RED),
    "Minus-50": s("M10 25 H40", FG, 5),
    "Plus-50": s("M10 25 H40 M25 10 V40", FG, 5),
    "Print-50": s("M14 20 V7 H36 V20 M14 36 H9 V20 H41 V36 H36 M14 29 H36 V43 H14 Z"),
    "print": s("M14 20 V7 H36 V20 M14 36 H9 V20 H41 V36 H36 M14 29 H36 V43 H14 Z"),
    "Record-50": f'<circle cx="25" cy="25" r="15" fill="{RED}"/>'
        + f'<circle cx="25" cy="25" r="20" stroke="{FG}" stroke-width="2.5"/>',
    "Repeat-50": s("M38 18 A15 15 0 0 0 11 20 M12 32 A15 15 0 0 0 39 30")
        + s("M38 8 V18 H28 M12 42 V32 H22"),
    "Stop-50": s("M13 13 H37 V37 H13 Z", RED, 3.5, RED),
    "Time-50": s("M25 6 a19 19 0 1 0 0.01 0 Z") + s("M25 14 V25 L33 31", ACCENT),
    "clinic-50": s("M7 43 H43 M10 43 V16 L25 7 L40 16 V43 M21 43 V33 H29 V43")
        + s("M25 17 V27 M20 22 H30", RED),
    "delete-50": s("M9 13 H41 M20 13 V8 H30 V13 M13 13 L15 43 H35 L37 13 M21 20 V36 M29 20 V36"),
    "edit": s("M10 40 L12 31 L33 10 L40 17 L19 38 Z M29 14 L36 21") + s("M10 44 H40", ACCENT, 2.5),
    "event": s("M12 44 V6") + s("M12 8 H38 L32 16 L38 24 H12", ACCENT, 3, ACCENT),
    "exit": s("M18 12 A15 15 0 1 0 32 12") + s("M25 6 V24", RED, 4),
    "folder-50": s("M6 40 V11 H19 L23 16 H44 V40 Z"),
    "heart_monitor-50": s("M5 9 H45 V37 H5 Z M18 44 H32 M25 37 V44") + s(ECG_TRACE.replace("27", "23").replace("10", "13").replace("40", "31"), GREEN, 2.5),
    "high_priority-50": s("M25 6 L45 42 H5 Z", "#f2b134") + s("M25 19 V30 M25 36 V36.5", "#f2b134", 4),
    "low-battery": s("M6 15 H40 V35 H6 Z M40 21 H44 V29 H40") + s("M10 19 H15 V31 H10 Z", RED, 2, RED),
    "connecting": s("M25 36 V36.5", ACCENT, 5) + s("M17 29 A11 11 0 0 1 33 29 M11 22 A19 19 0 0 1 39 22 M5 15 A27 27 0 0 1 45 15", ACCENT, 3),
    "open48": s("M5 40 V11 H18 L22 16 H40 V21") + s("M5 40 L12 22 H46 L39 40 Z", ACCENT),
    "patient": PERSON,
    "running_man-50": s("M30 6 a4.5 4.5 0 1 0 0.01 0 Z")
        + s("M14 20 L22 15 L31 17 L26 29 L34 35 L31 45 M26 29 L20 36 L10 36 M31 17 L35 25 L42 26"),
    "settings3-50": s("M25 17 a8 8 0 1 0 0.01 0 Z")
        + s("M22 5 H28 L29 11 L34 13 L39 9 L43 13 L39 18 L41 23 L47 24 V30 L41 31 L39 36 "
            "L43 41 L39 45 L34 41 L29 43 L28 49 H22 L21 43 L16 41 L11 45 L7 41 L11 36 L9 31 "
            "L3 30 V24 L9 23 L11 18 L7 13 L11 9 L16 13 L21 11 Z", FG, 2.5),
    "share-50": s("M36 13 L16 24 L36 36") + "".join(
        f'<circle cx="{x}" cy="{y}" r="5" fill="{ACCENT}"/>' for x, y in ((36, 11), (14, 25), (36, 39))),
    "signature-50": s("M6 34 C12 20 16 14 18 18 C20 24 12 36 16 36 C20 36 24 22 27 26 "
                      "C29 30 31 33 34 28 C36 25 38 30 44 28") + s("M6 42 H44", ACCENT, 2.5),
    "stressNext": s("M12 10 L32 25 L12 40 Z", GREEN, 3, GREEN) + s("M38 10 V40", GREEN, 5),
    "stressRecovery": s("M8 12 C20 12 30 22 32 38") + s("M24 33 L32 41 L40 33", ACCENT, 4),
    "stressStart": s("M15 9 L39 25 L15 41 Z", GREEN, 3, GREEN),
    "stressStop": s("M12 12 H38 V38 H12 Z", RED, 3, RED),
    "text-50": s("M9 10 H41 M25 10 V40", FG, 4) + s("M9 44 H41", ACCENT, 2.5),
    "view_file-50": s("M10 5 H30 L40 15 V45 H10 Z M30 5 V15 H40")
        + s("M15 30 C19 24 31 24 35 30 C31 36 19 36 15 30 Z", ACCENT, 2.5)
        + f'<circle cx="25" cy="30" r="2.5" fill="{ACCENT}"/>',
}

# Sizes other than 50 x 50.
SIZES = {"open48": 48, "exit": 48, "edit": 48, "event": 48, "patient": 48, "print": 48,
         "stressNext": 64, "stressRecovery": 64, "stressStart": 64, "stressStop": 64,
         "low-battery": 48, "connecting": 48}


def logo(dark_text):
    color = "#5e5e5e" if dark_text else FG
    trace = ("M20 52 L52 52 L60 38 L68 52 L76 52 L86 14 L98 80 L108 52 L130 52")
    return svg(
        s(trace, RED, 6)
        + f'<text x="142" y="66" font-family="DejaVu Sans" font-size="52" font-weight="bold" '
          f'fill="{color}" stroke="none">velmarix</text>',
        w=291, h=91, vw=400, vh=100)


def raster(name, text, size=None):
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as f:
        f.write(text)
        path = f.name
    out = os.path.join(REPORT_RES if name in REPORT_IMAGES else RES, name + ".png")
    cmd = ["convert", "-background", "none", "-density", "192", path]
    if size:
        cmd += ["-resize", size if isinstance(size, str) else f"{size}x{size}"]
    cmd += ["-strip", "PNG32:" + out]
    subprocess.run(cmd, check=True)
    os.unlink(path)


def main():
    os.makedirs(RES, exist_ok=True)
    for name, body in ICONS.items():
        size = SIZES.get(name, 50)
        raster(name, svg(body, size, size), size)
    raster("logo-velmarix", logo(True), "291x91!")
    raster("logo-velmarix-report", logo(True), "291x91!")


if __name__ == "__main__":
    main()
