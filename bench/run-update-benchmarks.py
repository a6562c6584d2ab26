#!/usr/bin/env python3
"""Measures the cost of --update, beside the main benchmark (run-benchmarks.py).

Two cases, each run --runs times, with the medians of the run-by-run ratios
checked against their targets:

  rerun     the small mailbox (20,000 messages) is converted into a fresh
            directory, then converted again with --update into that same
            directory, where every message is found saved: the second run
            may take at most 1.5 x the first one's wall time.
  crowded   the small mailbox is converted into a copy of a directory of
            100,000 files of another mailbox, once plainly and once with
            --update (nothing is found saved): the --update run may take at
            most 2 x the plain one's wall time.

The mailboxes are those of generate-mailboxes.py (small, and "others", made
like it from another seed), written once into --workdir.
"""

import argparse
import importlib.util
import os
import statistics
import subprocess
import sys

kBenchDirectory = os.path.dirname(os.path.abspath(__file__))
kSourceDirectory = os.path.dirname(kBenchDirectory)


def LoadGenerator():
	module_location = importlib.util.spec_from_file_location("generate_mailboxes",
		os.path.join(kBenchDirectory, "generate-mailboxes.py"))
	module = importlib.util.module_from_spec(module_location)
	module_location.loader.exec_module(module)
	return module


def Generate(workdir, quick):
	"""The small mailbox and 100,000 messages of another seed, written once."""
	generator = LoadGenerator()
	scale = 100 if quick else 1
	os.makedirs(workdir, exist_ok=True)
	for name, count, seed in (("small", 20000, 20261222), ("others", 100000, 20261223)):
		path = os.path.join(workdir, name)
		stamp = path + ".done"
		if os.path.exists(stamp) and open(stamp).read() == generator.kVersion:
			continue
		print("Generating %s.mbox" % path, file=sys.stderr)
		generator.WriteSmall(path, count // scale, "\n", seed)
		with open(stamp, "w") as file:
			file.write(generator.kVersion)


class Measurement:
	def __init__(self, line):
		wall, user, system, peakKilobytes, _ = line.split()
		self.wall = float(wall)
		self.user = float(user)
		self.system = float(system)
		self.peakKilobytes = int(peakKilobytes)


def Run(arguments, options, mailbox, output):
	command = [arguments.measure, arguments.parcelor, "-q", "-j", str(arguments.jobs)] \
		+ options + [mailbox, output]
	process = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
	lines = process.stderr.decode(errors="replace").splitlines()
	if process.returncode != 0 or not lines:
		sys.exit("%s failed with exit code %d:\n%s" % (" ".join(command),
			process.returncode, "\n".join(lines)))
	return Measurement(lines[-1])


def Remove(path):
	# rm is several times faster than shutil on 100,000 files.
	if os.path.exists(path):
		subprocess.run(["rm", "-rf", "--", path], check=True)


def Settle():
	"""No run pays for the write-back of the one before it."""
	os.sync()


def CopyTree(source, target):
	# Hard links: Parcelor never changes an existing file, and the copy is
	# made in a moment.
	subprocess.run(["cp", "-al", source, target], check=True)


def FileCount(directory):
	return len(os.listdir(directory))


def MeasureRerun(arguments, mailbox, output):
	first, again = [], []
	for _ in range(arguments.runs):
		Remove(output)
		Settle()
		first.append(Run(arguments, [], mailbox, output))
		files = FileCount(output)
		Settle()
		again.append(Run(arguments, ["--update"], mailbox, output))
		if FileCount(output) != files:
			sys.exit("rerun: --update saved messages again (%d files, then %d)"
				% (files, FileCount(output)))
	Remove(output)
	return first, again


def MeasureCrowded(arguments, mailbox, others, output):
	plain, update = [], []
	for run in range(arguments.runs):
		# Alternate which comes first.
		order = [("plain", []), ("update", ["--update"])]
		if run % 2:
			order.reverse()
		for name, options in order:
			Remove(output)
			CopyTree(others, output)
			Settle()
			measurement = Run(arguments, options, mailbox, output)
			(plain if name == "plain" else update).append(measurement)
	Remove(output)
	return plain, update


def Median(values):
	return statistics.median(values)


def PairRatio(first, second):
	return Median([a.wall / max(b.wall, 1e-9) for a, b in zip(first, second)])


def Print(name, measurements):
	print("  %-34s %9.3f %9.3f %9.3f %9.1f" % (name, Median([m.wall for m in measurements]),
		Median([m.user for m in measurements]), Median([m.system for m in measurements]),
		Median([m.peakKilobytes for m in measurements]) / 1024))


def Verdict(name, value, limit):
	state = "met" if value <= limit else "MISSED"
	print("  %-58s %7.3f <= %.3f  %s" % (name, value, limit, state))
	return value <= limit


def Main():
	parser = argparse.ArgumentParser(description=__doc__,
		formatter_class=argparse.RawDescriptionHelpFormatter)
	parser.add_argument("--workdir", default=os.path.join(
		os.environ.get("TMPDIR", "/tmp"), "parcelor-bench", "update"))
	parser.add_argument("--runs", type=int, default=5)
	parser.add_argument("--jobs", type=int, default=min(4, len(os.sched_getaffinity(0))))
	parser.add_argument("--quick", action="store_true",
		help="tiny mailboxes, for checking that the benchmark works")
	parser.add_argument("--parcelor", default=os.path.join(kSourceDirectory, "build",
		"Parcelor"))
	parser.add_argument("--measure", default=os.path.join(kSourceDirectory, "build",
		"bench", "parcelor_measure"))
	arguments = parser.parse_args()

	workdir = os.path.join(arguments.workdir, "quick" if arguments.quick else "full")
	Generate(workdir, arguments.quick)
	mailbox = os.path.join(workdir, "small.mbox")
	others = os.path.join(workdir, "others")
	if not os.path.exists(os.path.join(workdir, "others.done-tree")):
		Remove(others)
		Run(arguments, [], os.path.join(workdir, "others.mbox"), others)
		open(os.path.join(workdir, "others.done-tree"), "w").close()
	output = os.path.join(workdir, "output")

	first, again = MeasureRerun(arguments, mailbox, output)
	plain, update = MeasureCrowded(arguments, mailbox, others, output)

	print("\n%d writers, medians of %d runs: wall, user, system s, peak MB" % (
		arguments.jobs, arguments.runs))
	Print("rerun: first run", first)
	Print("rerun: again with --update", again)
	Print("crowded (%d files): plain" % FileCount(others), plain)
	Print("crowded: with --update", update)
	print("\nTargets (medians of run-by-run ratios):")
	met = Verdict("rerun: --update/first run wall time", PairRatio(again, first), 1.5)
	met = Verdict("crowded: --update/plain wall time", PairRatio(update, plain), 2.0) and met
	# The quick mailboxes are too small to time; they only show that it works.
	return 0 if met or arguments.quick else 1


if __name__ == "__main__":
	sys.exit(Main())
