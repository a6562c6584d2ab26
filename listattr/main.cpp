// listattr: shows the typed attributes that Parcelor stores on its files.
// This file is the thin driver: it reads the command line, reads each file's
// attributes through the platform layer and prints what the pure functions
// of Listing.h make of them. A directory operand stands for the regular
// files in it, so that a directory of any size is listed without the
// shell's argument list. A file that cannot be read is reported on standard
// error and the others are still listed.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "Revision.h"
#include "listattr/CommandLine.h"
#include "text/Escaping.h"
#include "listattr/Listing.h"
#include "kits/Attributes.h"
#include "store/Directory.h"
#include "kits/Status.h"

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


// Prints the attributes of one file, or with -a the values asked for.
// Returns B_OK, or, having reported why, the status of the failure to read
// them (that of ENODATA when one of those values is missing).
static status_t
ListFile(const std::string& path, const ListattrOptions& options)
{
	std::vector<StoredAttribute> attributes;
	status_t status = ReadAttributes(path.c_str(), attributes, LinkHandling::kFollowLink);
	if (status != B_OK) {
		PrintError("cannot read the attributes of \"" + EscapedText(path) + "\": "
			+ FailureReason(status));
		return status;
	}
	std::string listing;
	if (!options.attributes.empty()) {
		std::string missing;
		// Raw bytes for a script, but nothing from a mail header reaches a
		// terminal raw.
		bool escaped = options.withValues || isatty(STDOUT_FILENO);
		if (!ValueLines(attributes, options.attributes, escaped, listing,
				missing)) {
			PrintError("no attribute \"" + EscapedText(missing) + "\" on \""
				+ EscapedText(path) + "\"");
			return StatusFromErrno(ENODATA);
		}
	} else if (options.json) {
		listing = JsonListing(path, attributes);
	} else {
		listing = TextListing(path, attributes, options.withValues);
	}
	fwrite(listing.data(), 1, listing.size(), stdout);
	return B_OK;
}


// Lists every regular file directly in the directory path, in name order,
// and with -r the files of its subdirectories at their places in that
// order; symbolic links to directories are not followed, so that no loop
// is possible. A failure is reported where it is met and the listing goes
// on; returns B_OK, or the status of the first failure.
static status_t
ListDirectory(const std::string& path, const ListattrOptions& options)
{
	std::vector<DirectoryEntry> entries;
	status_t status = ReadDirectoryEntries(path.c_str(), entries);
	if (status != B_OK) {
		PrintError("cannot read the directory \"" + EscapedText(path) + "\": "
			+ StatusDescription(status));
	}
	std::string prefix = path.back() == '/' ? path : path + "/";
	for (const DirectoryEntry& entry : entries) {
		status_t listed = B_OK;
		if (entry.kind == EntryKind::kRegularFile) {
			listed = ListFile(prefix + entry.name, options);
		} else if (entry.kind == EntryKind::kDirectory && options.recursive
			&& !entry.symbolicLink) {
			listed = ListDirectory(prefix + entry.name, options);
		}
		if (status == B_OK)
			status = listed;
	}
	return status;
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
		status_t status = !path.empty() && IsDirectory(path.c_str())
			? ListDirectory(path, options) : ListFile(path, options);
		if (status != B_OK)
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
