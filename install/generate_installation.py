#!/usr/bin/env python3
"""Writes install/vxcam.reg, the registry data the camera's set-up seeds.

For each of the eleven sensor types the set-up writes one per-sensor defaults key with every
value the driver reads from it (tuning tables, user-visible defaults, driver options and the
"VP%02d" product list), and the shared "CurrentSettings" key. The driver itself never seeds.

Every number below is this project's own default, chosen to lie inside the range the code
consuming it accepts (see tests/install/install_test.cpp for the table of ranges).

Usage:
    generate_installation.py              write vxcam.reg next to this script
    generate_installation.py --output F   write F instead
    generate_installation.py --check      exit 1 when vxcam.reg differs from what would be written

Python 3 standard library only.
"""

import argparse
import os
import sys

HIVE = "HKEY_LOCAL_MACHINE"
BASE = HIVE + r"\System\Corvane\PCCAM\vxcam"

# Sensor key names by sensor type 0..10.
SENSORS = [
    "HV7131R", "HV7131GP", "MI0360", "MI0360B", "MT9V111", "OV7648",
    "OV7630", "IGT99268", "OV7660", "ICM105C", "PAS202",
]
HV7131R, HV7131GP, MI0360, MI0360B, MT9V111, OV7648, OV7630, IGT99268, OV7660, ICM105C, \
    PAS202 = range(11)

# The 21 products: hardware id, idVendor, idProduct, sensor fitted, identification group.
# Keep in step with install/products.cpp (the install tests compare the two).
# Products fitted with an MI0360B or MT9V111 are listed under the MI0360 key; the sensor
# probe tells them apart.
PRODUCTS = [
    # Group A
    ("USB\\VID_1B3F&PID_2D31", 0x1B3F, 0x2D31, HV7131R, "A"),
    ("USB\\VID_1B3F&PID_2D35", 0x1B3F, 0x2D35, HV7131GP, "A"),
    ("USB\\VID_1B3F&PID_2D36", 0x1B3F, 0x2D36, MI0360, "A"),
    ("USB\\VID_1B3F&PID_2D3B", 0x1B3F, 0x2D3B, MI0360B, "A"),
    ("USB\\VID_1B3F&PID_2D3D", 0x1B3F, 0x2D3D, MT9V111, "A"),
    ("USB\\VID_1B3F&PID_2D3E", 0x1B3F, 0x2D3E, OV7648, "A"),
    ("USB\\VID_1B3F&PID_2D41", 0x1B3F, 0x2D41, OV7630, "A"),
    ("USB\\VID_1B3F&PID_2D43", 0x1B3F, 0x2D43, OV7660, "A"),
    ("USB\\VID_1B3F&PID_2D44", 0x1B3F, 0x2D44, ICM105C, "A"),
    ("USB\\VID_0458&PID_7025", 0x0458, 0x7025, PAS202, "A"),
    # Group B
    ("USB\\VID_1B3F&PID_2D52", 0x1B3F, 0x2D52, HV7131R, "B"),
    ("USB\\VID_1B3F&PID_2D57", 0x1B3F, 0x2D57, HV7131GP, "B"),
    ("USB\\VID_1B3F&PID_2D5C", 0x1B3F, 0x2D5C, MI0360B, "B"),
    ("USB\\VID_1B3F&PID_2D5E", 0x1B3F, 0x2D5E, MT9V111, "B"),
    ("USB\\VID_1B3F&PID_2D61", 0x1B3F, 0x2D61, OV7648, "B"),
    ("USB\\VID_1B3F&PID_2D63", 0x1B3F, 0x2D63, IGT99268, "B"),
    ("USB\\VID_1B3F&PID_2D65", 0x1B3F, 0x2D65, ICM105C, "B"),
    ("USB\\VID_1B3F&PID_2D66", 0x1B3F, 0x2D66, PAS202, "B"),
    # Group C
    ("USB\\VID_1B3F&PID_2D70", 0x1B3F, 0x2D70, IGT99268, "C"),
    ("USB\\VID_1B3F&PID_2D74", 0x1B3F, 0x2D74, MI0360, "C"),
    ("USB\\VID_1B3F&PID_2D79", 0x1B3F, 0x2D79, OV7660, "C"),
]


def listed_under(sensor):
    """The per-sensor key whose VP list names a product fitted with `sensor`."""
    return MI0360 if sensor in (MI0360B, MT9V111) else sensor


def fx(x):
    """Fixed point: the value times 10,000."""
    return int(round(x * 10000))


# ---------------------------------------------------------------------------------------------
# Per-sensor character. Only what differs between sensors is listed per sensor; the rest comes
# from COMMON. Gains and factors are plain numbers here and stored as fixed point.

COMMON = {
    # Camera controller
    "exposure_period": 6,        # frames per exposure-loop period (must be above 4)
    "frame_rate": 30.0,          # requested frames per second
    "loop_fraction": 0.5,        # the exposure may slow the frame rate to half of it
    "aux_led_mode": 0,           # no auxiliary LED
    "led_pin": 3,                # LED on general-purpose pin 2 (pin-table entry 3)
    "led_pin_composite": 2,      # pin 2 carries the interface set-up on composite bridges
    "led_hold_off": 30,
    "led_hold_on": 30,
    # Sensor
    "gain_factor": 1.0,
    "default_mirror": 0,
    "default_flip": 0,
    # Bridge
    "bandwidth": 8,              # alternate setting 8
    "serial_clock": 1,           # also lets the defect-pixel list reach the bridge
    "limit_low": 4,
    "limit_high": 28,
    "multipliers": (1.0, 1.0, 1.0),
    "reg14": 32,
    "gamma": 0.45,
    "brightness": 6,
    "contrast": 1.1,
    "hue_degrees": 0.0,
    "saturation": 1.2,
    "ccm": (1.0, 0.0, 0.0,
            0.0, 1.0, 0.0,
            0.0, 0.0, 1.0),
    "rgb_offset": (2, 2, 2),
    "user_gains": (1.0, 1.0, 1.0),
    "chroma_gains": (1.0, 1.0),
    "reg9a": 16,
    "sharpness": 1.5,
    "clock_mode": 1,             # 48 MHz when the frame rate needs it
    "monochrome": 0,
    "flag34": 0,
    "gamma_range": (0, 255),
    "falloff": (1, 10, 300, 30, 50, 0.4),  # enable, start, slope, ref, slope2, floor
    # Exposure
    "auto_exposure": 1,
    "indoor": 1,
    "flicker_rate": 100,         # 50 Hz mains
    "min_periods": 1,
    "target": 100.0,
    "high_ratio": 1.15,
    "low_ratio": 0.87,
    "step_min": 0.3,
    "step_growth": 1.2,
    "step_decay": 0.8,
    "min_eg": 0.0001,            # seconds x gain
    "max_eg": 0.2,
    "keep_gain": 0,
    "low_light": 0,
    "max_eg_low_light": 0.5,
    "keep_gain_low_light": 1,
    "flag16": 0,
    "hold_dark": 2,
    "max_factor": 2.0,
    "min_factor": 0.5,
    "hold_bright": 4,
    "weights": (4.0, 1.5, 2.0, 1.5),            # centre, top, bottom, left/right
    "backlight": 0,
    "weights_backlight": (8.0, 2.0, 3.0, 2.0),
    "target_backlight": 140.0,
    # White balance
    "auto_white": 1,
    "awb_speed": 0.3,
    "manual_gains": (1.0, 1.0, 1.0),
    "white_r": (1.5, 0.7),        # max, min
    "white_b": (1.6, 0.7),
    "region_angle": 45.0,
    "region": (232, 24, 96, 200),  # a, b, c, d
    "limits1": (40, -40, 30, -30),  # p, q, r, s (signed)
    "limits2": (20, -20, 20, -20),
    "grey_r": (1.3, 0.75),         # high, low
    "grey_b": (1.35, 0.7),
    # Output stage
    "scale": 128,                  # no enlargement
    # User-visible defaults and options
    "vga_subsample": 0,
    "bandwidth_auto": 1,
    "snapshot_size": 0,
    # 640 x 480 preferred, sizes 160 x 120 .. 640 x 480; 88 x 72 has no window size and could
    # be offered but never start
    "image_format_control": 0x3E05,
    "effect": 0,
    "ap_interface": 0,
    "power_saving": 0,
    "ps_interval1": 300,
    "ps_interval2": 1,
    "dump_eeprom": 0,
    "motor_enable": 0,
    "motor_scl": 0,
    "motor_sda": 1,
}

# (min, max) per channel: red, green, blue.
SENSOR_PROFILES = {
    HV7131R: {
        "max_gain": 8.0,
        "colour_factors": (1.0, 1.0, 1.0),
        "colour_limits": ((0.5, 2.4), (0.5, 2.0), (0.5, 2.4)),
        "default_exposure": 120000,          # pixel clocks
        "manual_gains": (1.1, 1.0, 1.2),
    },
    HV7131GP: {
        "max_gain": 8.0,
        "colour_factors": (1.0, 1.0, 1.05),
        "colour_limits": ((0.5, 2.4), (0.5, 2.0), (0.5, 2.4)),
        "default_exposure": 110000,
        "multipliers": (1.05, 1.0, 1.1),
        "gamma": 0.5,
        "saturation": 1.25,
        "manual_gains": (1.1, 1.0, 1.15),
    },
    MI0360: {
        "max_gain": 8.0,
        "colour_factors": (1.0, 1.0, 1.0),
        "colour_limits": ((0.5, 2.5), (0.5, 2.5), (0.5, 2.5)),
        "default_exposure": 240,             # lines
        "ccm": (0.92, 0.04, 0.04,
                0.04, 0.92, 0.04,
                0.04, 0.04, 0.92),
        "saturation": 1.3,
        "flag34": 1,
        "max_eg": 0.25,
    },
    MI0360B: {
        "max_gain": 10.0,
        "colour_factors": (1.05, 1.0, 1.1),
        "colour_limits": ((0.5, 2.5), (0.5, 2.5), (0.5, 2.5)),
        "default_exposure": 260,
        "ccm": (0.94, 0.03, 0.03,
                0.03, 0.94, 0.03,
                0.03, 0.03, 0.94),
        "saturation": 1.25,
        "flag34": 1,
        "max_eg": 0.25,
    },
    MT9V111: {
        "max_gain": 6.0,
        "colour_factors": (1.0, 1.0, 1.05),
        "colour_limits": ((0.5, 2.5), (0.5, 2.5), (0.5, 2.5)),
        "default_exposure": 300,
        "flag34": 1,
        "sharpness": 1.25,
        "max_eg": 0.2,
    },
    OV7648: {
        "exposure_period": 8,
        "max_gain": 4.0,
        "colour_factors": (1.0, 1.0, 1.0),
        "colour_limits": ((0.4, 1.8), (0.4, 1.8), (0.4, 1.8)),
        "default_exposure": 250,
        "ccm": (0.9, 0.05, 0.05,
                0.05, 0.9, 0.05,
                0.05, 0.05, 0.9),
        "gamma": 0.5,
        "saturation": 1.35,
        "max_eg": 0.15,
        "manual_gains": (1.05, 1.0, 1.1),
    },
    OV7630: {
        "exposure_period": 8,
        "max_gain": 4.0,
        "colour_factors": (1.0, 1.0, 1.0),
        "colour_limits": ((0.5, 1.5), (0.5, 1.5), (0.5, 1.5)),
        "default_exposure": 250,
        "flag34": 1,
        "gamma": 0.5,
        "max_eg": 0.15,
    },
    IGT99268: {
        # The sensor runs its own exposure and white balance; the loop only switches modes.
        "exposure_period": 8,
        "frame_rate": 15.0,
        "max_gain": 2.0,
        "colour_factors": (1.0, 1.0, 1.0),
        "colour_limits": ((0.5, 3.5), (0.5, 3.5), (0.5, 3.5)),
        "default_exposure": 500,
        "clock_mode": 2,                     # always 48 MHz
        "flag34": 1,
        "falloff": (0, 10, 300, 30, 50, 0.4),
        "target": 110.0,
    },
    OV7660: {
        "max_gain": 16.0,
        "colour_factors": (1.0, 1.0, 1.0),
        "colour_limits": ((0.4, 1.6), (1.0, 1.0), (0.4, 1.6)),  # green is fixed at 1
        "default_exposure": 300,
        "multipliers": (1.0, 1.0, 1.05),
        "max_eg": 0.3,
        "max_eg_low_light": 0.6,
    },
    ICM105C: {
        "max_gain": 8.0,
        "colour_factors": (1.0, 1.0, 1.0),
        "colour_limits": ((0.4, 1.6), (1.0, 1.0), (0.4, 2.5)),
        "default_exposure": 300,
        "contrast": 1.15,
        "max_eg": 0.25,
    },
    PAS202: {
        "max_gain": 4.0,
        "colour_factors": (1.0, 1.0, 1.1),
        "colour_limits": ((0.6, 2.8), (0.6, 2.8), (0.6, 2.8)),
        "default_exposure": 100000,          # pixel clocks
        "flag34": 1,
        "brightness": 8,
        "max_eg": 0.2,
    },
}

# The shared current settings a fresh installation starts from.
CURRENT_SETTINGS = [
    ("Mirror", 0),
    ("VerticalFlip", 0),
    ("Brightness", COMMON["brightness"]),
    ("Contrast", fx(COMMON["contrast"])),
    ("Gamma", fx(COMMON["gamma"])),
    ("Hue", fx(COMMON["hue_degrees"] + 180.0)),
    ("Saturation", fx(COMMON["saturation"])),
    ("Sharpness", fx(COMMON["sharpness"])),
    ("SnapShotImageSize", COMMON["snapshot_size"]),
    ("USBBandWidthAuto", COMMON["bandwidth_auto"]),
    ("USBBandWidth", COMMON["bandwidth"]),
    ("ExposureAuto", COMMON["auto_exposure"]),
    ("Exposure", fx(COMMON["target"])),
    ("WhiteBalanceAuto", COMMON["auto_white"]),
    ("RGain", fx(COMMON["user_gains"][0])),
    ("GGain", fx(COMMON["user_gains"][1])),
    ("BGain", fx(COMMON["user_gains"][2])),
    ("InOutDoor", COMMON["indoor"]),
    ("Flicker", 0 if COMMON["flicker_rate"] == 100 else 1),
    ("BackLightComp", COMMON["backlight"]),
    ("LowLight", COMMON["low_light"]),
    ("AuxLEDMode", COMMON["aux_led_mode"]),
    ("BWMode", COMMON["monochrome"]),
    ("Effect", COMMON["effect"]),
    ("FrameFileName", "\\DosDevices\\"),
]


def profile(sensor):
    p = dict(COMMON)
    p.update(SENSOR_PROFILES[sensor])
    return p


def asc_table(p):
    max_eg = p["max_eg"]
    led_on = 0.8 * max_eg     # exposure-gain product above which the automatic LED goes on
    led_off = 0.25 * max_eg   # ... below which it goes off
    return [
        p["exposure_period"],
        fx(p["frame_rate"]),
        fx(p["loop_fraction"]),
        p["aux_led_mode"],
        p["led_pin"],
        int(round(10000 / led_off)),
        int(round(10000 / led_on)),
        p["led_hold_off"],
        p["led_hold_on"],
        p["led_pin_composite"],
    ]


def sensor_table(p):
    (rmin, rmax), (gmin, gmax), (bmin, bmax) = p["colour_limits"]
    rf, gf, bf = p["colour_factors"]
    return [
        fx(rmin), fx(rmax), fx(rf),
        fx(gmin), fx(gmax), fx(gf),
        fx(bmin), fx(bmax), fx(bf),
        fx(p["gain_factor"]),
        fx(p["max_gain"]),
        p["default_exposure"],
        p["default_mirror"],
        p["default_flip"],
    ]


def asic_table(p):
    enable, start, slope, ref, slope2, floor = p["falloff"]
    words = [
        p["bandwidth"],
        p["serial_clock"],
        p["limit_low"],
        p["limit_high"],
        *[fx(m) for m in p["multipliers"]],
        p["reg14"],
        fx(p["gamma"]),
        p["brightness"],
        fx(p["contrast"]),
        fx(p["hue_degrees"] + 180.0),
        fx(p["saturation"]),
        *[fx(c) for c in p["ccm"]],
        *p["rgb_offset"],
        *[fx(g) for g in p["user_gains"]],
        *[fx(g) for g in p["chroma_gains"]],
        p["reg9a"],
        fx(p["sharpness"]),
        p["clock_mode"],
        p["monochrome"],
        p["flag34"],
        *p["gamma_range"],
        enable, start, slope, ref, slope2,
        fx(floor),
    ]
    assert len(words) == 43
    return words


def ae_table(p):
    words = [
        p["auto_exposure"],
        p["indoor"],
        p["flicker_rate"],
        p["min_periods"],
        fx(p["target"]),
        fx(p["high_ratio"]),
        fx(p["low_ratio"]),
        fx(p["step_min"]),
        fx(p["step_growth"]),
        fx(p["step_decay"]),
        int(round(10000 / p["min_eg"])),
        int(round(10000 / p["max_eg"])),
        p["keep_gain"],
        p["low_light"],
        int(round(10000 / p["max_eg_low_light"])),
        p["keep_gain_low_light"],
        p["flag16"],
        p["hold_dark"],
        fx(p["max_factor"]),
        fx(p["min_factor"]),
        p["hold_bright"],
        *[fx(w) for w in p["weights"]],
        p["backlight"],
        *[fx(w) for w in p["weights_backlight"]],
        fx(p["target_backlight"]),
    ]
    assert len(words) == 31
    return words


def awb_table(p):
    words = [
        p["auto_white"],
        fx(p["awb_speed"]),
        *[fx(g) for g in p["manual_gains"]],
        fx(p["white_r"][0]), fx(p["white_r"][1]),
        fx(p["white_b"][0]), fx(p["white_b"][1]),
        fx(p["region_angle"]),
        *p["region"],
        *[v + 128 for v in p["limits1"]],
        *[v + 128 for v in p["limits2"]],
        fx(p["grey_r"][0]), fx(p["grey_r"][1]),
        fx(p["grey_b"][0]), fx(p["grey_b"][1]),
    ]
    assert len(words) == 26
    return words


def sensor_key_values(sensor):
    p = profile(sensor)
    values = []

    def block(prefix, words):
        values.extend(("%s%04d" % (prefix, i), w) for i, w in enumerate(words))

    block("ASC", asc_table(p))
    block("Sensor", sensor_table(p))
    block("ASIC", asic_table(p))
    block("AE", ae_table(p))
    block("AWB", awb_table(p))
    block("Shell", [0, p["default_mirror"], p["default_flip"], 0])
    block("Scale", [p["scale"]])
    values += [
        ("VGASubSample", p["vga_subsample"]),
        ("USBBandWidthAuto", p["bandwidth_auto"]),
        ("USBBandWidth", p["bandwidth"]),
        ("SnapShotImageSize", p["snapshot_size"]),
        ("ImageFormatControl", p["image_format_control"]),
        ("LowLight", p["low_light"]),
        ("Effect", p["effect"]),
        ("APInterfaceEnable", p["ap_interface"]),
        ("PowerSavingMode", p["power_saving"]),
        ("PSMode2Interval1", p["ps_interval1"]),
        ("PSMode2Interval2", p["ps_interval2"]),
        ("DumpEEPROM", p["dump_eeprom"]),
        ("MotorCtrlEnable", p["motor_enable"]),
        ("MotorCtrlSCLGPIO", p["motor_scl"]),
        ("MotorCtrlSDAGPIO", p["motor_sda"]),
    ]
    listed = [prod for prod in PRODUCTS if listed_under(prod[3]) == sensor]
    assert len(listed) <= 32
    for n, (_, vid, pid, _, _) in enumerate(listed):
        values.append(("VP%02d" % n, (vid << 16) | pid))
    return values, listed


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def format_value(name, value):
    if isinstance(value, str):
        return "%s=%s" % (quote(name), quote(value))
    assert 0 <= value <= 0xFFFFFFFF, (name, value)
    return "%s=dword:%08x" % (quote(name), value)


HEADER_COMMENT = """\
; vxcam USB PC camera: installation data.
; Written by install/generate_installation.py; edit that script, not this file.
; The values are this project's own defaults: per sensor type, the tuning tables, the
; user-visible defaults, the driver options and the list of products ("VP%02d" =
; idVendor << 16 | idProduct) that carry the sensor; and the shared current settings.
; Products fitted with an MI0360B or MT9V111 are listed under MI0360: the sensor probe
; tells them apart. ASIC0034 of the MI0360B and MT9V111 keys is 1, so the probe drives
; bridge register 0x01 with 0x0A, as streaming with these sensors does."""


def generate():
    lines = ["Windows Registry Editor Version 5.00", "", HEADER_COMMENT, "", "[%s]" % BASE]
    lines += ["", "[%s\\CurrentSettings]" % BASE]
    lines += [format_value(n, v) for n, v in CURRENT_SETTINGS]
    for sensor, name in enumerate(SENSORS):
        values, listed = sensor_key_values(sensor)
        lines += ["", "[%s\\DefaultSettings\\%s]" % (BASE, name)]
        lines.append("; sensor type %d" % sensor)
        if listed:
            for hwid, _, _, fitted, group in listed:
                lines.append("; %s (group %s), %s" % (hwid, group, SENSORS[fitted]))
        else:
            lines.append("; no products of its own: listed under MI0360, found by the probe")
        lines += [format_value(n, v) for n, v in values]
    return "\n".join(lines) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=os.path.join(here, "vxcam.reg"))
    parser.add_argument("--check", action="store_true",
                        help="compare with the existing file instead of writing it")
    args = parser.parse_args()
    text = generate()
    if args.check:
        try:
            with open(args.output, "r", encoding="ascii", newline="") as f:
                current = f.read()
        except OSError as e:
            print("cannot read %s: %s" % (args.output, e), file=sys.stderr)
            return 1
        if current != text:
            print("%s is out of date: run %s" % (args.output, os.path.basename(__file__)),
                  file=sys.stderr)
            return 1
        return 0
    with open(args.output, "w", encoding="ascii", newline="") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
