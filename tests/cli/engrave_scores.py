"""Every example score and every test score through the native zelvo program
and the real LilyPond: `zelvo --dump --lilypond` must succeed, its dump must
hold events and notation records, and LilyPond must engrave the source without
a single word (no warning, no error, no programming error).

LilyPond takes seconds per score, so the scores are dealt out to shards that
ctest runs side by side: `--shard K/N` takes every Nth score from the Kth.
Scores are found when the test runs, so new ones are covered without a change
here. Exit status 77 (skipped) without LilyPond.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77


def scores(folders):
    found = []
    for folder in folders:
        found += glob.glob(os.path.join(folder, "*.zlv"))
    return sorted(found, key=lambda p: (os.path.basename(p), p))


def check(zelvo, lilypond, score, work):
    """The problems with one score, as a list of texts (empty: clean)."""
    name = os.path.basename(score)
    folder = os.path.join(work, os.path.splitext(name)[0])
    os.mkdir(folder)
    copy = os.path.join(folder, name)
    shutil.copy(score, copy)
    # A private configuration folder keeps the user's zelvo.ini out.
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"), LC_ALL="C.UTF-8")
    run = subprocess.run([zelvo, "--dump", "--lilypond", copy], capture_output=True, cwd=folder, env=env)
    if run.returncode != 0:
        return ["zelvo exit %d: %s" % (run.returncode, run.stderr.decode("utf-8", "replace").strip())]
    problems = []
    if run.stderr:
        problems.append("zelvo said: " + run.stderr.decode("utf-8", "replace").strip())
    dump = run.stdout.decode("utf-8", "replace")
    events = re.search(r"^events (\d+) end=\d+$", dump, re.M)
    if not events or int(events.group(1)) == 0:
        problems.append("the dump holds no events")
    if not re.search(r"^notation [A-OZ]\d\n  \S", dump, re.M):
        problems.append("the dump holds no notation records")
    source = os.path.splitext(copy)[0] + ".ly"
    if not os.path.exists(source):
        return problems + ["no LilyPond source"]
    engraving = subprocess.run([lilypond, "-l", "WARN", os.path.basename(source)], capture_output=True,
                               cwd=folder, env=env)
    said = (engraving.stdout + engraving.stderr).decode("utf-8", "replace").strip()
    if engraving.returncode != 0:
        problems.append("LilyPond exit %d" % engraving.returncode)
    if said:
        problems.append("LilyPond said:\n" + said)
    pdf = os.path.splitext(source)[0] + ".pdf"
    if not os.path.exists(pdf) or not open(pdf, "rb").read(5).startswith(b"%PDF"):
        problems.append("no PDF")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shard", default="0/1", help="K/N: this shard's number and the number of shards")
    parser.add_argument("--zelvo", default=os.environ.get("ZELVO_PROGRAM"))
    parser.add_argument("--lilypond", default=os.environ.get("ZELVO_LILYPOND") or "/usr/bin/lilypond")
    parser.add_argument("folders", nargs="+", help="folders whose *.zlv files are checked")
    args = parser.parse_args()
    if not args.zelvo:
        parser.error("no zelvo program (--zelvo or ZELVO_PROGRAM)")
    args.zelvo = os.path.abspath(args.zelvo)
    if not os.access(args.lilypond, os.X_OK):
        print("no LilyPond at %s; skipped" % args.lilypond)
        return SKIPPED
    shard, shards = (int(n) for n in args.shard.split("/"))
    everything = scores(args.folders)
    if not everything:
        print("no scores in " + ", ".join(args.folders))
        return 1
    mine = everything[shard::shards]
    failed = 0
    work = tempfile.mkdtemp(prefix="zelvo-engrave-")
    try:
        for score in mine:
            problems = check(args.zelvo, args.lilypond, score, work)
            print(("FAIL " if problems else "ok   ") + score, flush=True)
            for p in problems:
                print("     " + p.replace("\n", "\n     "))
            failed += bool(problems)
    finally:
        shutil.rmtree(work)
    print("%d of %d scores clean (shard %s of %d scores)" % (len(mine) - failed, len(mine), args.shard,
                                                              len(everything)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
