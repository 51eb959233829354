#!/usr/bin/env python3
"""vxcap as a user runs it: usage errors, frame capture to BMP and I420 files read back with
a reader of our own (standard library only), picture orientation, and the camera list.

usage: vxcap_test.py VXCAP {usage,rgb24,i420,orientation,controls,effects,list,eeprom,capture}
Each run gets its own registry file and output directory under a temporary directory.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

VXCAP = None


def run(args, tmp, expect=None):
    env = dict(os.environ, VXCAM_REGISTRY=os.path.join(tmp, "registry.reg"),
               VXCAM_DOSDEVICES=os.path.join(tmp, "drives"))
    done = subprocess.run([VXCAP] + args, env=env, capture_output=True, text=True, timeout=120)
    if expect is not None and done.returncode != expect:
        fail(f"vxcap {' '.join(args)}: exit {done.returncode}, expected {expect}\n"
             f"stdout:\n{done.stdout}\nstderr:\n{done.stderr}")
    return done


def fail(message):
    raise AssertionError(message)


def check(condition, message):
    if not condition:
        fail(message)


# ---- Files ----

def read_bmp(path):
    """Parses a 24-bit uncompressed BMP; returns (width, height, rows top to bottom), each
    row a bytes object of width * 3 BGR bytes."""
    data = open(path, "rb").read()
    check(len(data) >= 54 and data[:2] == b"BM", f"{path}: not a BMP")
    file_size, offset = struct.unpack_from("<I4xI", data, 2)
    (info_size, width, height, planes, bits, compression, image_size) = struct.unpack_from(
        "<IiiHHII", data, 14)
    check(file_size == len(data), f"{path}: header says {file_size} bytes, file has {len(data)}")
    check(info_size == 40, f"{path}: info header of {info_size} bytes")
    check(planes == 1 and bits == 24 and compression == 0,
          f"{path}: planes {planes}, {bits} bits, compression {compression}")
    check(width > 0 and height != 0, f"{path}: size {width} x {height}")
    stride = (width * 3 + 3) // 4 * 4
    rows = abs(height)
    check(image_size in (0, stride * rows), f"{path}: image size {image_size}")
    check(len(data) - offset == stride * rows,
          f"{path}: {len(data) - offset} bytes of pixels for {width} x {rows}")
    stored = [data[offset + r * stride: offset + r * stride + width * 3] for r in range(rows)]
    return width, rows, stored[::-1] if height > 0 else stored


def luma_rows_of_bmp(rows):
    return [[(2 * row[i + 2] + 5 * row[i + 1] + row[i]) // 8 for i in range(0, len(row), 3)]
            for row in rows]


def quadrant_means(luma, width, height):
    """Mean of each quadrant: top-left, top-right, bottom-left, bottom-right."""
    sums = [0, 0, 0, 0]
    for y in range(height):
        for x in range(width):
            sums[(2 if y >= height // 2 else 0) + (1 if x >= width // 2 else 0)] += luma[y][x]
    return [s / (width * height / 4) for s in sums]


def brightest_quadrant(luma, width, height):
    means = quadrant_means(luma, width, height)
    order = sorted(range(4), key=lambda q: means[q], reverse=True)
    check(means[order[0]] - means[order[1]] > 20,
          f"no quadrant stands out: {[round(m) for m in means]}")
    return ["top-left", "top-right", "bottom-left", "bottom-right"][order[0]]


def check_not_blank(luma, what):
    values = [v for row in luma for v in row[::7]]
    low, high = min(values), max(values)
    mean = sum(values) / len(values)
    check(high - low > 64 and 16 < mean < 240,
          f"{what}: looks blank (luma {low}..{high}, mean {mean:.0f})")


def summary_numbers(stdout):
    m = re.search(r"frames: (\d+) of (\d+) written", stdout)
    p = re.search(r"pictures: numbers (-?\d+) to (-?\d+), drop count (\d+)", stdout)
    check(m and p, f"no summary in:\n{stdout}")
    return int(m.group(1)), int(m.group(2)), int(p.group(1)), int(p.group(2))


def frame_files(directory, extension):
    return sorted(f for f in os.listdir(directory) if f.endswith(extension))


# ---- Registry file ----

SETTINGS_SECTION = re.compile(r"^\[HKEY_LOCAL_MACHINE\\.*\\Control\\Class\\\{[^}]*\}\\0000\\Settings\]$")


def stored_settings(path):
    """The values of the camera's settings key in the registry export text."""
    values, inside = {}, False
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("["):
            inside = bool(SETTINGS_SECTION.match(line))
        elif inside and "=" in line:
            name, value = line.split("=", 1)
            values[name.strip('"')] = value
    return values


def set_stored_settings(path, changes):
    lines, inside = [], False
    for line in open(path, encoding="utf-8"):
        if line.startswith("["):
            inside = bool(SETTINGS_SECTION.match(line.rstrip("\n")))
        elif inside and "=" in line:
            name = line.split("=", 1)[0].strip('"')
            if name in changes:
                line = f'"{name}"={changes[name]}\n'
        lines.append(line)
    open(path, "w", encoding="utf-8").writelines(lines)


# ---- Cases ----

def case_usage(tmp):
    out = os.path.join(tmp, "out")
    bad = [
        (["frames"], 2, "--out DIR"),
        (["frames", "--out", out, "--bogus"], 2, "unknown option '--bogus'"),
        (["frames", "--out"], 2, "'--out' needs a value"),
        (["frames", "--out", out, "extra"], 2, "unexpected argument 'extra'"),
        (["frames", "--out", out, "--size", "640"], 2, "not WIDTHxHEIGHT"),
        (["frames", "--out", out, "--size", "0x480"], 2, "not WIDTHxHEIGHT"),
        (["frames", "--out", out, "--size", "640x480x3"], 2, "not WIDTHxHEIGHT"),
        (["frames", "--out", out, "--format", "yuy2"], 2, "neither rgb24 nor i420"),
        (["frames", "--out", out, "--count", "0"], 2, "frame count '0'"),
        (["frames", "--out", out, "-n", "-3"], 2, "frame count '-3'"),
        (["frames", "--out", out, "--count", "12abc"], 2, "frame count '12abc'"),
        (["frames", "--out", out, "--sensor", "XYZ"], 2, "unknown sensor 'XYZ'; known: HV7131R"),
        (["frames", "--out", out, "--variant", "7"], 2, "bridge variant '7' is not one of 0..6"),
        (["frames", "--out", out, "--sensor", "ov7648", "--variant", "1"], 2,
         "recognises no OV7648 camera; use --variant 6"),
        (["frames", "--out", out, "--scene", "sky"], 2, "unknown scene 'sky'"),
        (["frames", "--out", out, "--set", "glow=3"], 2, "NAME one of brightness, contrast"),
        (["frames", "--out", out, "--set", "brightness"], 2, "NAME one of brightness"),
        (["frames", "--out", out, "--set", "hue=12.5"], 2, "hue value '12.5' is not a whole"),
        # Sizes are judged against what the camera offers, and the message lists those.
        (["frames", "--out", out, "--size", "100x100"], 2, "100x100 RGB24 is not offered"),
        (["frames", "--out", out, "--size", "1280x960", "--format", "i420"], 2,
         "I420:  640x480 352x288"),
        (["frames", "--out", os.path.join(tmp, "file", "sub")], 1, "cannot create the directory"),
        (["list", "--variant", "x"], 2, "bridge variant 'x' is not one of 0..6"),
        (["list", "--sensor", "nope"], 2, "unknown sensor 'nope'"),
        (["list", "extra"], 2, "unexpected argument 'extra'"),
        (["snap"], 2, "unknown command 'snap'"),
    ]
    open(os.path.join(tmp, "file"), "w").close()
    for args, status, message in bad:
        done = run(args, tmp, expect=status)
        check(message in done.stderr,
              f"vxcap {' '.join(args)}: stderr lacks {message!r}:\n{done.stderr}")
        if status == 2:
            check("--help" in done.stderr or "help" in done.stderr,
                  f"vxcap {' '.join(args)}: no pointer to the help:\n{done.stderr}")
    check(not os.path.exists(out), "a refused command created the output directory's frames")
    for args in (["frames", "--help"], ["list", "-h"], ["help"]):
        done = run(args, tmp, expect=0)
        check(done.stdout.startswith("usage: vxcap"), f"vxcap {' '.join(args)}: {done.stdout}")


def case_rgb24(tmp):
    out = os.path.join(tmp, "a", "b")  # created with its parent
    done = run(["frames", "--count", "3", "--out", out], tmp, expect=0)
    written, asked, first, last = summary_numbers(done.stdout)
    check((written, asked) == (3, 3), done.stdout)
    check(0 <= first < last, f"picture numbers {first} to {last}")
    check("reads: 0 failed" in done.stdout and "0 pending, 0 faults; pool 0 bytes" in done.stdout,
          done.stdout)
    check(done.stderr.count("frame ") >= 3 and "frame 3/3" in done.stderr, done.stderr)
    files = frame_files(out, ".bmp")
    check(files == ["frame-0001.bmp", "frame-0002.bmp", "frame-0003.bmp"], f"files {files}")
    for name in files:
        width, height, rows = read_bmp(os.path.join(out, name))
        check((width, height) == (640, 480), f"{name}: {width} x {height}")
        check_not_blank(luma_rows_of_bmp(rows), name)


def case_settling(tmp):
    # The ICM105C camera sends no picture for its first frames after start: the empty reads
    # are repeated, not counted as frames or failures.
    out = os.path.join(tmp, "out")
    done = run(["frames", "--sensor", "ICM105C", "--count", "2", "--size", "320x240",
                "--out", out], tmp, expect=0)
    check(summary_numbers(done.stdout)[:2] == (2, 2), done.stdout)
    check("reads: 0 failed; " in done.stdout and "without a picture" in done.stdout, done.stdout)
    check(frame_files(out, ".bmp") == ["frame-0001.bmp", "frame-0002.bmp"], done.stdout)


def case_i420(tmp):
    out = os.path.join(tmp, "out")
    sizes = [(640, 480), (352, 288)]
    for width, height in sizes:
        done = run(["frames", "--format", "i420", "--size", f"{width}x{height}", "--count", "2",
                    "--scene", "mark", "--out", out], tmp, expect=0)
        check(summary_numbers(done.stdout)[:2] == (2, 2), done.stdout)
        for name in frame_files(out, ".i420"):
            data = open(os.path.join(out, name), "rb").read()
            check(len(data) == width * height * 3 // 2,
                  f"{name}: {len(data)} bytes for {width} x {height}")
            luma = [list(data[y * width:(y + 1) * width]) for y in range(height)]
            check_not_blank(luma, name)
            # I420 rows run top to bottom: the scene's mark is in the top-left corner.
            check(brightest_quadrant(luma, width, height) == "top-left", name)
        for name in frame_files(out, ".i420"):
            os.remove(os.path.join(out, name))


def case_orientation(tmp):
    out = os.path.join(tmp, "out")
    registry = os.path.join(tmp, "registry.reg")
    run(["frames", "--count", "1", "--size", "320x240", "--out", out], tmp, expect=0)
    # Stored settings that say the opposite of the first run: the flags decide the picture,
    # and the stored values are left as they were.
    set_stored_settings(registry, {"Mirror": "dword:00000001", "VerticalFlip": "dword:00000001"})
    cases = [
        ([], "top-left"),
        (["--mirror"], "top-right"),
        (["--flip"], "bottom-left"),
        (["--mirror", "--flip"], "bottom-right"),
    ]
    for flags, corner in cases:
        run(["frames", "--count", "2", "--size", "320x240", "--scene", "mark", "--out", out] + flags,
            tmp, expect=0)
        width, height, rows = read_bmp(os.path.join(out, "frame-0002.bmp"))
        seen = brightest_quadrant(luma_rows_of_bmp(rows), width, height)
        check(seen == corner, f"flags {flags}: the mark is {seen}, expected {corner}")
        stored = stored_settings(registry)
        check(stored.get("Mirror") == "dword:00000001" and
              stored.get("VerticalFlip") == "dword:00000001",
              f"flags {flags}: stored settings changed to {stored.get('Mirror')}, "
              f"{stored.get('VerticalFlip')}")


def case_controls(tmp):
    out = os.path.join(tmp, "out")
    registry = os.path.join(tmp, "registry.reg")
    run(["frames", "--count", "1", "--size", "320x240", "--out", out], tmp, expect=0)
    before = stored_settings(registry)
    # Controls go through their properties for this run; the stored settings stay.
    done = run(["frames", "--count", "2", "--size", "320x240", "--out", out,
                "--set", "brightness=40", "--set", "contrast=150", "--set", "exposure=90"],
               tmp, expect=0)
    line = next((l for l in done.stdout.splitlines() if l.startswith("controls: ")), "")
    check(re.fullmatch(r"controls: brightness 40 \(was \d+\), contrast 150 \(was \d+\), "
                       r"exposure 90 \(was \d+\)", line) is not None,
          f"no controls line as expected:\n{done.stdout}")
    check(len(frame_files(out, ".bmp")) >= 2, "the frames were not written")
    after = stored_settings(registry)
    for name in ("Brightness", "Contrast", "Exposure"):
        check(before.get(name) == after.get(name),
              f"stored {name} changed from {before.get(name)} to {after.get(name)}")
    # Put back exactly, also a stored value the control's scale cannot express (contrast is
    # kept times 100: 12345 is contrast 123.45).
    set_stored_settings(registry, {"Contrast": "dword:00003039"})
    run(["frames", "--count", "1", "--size", "320x240", "--out", out, "--set", "contrast=150"],
        tmp, expect=0)
    check(stored_settings(registry).get("Contrast") == "dword:00003039",
          f"stored Contrast 12345 came back as {stored_settings(registry).get('Contrast')}")
    # The camera judges the range, and the message says what it takes.
    done = run(["frames", "--count", "1", "--out", out, "--set", "brightness=64"], tmp, expect=2)
    check("brightness 64 is outside the camera's range 0..63" in done.stderr,
          f"out-of-range message:\n{done.stderr}")
    done = run(["frames", "--count", "1", "--out", out, "--set", "contrast=99"], tmp, expect=2)
    check("contrast 99 is outside the camera's range 100..200" in done.stderr,
          f"out-of-range message:\n{done.stderr}")


def write_bmp(path, width, height, pixel, bits=24):
    """A bottom-up bitmap; pixel(x, y) gives (b, g, r) with y counted from the top."""
    stride = (width * bits // 8 + 3) // 4 * 4
    rows = []
    for y in reversed(range(height)):
        row = b"".join(bytes(pixel(x, y)) + (b"\0" if bits == 32 else b"") for x in range(width))
        rows.append(row + b"\0" * (stride - len(row)))
    pixels = b"".join(rows)
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 0, 0, 0, 0)
    open(path, "wb").write(header + pixels)


def mean(values):
    return sum(values) / len(values)


def picture_look(tmp, name):
    """(luma of the black bar, mean colourfulness) of a picture of the colour bars from
    `vxcap frames`: the black bar, the darkest of the eight wherever a mirror puts it, shows
    the brightness offset unclipped."""
    out = os.path.join(tmp, name)
    run(["frames", "--count", "4", "--size", "320x240", "--out", out], tmp, expect=0)
    width, height, rows = read_bmp(os.path.join(out, "frame-0004.bmp"))
    bars = [[] for _ in range(8)]
    colour = []
    for row in rows[::4]:
        for x in range(0, width, 4):
            b, g, r = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if width // 32 < x % (width // 8) < width // 8 - width // 32:  # away from the edges
                bars[x * 8 // width].append(0.299 * r + 0.587 * g + 0.114 * b)
            colour.append(max(r, g, b) - min(r, g, b))
    return min(mean(bar) for bar in bars), mean(colour)


def case_effects(tmp):
    out = os.path.join(tmp, "out")
    registry = os.path.join(tmp, "registry.reg")
    done = run(["effects"], tmp, expect=0)
    for line in (r"^\s+5  negative\b", r"^\s+48  oil-paint\b", r"^\s+20  frame-3\s+television",
                 r"^\s+255  cycle\b"):
        check(re.search(line, done.stdout, re.M), f"'{line}' not listed:\n{done.stdout}")
    done = run(["frames", "--count", "1", "--out", out, "--effect", "sparkle"], tmp, expect=2)
    check("unknown effect 'sparkle'" in done.stderr, done.stderr)

    # The negative, against a plain run of the same camera and scene. The exposure is held
    # (automatic exposure off), so that both runs expose alike: the loop may settle anywhere
    # in its band, and a slow build reads its pictures at another point of the way there.
    plain_dir, negative_dir = os.path.join(tmp, "plain"), os.path.join(tmp, "negative")
    run(["frames", "--count", "1", "--size", "320x240", "--out", plain_dir], tmp, expect=0)  # the registry
    set_stored_settings(registry, {"ExposureAuto": "dword:00000000"})
    run(["frames", "--count", "2", "--size", "320x240", "--out", plain_dir], tmp, expect=0)
    stored_before = stored_settings(registry).get("Effect")
    done = run(["frames", "--count", "2", "--size", "320x240", "--out", negative_dir,
                "--effect", "negative"], tmp, expect=0)
    check("effect: negative" in done.stdout, done.stdout)
    _, _, plain = read_bmp(os.path.join(plain_dir, frame_files(plain_dir, ".bmp")[-1]))
    _, _, negative = read_bmp(os.path.join(negative_dir, frame_files(negative_dir, ".bmp")[-1]))
    plain_mean = mean([b for row in plain for b in row])
    negative_mean = mean([b for row in negative for b in row])
    check(abs(plain_mean + negative_mean - 255) < 6,
          f"means {plain_mean:.1f} and {negative_mean:.1f} are not each other's negative")
    check(stored_settings(registry).get("Effect") == stored_before,
          f"stored Effect changed from {stored_before} to {stored_settings(registry).get('Effect')}")

    # A frame file: its pure blue half shows the picture, its red half covers it.
    frame = os.path.join(tmp, "half.bmp")
    write_bmp(frame, 64, 48, lambda x, y: (255, 0, 0) if x < 32 else (0, 0, 255))
    framed_dir = os.path.join(tmp, "framed")
    done = run(["frames", "--count", "1", "--size", "320x240", "--out", framed_dir,
                "--frame-file", frame], tmp, expect=0)
    width, height, rows = read_bmp(os.path.join(framed_dir, frame_files(framed_dir, ".bmp")[-1]))
    for y in range(0, height, 20):
        check(rows[y][3 * (width - 5): 3 * (width - 4)] == bytes((0, 0, 255)),
              f"row {y} is not red on the right")
        # The left shows the picture (another run's, so within what exposure may change).
        check(all(abs(a - b) <= 16 for a, b in zip(rows[y][12:15], plain[y][12:15])),
              f"row {y} is covered on the left: {list(rows[y][12:15])} vs {list(plain[y][12:15])}")
    check(stored_settings(registry).get("Effect") == stored_before, "stored Effect changed")
    # Files the camera cannot use are refused before any frame is taken.
    run(["frames", "--count", "1", "--out", out, "--frame-file", os.path.join(tmp, "none.bmp")],
        tmp, expect=2)
    deep = os.path.join(tmp, "deep.bmp")
    write_bmp(deep, 8, 8, lambda x, y: (1, 2, 3), bits=32)
    done = run(["frames", "--count", "1", "--out", out, "--frame-file", deep], tmp, expect=2)
    check("cannot use" in done.stderr and "24-bit" in done.stderr, done.stderr)

    # The contact sheet: every cycle entry, labelled, in one bitmap.
    sheet = os.path.join(tmp, "sheet.bmp")
    done = run(["effects", "--sheet", sheet], tmp, expect=0)
    check("sheet: 28 effects" in done.stdout, done.stdout)
    width, height, rows = read_bmp(sheet)
    check(width > 7 * 320 and height > 4 * 240, f"sheet of {width} x {height}")


def case_list(tmp):
    done = run(["list"], tmp, expect=0)
    cameras = re.findall(r"^([0-9A-F]{4}:[0-9A-F]{4})  (\S+)\s+(\w+)\s+bridge variant (\d), (.*)$",
                         done.stdout, re.M)
    check(len(cameras) == 21 and "21 cameras" in done.stdout, done.stdout)
    default = [c for c in cameras if c[0] == "1B3F:2D3E"]
    check(default == [("1B3F:2D3E", "USB\\VID_1B3F&PID_2D3E", "OV7648", "6", "recognised")],
          f"default camera: {default}")
    check(re.search(r"^    RGB24  640x480 .*160x120", done.stdout, re.M) and
          re.search(r"^    I420   640x480 .*160x120", done.stdout, re.M), done.stdout)
    check(not os.path.exists(os.path.join(tmp, "registry.reg")), "list wrote the registry file")
    done = run(["list", "--sensor", "igt99268"], tmp, expect=0)
    lines = re.findall(r"^(\S+)  .* bridge variant (\d), (\w+)", done.stdout, re.M)
    check(lines == [("1B3F:2D63", "5", "not"), ("1B3F:2D70", "1", "recognised")], f"{lines}")


def case_eeprom(tmp):
    image = os.path.join(tmp, "eeprom-OV7648.bin")
    # A fresh module: its signature, and no list yet.
    done = run(["eeprom", "read", "0", "8"], tmp, expect=0)
    check("0x00: 01 12 23 34 00 00 00 00" in done.stdout, done.stdout)
    check(not os.path.exists(image), "a read saved an image")
    done = run(["eeprom", "list"], tmp, expect=1)
    check("FF FF" in done.stderr, done.stderr)

    # A write is read back and kept in the image for the next run.
    done = run(["eeprom", "write", "8", "0x10", "0x20", "0x30", "0x40", "0xff", "0xff"], tmp,
               expect=0)
    check("read them back" in done.stdout, done.stdout)
    data = open(image, "rb").read()
    check(len(data) == 256 and data[8:14] == bytes([0x10, 0x20, 0x30, 0x40, 0xFF, 0xFF]),
          f"image {data[:16].hex()}")
    done = run(["eeprom", "list"], tmp, expect=0)
    check(re.findall(r"^\s+\d+: (\w\w \w\w)$", done.stdout, re.M) == ["10 20", "30 40"],
          done.stdout)
    done = run(["eeprom", "read", "0xF8", "8"], tmp, expect=0)
    check("0xF8: 00 00 00 00 00 00 00 00" in done.stdout, done.stdout)

    # The channel was on for those runs only: the registry file is not changed.
    check(not os.path.exists(os.path.join(tmp, "registry.reg")), "eeprom wrote the registry file")

    # Bad requests are refused before a camera is brought up; a damaged image is named.
    for args, message in [(["eeprom"], "read, write or list"),
                          (["eeprom", "read", "250", "10"], "past the last address 255"),
                          (["eeprom", "write", "0x20", "256"], "not one of 0..255"),
                          (["eeprom", "erase"], "unknown action")]:
        done = run(args, tmp, expect=2)
        check(message in done.stderr, f"{args}: {done.stderr}")
    open(image, "wb").write(b"short")
    done = run(["eeprom", "read", "0", "1"], tmp, expect=1)
    check("has 5 bytes, not 256" in done.stderr, done.stderr)


def case_capture(tmp):
    """The capture application around Vidflow: devices, a still and a recording."""
    done = run(["devices"], tmp, expect=0)
    check(re.findall(r"^(video|audio) 0: (.*)$", done.stdout, re.M) ==
          [("video", "vxcam USB PC camera"), ("audio", "Simulated Microphone")], done.stdout)

    still = os.path.join(tmp, "still.bmp")
    done = run(["still", "--size", "640x480", still], tmp, expect=0)
    width, height, rows = read_bmp(still)
    check((width, height) == (640, 480), f"still {width} x {height}")
    luma = luma_rows_of_bmp(rows)
    check_not_blank(luma, "still")

    clip = os.path.join(tmp, "clip")
    done = run(["record", "--seconds", "1.5", "--audio", "--line", "Line In", clip + ".avi"],
               tmp, expect=0)
    check(os.path.exists(clip + ".avi") and not os.path.exists(clip + ".avi.avi"),
          "the recording is OUT.avi")
    summary = re.search(r"recorded .*: avi, (\d+) frames of 320 x 240 rawvideo I420, ([\d.]+) s.*"
                        r"sound pcm_s16le 44100 Hz 1 channel", done.stdout)
    check(summary is not None, done.stdout)
    check(int(summary.group(1)) >= 15, done.stdout)
    check(re.search(r"^\s+1\.0 s\s+[\d.]+ MB written$", done.stdout, re.M), done.stdout)

    # The compressed recordings, and a compressor state saved and recorded with.
    done = run(["record", "--type", "mpeg", "--seconds", "1", "--audio", os.path.join(tmp, "m")], tmp,
               expect=0)
    check(re.search(r"recorded .*m\.mpg: mpeg, \d+ frames of 352 x 288 mpeg1video.*sound mp2 44100 Hz",
                    done.stdout), done.stdout)
    state = os.path.join(tmp, "state.bin")
    done = run(["compressor", "--set", "bitrate=200000,keyint=10", "--save", state], tmp, expect=0)
    check("200000 bit/s, a key frame every 10 frames" in done.stdout, done.stdout)
    done = run(["compressor", "--load", state, "--quality", "5000"], tmp, expect=0)
    check("200000 bit/s, a key frame every 10 frames, quality 5000" in done.stdout, done.stdout)
    check(os.path.getsize(state) == 256, "the saved state is the 256 bytes an application keeps")
    done = run(["record", "--type", "custom", "--state", state, "--seconds", "1",
                os.path.join(tmp, "c")], tmp, expect=0)
    check(re.search(r"recorded .*c\.avi: avi, \d+ frames of 320 x 240 msmpeg4v2", done.stdout), done.stdout)
    done = run(["compressor", "--load", still, "--save", state], tmp, expect=1)
    check("refused the settings" in done.stderr, done.stderr)

    for args, message in [(["record"], "one output file"),
                          (["record", "--type", "custom", "x"], "go together"),
                          (["record", "--type", "dv", "x"], "avi, mpeg, mpeg4 or custom"),
                          (["compressor", "--set", "speed=3"], "unknown setting 'speed'"),
                          (["pages", "--show", "12"], "not a page kind"),
                          (["record", "--seconds", "0", "x"], "not a duration"),
                          (["record", "--size", "big", "x"], "not WxH"),
                          (["still"], "one output file")]:
        done = run(args, tmp, expect=2)
        check(message in done.stderr, f"{args}: {done.stderr}")
    # The pages a capture application can offer: the formats of the camera and the microphone.
    done = run(["pages", "--show", "1"], tmp, expect=0)
    check(re.search(r"^ 1  capture format\s+yes$", done.stdout, re.M) and
          re.search(r"^ 5  audio capture format\s+yes$", done.stdout, re.M), done.stdout)
    check(re.search(r"^    \* \S+ 320 x 240$", done.stdout, re.M) and "RGB24 640 x 480" in done.stdout, done.stdout)
    # The camera's Settings page: shown, operated by caption, saved, and seen again next time,
    # in the settings and in the next capture's picture.
    done = run(["settings"], tmp, expect=0)
    check(re.search(r"^  Contrast\s+\d\.\d\d  \(position \d+ of 100\.\.200\)$", done.stdout, re.M), done.stdout)
    before = picture_look(tmp, "before")
    done = run(["settings", "Brightness=40", "B/W Mode=on", "Image Mirror=on", "Outdoor=on"], tmp, expect=0)
    check("changed and saved:" in done.stdout, done.stdout)
    after = picture_look(tmp, "after")
    check(after[0] > before[0] + 15, f"brightness 40: the black bar's luma {before[0]:.1f} became {after[0]:.1f}")
    check(before[1] > 20 and after[1] < 2, f"B/W mode: colourfulness {before[1]:.1f} became {after[1]:.1f}")
    done = run(["settings"], tmp, expect=0)
    for pattern in [r"^  Brightness\s+40  ", r"^  Image Mirror\s+on$", r"^  Outdoor\s+on$",
                    r"^  50 Hz\s+\w+  \(disabled\)$"]:
        check(re.search(pattern, done.stdout, re.M), f"{pattern}: {done.stdout}")
    for args, message in [(["settings", "Loudness=3"], "no control 'Loudness'"),
                          (["settings", "Brightness=99"], "goes from position 0 to 63"),
                          (["settings", "Image Flip=maybe"], "takes on or off"),
                          (["settings", "Brightness"], "is not CONTROL=VALUE")]:
        done = run(args, tmp, expect=2)
        check(message in done.stderr, f"{args}: {done.stderr}")
    for command in ["devices", "record", "still", "compressor", "pages", "settings"]:
        done = run([command, "--help"], tmp, expect=0)
        check(done.stdout.startswith(f"usage: vxcap {command}"), done.stdout)
    # A file that cannot be written is named before any camera is brought up.
    missing = os.path.join(tmp, "no-such-dir")
    for args in [["record", os.path.join(missing, "clip")], ["still", os.path.join(missing, "s.bmp")],
                 ["compressor", "--save", os.path.join(missing, "state.bin")]]:
        done = run(args, tmp, expect=1)
        check(f"there is no directory {missing}" in done.stderr and "camera:" not in done.stdout,
              f"{args}: {done.stdout}{done.stderr}")
    check(not os.path.exists(missing), "a directory was made")
    # A directory in the file's place is left alone.
    folder = os.path.join(tmp, "folder.bmp")
    os.mkdir(folder)
    done = run(["still", folder], tmp, expect=1)
    check("it is a directory" in done.stderr and os.path.isdir(folder), done.stderr)
    done = run(["record", "--size", "100x100", os.path.join(tmp, "odd")], tmp, expect=1)
    check("does not offer 100x100" in done.stderr, done.stderr)


def main():
    global VXCAP
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    VXCAP = sys.argv[1]
    case = globals().get("case_" + sys.argv[2])
    if case is None:
        sys.exit(f"unknown case {sys.argv[2]}")
    with tempfile.TemporaryDirectory(prefix="vxcap_test_") as tmp:
        try:
            case(tmp)
        except AssertionError as error:
            print(f"FAIL: {error}", file=sys.stderr)
            sys.exit(1)
    print(f"{sys.argv[2]}: ok")


if __name__ == "__main__":
    main()
