#pragma once

// SavePipeline: saves the messages of a run, in input order, while writer
// threads do the file work.
//
// The thread that reads the input (the ordering thread) gives each message
// line by line: BeginMessage, AddLine for every line, EndMessage. The lines
// go through the pure step (MessageAssembler), and the stored text goes to
// the message's unnamed file in pieces, as it comes, on a writer thread. Once
// a message's file is complete, the ordering thread names it, in input order,
// and shows it, so that everything on the console (notes, "Had to
// increment", dots, listed paths, reports) comes out as a one-writer run
// prints it: the notes of a message wait until every earlier message is
// shown, and the notes of its header scan until the message ends.
//
// With --update, a message is looked up by its identity once it ends; one
// that an earlier run saved is not written at all, unless the files of its
// identity are all shorter, which are read then to tell whether they are
// cut-off copies.
//
// The first failure, in input order, stops the run: it is reported, and
// neither that message nor any later one gets a name; their unnamed files go
// away with the pipeline. Where the directory makes files only by name, a
// message is held whole and its file made by name once every earlier one is
// done.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "driver/RunContext.h"
#include "mailfile/MessageAssembler.h"
#include "mailfile/MessageFile.h"
#include "platform/MessageIdentity.h"
#include "platform/NoteSpool.h"
#include "platform/OutputDirectory.h"
#include "platform/Status.h"
#include "platform/String.h"
#include "platform/WriterPool.h"

class SavePipeline {
public:
	// writers: the number of writers (1: no thread of its own).
	SavePipeline(RunContext& run, OutputDirectory& directory, int writers);
	~SavePipeline();
	SavePipeline(const SavePipeline&) = delete;
	SavePipeline& operator=(const SavePipeline&) = delete;

	bool InMessage() const { return fCurrent != nullptr; }
	// Each returns B_OK, or the status of the failure that stops the run.
	// start: whether a separator line opened the message (its first line).
	status_t BeginMessage(MessageStart start);
	// line is the next line of the current message, trimmed; it is left empty.
	status_t AddLine(BString& line);
	status_t EndMessage();
	// Shows every message in flight but the current one.
	status_t SaveAllButCurrent();

private:
	struct Message {
		uint64_t job = 0;
		bool byName = false;  // made by name: held whole until it ends
		// Found saved already: by its identity with --update, or, made by
		// name, by its name search.
		bool alreadySaved = false;
		// With --update: its identity, and whether files of it that are
		// shorter must be read to tell cut-off copies.
		IdentityScanner identity;
		bool checkCutOff = false;
		BString completes;  // the path of the cut-off copy it completes
		StoredMessage stored;
		MessageFile file;
		BString notes;  // held while earlier messages are in flight
		NoteSpool headerNotes;  // of the header scan, shown once it ends
	};

	status_t ShowOldest();
	status_t ShowFinished();
	void HoldNotes();
	void SendPiece();
	void SendLastPiece(Message& message);
	status_t EndByName(Message& message);
	void Identify(Message& message);
	void CheckCutOff(Message& message,
		const std::function<size_t(char*, size_t, int64_t)>& readOurs);

	RunContext& fRun;
	OutputDirectory& fDirectory;
	int fFileLimit;
	// Oldest first; the current message, when there is one, is the last.
	std::deque<std::unique_ptr<Message>> fInFlight;
	Message* fCurrent = nullptr;
	std::unique_ptr<MessageAssembler> fAssembler;
	BString fPiece;  // text of the current message not yet handed on
	// Declared last, so that it is destroyed first: its threads end before
	// the messages their steps refer to.
	WriterPool fPool;
};
