#!/usr/bin/env python3
"""Writes the DSP's coefficient ROM, our own, as words for our DSP assembler.

Four sets of 128 phases of 4 taps each: filters that interpolate between the second and third of
four samples at 128 fractions of a sample, windowed sincs whose cutoffs fall from the full band to
a little over half of it. Each phase sums to one in 1.15 fixed point.
"""

import math
import sys

PHASES = 128
TAPS = 4
CUTOFFS = (1.0, 0.85, 0.7, 0.55)
ONE = 0x7FFF


def sinc(x):
    return 1.0 if x == 0 else math.sin(math.pi * x) / (math.pi * x)


def phase(cutoff, fraction):
    distances = [tap - 1 - fraction for tap in range(TAPS)]
    weights = [cutoff * sinc(cutoff * d) * sinc(d / 2) for d in distances]
    total = sum(weights)
    taps = [round(ONE * w / total) for w in weights]
    # The rounding error goes to the tap nearest the point, so that the phase sums exactly.
    taps[1 if fraction < 0.5 else 2] += ONE - sum(taps)
    return taps


def main():
    words = []
    for cutoff in CUTOFFS:
        for p in range(PHASES):
            words += [t & 0xFFFF for t in phase(cutoff, p / PHASES)]
    with open(sys.argv[1], "w") as out:
        out.write("; Made by make_coef.py: the DSP's polyphase resampling coefficients.\n")
        out.write("        .org    0x1000\n")
        for i in range(0, len(words), 8):
            out.write("        .word   " + ", ".join(f"0x{w:04x}" for w in words[i:i + 8]) + "\n")


if __name__ == "__main__":
    main()
