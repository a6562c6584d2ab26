#!/usr/bin/env python3
"""Measures the cost of many messages that share one file name.

Writes two mailboxes of the same size and shape: "same", where every message
has one sender and one date, so that all of them share one file name and
get " - 1", " - 2", ... after it, and "distinct", where every message has a
date of its own. Parcelor converts each, several times, into a fresh
directory, through parcelor_measure; the script prints the medians of wall,
user and system time and the ratio same/distinct, and fails when that ratio
is above the target. The name search goes on where the last search of the
same name ended, so the two cost about the same; a search that started at
the first candidate each time would make n * n / 2 attempts (200 million
for 20,000 messages).

Parcelor runs with one writer (--jobs changes that): on ext4, a file's
attribute block is looked up among alike blocks to be shared (mbcache), and
when the attributes of many files are alike, as in the "same" mailbox, the
writer threads spend kernel time there and wait for each other; that shows
on several writers but has nothing to do with names (the "same" run makes
one link attempt per message either way).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

kTargetRatio = 1.5


def Message(index, when):
	envelope = time.strftime("%a %b %d %H:%M:%S %Y", time.gmtime(when))
	date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(when))
	return ("From build@example.org %s\n"
		"From: Build Bot <build@example.org>\n"
		"Date: %s\n"
		"Subject: Build %d passed\n"
		"\n"
		"Build %d passed.\n"
		"\n" % (envelope, date, index, index))


def Write(path, count, sameDate):
	start = 1704112496  # Mon, 01 Jan 2024 12:34:56 +0000
	with open(path, "w") as mailbox:
		for index in range(count):
			mailbox.write(Message(index, start if sameDate else start + index))


def Run(arguments, mailbox, output):
	os.makedirs(output)
	process = subprocess.run([arguments.measure, arguments.parcelor, "-q", "-j",
		str(arguments.jobs), mailbox, output],
		stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=dict(os.environ, TZ="UTC"))
	lines = process.stderr.decode(errors="replace").splitlines()
	if process.returncode != 0 or not lines:
		sys.exit("Parcelor failed on %s:\n%s" % (mailbox, "\n".join(lines)))
	wall, user, system, _, exitCode = lines[-1].split()
	if exitCode != "0":
		sys.exit("Parcelor failed on %s:\n%s" % (mailbox, "\n".join(lines)))
	files = len(os.listdir(output))
	if files != arguments.messages:
		sys.exit("%s: %d files for %d messages" % (mailbox, files, arguments.messages))
	shutil.rmtree(output)
	os.sync()
	return float(wall), float(user), float(system)


def Main():
	parser = argparse.ArgumentParser(description=__doc__,
		formatter_class=argparse.RawDescriptionHelpFormatter)
	parser.add_argument("--parcelor", required=True)
	parser.add_argument("--measure", required=True)
	parser.add_argument("--workdir", default=os.path.join(os.environ.get("TMPDIR", "/tmp"),
		"parcelor-bench", "same-names"))
	parser.add_argument("--messages", type=int, default=20000)
	parser.add_argument("--runs", type=int, default=5)
	parser.add_argument("--jobs", type=int, default=1)
	parser.add_argument("--no-target", action="store_true",
		help="print the figures without checking the ratio (for tiny runs)")
	arguments = parser.parse_args()

	os.makedirs(arguments.workdir, exist_ok=True)
	mailboxes = {}
	for case, sameDate in (("same", True), ("distinct", False)):
		mailboxes[case] = os.path.join(arguments.workdir, "%s-%d.mbox" % (case,
			arguments.messages))
		if not os.path.exists(mailboxes[case]):
			Write(mailboxes[case], arguments.messages, sameDate)
	output = os.path.join(arguments.workdir, "output")
	if os.path.exists(output):
		shutil.rmtree(output)

	results = {case: [] for case in mailboxes}
	for run in range(arguments.runs):
		order = ["same", "distinct"] if run % 2 == 0 else ["distinct", "same"]
		for case in order:
			results[case].append(Run(arguments, mailboxes[case], output))

	print("%d messages, %d writer%s, medians of %d runs (seconds)" % (arguments.messages,
		arguments.jobs, "" if arguments.jobs == 1 else "s", arguments.runs))
	print("| mailbox | wall | user | sys |")
	print("|---|---|---|---|")
	for case in ("same", "distinct"):
		print("| %s | %.3f | %.3f | %.3f |" % (case,
			statistics.median(r[0] for r in results[case]),
			statistics.median(r[1] for r in results[case]),
			statistics.median(r[2] for r in results[case])))
	ratio = statistics.median(same[0] / distinct[0]
		for same, distinct in zip(results["same"], results["distinct"]))
	print("wall same/distinct: %.2f (target at most %.1f)" % (ratio, kTargetRatio))
	if not arguments.no_target and ratio > kTargetRatio:
		sys.exit("one name for every message costs %.2f times as much" % ratio)


if __name__ == "__main__":
	Main()
