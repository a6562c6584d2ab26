#!/usr/bin/env python3
"""Measures Parcelor side by side with parcelor_floor and git mailsplit.

Every case of the table kCases names a mailbox (see generate-mailboxes.py),
the file systems its outputs go to (ext4: the work directory; tmpfs:
/dev/shm, or --tmpfs-dir), the programs it runs and the targets it checks.
In each round every case runs on every file system, its programs one after
the other in an order that rotates from round to round, each into a fresh
output directory, with standard output going to /dev/null and the input in
the page cache. Between two programs the previous output is removed and the
file systems synced, so that no program pays for another one's write-back.
The programs are started by parcelor_measure, which reports the wall time,
the user and system CPU time of the child (wait4, as getrusage of children
gives it) and its peak resident memory.

For each case and file system the script prints each program's command,
then the median and the range (min-max) over the rounds of its wall, user,
system and CPU (user + system) time and its peak memory, with messages and
MB (of input, 2^20 bytes) per second; then each target: the median and
range of the run-by-run ratio (each pair measured side by side in one
round) against its limit. A target whose median misses its limit makes the
exit status 1 (not with --quick, whose mailboxes are too small to time).
The load average is printed at the start and at the end, with a warning
when the 1-minute figure at the start is above 1.5: other work then shares
the processors and the figures are not to be trusted.

The case "compressed" (not run by default) measures the small mailbox
compressed with gzip, bzip2, xz and zstd at their default levels: Parcelor
reading the compressed file, the tool piped into Parcelor (decoding on a
process of its own) and into git mailsplit, and Parcelor's peak memory
against the run's bound with the decoder's memory and the read-ahead on top.

The profile (valgrind's callgrind, unless --no-profile) counts the user
instructions per message of Parcelor with -j 1, the one-thread floor and
git mailsplit on the "profile" mailbox (the first 2,000 messages of
"small"), less those of a run on its first message alone, and lists the functions
of Parcelor that take the most of them, inclusive.

To add a case, add a Case to kCases: its mailbox (a name that
generate-mailboxes.py writes), its programs (keys of kPrograms, or Program
objects of its own, e.g. Parcelor with other options), an optional
preparation run before each measured program (not measured; it gets the
output directory), and its targets.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

kBenchDirectory = os.path.dirname(os.path.abspath(__file__))
kSourceDirectory = os.path.dirname(kBenchDirectory)
kSkipped = 77  # what CTest takes for a skipped test


class Measurement:
	def __init__(self, wall, user, system, peakKilobytes):
		self.wall = wall
		self.user = user
		self.system = system
		self.peakKilobytes = peakKilobytes

	@property
	def cpu(self):
		return self.user + self.system


class Program:
	"""A program to measure: its label and how to make its command line.

	command(arguments, mailbox, output) gets the parsed options, the path of
	the mailbox without its extension (NAME.mbox, NAME.plan) and the fresh
	output directory. check says how its output is compared on the first
	round with --check: "same" (the files, bytes and attributes Parcelor
	writes) or "count" (as many files as messages).
	"""

	def __init__(self, label, command, check="same"):
		self.label = label
		self.command = command
		self.check = check


kPrograms = {
	"Parcelor": Program("Parcelor", lambda a, mailbox, output:
		[a.parcelor, "-j", str(a.jobs), mailbox + ".mbox", output]),
	"floor": Program("floor", lambda a, mailbox, output:
		[a.floor, mailbox + ".mbox", mailbox + ".plan", output]),
	"parallel floor": Program("parallel floor", lambda a, mailbox, output:
		[a.floor, mailbox + ".mbox", mailbox + ".plan", output, "--jobs", str(a.jobs)]),
	"git mailsplit": Program("git mailsplit", lambda a, mailbox, output:
		["git", "mailsplit", "-o" + output, mailbox + ".mbox"], check="count"),
}
kAllPrograms = ["Parcelor", "floor", "parallel floor", "git mailsplit"]

# Compressed input: Parcelor reading NAME.mbox.EXT itself, beside the
# decompressing tool piped into Parcelor and into git mailsplit. The
# compressed files are made once, before the first round (not measured), at
# each tool's default level. The last field is what the decoder takes in
# memory at that level, as the README states it: gzip its window, bzip2 a
# block of 900 kB decoded, xz its dictionary (8 MB at its default -6), zstd
# its window (8 MB or less at levels 1 to 19).
kCompressions = [("gzip", "gz", "zcat", 32 << 10), ("bzip2", "bz2", "bzcat", 3600 << 10),
	("xz", "xz", "xzcat", 8 << 20), ("zstd", "zst", "zstdcat", 8 << 20)]
for tool, extension, cat, _ in kCompressions:
	kPrograms["Parcelor " + tool] = Program("Parcelor " + tool,
		lambda a, mailbox, output, extension=extension:
			[a.parcelor, "-j", str(a.jobs), mailbox + ".mbox." + extension, output])
	kPrograms[cat + " | Parcelor -"] = Program(cat + " | Parcelor -",
		lambda a, mailbox, output, extension=extension, cat=cat:
			["sh", "-c", '%s "$1" | "$2" -j "$3" - "$4"' % cat, "sh",
				mailbox + ".mbox." + extension, a.parcelor, str(a.jobs), output])
	kPrograms[cat + " | git mailsplit"] = Program(cat + " | git mailsplit",
		lambda a, mailbox, output, extension=extension, cat=cat:
			["sh", "-c", '%s "$1" | git mailsplit -o"$2"' % cat, "sh",
				mailbox + ".mbox." + extension, output], check="count")

# The run's own bound (the README: under 16 MB at the default writers) and
# the decoded text a thread reads ahead of it, under a compressed input's
# decoder.
kBoundedMegabytes = 16.0
kReadAheadMegabytes = 0.75


def MakeCompressed(arguments, mailbox, output):
	"""Compresses NAME.mbox with each tool, once, at its default level."""
	for tool, extension, cat, _ in kCompressions:
		path = mailbox + ".mbox." + extension
		if not os.path.exists(path):
			with open(path + ".part", "wb") as file:
				subprocess.run([tool, "-c", mailbox + ".mbox"], stdout=file, check=True)
			os.rename(path + ".part", path)


class Target:
	"""A limit on a figure computed from the measurements of one round.

	value(results, round) gets results[(case, file system)][program label]
	(lists of Measurement, one per round) and returns the figure of that
	round, or None when what it needs was not measured.
	"""

	def __init__(self, label, value, limit, unit=""):
		self.label = label
		self.value = value
		self.limit = limit
		self.unit = unit


def Field(measurement, field):
	"""wall, user, system, cpu or peakKilobytes of a Measurement."""
	return getattr(measurement, field)


def Ratio(case, fileSystem, first, second, field="wall", invert=False):
	"""The round's first/second in field (second/first with invert)."""
	def value(results, round):
		runs = results.get((case, fileSystem), {})
		if first not in runs or second not in runs:
			return None
		a = Field(runs[first][round], field)
		b = Field(runs[second][round], field)
		if invert:
			a, b = b, a
		return a / max(b, 1e-9)
	return value


def Peak(case, fileSystem, program):
	def value(results, round):
		runs = results.get((case, fileSystem), {})
		if program not in runs:
			return None
		return runs[program][round].peakKilobytes / 1024
	return value


def RatioOfRatios(first, second, fileSystem, program, floorProgram, slack):
	"""How program's wall time grows from case second to case first, less
	the growth of floorProgram's plus slack (<= 0 meets the target)."""
	def value(results, round):
		a = results.get((first, fileSystem), {})
		b = results.get((second, fileSystem), {})
		if program not in a or program not in b or floorProgram not in a \
				or floorProgram not in b:
			return None
		mine = a[program][round].wall / max(b[program][round].wall, 1e-9)
		floor = a[floorProgram][round].wall / max(b[floorProgram][round].wall, 1e-9)
		return mine - floor - slack
	return value


class Case:
	def __init__(self, name, mailbox, fileSystems, programs, targets, default=True,
			prepare=None, description=""):
		self.name = name
		self.mailbox = mailbox
		self.fileSystems = fileSystems
		self.programs = [kPrograms[p] if isinstance(p, str) else p for p in programs]
		self.targets = targets
		self.default = default
		self.prepare = prepare  # prepare(arguments, mailbox, output), not measured
		self.description = description


def SmallTargets():
	"""Wall against the parallel floor and git mailsplit, and CPU against
	the parallel floor, on each file system."""
	targets = []
	for fileSystem, floorLimit, gitLimit in (("ext4", 0.80, 0.45), ("tmpfs", 0.75, 0.75)):
		targets += [
			Target("%s: wall, Parcelor / parallel floor" % fileSystem,
				Ratio("small", fileSystem, "Parcelor", "parallel floor"), floorLimit),
			Target("%s: wall, Parcelor / git mailsplit" % fileSystem,
				Ratio("small", fileSystem, "Parcelor", "git mailsplit"), gitLimit),
			Target("%s: CPU (user + system), Parcelor / parallel floor" % fileSystem,
				Ratio("small", fileSystem, "Parcelor", "parallel floor", "cpu"), 1.05),
		]
	return targets


def CompressedTargets():
	"""For each format and file system: Parcelor reading the compressed file
	as fast as the decompressing tool piped into it and into git mailsplit,
	and its memory within the run's bound with the decoder's on top."""
	targets = []
	for fileSystem in ("ext4", "tmpfs"):
		for tool, extension, cat, decoderBytes in kCompressions:
			own = "Parcelor " + tool
			targets += [
				Target("%s: wall, %s / %s | Parcelor -" % (fileSystem, own, cat),
					Ratio("compressed", fileSystem, own, cat + " | Parcelor -"), 1.0),
				Target("%s: wall, %s / %s | git mailsplit" % (fileSystem, own, cat),
					Ratio("compressed", fileSystem, own, cat + " | git mailsplit"), 1.0),
				Target("%s: peak memory of %s (%.0f + %.2f read ahead + %.2f decoder)"
					% (fileSystem, own, kBoundedMegabytes, kReadAheadMegabytes,
					decoderBytes / (1 << 20)), Peak("compressed", fileSystem, own),
					kBoundedMegabytes + kReadAheadMegabytes + decoderBytes / (1 << 20), " MB"),
			]
	return targets


kCases = [
	Case("small", "small", ["ext4", "tmpfs"], kAllPrograms,
		description="20,000 messages of 1 to 5 KB",
		targets=SmallTargets() + [
	# Kept from before the parallel save.
			Target("ext4: wall, Parcelor / one-thread floor",
				Ratio("small", "ext4", "Parcelor", "floor"), 0.5),
			Target("ext4: peak resident memory of Parcelor",
				Peak("small", "ext4", "Parcelor"), 8.0, " MB"),
		]),
	Case("large", "large", ["ext4", "tmpfs"], kAllPrograms,
		description="20 messages of 25 MB",
		targets=[
			Target("ext4: wall, Parcelor / git mailsplit (MB/s at least 1.6x git's)",
				Ratio("large", "ext4", "Parcelor", "git mailsplit"), 1 / 1.6),
			Target("tmpfs: wall, Parcelor / git mailsplit (MB/s at least 1.6x git's)",
				Ratio("large", "tmpfs", "Parcelor", "git mailsplit"), 1 / 1.6),
		]),
	Case("double", "double", ["ext4"], kAllPrograms, default=False,
		description="40,000 messages; the first half is small",
		targets=[
			Target("ext4: double/small growth of Parcelor's wall time beyond the "
				"floor's + 0.1", RatioOfRatios("double", "small", "ext4", "Parcelor", "floor",
				0.1), 0.0),
		]),
	Case("huge", "huge", ["ext4"], kAllPrograms, default=False,
		description="one message of 1 GB",
		targets=[
			Target("ext4: wall, Parcelor / git mailsplit",
				Ratio("huge", "ext4", "Parcelor", "git mailsplit"), 1.0),
			Target("ext4: peak resident memory of Parcelor",
				Peak("huge", "ext4", "Parcelor"), 16.0, " MB"),
		]),
	Case("crlf", "crlf", ["ext4"], kAllPrograms, default=False,
		description="small with CR LF line ends",
		targets=[]),
	# Decoding beside the same mailbox read plain, beside the tool piped
	# into Parcelor (the decoding on a process of its own) and into git
	# mailsplit.
	Case("compressed", "small", ["ext4", "tmpfs"],
		["Parcelor", "git mailsplit"] + [name for tool, extension, cat, _ in kCompressions
			for name in ("Parcelor " + tool, cat + " | Parcelor -", cat + " | git mailsplit")],
		default=False, prepare=MakeCompressed,
		description="small, plain and compressed with gzip, bzip2, xz and zstd",
		targets=CompressedTargets()),
]


# Above this 1-minute load average at the start, other work shares the
# processors and the figures are not to be trusted.
kLoadLimit = 1.5


def PrintLoad(when):
	"""The load average (1, 5, 15 minutes), with a warning at the start when
	the machine is busy."""
	load = os.getloadavg()
	print("Load average %s: %.2f %.2f %.2f (1, 5, 15 minutes)" % ((when,) + load),
		flush=True)
	if when == "at the start" and load[0] > kLoadLimit:
		print("WARNING: the 1-minute load average is %.2f, above %.1f: other work shares "
			"the processors, and these figures are not to be trusted" % (load[0], kLoadLimit),
			flush=True)


def Run(arguments, command, output, errorPath):
	"""Runs command once into the fresh directory output and measures it."""
	os.makedirs(output, exist_ok=True)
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


def Check(where, program, output, plan, reference):
	"""The floor writes what Parcelor writes; git as many files."""
	summary = OutputSummary(output)
	if summary[0] != plan.messages:
		sys.exit("%s: %s made %d files for %d messages" % (where, program.label, summary[0],
			plan.messages))
	if program.check == "count":
		return reference
	if reference is not None and summary != reference[0]:
		sys.exit("%s: %s and %s differ: (files, bytes, attributes, attribute bytes) %s "
			"against %s" % (where, reference[1], program.label, reference[0], summary))
	return (summary, program.label) if reference is None else reference


def FileSystemType(path):
	"""The type of the file system that holds path, from /proc/mounts."""
	path = os.path.realpath(path)
	best, kind = "", "unknown"
	with open("/proc/mounts") as mounts:
		for line in mounts:
			fields = line.split()
			point = fields[1].replace("\\040", " ")
			inside = path == point or path.startswith(point.rstrip("/") + "/")
			if inside and len(point) >= len(best):
				best, kind = point, fields[2]
	return kind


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


def OutputDirectories(arguments, workdir, fileSystems):
	"""Where the outputs of each file system go; leaves out, with a note,
	those that are missing or of another type."""
	places = {"ext4": os.path.join(workdir, "output"),
		# One name for each run, so that runs side by side (two checkouts'
		# test suites) never remove each other's output.
		"tmpfs": os.path.join(arguments.tmpfs_dir, "parcelor-bench-output-%d" % os.getpid())}
	found = {}
	for fileSystem in fileSystems:
		output = places[fileSystem]
		parent = os.path.dirname(output)
		if not os.path.isdir(parent):
			print("%s: %s does not exist; left out" % (fileSystem, parent), file=sys.stderr)
			continue
		kind = FileSystemType(parent)
		if kind != fileSystem:
			print("%s: %s is on %s; left out" % (fileSystem, parent, kind), file=sys.stderr)
			continue
		if not HasUserAttributes(parent):
			# The floor writes its attributes where Parcelor would; a file
			# system without them would measure Parcelor's fallback instead.
			print("%s: %s has no user extended attributes; left out" % (fileSystem, parent),
				file=sys.stderr)
			continue
		found[fileSystem] = output
	return found


def MeasureAll(arguments, workdir, cases, outputs):
	results = {}
	plans = {case.name: Plan(os.path.join(workdir, case.mailbox)) for case in cases}
	errorPath = os.path.join(workdir, "stderr.txt")
	for output in outputs.values():
		Clean(output)
	for round in range(arguments.runs):
		for case in cases:
			mailbox = os.path.join(workdir, case.mailbox)
			for fileSystem in case.fileSystems:
				if fileSystem not in outputs:
					continue
				output = outputs[fileSystem]
				where = "%s on %s" % (case.name, fileSystem)
				runs = results.setdefault((case.name, fileSystem), {})
				# Every program reads the input from the page cache.
				with open(mailbox + ".mbox", "rb") as file:
					while file.read(1 << 24):
						pass
				shift = round % len(case.programs)
				order = case.programs[shift:] + case.programs[:shift]
				reference = None
				for program in order:
					os.makedirs(output)
					if case.prepare is not None:
						case.prepare(arguments, mailbox, output)
						os.sync()
					measurement = Run(arguments, program.command(arguments, mailbox, output),
						output, errorPath)
					runs.setdefault(program.label, []).append(measurement)
					if arguments.check and round == 0:
						reference = Check(where, program, output, plans[case.name], reference)
					Clean(output)
				print("round %d/%d: %s done" % (round + 1, arguments.runs, where),
					file=sys.stderr)
	return results, plans


def Spread(values, form="%.3f"):
	"""The median and the range of values."""
	return (form + " [" + form + "-" + form + "]") % (statistics.median(values), min(values),
		max(values))


def Shown(command, workdir):
	"""The command as printed: the work directory as $W."""
	return " ".join(part.replace(workdir, "$W") for part in command)


def PrintCase(arguments, workdir, case, fileSystem, output, plan, runs):
	megabytes = plan.inputBytes / (1 << 20)
	print("\n%s on %s (%s): %d messages, %.1f MB, largest message %.1f MB" % (case.name,
		fileSystem, output, plan.messages, megabytes, plan.largest / (1 << 20)))
	mailbox = os.path.join(workdir, case.mailbox)
	width = max([14] + [len(program.label) for program in case.programs])
	for program in case.programs:
		print("  %-*s $ %s" % (width, program.label, Shown(program.command(arguments, mailbox,
			"OUT"), workdir)))
	print("  %-*s %-21s %-21s %-21s %-21s %-19s %9s %7s" % (width, "program",
		"wall s", "user s", "sys s", "CPU s", "peak MB", "messages/s", "MB/s"))
	for program in case.programs:
		measured = runs[program.label]
		wall = statistics.median([m.wall for m in measured])
		print("  %-*s %-21s %-21s %-21s %-21s %-19s %9.0f %7.1f" % (width, program.label,
			Spread([m.wall for m in measured]), Spread([m.user for m in measured]),
			Spread([m.system for m in measured]), Spread([m.cpu for m in measured]),
			Spread([m.peakKilobytes / 1024 for m in measured], "%.1f"),
			plan.messages / wall, megabytes / wall))
	parcelor = runs.get("Parcelor")
	if parcelor is None:
		return
	for peer in case.programs:
		if peer.label == "Parcelor":
			continue
		ratios = {field: [Field(a, field) / max(Field(b, field), 1e-9)
			for a, b in zip(parcelor, runs[peer.label])] for field in ("wall", "cpu")}
		print("  Parcelor / %-*s wall %s  CPU %s" % (width + 2, peer.label,
			Spread(ratios["wall"]), Spread(ratios["cpu"])))


def PrintTargets(arguments, cases, results):
	"""Prints each target's figure against its limit (the programs' commands
	are listed with their case above); returns whether all measured ones
	were met."""
	print("\nTargets (median [min-max] of the run-by-run figures; the commands are "
		"those of the case):")
	met = True
	width = max([72] + [len(target.label) for case in cases for target in case.targets])
	for case in cases:
		for target in case.targets:
			values = [target.value(results, round) for round in range(arguments.runs)]
			if any(value is None for value in values):
				print("  %-*s not measured" % (width, target.label))
				continue
			median = statistics.median(values)
			met = met and median <= target.limit
			print("  %-*s %s%s <= %.3f%s  %s" % (width, target.label, Spread(values), target.unit,
				target.limit, target.unit, "met" if median <= target.limit else "MISSED"))
	return met


# The profile: user instructions per message with callgrind.

kProfilePrograms = [
	Program("Parcelor -j 1", lambda a, mailbox, output:
		[a.parcelor, "-j", "1", mailbox + ".mbox", output]),
	Program("floor", kPrograms["floor"].command),
	Program("git mailsplit", kPrograms["git mailsplit"].command),
]
kInstructionsPerMessage = 25000


def CallgrindTotal(path):
	"""The instructions a callgrind output file counted."""
	with open(path) as file:
		for line in file:
			if line.startswith("summary:") or line.startswith("totals:"):
				return int(line.split()[1])
	sys.exit("%s holds no total" % path)


def Callgrind(arguments, command, output, profilePath):
	os.makedirs(output, exist_ok=True)
	full = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profilePath] + command
	with open(os.devnull, "wb") as devnull:
		process = subprocess.run(full, stdout=devnull, stderr=subprocess.PIPE)
	if process.returncode != 0:
		sys.exit("%s failed:\n%s" % (" ".join(full), process.stderr.decode(errors="replace")))
	Clean(output)
	return CallgrindTotal(profilePath)


def TopFunctions(profilePath, count, inclusive=True):
	"""The functions with the most instructions, inclusive or their own,
	from callgrind_annotate: (instructions, share, function, object). Each
	function once (callgrind_annotate lists inlined ones under several file
	names), the dynamic linker's left out; count None for all."""
	process = subprocess.run(["callgrind_annotate", "--inclusive=" + ("yes" if inclusive
		else "no"), "--threshold=100", "--auto=no", profilePath], capture_output=True,
		text=True)
	if process.returncode != 0:
		return []
	found = []
	seen = set()
	pattern = re.compile(r"^\s*([\d,]+)\s+\(\s*([\d.]+)%\)\s+(.*?)(?:\s+\[(/[^\]]*)\])?$")
	for line in process.stdout.splitlines():
		match = pattern.match(line)
		if match is None or "PROGRAM TOTALS" in line:
			continue
		where = match.group(3).strip()
		function = (where.split(":", 1)[1] if ":" in where else where).strip()
		shared = os.path.basename(match.group(4) or "")
		if shared.startswith("ld-linux") or function.startswith("_dl_") \
				or "(below main)" in function or function in seen:
			continue
		seen.add(function)
		found.append((int(match.group(1).replace(",", "")), float(match.group(2)), function,
			shared))
	return found if count is None else found[:count]


# The allocator's own functions, for the share of the malloc family.
kAllocator = re.compile(r"^(malloc|free|realloc|calloc|cfree|_int_malloc|_int_free|"
	r"_int_realloc|malloc_consolidate|unlink_chunk|tcache_\w+|operator new|"
	r"operator delete)\b")


def Profile(arguments, workdir, outputs):
	"""Prints the profile; returns whether its target was met (True when
	nothing was measured)."""
	if shutil.which("valgrind") is None:
		print("\nProfile: valgrind is not installed (Debian package valgrind); no "
			"instruction counts")
		return True
	mailbox = os.path.join(workdir, "profile")
	one = os.path.join(workdir, "one")
	messages = Plan(mailbox).messages - 1
	output = outputs.get("tmpfs", outputs.get("ext4"))
	profiles = os.path.join(workdir, "profiles")
	os.makedirs(profiles, exist_ok=True)
	print("\nProfile: user instructions per message (callgrind): a run on %d messages less "
		"a run on the first alone, over %d:" % (messages + 1, messages))
	perMessage = {}
	for program in kProfilePrograms:
		if program.label == "git mailsplit" and shutil.which("git") is None:
			continue
		stem = os.path.join(profiles, program.label.replace(" ", "-"))
		command = program.command(arguments, mailbox, output)
		total = Callgrind(arguments, command, output, stem + ".out")
		base = Callgrind(arguments, program.command(arguments, one, output), output,
			stem + ".one.out")
		perMessage[program.label] = (total - base) / messages
		print("  %-14s %8.1f k  (%d in all, %d for the first message alone)\n"
			"  %-14s $ valgrind --tool=callgrind %s" % (program.label,
			perMessage[program.label] / 1000, total, base, "", Shown(command, workdir)))
	parcelor = perMessage.get("Parcelor -j 1")
	if parcelor is None:
		return True
	for peer in ("floor", "git mailsplit"):
		if peer in perMessage:
			print("  Parcelor -j 1 / %-14s %.2f" % (peer, parcelor / perMessage[peer]))
	print("  %-72s %.1f k <= %.1f k  %s" % ("Target: user instructions per message, "
		"Parcelor -j 1", parcelor / 1000, kInstructionsPerMessage / 1000,
		"met" if parcelor <= kInstructionsPerMessage else "MISSED"))
	profile = os.path.join(profiles, "Parcelor--j-1.out")
	top = TopFunctions(profile, arguments.top)
	if top:
		print("  Where Parcelor's instructions go, inclusive, over the %d messages "
			"($ callgrind_annotate --inclusive=yes %s):" % (messages + 1,
			Shown([profile], workdir)))
		for instructions, share, function, shared in top:
			print("    %5.1f %%  %7.2f k/message  %s%s" % (share,
				instructions / (messages + 1) / 1000, function,
				"  (" + shared + ")" if shared and shared != "Parcelor" else ""))
	own = TopFunctions(profile, None, inclusive=False)
	if own:
		print("  Their own instructions ($ callgrind_annotate --inclusive=no %s):"
			% Shown([profile], workdir))
		for instructions, share, function, shared in own[:arguments.top]:
			print("    %5.1f %%  %7.2f k/message  %s%s" % (share,
				instructions / (messages + 1) / 1000, function,
				"  (" + shared + ")" if shared and shared != "Parcelor" else ""))
		allocator = [entry for entry in own if kAllocator.match(entry[2])]
		print("  The malloc family (%s): %.1f %%" % (", ".join(sorted({entry[2].split("(")[0].strip()
			for entry in allocator})), sum(entry[1] for entry in allocator)))
	return parcelor <= kInstructionsPerMessage


def Main():
	parser = argparse.ArgumentParser(description=__doc__,
		formatter_class=argparse.RawDescriptionHelpFormatter)
	parser.add_argument("--workdir", default=os.path.join(
		os.environ.get("TMPDIR", "/tmp"), "parcelor-bench"),
		help="where the mailboxes and the ext4 outputs go (default: "
		"$TMPDIR/parcelor-bench); it must be on ext4 for the ext4 figures")
	parser.add_argument("--tmpfs-dir", default="/dev/shm",
		help="a directory on tmpfs for the tmpfs figures (default: /dev/shm)")
	parser.add_argument("--runs", type=int, default=5, help="rounds (default: 5)")
	parser.add_argument("--jobs", type=int, default=min(4, len(os.sched_getaffinity(0))),
		help="writers of Parcelor and of the parallel floor (default: the processors, "
		"at most 4, as Parcelor's own default)")
	names = [case.name for case in kCases]
	parser.add_argument("--cases", default=",".join(c.name for c in kCases if c.default),
		help="comma-separated cases among " + ",".join(names) + " (default: %(default)s)")
	parser.add_argument("--file-systems", default="ext4,tmpfs",
		help="comma-separated among ext4,tmpfs (default: %(default)s)")
	parser.add_argument("--quick", action="store_true",
		help="tiny mailboxes, for checking that the benchmark works")
	parser.add_argument("--check", action="store_true",
		help="on the first round, compare the outputs of Parcelor and the floors")
	parser.add_argument("--no-profile", action="store_true",
		help="leave out the callgrind profile")
	parser.add_argument("--profile-only", action="store_true",
		help="only the callgrind profile, no rounds")
	parser.add_argument("--top", type=int, default=20,
		help="functions listed in the profile (default: 20)")
	parser.add_argument("--parcelor", default=os.path.join(kSourceDirectory, "build",
		"Parcelor"))
	parser.add_argument("--floor", default=os.path.join(kSourceDirectory, "build",
		"bench", "parcelor_floor"))
	parser.add_argument("--measure", default=os.path.join(kSourceDirectory, "build",
		"bench", "parcelor_measure"))
	arguments = parser.parse_args()

	cases = []
	for name in arguments.cases.split(","):
		if name not in names:
			sys.exit("unknown case %s" % name)
		cases.append(kCases[names.index(name)])
	if shutil.which("git") is None:
		print("git is not installed: git mailsplit is left out", file=sys.stderr)
		for case in cases:
			case.programs = [p for p in case.programs if not p.label.startswith("git ")]
	os.environ["TZ"] = "UTC"
	workdir = os.path.join(os.path.abspath(arguments.workdir),
		"quick" if arguments.quick else "full")
	mailboxes = sorted({case.mailbox for case in cases} | {"profile", "one"})
	generator = [sys.executable, os.path.join(kBenchDirectory, "generate-mailboxes.py"),
		"--workdir", workdir, "--mailboxes", ",".join(mailboxes)]
	subprocess.run(generator + (["--quick"] if arguments.quick else []), check=True)
	fileSystems = arguments.file_systems.split(",")
	for case in cases:
		case.fileSystems = [f for f in case.fileSystems if f in fileSystems]
	outputs = OutputDirectories(arguments, workdir, fileSystems)
	if not outputs:
		print("no file system to measure on: nothing measured")
		sys.exit(kSkipped)

	started = time.time()
	# Other work on the machine widens the ranges; the load shows how much.
	PrintLoad("at the start")
	if arguments.profile_only:
		met = Profile(arguments, workdir, outputs)
		PrintLoad("at the end")
		return 0 if met or arguments.quick else 1
	results, plans = MeasureAll(arguments, workdir, cases, outputs)
	print("Parcelor %s, %s, %d rounds, %d processors, Parcelor and the parallel floor with "
		"%d writers, standard output to /dev/null; $W is %s" % (arguments.parcelor,
		time.strftime("%Y-%m-%d %H:%M %Z"), arguments.runs, len(os.sched_getaffinity(0)),
		arguments.jobs, workdir))
	for case in cases:
		for fileSystem in case.fileSystems:
			if (case.name, fileSystem) in results:
				PrintCase(arguments, workdir, case, fileSystem, outputs[fileSystem],
					plans[case.name], results[(case.name, fileSystem)])
	met = PrintTargets(arguments, cases, results)
	if not arguments.no_profile:
		met = Profile(arguments, workdir, outputs) and met
	for output in outputs.values():
		Clean(output)
	print()
	PrintLoad("at the end")
	print("(measured in %.0f s)" % (time.time() - started))
	# The quick mailboxes are too small to time; they only show that it works.
	return 0 if met or arguments.quick else 1


if __name__ == "__main__":
	sys.exit(Main())
