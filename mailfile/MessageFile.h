#pragma once

// The store step of saving a message: its file in the output directory, made
// in two halves so that writer threads can do the file work while one thread
// keeps the order of the run.
//  - The writer half (any thread, one message at a time): WriteMessageText
//    and CompleteMessageFile make the file, unnamed where the directory
//    allows, write its text piece by piece as it comes, then its
//    attributes, its time and, with --sync, flush its data. They print
//    nothing; what went wrong is kept in the MessageFile.
//  - The ordering half (the thread that keeps the order, message by message
//    in input order): NameMessageFile reports what went wrong, or gives the
//    file the first free name, printing "Had to increment ..." and the
//    attribute warnings. Where the directory makes files only by name,
//    CreateNamedMessageFile makes the file under its name before its text
//    is written; such a file is not whole until it is.
// The ordering half reports each failure through PrintErrorMessage and
// returns its status.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "mailfile/MessageAssembler.h"
#include "platform/OutputDirectory.h"
#include "platform/OutputFile.h"
#include "platform/Status.h"
#include "platform/String.h"

// What saving a message needs to know about the run.
struct SaveContext {
	// What goes in front of every file name: empty, or the output directory
	// with exactly one trailing "/".
	BString prefix;
	// An existing candidate that holds exactly the message's bytes, and was
	// not made by this run, counts as the message already saved.
	bool update = false;
	// Each file's data is flushed to disk before it gets its name.
	bool sync = false;
	// MAIL:status keeps the read state of the mailbox (--keep-status).
	bool keepStatus = false;
};

enum class SaveOutcome {
	kSaved,  // a new file holds the message
	kAlreadySaved,  // with update: an earlier run's file holds it; nothing was made
};

// One message's file while it is made.
struct MessageFile {
	enum class Failure { kNone, kCreate, kWrite, kAttribute, kSync };

	OutputFile file;
	// The first failure of the writer half; later steps then do nothing.
	Failure failure = Failure::kNone;
	status_t status = B_OK;
	int64_t written = 0;  // bytes of text stored
	// The text values cut to fit the file system's attribute space.
	std::vector<AttributeCut> cuts;
	// For kAttribute: the entry of the attribute list that failed.
	size_t failedAttribute = 0;
	// For a file made under its name: how its name was found.
	NameOutcome naming;
};

// Writer half: appends text to the file, making the file first when it is
// not open yet.
void WriteMessageText(const OutputDirectory& directory, MessageFile& file,
	const BString& text);
// Writer half: appends the last text, then writes the attributes and the
// time of message, and flushes the data when sync is set.
void CompleteMessageFile(const OutputDirectory& directory, MessageFile& file,
	const BString& text, const StoredMessage& message, bool sync);

// Ordering half, for a directory that makes files by name only: makes the
// file under the first free name before text is written to it. text is the
// whole stored text, for the --update comparison.
status_t CreateNamedMessageFile(OutputDirectory& directory, MessageFile& file,
	const StoredMessage& message, const BString& text, const SaveContext& context,
	SaveOutcome& outcome, BString& path);
// Ordering half, once the writer half is done: reports its failure, or names
// the file. A file made under its name whose attributes failed is removed
// again: it is the run's own new file, and a failed message gets no name.
// path receives the file's path (with the prefix), or, when
// outcome is kAlreadySaved, that of the earlier file.
status_t NameMessageFile(OutputDirectory& directory, MessageFile& file,
	const StoredMessage& message, const SaveContext& context, SaveOutcome& outcome,
	BString& path);
