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
#include <functional>
#include <utility>
#include <vector>

#include "mail/MessageAssembler.h"
#include "update/ExistingMessages.h"
#include "mail/MessageIdentity.h"
#include "store/OutputDirectory.h"
#include "kits/OutputFile.h"
#include "kits/Status.h"
#include "kits/String.h"

// What saving a message needs to know about the run.
struct SaveContext {
	// What goes in front of every file name: empty, or the output directory
	// with exactly one trailing "/".
	BString prefix;
	// With --update: the files that were in the directory before the run, by
	// identity; a message that one of them holds is not saved again. Null
	// without --update, when a taken candidate that holds exactly the
	// message's bytes is only counted, for the hint.
	const ExistingMessages* existing = nullptr;
	// Each file's data is flushed to disk before it gets its name.
	bool sync = false;
	// MAIL:status keeps the read state of the mailbox (--keep-status).
	bool keepStatus = false;
	// A body line ">From ", ">>From ", ... loses one ">" (--mboxrd).
	bool unquoteFrom = false;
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
	// Without --update: the name search passed over a file of an earlier
	// run that holds exactly the message's bytes.
	bool passedOverCopy = false;
};

// With --update, how a message stands against the files of earlier runs.
enum class EarlierCopy {
	kNone,  // no file holds it: it is saved
	kSaved,  // a file of its identity holds it: it is not saved again
	// No file holds it, and files of its Message-ID are shorter: it is
	// saved, and FindCutOffCopy tells whether one of them is a cut-off copy
	// of it, for the note.
	kShorter,
};

// Looks up the identity of a message (its scanner finished), stored as
// message.
EarlierCopy FindEarlierCopy(const ExistingMessages& existing, const IdentityScanner& identity,
	const StoredMessage& message);

// For kShorter: reads the shorter files of the message's Message-ID, whose
// raw text readOurs gives (see ExistingMessages::IsCutOffCopy). cutOffPath
// gets the path (with the prefix) of the longest that is a copy cut off
// before the message's end, for the note; it is left as it is when none is.
void FindCutOffCopy(const IdentityScanner& identity,
	const std::function<size_t(char*, size_t, int64_t)>& readOurs,
	const SaveContext& context, BString& cutOffPath);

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
// whole stored text, for the comparison with files passed over.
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
