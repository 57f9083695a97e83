#!/bin/sh
# Whole-process compile CPU and peak memory of `zelvo '*e'` against abc2midi
# on the same tunes: 16 voices with chords, triplets, ties, staccato and
# repeats (bench/make_score.py and bench/make_abc.py write the two files),
# and a one-note score for start-up. Each pair of runs runs both programs
# back to back in alternating order, so a busy machine slows both alike.
# For each size it prints the note-ons each program wrote (read back with
# midicsv, so the two are seen to do the same work), user+sys CPU medians,
# the median of the pairs' ratios ours/abc2midi, wall medians and the
# median peak resident memory, in bytes per note.
#
#   bench/compare-abc2midi.sh [BUILD_DIR] [RUNS] [SIZES...]
#
# BUILD_DIR holds zelvo (default build/linux); RUNS pairs a size (default
# 11); SIZES in notes (default 1 10000 100000 800000; 1 is the one-note
# score). Needs abc2midi and midicsv (Debian: apt-get install abcmidi
# midicsv) and python3.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/linux}
runs=${2:-11}
[ $# -ge 2 ] && shift 2 || shift $#
sizes=${*:-1 10000 100000 800000}
for tool in abc2midi midicsv python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare-abc2midi.sh: $tool is missing" >&2; exit 1; }
done
build=$(cd "$build" && pwd)
[ -x "$build/zelvo" ] || { echo "compare-abc2midi.sh: no $build/zelvo" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$here" "$build/zelvo" "$work" "$runs" $sizes <<'PY'
import glob, os, statistics, subprocess, sys, time

here, zelvo, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sizes = [int(s) for s in sys.argv[5:]]
VOICES = 16


def run(cmd, cwd):
    """CPU seconds (user+sys), wall seconds and exit status of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    return (usage.ru_utime + usage.ru_stime, wall,
            os.waitstatus_to_exitcode(status))


def peak_rss(cmd, cwd):
    """Peak resident bytes, through GNU time: a child forked from this
    Python process would count Python's own pages as its peak."""
    out = os.path.join(cwd, "rss.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M %x", "-o", out] + cmd, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    kb, status = open(out).read().split()[-2:]
    return int(kb) * 1024 if status == "0" else None


def note_ons(midi):
    if not os.path.exists(midi):
        return None
    text = subprocess.run(["midicsv", midi], capture_output=True, text=True,
                          errors="replace").stdout
    count = 0
    for line in text.splitlines():
        f = [x.strip() for x in line.split(",")]
        if len(f) >= 6 and f[2] == "Note_on_c" and f[5] != "0":
            count += 1
    return count


def write_pair(size, d):
    os.makedirs(d)
    score, abc = os.path.join(d, "tune.zlv"), os.path.join(d, "tune.abc")
    if size == 1:
        with open(score, "w", encoding="utf-8", newline="\r\n") as f:
            f.write("c4\n")
        with open(abc, "w", encoding="ascii") as f:
            f.write("X:1\nT:one\nL:1/4\nK:C\nC|\n")
    else:
        subprocess.run([sys.executable, os.path.join(here, "bench/make_score.py"),
                        str(size), str(VOICES), score], check=True)
        subprocess.run([sys.executable, os.path.join(here, "bench/make_abc.py"),
                        str(size), str(VOICES), abc], check=True)
    return score, abc


def ours_midi(d):
    found = [m for m in glob.glob(os.path.join(d, "*.mid"))
             if not m.endswith("abc2midi.mid")]
    return found[0] if found else os.path.join(d, "tune.mid")


def med(xs):
    return statistics.median(xs) if xs else float("nan")


rows = []
for size in sizes:
    d = os.path.join(work, str(size))
    score, abc = write_pair(size, d)
    ours = [zelvo, "*e", score]
    theirs = ["abc2midi", abc, "-o", os.path.join(d, "abc2midi.mid"), "-quiet", "-silent"]
    o_runs, a_runs, ratios, a_failed = [], [], [], 0
    for i in range(runs):
        pair = [("o", ours), ("a", theirs)]
        if i % 2:
            pair.reverse()
        got = {}
        for who, cmd in pair:
            got[who] = run(cmd, d)
        if got["o"][2] != 0:
            sys.exit("compare-abc2midi.sh: zelvo failed on %d notes" % size)
        o_runs.append(got["o"])
        if got["a"][2] != 0:
            a_failed += 1
            continue
        a_runs.append(got["a"])
        ratios.append(got["o"][0] / got["a"][0] if got["a"][0] > 0 else float("nan"))
    o_rss = [peak_rss(ours, d) for _ in range(3)]
    a_rss = [b for b in (peak_rss(theirs, d) for _ in range(3)) if b]
    o_notes = note_ons(ours_midi(d))
    a_notes = note_ons(os.path.join(d, "abc2midi.mid")) if a_runs else None
    rows.append((size, o_notes, a_notes, o_runs, a_runs, ratios, a_failed,
                 med(o_rss), med(a_rss)))
    print("%d notes done (%d pairs)" % (size, runs), file=sys.stderr)


def ms(x):
    return "%.1f" % (x * 1000)


print()
print("| notes | note-ons ours / abc2midi | CPU ms ours | CPU ms abc2midi "
      "| paired ratio ours/abc2midi | wall ms ours / abc2midi "
      "| peak RSS ours | peak RSS abc2midi |")
print("|---|---|---|---|---|---|---|---|")
for size, o_notes, a_notes, o_runs, a_runs, ratios, a_failed, o_rss, a_rss in rows:
    o_cpu, a_cpu = med([r[0] for r in o_runs]), med([r[0] for r in a_runs])
    o_wall, a_wall = med([r[1] for r in o_runs]), med([r[1] for r in a_runs])

    def rss(b, notes):
        if b != b:
            return "-"
        text = "%.1f MiB" % (b / 2**20)
        if notes and notes > 1:
            text += " (%.0f B/note)" % (b / notes)
        return text

    if a_runs:
        a_text = ms(a_cpu)
        ratio = "%.2f (%.2f .. %.2f)" % (med(ratios), min(ratios), max(ratios))
    else:
        a_text, ratio = "failed", "-"
    if a_failed:
        a_text += " (%d of %d runs failed)" % (a_failed, runs)
    print("| %d | %s / %s | %s | %s | %s | %s / %s | %s | %s |" % (
        size, o_notes, a_notes if a_notes is not None else "-", ms(o_cpu), a_text,
        ratio, ms(o_wall), ms(a_wall) if a_runs else "-",
        rss(o_rss, o_notes), rss(a_rss, a_notes)))
    if o_notes and a_notes and abs(o_notes - a_notes) > 0.02 * max(o_notes, a_notes):
        print("  note: the two files differ by more than 2 %% in note-ons "
              "(%d against %d)" % (o_notes, a_notes))
PY
