#pragma once

// Finding a free name for a new message file and creating it there.

#include "mailfile/SaveMessage.h"
#include "platform/File.h"
#include "platform/String.h"

constexpr int kMaximumNameAttempts = 99;

// The display name made safe as one file name for any shell or terminal:
// "/", "\\", "<", ">", NUL, every other control byte, DEL and the UTF-8 bidirectional
// embedding, override and isolate characters (U+202A to U+202E, U+2066 to
// U+2069) become "-", a tab becomes a space; a leading "-" or "." becomes
// "_", so that no name reads as an option or hides itself.
BString FileNameForm(const BString& displayName);

// The longest prefix of name that is at most maximumBytes long and does not
// end inside a UTF-8 character.
BString CutAtCharacterBoundary(const BString& name, int64_t maximumBytes);

// The path tried at attempt (1 for the first): prefix + "name - date", or
// from the second attempt on prefix + "name - date - N" with N = attempt - 1.
// The name is cut so that the file name fits the file system's limit.
BString CandidatePath(const char* prefix, const BString& fileNameForm,
	const BString& dateText, int attempt);

// Creates the first free candidate under context.prefix and opens it as
// file; path receives the candidate used and attempt the number of the
// attempt that succeeded. With context.update, a taken candidate that holds
// exactly message and was not made by this run ends the search instead:
// file stays closed and path names that candidate. Failures are reported
// here and their status returned.
status_t CreateUniqueFile(const BString& fileNameForm, const BString& dateText,
	const BString& message, SaveContext& context, BFile& file, BString& path,
	int& attempt);
