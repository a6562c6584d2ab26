/*
 * Finds a file name by trying to create it: each candidate path is opened with fail-if-exists, so
 * testing a name and taking it are one step. A taken name leads to the next number, unless update
 * mode finds the message already in that file; any other error ends the search.
 */
#include "mailfile/UniqueName.h"

#include <climits>

#include "driver/ErrorReport.h"
#include "platform/ExistingFile.h"

BString
CutAtCharacterBoundary(const BString& name, int64_t maximumBytes)
{
	if (name.Length() <= maximumBytes)
		return name;
	// A suffix longer than NAME_MAX makes the limit negative, which leaves no name at all.
	// Otherwise name[length] is the first byte dropped: for bytes 61 C3 A9 cut at 2, A9 is a
	// continuation byte, so length backs up to 1.
	int64_t length = maximumBytes < 0 ? 0 : maximumBytes;
	// Back up over continuation bytes (10xxxxxx) to the start of the
	// character that would be split.
	while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
		length--;
	return BString(name.String(), length);
}


BString
CandidatePath(const char* prefix, const BString& fileNameForm,
	const BString& dateText, int attempt)
{
	BString suffix(" - ");
	suffix += dateText;
	if (attempt > 1)
		suffix += FormatString(" - %d", attempt - 1);

	BString path(prefix);
	// Only the name is shortened, so the number that tells candidates apart survives.
	path += CutAtCharacterBoundary(fileNameForm, NAME_MAX - suffix.Length());
	path += suffix;
	return path;
}


// With update: whether the taken candidate at path is this message, saved
// by an earlier run.
static bool
IsSavedAlready(const BString& path, const BString& message, const SaveContext& context)
{
	if (!context.update)
		return false;
	// Without this, the second of two identical messages in one run would count as already saved.
	if (context.madeByThisRun.count(std::string(path.String(),
			static_cast<size_t>(path.Length()))) != 0)
		return false;
	return FileHoldsExactly(path.String(), message.String(),
		static_cast<size_t>(message.Length()));
}


status_t
CreateUniqueFile(const BString& fileNameForm, const BString& dateText,
	const BString& message, SaveContext& context, BFile& file, BString& path, int& attempt)
{
	for (attempt = 1; attempt <= kMaximumNameAttempts; attempt++) {
		path = CandidatePath(context.prefix.String(), fileNameForm, dateText, attempt);
		status_t status = file.SetTo(path.String(), B_WRITE_ONLY | B_CREATE_FILE
			| B_FAIL_IF_EXISTS);
		if (status == B_OK) {
			if (context.update) {
				context.madeByThisRun.emplace(path.String(),
					static_cast<size_t>(path.Length()));
			}
			return B_OK;
		}
		if (status == B_FILE_EXISTS && IsSavedAlready(path, message, context))
			return B_OK;
		if (status != B_FILE_EXISTS) {
			PrintErrorMessage(
				FormatString("Unable to create file named \"%s\"", path.String()).String(),
				status, nullptr);
			return status;
		}
	}
	// The loop leaves attempt one past the last number tried.
	attempt = kMaximumNameAttempts;
	PrintErrorMessage(FormatString("Unable to find a unique file name, last one tried "
			"was \"%s\".\n", path.String()).String(),
		B_FILE_EXISTS, nullptr);
	return B_FILE_EXISTS;
}
