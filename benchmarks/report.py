#!/usr/bin/env python3
"""Runs the benchmark programs and prints one table, each figure beside its reference.

A benchmark is named "workload/variant". A variant written "ref:name" is a reference, and the
workload's other variants are compared with the first of them. A benchmark that sets the counter
"emulated_seconds" (the guest time that one iteration covers) is compared with real time instead.
Its label is shown as a note.
"""

import json
import subprocess
import sys
from pathlib import Path

SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
RUN_OPTIONS = ("iterations:", "real_time", "manual_time", "process_time", "min_time:", "threads:")


def duration(seconds):
    unit = next((unit for unit in ("s", "ms", "us") if seconds >= SECONDS[unit]), "ns")
    return f"{seconds / SECONDS[unit]:.3g} {unit}"


class Result:
    def __init__(self, record):
        words = [word for word in record["name"].split("/") if not word.startswith(RUN_OPTIONS)]
        self.workload = words[0]
        variant = "/".join(words[1:])
        self.is_reference = variant.startswith("ref:")
        self.variant = variant.removeprefix("ref:")
        self.failed = record.get("error_occurred", False)
        self.note = record.get("error_message") or record.get("label", "")
        self.seconds = record["real_time"] * SECONDS[record["time_unit"]]
        self.bytes_per_second = record.get("bytes_per_second")
        self.emulated_seconds = record.get("emulated_seconds")

    def figure(self):
        if self.failed:
            return "FAILED"
        if self.bytes_per_second:
            return f"{self.bytes_per_second / 1e6:,.0f} MB/s"
        return duration(self.seconds)

    def speed_against(self, other):
        if self.bytes_per_second and other.bytes_per_second:
            return self.bytes_per_second / other.bytes_per_second
        return other.seconds / self.seconds


def comparison(result, results):
    if result.failed:
        return "", ""
    if result.emulated_seconds:
        return (f"real time {duration(result.emulated_seconds)}",
                f"{result.emulated_seconds / result.seconds:.3g}x")
    references = [other for other in results
                  if other.is_reference and not other.failed and other.workload == result.workload]
    if not references:
        return "", ""
    return (", ".join(f"{other.variant} {other.figure()}" for other in references),
            f"{result.speed_against(references[0]):.3g}x")


def print_table(rows):
    widths = [max(map(len, column)) for column in zip(*rows)]
    rows.insert(1, ["-" * width for width in widths])
    for row in rows:
        print("| " + " | ".join(cell.ljust(width) for cell, width in zip(row, widths)) + " |")


def wine_for(program):
    """Programs that draw through Direct3D say so beside them, and run under the newer Wine."""
    if program.with_suffix(".newer-wine").exists():
        return [str(Path(__file__).resolve().parent.parent / "tools/newer-wine"), "run"]
    return ["wine"]


def main():
    folder, *patterns = sys.argv[1:]
    results = []
    for program in sorted([*Path(folder).glob("*_bench"), *Path(folder).glob("*_bench.exe")]):
        if patterns and not any(pattern in program.name for pattern in patterns):
            continue
        print(f"Running {program.name}", file=sys.stderr, flush=True)
        report = program.with_suffix(".json")
        # The Windows build's programs run under Wine, which reads this path from its drive Z:.
        command = [*wine_for(program), program] if program.suffix == ".exe" else [program]
        subprocess.run([*command, f"--benchmark_out={report}"], check=True, capture_output=True)
        results += map(Result, json.loads(report.read_text())["benchmarks"])
        report.unlink()

    print_table([["workload", "variant", "figure", "reference", "speed", "note"]] +
                [[result.workload, result.variant, result.figure(), *comparison(result, results),
                  result.note] for result in results if result.failed or not result.is_reference])
    return any(result.failed for result in results)


if __name__ == "__main__":
    sys.exit(main())
