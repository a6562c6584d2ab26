#!/usr/bin/env python3
"""Shows, thread by thread, where a run of Parcelor and of the parallel floor
spends its time: what holds the wall time when a target is missed.

Each program runs once under `perf record -e cpu-clock` (sampling every
thread at --frequency per second of CPU time) into a fresh output directory;
for each thread the script prints its samples as a share of the wall time
of three runs without perf, measured first (how busy it was: 100 % is a
thread that never waited; perf's own cost can take a thread past it) and which system
calls its samples fall in (by the kernel entry point on the sampled stack),
the rest counted as user code. A thread that is busy all of the wall time
is what holds the run.

    bench/thread-profile.py --mailbox $TMPDIR/parcelor-bench/full/small \\
        --output /dev/shm/profile [--update]

--mailbox names a mailbox of generate-mailboxes.py without its suffix
(NAME.mbox and NAME.plan). With --update Parcelor runs a second time with
--update into the directory of the first run (every message saved), and that
second run is profiled; the floor has no such run. perf must be installed
(Debian: linux-perf) and allowed to sample (kernel.perf_event_paranoid <= 2
samples the process's own threads in user and kernel mode).
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

kBenchDirectory = os.path.dirname(os.path.abspath(__file__))
kSourceDirectory = os.path.dirname(kBenchDirectory)

# The system calls shown by name; the rest are counted together.
kCalls = ["linkat", "fsetxattr", "openat", "close", "write", "read", "pread64",
	"utimensat", "futex", "newfstatat"]


def Profile(command, frequency, workdir):
	"""Runs command under perf; returns {thread: Counter of samples}."""
	data = os.path.join(workdir, "perf.data")
	subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", str(frequency), "-g",
		"-o", data, "--"] + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
		check=True)
	script = subprocess.run(["perf", "script", "-i", data, "-F", "tid,ip,sym"],
		stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout.decode(
		errors="replace")
	threads = collections.defaultdict(collections.Counter)
	entry = re.compile(r"__(?:x64|se)_sys_(\w+)")
	for sample in script.split("\n\n"):
		lines = [line for line in sample.splitlines() if line.strip()]
		if not lines:
			continue
		thread = lines[0].split()[0]
		where = "user"
		# The outermost system call entry on the stack.
		for line in reversed(lines[1:]):
			found = entry.search(line)
			if found:
				where = found.group(1) if found.group(1) in kCalls else "other calls"
				break
		threads[thread][where] += 1
	return threads


def Wall(command, output, measure, update, runs=3):
	"""The median wall time of runs runs of command without perf."""
	walls = []
	for _ in range(runs):
		Prepare(command, output, update)
		process = subprocess.run([measure] + command, stdout=subprocess.DEVNULL,
			stderr=subprocess.PIPE, check=True)
		walls.append(float(process.stderr.decode().splitlines()[-1].split()[0]))
	return sorted(walls)[len(walls) // 2]


def Prepare(command, output, update):
	"""A fresh output directory; for an --update rerun, the first run into it."""
	if update:
		if not os.path.isdir(output):
			plain = [part for part in command if part != "--update"]
			subprocess.run(plain, stdout=subprocess.DEVNULL, check=True)
	else:
		shutil.rmtree(output, ignore_errors=True)
		os.makedirs(output)
	os.sync()


def Print(label, wall, threads, frequency):
	print("%s: wall %.3f s (median of 3 runs without perf)" % (label, wall))
	ordered = sorted(threads.items(), key=lambda item: -sum(item[1].values()))
	for number, (thread, counts) in enumerate(ordered):
		total = sum(counts.values())
		busy = total / frequency / wall * 100
		parts = ", ".join("%s %.0f%%" % (name, count * 100 / total)
			for name, count in counts.most_common(6))
		print("  thread %d: busy %3.0f %% of the wall (%d samples): %s" % (number + 1, busy,
			total, parts))


def Main():
	parser = argparse.ArgumentParser(description=__doc__,
		formatter_class=argparse.RawDescriptionHelpFormatter)
	parser.add_argument("--mailbox", required=True,
		help="NAME of NAME.mbox and NAME.plan (generate-mailboxes.py)")
	parser.add_argument("--output", required=True,
		help="the output directory, made anew for each run")
	parser.add_argument("--jobs", type=int, default=min(4, len(os.sched_getaffinity(0))))
	parser.add_argument("--frequency", type=int, default=10000)
	parser.add_argument("--update", action="store_true",
		help="profile an --update rerun instead (Parcelor only)")
	parser.add_argument("--parcelor", default=os.path.join(kSourceDirectory, "build",
		"Parcelor"))
	parser.add_argument("--floor", default=os.path.join(kSourceDirectory, "build", "bench",
		"parcelor_floor"))
	parser.add_argument("--measure", default=os.path.join(kSourceDirectory, "build", "bench",
		"parcelor_measure"))
	arguments = parser.parse_args()
	if shutil.which("perf") is None:
		sys.exit("perf is not installed (Debian package linux-perf)")

	print("load average: %.2f %.2f %.2f" % os.getloadavg())
	with tempfile.TemporaryDirectory() as workdir:
		runs = [("Parcelor -j %d" % arguments.jobs, [arguments.parcelor, "-q", "-j",
			str(arguments.jobs), arguments.mailbox + ".mbox", arguments.output])]
		if not arguments.update:
			runs.append(("parallel floor --jobs %d" % arguments.jobs, [arguments.floor,
				arguments.mailbox + ".mbox", arguments.mailbox + ".plan", arguments.output,
				"--jobs", str(arguments.jobs)]))
		for label, command in runs:
			if arguments.update:
				command = command[:-2] + ["--update"] + command[-2:]
				label += " --update (a rerun)"
				shutil.rmtree(arguments.output, ignore_errors=True)
			wall = Wall(command, arguments.output, arguments.measure, arguments.update)
			Prepare(command, arguments.output, arguments.update)
			threads = Profile(command, arguments.frequency, workdir)
			Print(label, wall, threads, arguments.frequency)
		shutil.rmtree(arguments.output, ignore_errors=True)
	print("load average: %.2f %.2f %.2f" % os.getloadavg())
	return 0


if __name__ == "__main__":
	sys.exit(Main())
