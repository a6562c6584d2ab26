#include "driver/StandardOutput.h"

#include <csignal>
#include <string>

#include "run/Console.h"
#include "run/ErrorReport.h"
#include "text/ShellWord.h"

void
ShowSaved(const BString& path, const RunContext& run)
{
	if (run.options.list) {
		// A listed path goes out at once: a script may act on it while the
		// run goes on, and a killed run has listed every file it named.
		// Bytes from the mailbox reach a terminal only as a shell word, as
		// ls shows names there; a script gets them raw.
		if (run.listOnTerminal) {
			std::string word = ShellWord(path.String());
			Console::Write(word.data(), word.size());
		} else
			Console::Write(path.String(), static_cast<size_t>(path.Length()));
		Console::Write(run.options.nullTerminated ? "" : "\n", 1);
		Console::Flush();
	} else if (!run.options.quiet) {
		// Dots go out at the console's pace, not one write each.
		Console::WritePaced(".", 1);
	}
}


status_t
CheckStandardOutput()
{
	status_t status = Console::OutputStatus();
	if (status == B_OK)
		return B_OK;
	if (status == StatusFromErrno(EPIPE)) {
		sigset_t pipeSignal;
		sigemptyset(&pipeSignal);
		sigaddset(&pipeSignal, SIGPIPE);
		pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
		// The write that failed may have been the console's flusher thread's,
		// which keeps the signal blocked; unless SIGPIPE is ignored, this ends
		// the process as the failed write of this thread would have.
		raise(SIGPIPE);
	}
	PrintErrorMessage("Unable to write to standard output", status, nullptr);
	return status;
}
