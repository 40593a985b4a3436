#!/usr/bin/env python3
"""Runs the third-party test cartridges headless through our boot ROM and checks the text
each one is known to leave in VDP memory.

    tools/check-testsoft.py [--build BUILD_DIR] [--soft SOFT_DIR]

BUILD_DIR holds zelk4 and demo/boot.bin (default: build); SOFT_DIR is the folder of the
cartridge images (default: ../shared/testsoft-candidates beside the project). The images are
read where they are; nothing is copied. Exits 0 when every case passes, 1 when one fails and
77 when none of the images is there."""
import argparse
import json
import os
import subprocess
import sys
import tempfile

# name, image lines (letter, file), scripted keys, frames, [(VDP address, expected text)]
CASES = [
    ("ASCART", [("C", "xdt99/cart/ASCART.bin")], "", 60, [(0x018B, "HELLO CART!")]),
    ("ASCARTHD", [("C", "xdt99/cart/ASCARTHD.bin")], "", 60, [(0x018B, "HELLO CART")]),
    ("ADDRTEST", [("C", "flashrom99/ADDRTEST.BIN")], "", 120, [(0x014A, "*** ALL OK ***")]),
    # Two banks from one file each: the first in the cartridge window, the second as bank 2.
    # These per-bank files print "BANK n" alone; with two banks only rows 5 and 7 fill in.
    ("BTEST C/D", [("C", "flashrom99/BTESTC.BIN"), ("X", "flashrom99/BTESTD.BIN")], "",
     120, [(0x00AA, "BANK 1"), (0x00EA, "BANK 2"), (0x012A, " " * 10), (0x016A, " " * 10)]),
    # The 32 KiB image's first bank alone: it checks itself and says so.
    ("BANKTEST bank 1", [("C", "flashrom99/BANKTEST.BIN")], "", 120, [(0x00AA, "BANK 1: OK")]),
    # More than one program: our menu starts the first in link order after its wait...
    ("MULTENT1", [("C", "flashrom99/MULTENT1.BIN")], "", 420, [(0x0002, "ENTRY #11")]),
    ("MULTENT2", [("C", "flashrom99/MULTENT2.BIN")], "", 420, [(0x0002, "ENTRY #12")]),
    ("MULTI8 C/D", [("C", "flashrom99/MULTI8C.BIN"), ("X", "flashrom99/MULTI8D.BIN")], "",
     420, [(0x0002, "ITEM #1")]),
    # ... or the one whose number is pressed: 3 is the third entry in link order (#66).
    ("MULTENT1 key 3", [("C", "flashrom99/MULTENT1.BIN")], "20 down 3\n40 up 3\n", 120,
     [(0x0002, "ENTRY #66")]),
    ("MULTI8 key 5", [("C", "flashrom99/MULTI8C.BIN"), ("X", "flashrom99/MULTI8D.BIN")],
     "20 down 5\n40 up 5\n", 120, [(0x0002, "ITEM #5")]),
    # A bad header is not started.
    ("BADHDR", [("C", "flashrom99/BADHDR.BIN")], "", 60, [(10 * 32 + 9, "NO CARTRIDGE")]),
]


def run_case(zelk4, boot, soft, case, work):
    name, images, keys, frames, checks = case
    # Short names linked into the run's folder: a "tidata" line holds 79 characters at most.
    folder = tempfile.mkdtemp(dir=work)
    os.symlink(os.path.abspath(boot), os.path.join(folder, "boot.bin"))
    lines = ["C 0000 2000 boot.bin"]
    for n, (letter, rel) in enumerate(images):
        path = os.path.join(soft, rel)
        if not os.path.exists(path):
            return None, "missing %s" % rel
        size = min(os.path.getsize(path), 0x2000)
        os.symlink(path, os.path.join(folder, "cart%d.bin" % n))
        lines.append("%s 6000 %04X cart%d.bin" % (letter, size, n))
    with open(os.path.join(folder, "tidata"), "w") as f:
        f.write("\n".join(lines) + "\n")
    args = [zelk4, "--headless", "--frames", str(frames), "--dump", os.path.join(folder, "dump.json")]
    if keys:
        with open(os.path.join(folder, "keys"), "w") as f:
            f.write(keys)
        args += ["--input", os.path.join(folder, "keys")]
    run = subprocess.run(args + [folder], capture_output=True, text=True)
    if run.returncode != 0:
        return False, "exit status %d: %s" % (run.returncode, run.stderr.strip().splitlines()[-8:])
    vdp = bytes.fromhex(json.load(open(os.path.join(folder, "dump.json")))["vdp_ram"])
    problems = []
    for address, text in checks:
        seen = vdp[address:address + len(text)].decode("latin-1")
        if seen != text:
            problems.append(">%04X holds %r, not %r" % (address, seen, text))
    return not problems, "; ".join(problems) or "ok"


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(top, "build"))
    parser.add_argument("--soft", default=os.path.join(top, "..", "shared", "testsoft-candidates"))
    options = parser.parse_args()
    zelk4 = os.path.abspath(os.path.join(options.build, "zelk4"))
    boot = os.path.join(options.build, "demo", "boot.bin")
    for path in (zelk4, boot):
        if not os.path.exists(path):
            sys.exit("check-testsoft: %s is missing; build first" % path)
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for case in CASES:
            ok, detail = run_case(zelk4, boot, os.path.abspath(options.soft), case, work)
            mark = "SKIP" if ok is None else ("PASS" if ok else "FAIL")
            failed += ok is False
            passed += ok is True
            print("%-4s %-16s %s" % (mark, case[0], detail))
    print("cartridges: %d passed, %d failed, %d skipped" % (passed, failed, len(CASES) - passed - failed))
    if failed:
        return 1
    return 77 if passed == 0 else 0  # 77: nothing to run here (ctest counts it as skipped)


if __name__ == "__main__":
    sys.exit(main())
