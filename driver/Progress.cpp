/*
 * Prints a path or a dot for a saved message, and reports a standard output failure once asked for
 * it.
 */
#include "driver/Progress.h"

#include <csignal>

#include "platform/Console.h"
#include "platform/ErrorReport.h"

void
ShowSaved(const BString& path, const RunContext& run)
{
	if (run.options.list) {
		Console::Write(path.String(), static_cast<size_t>(path.Length()));
		// Either terminator is one byte, hence the fixed count.
		Console::Write(run.options.nullTerminated ? "" : "\n", 1);
	} else if (!run.options.quiet)
		Console::Write(".", 1);
	else
		return;
	Console::Flush();
}


status_t
CheckOutput()
{
	status_t status = Console::OutputStatus();
	if (status == B_OK)
		return B_OK;
	if (status == StatusFromErrno(EPIPE)) {
		sigset_t pipeSignal;
		sigemptyset(&pipeSignal);
		sigaddset(&pipeSignal, SIGPIPE);
		// Unblocking delivers a SIGPIPE still pending from the write; its default action ends the
		// process before the message below.
		pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
	}
	PrintErrorMessage("Unable to write to standard output", status, nullptr);
	return status;
}
