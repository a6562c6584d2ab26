#pragma once

// SavePipeline: saves the messages of a run, in input order, while writer
// threads do the file work.
//
// The thread that reads the input (the ordering thread) gives each message
// as it was read: BeginMessage, AddText for its bytes, EndMessage. It does
// no more than copy them into large pieces; each piece goes to the
// message's writer, which runs the pure step (MessageAssembler: line ends,
// header scan, decoding, description) and writes the stored text to the
// message's unnamed file as it comes. Once a message's file is complete, the
// ordering thread names it, in input order, and shows it, so that
// everything on the console (notes, "Had to increment", dots, listed paths,
// reports) comes out as a one-writer run prints it: the notes of a message
// wait until every earlier message is shown, and the notes of its header
// scan, which its writer holds, until the message is named.
//
// A first message that is the folder record a mail server keeps at the
// start of a mailbox is left out: its unnamed file goes away, and one note
// says so.
//
// With --update, a message that the reading found saved already (see
// update/EarlierFileCheck.h) is given to no writer. Any other one's writer
// takes the identity of the message's stored text as it makes it and looks
// it up once the message ends; one that an earlier run saved is not
// completed and gets no name (a large one's unnamed file goes away). When
// no file holds it but shorter files have its Message-ID, the ordering
// thread reads them at the message's turn to tell whether one is a cut-off
// copy that the message completes, for the note.
//
// The first failure, in input order, stops the run: it is reported, and
// neither that message nor any later one gets a name; their unnamed files go
// away with the pipeline. A long message whose file fails is ended at the
// next 64 MB of it, at a point that depends on the input alone, so that
// endless input stops too. Where the directory makes files only by name, a
// message is held whole, assembled on the ordering thread when it ends, and
// its file made by name once every earlier one is done.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "driver/RunContext.h"
#include "mail/MessageAssembler.h"
#include "mailfile/MessageFile.h"
#include "mail/MessageIdentity.h"
#include "run/NoteSpool.h"
#include "store/OutputDirectory.h"
#include "kits/Status.h"
#include "kits/String.h"
#include "run/WriterPool.h"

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
	// lineEnd: the byte that ends the input's lines. folderStatus and
	// fallbackTime: see MessageAssembler::SetFolderFacts.
	status_t BeginMessage(MessageStart start, char lineEnd, const char* folderStatus = nullptr,
		time_t fallbackTime = -1);
	// The next bytes of the current message as read, line ends included; a
	// line may go on in the next call.
	status_t AddText(const char* bytes, int64_t length);
	// held: the reading found that a file of an earlier run holds the
	// message (EarlierFileCheck). A message that went to no writer yet then
	// goes to none: it is saved already.
	status_t EndMessage(bool held = false);
	// Shows every message in flight but the current one (none once a
	// message's writer has thrown).
	status_t ShowAllButCurrent();
	// Shows notes of the ordering thread about the current message (a false
	// alarm inside it) in input order: at once while it is the oldest message
	// in flight, else once the messages before it are shown.
	void Note(const BString& notes);

private:
	struct Message {
		// Its job in the pool: opened when its first step is handed over
		// (or, without one, when it ends), closed when it ends; none for
		// a message the reading found saved already.
		uint64_t job = 0;
		bool jobOpen = false;
		bool jobClosed = false;
		bool byName = false;  // made by name: held whole until it ends
		// Found saved already: by its identity with --update, or, made by
		// name, by its name search.
		bool alreadySaved = false;
		// The first message of the run, and whether it is left out as the
		// mail server's folder record (StoredMessage::folderRecord).
		bool first = false;
		bool leftOut = false;
		// Used by the message's writer (by the ordering thread when the
		// message is made by name); the ordering thread reads stored, file,
		// identity and headerNotes once the job is collected.
		// Kept with its buffers when the message is recycled; assembling
		// tells whether the message's text is still being assembled.
		std::optional<MessageAssembler> assembler;
		bool assembling = false;
		BString lastPiece;  // the bytes of its last piece, as read
		BString text;  // stored text not yet written
		// With --update: its identity, and whether shorter files of its
		// Message-ID must be read to tell cut-off copies.
		bool identify = false;
		IdentityScanner identity;
		bool checkCutOff = false;
		BString completes;  // the path of the cut-off copy it completes
		StoredMessage stored;
		MessageFile file;
		BString notes;  // held while earlier messages are in flight
		NoteSpool headerNotes;  // of the header scan, shown once it ends
		// The memory its writer's buffers held after its last step.
		std::atomic<int64_t> held{0};
	};

	status_t ShowOldest();
	status_t ShowCollected();
	bool CollectOldest(bool wait);
	status_t HoldBack();
	void CountHeld(Message& message, bool complete) const;
	status_t ShowFinished();
	status_t ShowNextNotes();
	void SendPiece();
	void SendLastPiece(Message& message);
	void Assemble(Message& message, const BString& piece) const;
	void WriteText(Message& message) const;
	void FinishText(Message& message) const;
	void Complete(Message& message) const;
	void Recycle(std::unique_ptr<Message> message);
	status_t StopIfFileFailed();
	status_t EndByName(Message& message);
	void Identify(Message& message) const;
	void CheckCutOff(Message& message,
		const std::function<size_t(char*, size_t, int64_t)>& readOurs);

	RunContext& fRun;
	OutputDirectory& fDirectory;
	int fFilesInFlightLimit;
	// What the messages in flight may hold in all before the reading waits.
	int64_t fHeldLimit;
	// Oldest first; the current message, when there is one, is the last.
	std::deque<std::unique_ptr<Message>> fInFlight;
	std::vector<std::unique_ptr<Message>> fSpare;  // shown, for reuse
	Message* fCurrent = nullptr;
	BString fPiece;  // bytes of the current message not yet handed on
	int64_t fCurrentLength = 0;  // bytes of the current message handed on
	int64_t fNextFailureCheck = 0;
	bool fMessageBegun = false;  // a message of the run has begun
	bool fStopped = false;  // a writer's step failed: nothing more is shown
	// Declared last, so that it is destroyed first: its threads end before
	// the messages their steps refer to.
	WriterPool fPool;
};
