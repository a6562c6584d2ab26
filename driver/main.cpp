#include <csignal>
#include <cstdio>
#include <new>

#include "driver/Conversion.h"
#include "driver/ErrorReport.h"
#include "platform/Status.h"

#include <cerrno>

int
main(int argc, char** argv)
{
	// A write past the file-size limit then fails with EFBIG and is reported
	// like any other short write, instead of killing the process.
	signal(SIGXFSZ, SIG_IGN);

	status_t status;
	try {
		status = RunConversion(argc, argv);
	} catch (const std::bad_alloc&) {
		status = StatusFromErrno(ENOMEM);
		fflush(stdout);
		PrintErrorMessage("Out of memory", status, nullptr);
	}
	return ExitCodeFromStatus(status);
}
