#!/usr/bin/env python3
"""Measures the cost of --update, beside the main benchmark (run-benchmarks.py).

Two cases, on ext4 (the work directory) and on tmpfs (/dev/shm, or
--tmpfs-dir), in rounds: each round runs every case on every file system,
so that the runs of one figure are spread over the whole measurement.

  rerun     the small mailbox (20,000 messages) is converted into a fresh
            directory ("first run"), then converted again with --update into
            that same directory, where every message is found saved
            ("--update again"): at most 0.60 x the first run's wall time.
  crowded   the small mailbox is converted into a copy (hard links) of a
            directory of 100,000 files of another mailbox, once plainly
            ("crowded plain") and once with --update, where nothing is found
            saved ("crowded --update"): at most 1.3 x the plain run's wall
            time, and a peak resident memory of at most 16 MB + 48 bytes for
            each file in the directory. An --update run into a fresh
            directory ("empty --update") gives the bytes per file that the
            directory's files cost: (peak of crowded --update - peak of
            empty --update) / files.

The three programs of "crowded" run in an order that rotates from round to
round; between two runs the file systems are synced, so that no run pays
for another one's write-back. For each file system the script prints each
program's command, the median and the range (min-max) over the rounds of
its wall, user and system time and its peak memory, then each target: the
median and range of the run-by-run figure against its limit. A target whose
median misses its limit makes the exit status 1 (not with --quick, whose
mailboxes are too small to time). The load average is printed at the start
and at the end, with a warning when the 1-minute figure at the start is
above 1.5: other work then shares the processors and the figures are not
to be trusted.

The mailboxes are those of generate-mailboxes.py (small, and "others", made
like it from another seed), written once into --workdir.
"""

import argparse
import importlib.util
import os
import statistics
import subprocess
import sys
import time

kBenchDirectory = os.path.dirname(os.path.abspath(__file__))
kSourceDirectory = os.path.dirname(kBenchDirectory)
kSkipped = 77  # what CTest takes for a skipped test

# The targets.
kRerunLimit = 0.60
kCrowdedLimit = 1.3
kBoundedBytes = 16 << 20
kBytesPerFile = 48


def LoadScript(name, file):
	location = importlib.util.spec_from_file_location(name,
		os.path.join(kBenchDirectory, file))
	module = importlib.util.module_from_spec(location)
	location.loader.exec_module(module)
	return module


# The main benchmark's helpers: file system types, ranges, commands as shown
# and the load average.
kMain = LoadScript("run_benchmarks", "run-benchmarks.py")


def Generate(workdir, quick):
	"""The small mailbox and 100,000 messages of another seed, written once."""
	generator = LoadScript("generate_mailboxes", "generate-mailboxes.py")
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


def Command(arguments, options, mailbox, output):
	return [arguments.parcelor, "-q", "-j", str(arguments.jobs)] + options + [mailbox, output]


def Run(arguments, options, mailbox, output):
	command = [arguments.measure] + Command(arguments, options, mailbox, output)
	process = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
	lines = process.stderr.decode(errors="replace").splitlines()
	if process.returncode != 0 or not lines:
		sys.exit("%s failed with exit code %d:\n%s" % (" ".join(command),
			process.returncode, "\n".join(lines)))
	return Measurement(lines[-1])


def Remove(path):
	# rm is several times faster than shutil on 100,000 files.
	if os.path.lexists(path):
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


class Place:
	"""Where one file system's runs go: the others' directory (made once by
	a run of Parcelor) and the output directory of each run."""

	def __init__(self, fileSystem, directory, keep):
		self.fileSystem = fileSystem
		self.directory = directory
		self.others = os.path.join(directory, "others")
		self.output = os.path.join(directory, "output")
		self.keep = keep  # the others' directory stays for the next run
		self.files = 0


def Places(arguments, workdir):
	"""The file systems to measure on; leaves out, with a note, those that
	are missing or of another type."""
	candidates = {"ext4": (os.path.join(workdir, "ext4"), True),
		# One name for each run, so that runs side by side never remove each
		# other's directories.
		"tmpfs": (os.path.join(arguments.tmpfs_dir, "parcelor-update-bench-%d" % os.getpid()),
			False)}
	places = []
	for fileSystem in arguments.file_systems.split(","):
		if fileSystem not in candidates:
			sys.exit("unknown file system %s" % fileSystem)
		directory, keep = candidates[fileSystem]
		parent = os.path.dirname(directory)
		if not os.path.isdir(parent):
			print("%s: %s does not exist; left out" % (fileSystem, parent), file=sys.stderr)
			continue
		kind = kMain.FileSystemType(parent)
		if kind != fileSystem:
			print("%s: %s is on %s; left out" % (fileSystem, parent, kind), file=sys.stderr)
			continue
		if not kMain.HasUserAttributes(parent):
			print("%s: %s has no user extended attributes; left out" % (fileSystem, parent),
				file=sys.stderr)
			continue
		places.append(Place(fileSystem, directory, keep))
	return places


def MakeOthers(arguments, workdir, place):
	"""The crowded directory: the other mailbox converted, once."""
	stamp = os.path.join(place.directory, "others.done-tree")
	if not (place.keep and os.path.exists(stamp)):
		Remove(place.others)
		os.makedirs(place.directory, exist_ok=True)
		Run(arguments, [], os.path.join(workdir, "others.mbox"), place.others)
		open(stamp, "w").close()
	place.files = FileCount(place.others)


# The programs of each case: label, options, what the output directory holds
# before the run.
kFirst = ("first run", [], "fresh")
kAgain = ("--update again", ["--update"], "first run's")
kCrowded = [("crowded plain", [], "others"), ("crowded --update", ["--update"], "others"),
	("empty --update", ["--update"], "fresh")]
kLabels = [kFirst[0], kAgain[0]] + [label for label, _, _ in kCrowded]


def MeasureRound(arguments, mailbox, place, round, results):
	runs = results.setdefault(place.fileSystem, {})
	output = place.output

	Remove(output)
	Settle()
	runs.setdefault(kFirst[0], []).append(Run(arguments, kFirst[1], mailbox, output))
	files = FileCount(output)
	Settle()
	runs.setdefault(kAgain[0], []).append(Run(arguments, kAgain[1], mailbox, output))
	if FileCount(output) != files:
		sys.exit("rerun on %s: --update saved messages again (%d files, then %d)"
			% (place.fileSystem, files, FileCount(output)))

	shift = round % len(kCrowded)
	for label, options, before in kCrowded[shift:] + kCrowded[:shift]:
		Remove(output)
		if before == "others":
			CopyTree(place.others, output)
		Settle()
		runs.setdefault(label, []).append(Run(arguments, options, mailbox, output))
	Remove(output)
	Settle()


def PerRound(first, second, value):
	"""value(a, b) of each round's pair."""
	return [value(a, b) for a, b in zip(first, second)]


def PrintPlace(arguments, workdir, mailbox, place, runs):
	print("\n%s (%s): %s; the crowded directory is %s converted by Parcelor, %s files"
		% (place.fileSystem, place.directory, kMain.Shown([mailbox], workdir),
		kMain.Shown([os.path.join(workdir, "others.mbox")], workdir),
		format(place.files, ",")))
	held = {"fresh": "a fresh directory", "first run's": "the first run's output",
		"others": "a copy (cp -al) of the %s files" % format(place.files, ",")}
	width = max(len(label) for label in kLabels)
	for label, options, before in [kFirst, kAgain] + kCrowded:
		print("  %-*s $ %s   (OUT: %s)" % (width, label, kMain.Shown(Command(arguments,
			options, mailbox, "OUT"), workdir), held[before]))
	print("  %-*s %-21s %-21s %-21s %s" % (width, "program", "wall s", "user s", "sys s",
		"peak MB"))
	for label in kLabels:
		measured = runs[label]
		print("  %-*s %-21s %-21s %-21s %s" % (width, label,
			kMain.Spread([m.wall for m in measured]), kMain.Spread([m.user for m in measured]),
			kMain.Spread([m.system for m in measured]),
			kMain.Spread([m.peakKilobytes / 1024 for m in measured], "%.1f")))


def Targets(place, runs):
	"""(label, run-by-run values, limit, unit) of one file system."""
	wall = lambda a, b: a.wall / max(b.wall, 1e-9)
	bound = (kBoundedBytes + kBytesPerFile * place.files) / (1 << 20)
	name = place.fileSystem
	return [
		("%s: wall, --update again / first run" % name,
			PerRound(runs[kAgain[0]], runs[kFirst[0]], wall), kRerunLimit, ""),
		("%s: wall, crowded --update / crowded plain" % name,
			PerRound(runs["crowded --update"], runs["crowded plain"], wall), kCrowdedLimit, ""),
		("%s: peak memory of crowded --update (16 MB + %d bytes x %s files)" % (name,
			kBytesPerFile, format(place.files, ",")), [m.peakKilobytes / 1024 for m in runs["crowded --update"]],
			bound, " MB"),
	]


def PrintTargets(places, results):
	"""Prints each target against its limit; returns whether all were met."""
	print("\nTargets (median [min-max] of the run-by-run figures; the commands are "
		"those above):")
	rows = [row for place in places for row in Targets(place, results[place.fileSystem])]
	width = max(len(row[0]) for row in rows)
	met = True
	for label, values, limit, unit in rows:
		median = statistics.median(values)
		met = met and median <= limit
		print("  %-*s %s%s <= %.3f%s  %s" % (width, label, kMain.Spread(values), unit, limit,
			unit, "met" if median <= limit else "MISSED"))
	print("\nWhat each file of the crowded directory costs in memory: (peak of crowded "
		"--update - peak of empty --update) / files:")
	for place in places:
		runs = results[place.fileSystem]
		perFile = PerRound(runs["crowded --update"], runs["empty --update"],
			lambda a, b: (a.peakKilobytes - b.peakKilobytes) * 1024 / max(place.files, 1))
		print("  %-6s %s bytes per file (the memory target allows %d)" % (place.fileSystem + ":",
			kMain.Spread(perFile, "%.1f"), kBytesPerFile))
	return met


def Main():
	parser = argparse.ArgumentParser(description=__doc__,
		formatter_class=argparse.RawDescriptionHelpFormatter)
	parser.add_argument("--workdir", default=os.path.join(
		os.environ.get("TMPDIR", "/tmp"), "parcelor-bench", "update"),
		help="where the mailboxes and the ext4 directories go (default: "
		"$TMPDIR/parcelor-bench/update); it must be on ext4 for the ext4 figures")
	parser.add_argument("--tmpfs-dir", default="/dev/shm",
		help="a directory on tmpfs for the tmpfs figures (default: /dev/shm)")
	parser.add_argument("--file-systems", default="ext4,tmpfs",
		help="comma-separated among ext4,tmpfs (default: %(default)s)")
	parser.add_argument("--runs", type=int, default=5, help="rounds (default: 5)")
	parser.add_argument("--jobs", type=int, default=min(4, len(os.sched_getaffinity(0))),
		help="writers of Parcelor (default: the processors, at most 4, as Parcelor's own "
		"default)")
	parser.add_argument("--quick", action="store_true",
		help="tiny mailboxes, for checking that the benchmark works")
	parser.add_argument("--parcelor", default=os.path.join(kSourceDirectory, "build",
		"Parcelor"))
	parser.add_argument("--measure", default=os.path.join(kSourceDirectory, "build",
		"bench", "parcelor_measure"))
	arguments = parser.parse_args()

	os.environ["TZ"] = "UTC"
	started = time.time()
	# Other work on the machine widens the ranges; the load shows how much.
	kMain.PrintLoad("at the start")
	workdir = os.path.join(os.path.abspath(arguments.workdir),
		"quick" if arguments.quick else "full")
	Generate(workdir, arguments.quick)
	places = Places(arguments, workdir)
	if not places:
		print("no file system to measure on: nothing measured")
		return kSkipped
	mailbox = os.path.join(workdir, "small.mbox")
	results = {}
	try:
		for place in places:
			MakeOthers(arguments, workdir, place)
		for round in range(arguments.runs):
			for place in places:
				MeasureRound(arguments, mailbox, place, round, results)
				print("round %d/%d: %s done" % (round + 1, arguments.runs, place.fileSystem),
					file=sys.stderr)
	finally:
		for place in places:
			Remove(place.output)
			if not place.keep:
				Remove(place.directory)

	print("Parcelor %s, %s, %d rounds, %d processors, %d writers, standard output to "
		"/dev/null; $W is %s" % (arguments.parcelor, time.strftime("%Y-%m-%d %H:%M %Z"),
		arguments.runs, len(os.sched_getaffinity(0)), arguments.jobs, workdir))
	for place in places:
		PrintPlace(arguments, workdir, mailbox, place, results[place.fileSystem])
	met = PrintTargets(places, results)
	print()
	kMain.PrintLoad("at the end")
	print("(measured in %.0f s)" % (time.time() - started))
	# The quick mailboxes are too small to time; they only show that it works.
	return 0 if met or arguments.quick else 1


if __name__ == "__main__":
	sys.exit(Main())
