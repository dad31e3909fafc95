#!/usr/bin/python3
"""Prints the figures the benchmarks appended to a table file as one aligned
table, then how many targets were met.

Each line of the file is one figure, tab-separated: benchmark program,
label, value, target ("<= 1.5", ">= 0.7" or "-" for none), verdict ("met",
"missed", "-" without a target, "not run" when it could not be measured).
"""
import sys


def value_text(text):
    try:
        value = float(text)
    except ValueError:
        return text
    return f"{value:.0f}" if abs(value) >= 1000 else f"{value:.2f}"


def main(argv):
    if len(argv) != 2:
        print(f"usage: {argv[0]} TABLE-FILE", file=sys.stderr)
        return 2
    rows = []
    with open(argv[1], encoding="utf-8", errors="replace") as table:
        for number, line in enumerate(table, 1):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                print(f"{argv[1]}:{number}: not a figure: {line.rstrip()}", file=sys.stderr)
                continue
            program, label, value, target, verdict = (field.strip() for field in fields)
            rows.append([program, label, value_text(value), target, verdict])
    if not rows:
        print("no figures were reported")
        return 0

    # The program's name only on the first of its rows.
    shown = []
    previous = None
    for row in rows:
        shown.append([row[0] if row[0] != previous else ""] + row[1:])
        previous = row[0]
    header = ["benchmark", "figure", "value", "target", "verdict"]
    widths = [max(len(r[i]) for r in shown + [header]) for i in range(5)]

    def line(cells):
        parts = [
            cells[0].ljust(widths[0]),
            cells[1].ljust(widths[1]),
            cells[2].rjust(widths[2]),
            cells[3].ljust(widths[3]),
            cells[4],
        ]
        return "  ".join(parts).rstrip()

    print(line(header))
    print(line(["-" * w for w in widths]))
    for row in shown:
        print(line(row))

    verdicts = [row[4] for row in rows]
    targets = sum(v in ("met", "missed") for v in verdicts)
    summary = f"{verdicts.count('met')} of {targets} targets met"
    if verdicts.count("not run"):
        summary += f"; {verdicts.count('not run')} figures not measured"
    print()
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
