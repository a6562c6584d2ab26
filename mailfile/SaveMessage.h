#pragma once

#include <string>
#include <unordered_set>

#include "platform/String.h"
#include "platform/Status.h"

// What saving a message needs to know about the run.
struct SaveContext {
	// What goes in front of every file name: empty, or the output directory
	// with exactly one trailing "/".
	BString prefix;
	// An existing candidate that holds exactly the message's bytes, and was
	// not made by this run, counts as the message already saved.
	bool update = false;
	// Each file's data is flushed to disk before it is closed.
	bool sync = false;
	// With update: the paths this run made, which never count as saved before.
	std::unordered_set<std::string> madeByThisRun;
};

enum class SaveOutcome {
	kSaved,  // a new file holds the message
	kAlreadySaved,  // with update: an earlier run's file holds it; nothing was made
};

// Saves one message (its lines joined by CR LF, the separator line first) as
// a new file under context.prefix, named "sender - date", with a numbered
// variant when that name is taken. The text's end is normalised in place to
// exactly one CR LF. path receives the file's path. Returns B_OK, or the
// status of a failure that has already been reported on standard error.
status_t SaveMessage(BString& message, SaveContext& context, SaveOutcome& outcome,
	BString& path);
