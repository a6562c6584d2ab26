// listattr: shows the typed attributes that Parcelor stores on its files.
// This file is the thin driver: it reads the command line, reads each file's
// attributes through the platform layer and prints what the pure functions
// of Listing.h make of them. A file that cannot be read is reported on
// standard error and the others are still listed.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Revision.h"
#include "listattr/CommandLine.h"
#include "platform/Escaping.h"
#include "listattr/Listing.h"
#include "platform/Attributes.h"
#include "platform/Status.h"

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;


static void
PrintError(const std::string& message)
{
	// What went to standard output before stays before the message.
	fflush(stdout);
	fprintf(stderr, "listattr: %s\n", message.c_str());
}


static std::string
FailureReason(status_t status)
{
	if (status == StatusFromErrno(ENOTSUP))
		return "its file system keeps no user extended attributes";
	return StatusDescription(status);
}


// Prints the attributes of one file; returns false, having reported why,
// when they cannot be read.
static bool
ListFile(const std::string& path, const ListattrOptions& options)
{
	std::vector<StoredAttribute> attributes;
	status_t status = ReadAttributes(path.c_str(), attributes, LinkHandling::kFollowLink);
	if (status != B_OK) {
		PrintError("cannot read the attributes of \"" + EscapedText(path) + "\": "
			+ FailureReason(status));
		return false;
	}
	std::string listing = options.json ? JsonListing(path, attributes)
		: TextListing(path, attributes, options.withValues);
	fwrite(listing.data(), 1, listing.size(), stdout);
	return true;
}


static int
RunListattr(int argc, char** argv)
{
	ListattrOptions options;
	std::string problem
		= ParseListattrArguments(std::vector<std::string>(argv + 1, argv + argc), options);
	if (!problem.empty()) {
		PrintError(problem + "; see \"listattr --help\".");
		return kExitUsage;
	}
	if (options.help) {
		fputs(ListattrHelp().c_str(), stdout);
	} else if (options.version) {
		printf("listattr (Parcelor) %s, source revision %s\n", PARCELOR_VERSION,
			PARCELOR_REVISION);
	}
	if (options.help || options.version)
		return fflush(stdout) == 0 ? kExitSuccess : kExitFailure;

	int exitCode = kExitSuccess;
	for (const std::string& path : options.files) {
		if (!ListFile(path, options))
			exitCode = kExitFailure;
	}
	if (fflush(stdout) != 0 || ferror(stdout)) {
		int error = errno;
		PrintError(std::string("cannot write the listing: ") + strerror(error));
		exitCode = kExitFailure;
	}
	return exitCode;
}


int
main(int argc, char** argv)
{
	try {
		return RunListattr(argc, argv);
	} catch (const std::bad_alloc&) {
		PrintError("out of memory");
		return kExitFailure;
	}
}
