#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <new>

#include "driver/Conversion.h"
#include "run/Console.h"
#include "run/ErrorReport.h"
#include "kits/FileIO.h"
#include "kits/Status.h"

#include <cerrno>

int
main(int argc, char** argv)
{
	// Before anything is opened: a closed standard descriptor would be taken
	// by the input, the output directory or a message's file, and progress
	// or warnings would be written into it.
	status_t standardStatus = OpenClosedStandardDescriptors();
	if (standardStatus != B_OK) {
		PrintErrorMessage("Unable to open \"/dev/null\" for a closed standard descriptor",
			standardStatus, nullptr);
		return ExitCodeFromStatus(standardStatus);
	}
	// The writer threads share two malloc arenas instead of one each: every
	// arena keeps the large buffers freed in it for later, and with an arena
	// per writer the memory of a run grew with the writers.
	mallopt(M_ARENA_MAX, 2);
	// A write past the file-size limit then fails with EFBIG and is reported
	// like any other short write, instead of killing the process.
	signal(SIGXFSZ, SIG_IGN);
	// A write to a pipe whose reader went away then fails with EPIPE while a
	// message is being saved; the run lets the signal end the process only
	// between two messages, so that only complete files are left.
	sigset_t pipeSignal;
	sigemptyset(&pipeSignal);
	sigaddset(&pipeSignal, SIGPIPE);
	sigprocmask(SIG_BLOCK, &pipeSignal, nullptr);

	status_t status;
	try {
		status = RunCommand(argc, argv);
	} catch (const std::bad_alloc&) {
		status = StatusFromErrno(ENOMEM);
		PrintErrorMessage("Out of memory", status, nullptr);
	}
	return ExitCodeFromStatus(status);
}
