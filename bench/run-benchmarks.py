#!/usr/bin/env python3
"""Measures Parcelor side by side with parcelor_floor and git mailsplit.

For each mailbox (see generate-mailboxes.py) and each run, the programs
(Parcelor, the one-thread floor, the parallel floor, which makes unnamed
files on --jobs writer threads and names them in order, and git mailsplit)
split the same input one after the other, in an order that rotates
from run to run, each into a fresh directory on the same file system, with
standard output going to /dev/null. Between two programs the previous output
is removed and the file system synced, so that no program pays for another
one's write-back. For each program the script prints the medians of wall
time, user and system CPU time and peak resident memory, messages and MB
(of input, 2^20 bytes) per second, then the medians of the ratios
Parcelor/floor and Parcelor/git mailsplit taken run by run, and checks them
against the targets.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

kBenchDirectory = os.path.dirname(os.path.abspath(__file__))
kSourceDirectory = os.path.dirname(kBenchDirectory)
kCases = ["small", "double", "large", "huge", "crlf"]
kTools = ["Parcelor", "floor", "parallel floor", "git mailsplit"]


class Measurement:
	def __init__(self, wall, user, system, peakKilobytes):
		self.wall = wall
		self.user = user
		self.system = system
		self.peakKilobytes = peakKilobytes


def Command(tool, arguments, mailbox, output):
	if tool == "Parcelor":
		return [arguments.parcelor, "-j", str(arguments.jobs), mailbox + ".mbox", output]
	if tool == "floor":
		return [arguments.floor, mailbox + ".mbox", mailbox + ".plan", output]
	if tool == "parallel floor":
		return [arguments.floor, mailbox + ".mbox", mailbox + ".plan", output,
			"--jobs", str(arguments.jobs)]
	return ["git", "mailsplit", "-o" + output, mailbox + ".mbox"]


def Run(arguments, command, output, errorPath):
	"""Runs command once into the fresh directory output and measures it."""
	os.makedirs(output)
	with open(os.devnull, "wb") as devnull, open(errorPath, "wb") as errors:
		process = subprocess.run([arguments.measure] + command, stdout=devnull,
			stderr=errors)
	lines = open(errorPath, errors="replace").read().splitlines()
	if process.returncode != 0 or not lines:
		sys.exit("%s failed with exit code %d:\n%s" % (" ".join(command),
			process.returncode, "\n".join(lines)))
	wall, user, system, peakKilobytes, _ = lines[-1].split()
	return Measurement(float(wall), float(user), float(system), int(peakKilobytes))


def Clean(output):
	if os.path.exists(output):
		shutil.rmtree(output)
	os.sync()


def OutputSummary(directory):
	"""Files, bytes, attributes and attribute bytes of an output directory."""
	files = bytes = attributes = attributeBytes = 0
	for name in os.listdir(directory):
		path = os.path.join(directory, name)
		files += 1
		bytes += os.path.getsize(path)
		for attribute in os.listxattr(path):
			attributes += 1
			attributeBytes += len(os.getxattr(path, attribute))
	return files, bytes, attributes, attributeBytes


class Plan:
	def __init__(self, mailbox):
		self.messages = 0
		self.largest = 0
		with open(mailbox + ".plan") as plan:
			for line in plan:
				self.messages += 1
				self.largest = max(self.largest, int(line.split()[1]))
		self.inputBytes = os.path.getsize(mailbox + ".mbox")


def Check(case, tool, output, plan, reference):
	"""The floor must write what Parcelor writes; git the same message count."""
	summary = OutputSummary(output)
	if tool == "git mailsplit":
		if summary[0] != plan.messages:
			sys.exit("%s: git mailsplit made %d files for %d messages"
				% (case, summary[0], plan.messages))
		return reference
	if summary[0] != plan.messages:
		sys.exit("%s: %s made %d files for %d messages" % (case, tool, summary[0],
			plan.messages))
	if reference is not None and summary != reference:
		sys.exit("%s: Parcelor and the floor differ: (files, bytes, attributes, "
			"attribute bytes) %s against %s" % (case, reference, summary))
	return summary


def MeasureAll(arguments, workdir, cases, tools):
	results = {case: {tool: [] for tool in tools} for case in cases}
	plans = {case: Plan(os.path.join(workdir, case)) for case in cases}
	output = os.path.join(workdir, "output")
	errorPath = os.path.join(workdir, "stderr.txt")
	Clean(output)
	for run in range(arguments.runs):
		for case in cases:
			mailbox = os.path.join(workdir, case)
			# Every program reads the input from the page cache.
			with open(mailbox + ".mbox", "rb") as file:
				while file.read(1 << 24):
					pass
			order = tools[run % len(tools):] + tools[:run % len(tools)]
			reference = None
			for tool in order:
				measurement = Run(arguments, Command(tool, arguments, mailbox, output), output,
					errorPath)
				results[case][tool].append(measurement)
				if arguments.check and run == 0 and tool != "git mailsplit":
					reference = Check(case, tool, output, plans[case], reference)
				elif arguments.check and run == 0:
					Check(case, tool, output, plans[case], None)
				Clean(output)
			print("run %d/%d %s done" % (run + 1, arguments.runs, case), file=sys.stderr)
	return results, plans


def Median(values):
	return statistics.median(values)


def PairRatio(first, second, field):
	"""The median over runs of first/second, each pair measured side by side."""
	return Median([getattr(a, field) / max(getattr(b, field), 1e-9)
		for a, b in zip(first, second)])


def PrintCase(case, plan, measurements):
	megabytes = plan.inputBytes / (1 << 20)
	print("\n%s: %d messages, %.1f MB, largest message %.1f MB" % (case, plan.messages,
		megabytes, plan.largest / (1 << 20)))
	print("  %-14s %9s %9s %9s %9s %12s %9s" % ("program", "wall s", "user s", "sys s",
		"peak MB", "messages/s", "MB/s"))
	for tool, runs in measurements.items():
		wall = Median([m.wall for m in runs])
		print("  %-14s %9.3f %9.3f %9.3f %9.1f %12.0f %9.1f" % (tool, wall,
			Median([m.user for m in runs]), Median([m.system for m in runs]),
			Median([m.peakKilobytes for m in runs]) / 1024, plan.messages / wall,
			megabytes / wall))
	parcelor = measurements["Parcelor"]
	for peer in ("floor", "parallel floor", "git mailsplit"):
		if peer in measurements:
			print("  Parcelor/%-14s wall %.3f  user %.3f  sys %.3f" % (peer,
				PairRatio(parcelor, measurements[peer], "wall"),
				PairRatio(parcelor, measurements[peer], "user"),
				PairRatio(parcelor, measurements[peer], "system")))


def Verdict(name, value, limit, unit=""):
	state = "met" if value <= limit else "MISSED"
	print("  %-58s %10.3f%s <= %.3f%s  %s" % (name, value, unit, limit, unit, state))


def Cpu(measurement):
	return measurement.user + measurement.system


def CpuRatio(first, second):
	"""The median over runs of first/second in user + system CPU time."""
	return Median([Cpu(a) / max(Cpu(b), 1e-9) for a, b in zip(first, second)])


def PeakMegabytes(runs):
	return Median([m.peakKilobytes for m in runs]) / 1024


def PrintTargets(results, plans):
	print("\nTargets (medians of run-by-run ratios):")
	if "small" in results:
		small = results["small"]
		if "git mailsplit" in small:
			Verdict("small: Parcelor/git mailsplit wall time", PairRatio(small["Parcelor"],
				small["git mailsplit"], "wall"), 1.0)
		if "floor" in small:
			Verdict("small: Parcelor/floor wall time", PairRatio(small["Parcelor"],
				small["floor"], "wall"), 0.5)
			Verdict("small: Parcelor/floor CPU time (user + system)",
				CpuRatio(small["Parcelor"], small["floor"]), 1.5)
		Verdict("small: Parcelor peak resident memory", PeakMegabytes(small["Parcelor"]),
			8.0, " MB")
		if "parallel floor" in small:
			print("  (how close to the limit: Parcelor/parallel floor wall time %.3f, "
				"parallel floor/floor %.3f)" % (PairRatio(small["Parcelor"],
				small["parallel floor"], "wall"), PairRatio(small["parallel floor"],
				small["floor"], "wall")))
	if "large" in results and "git mailsplit" in results["large"]:
		large = results["large"]
		Verdict("large: Parcelor/git mailsplit wall time (MB/s at least 1.5x)",
			PairRatio(large["Parcelor"], large["git mailsplit"], "wall"), 1 / 1.5)
	if "huge" in results:
		huge = results["huge"]
		if "git mailsplit" in huge:
			Verdict("huge: Parcelor/git mailsplit wall time", PairRatio(huge["Parcelor"],
				huge["git mailsplit"], "wall"), 1.0)
		Verdict("huge: Parcelor peak resident memory", PeakMegabytes(huge["Parcelor"]), 16.0,
			" MB")
	if "small" in results and "double" in results:
		floorRatio = None
		if "floor" in results["small"] and "floor" in results["double"]:
			floorRatio = PairRatio(results["double"]["floor"], results["small"]["floor"], "wall")
		ratio = PairRatio(results["double"]["Parcelor"], results["small"]["Parcelor"], "wall")
		if floorRatio is None:
			print("  double/small: Parcelor wall time %.3f (the floor was not run)" % ratio)
		else:
			Verdict("double/small: Parcelor wall time (the floor's ratio + 0.1)", ratio,
				floorRatio + 0.1)


kSkipped = 77  # what CTest takes for a skipped test


def HasUserAttributes(directory):
	probe = os.path.join(directory, "attribute-probe")
	with open(probe, "w"):
		pass
	try:
		os.setxattr(probe, "user.probe", b"1")
		return True
	except OSError:
		return False
	finally:
		os.remove(probe)


def Main():
	parser = argparse.ArgumentParser(description=__doc__,
		formatter_class=argparse.RawDescriptionHelpFormatter)
	parser.add_argument("--workdir", default=os.path.join(
		os.environ.get("TMPDIR", "/tmp"), "parcelor-bench"),
		help="where the mailboxes and the outputs go (default: $TMPDIR/parcelor-bench)")
	parser.add_argument("--runs", type=int, default=5)
	parser.add_argument("--jobs", type=int, default=min(4, len(os.sched_getaffinity(0))),
		help="writers of Parcelor and of the parallel floor (default: the processors, "
		"at most 4, as Parcelor's own default)")
	parser.add_argument("--cases", default=",".join(kCases),
		help="comma-separated subset of " + ",".join(kCases))
	parser.add_argument("--quick", action="store_true",
		help="tiny mailboxes, for checking that the benchmark works")
	parser.add_argument("--check", action="store_true",
		help="on the first run, compare the outputs of Parcelor and the floor")
	parser.add_argument("--parcelor", default=os.path.join(kSourceDirectory, "build",
		"Parcelor"))
	parser.add_argument("--floor", default=os.path.join(kSourceDirectory, "build",
		"bench", "parcelor_floor"))
	parser.add_argument("--measure", default=os.path.join(kSourceDirectory, "build",
		"bench", "parcelor_measure"))
	arguments = parser.parse_args()

	cases = arguments.cases.split(",")
	for case in cases:
		if case not in kCases:
			sys.exit("unknown case %s" % case)
	tools = list(kTools)
	if shutil.which("git") is None:
		print("git is not installed: git mailsplit is left out", file=sys.stderr)
		tools.remove("git mailsplit")
	os.environ["TZ"] = "UTC"
	workdir = os.path.join(arguments.workdir, "quick" if arguments.quick else "full")
	generator = [sys.executable, os.path.join(kBenchDirectory, "generate-mailboxes.py"),
		"--workdir", workdir] + (["--quick"] if arguments.quick else [])
	subprocess.run(generator, check=True)
	if not HasUserAttributes(workdir):
		# The floor writes its attributes where Parcelor would; a file system
		# without them would measure Parcelor's fallback instead.
		print("%s has no user extended attributes: nothing measured" % workdir)
		sys.exit(kSkipped)

	results, plans = MeasureAll(arguments, workdir, cases, tools)
	print("Parcelor %s, %d runs, %s, %d processors, Parcelor and the parallel floor with "
		"%d writers, standard output to /dev/null" % (arguments.parcelor, arguments.runs,
		time.strftime("%Y-%m-%d"), len(os.sched_getaffinity(0)), arguments.jobs))
	for case in cases:
		PrintCase(case, plans[case], results[case])
	PrintTargets(results, plans)


if __name__ == "__main__":
	Main()
