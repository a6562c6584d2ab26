#include "driver/SavePipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "driver/StandardOutput.h"
#include "run/Console.h"
#include "text/Escaping.h"

// The bytes of a message go to its writer in pieces of about this size, and
// its stored text into its file; a small message goes in one piece with its
// attributes.
static const int64_t kPieceLength = 256 * 1024;
// How often a long message's file is looked at for a failure (see
// StopIfFileFailed).
static const int64_t kFailureCheckInterval = 64 * 1024 * 1024;
// So many shown messages are kept for later ones, with their buffers up to
// kSpareBufferLength each: as many as may be in flight, so that a run whose
// writers fall behind does not make new messages and grow their buffers
// anew, and yet holds at most a few MB for them.
static const size_t kSpareMessages = 64;
static const int64_t kSpareBufferLength = 32 * 1024;
// Notes held for the current message beyond this wait for the earlier
// messages instead, so that they can be written at once.
static const int64_t kHeldNotesLength = 1024 * 1024;
// What the messages in flight may hold in their buffers (header values,
// their descriptions, text not yet written, notes), beside the pieces that
// wait for a writer (the pool's own limit): this much for the default
// writer count, and a writer's share more for each writer above it. Past
// it, the reading waits for the oldest message to be named.
static const int64_t kHeldBytesLimit = 2 * 1024 * 1024;
static const int64_t kHeldBytesPerExtraWriter = 768 * 1024;


SavePipeline::SavePipeline(RunContext& run, OutputDirectory& directory, int writers)
	:
	fRun(run),
	fDirectory(directory),
	fFilesInFlightLimit(FilesInFlightLimit()),
	fHeldLimit(kHeldBytesLimit
		+ kHeldBytesPerExtraWriter * std::max(0, writers - DefaultWriterCount())),
	fPool(writers)
{
}


SavePipeline::~SavePipeline() = default;


// Notes of the current message are written at once while it is the oldest
// message in flight, and held otherwise (dropped notes are not held).
void
SavePipeline::Note(const BString& notes)
{
	bool oldest = fCurrent == nullptr || fInFlight.front().get() == fCurrent;
	if (!oldest && Console::ShowsNotes())
		fCurrent->notes.Append(notes);
	else
		Console::NoteBytes(notes.String(), static_cast<size_t>(notes.Length()));
}


status_t
SavePipeline::BeginMessage(MessageStart start, char lineEnd, const char* folderStatus,
	time_t fallbackTime)
{
	// Every message in flight has a job in the pool (there is no current
	// one). When the writers are behind, several of the oldest are waited
	// for at once, so that the reading does not wait once per message.
	if (static_cast<int>(fInFlight.size()) >= fFilesInFlightLimit) {
		// (The oldest has a job: one without is shown as soon as it ends.)
		if (fInFlight.front()->jobOpen)
			fPool.WaitForOldest(static_cast<size_t>(std::max(1, fFilesInFlightLimit / 16)));
		status_t status = ShowFinished();
		if (status != B_OK)
			return status;
	}
	status_t held = HoldBack();
	if (held != B_OK)
		return held;
	std::unique_ptr<Message> message;
	if (fSpare.empty())
		message = std::make_unique<Message>();
	else {
		message = std::move(fSpare.back());
		fSpare.pop_back();
	}
	message->byName = !fDirectory.MakesUnnamedFiles();
	message->first = !fMessageBegun;
	fMessageBegun = true;
	fCurrent = message.get();
	fInFlight.push_back(std::move(message));
	// A recycled message's assembler starts over, keeping its buffers.
	if (fCurrent->assembler)
		fCurrent->assembler->Restart(start, fRun.save.keepStatus, lineEnd);
	else
		fCurrent->assembler.emplace(start, fRun.save.keepStatus, lineEnd);
	fCurrent->assembler->SetFolderFacts(folderStatus, fallbackTime);
	fCurrent->assembler->UnquoteFromLines(fRun.save.unquoteFrom);
	// The header scan's notes wait in the message until it is named.
	fCurrent->assembler->SetNotes(Console::ShowsNotes() ? fCurrent->headerNotes.Buffer()
		: nullptr);
	fCurrent->assembling = true;
	fCurrent->identify = fRun.save.existing != nullptr;
	if (fCurrent->identify) {
		// A body is read for its digest only where a file of its
		// Message-ID may hold it.
		const ExistingMessages* existing = fRun.save.existing;
		fCurrent->identity.SetBodyWanted([existing](const MessageIdentity& identity) {
			return existing->Knows(identity);
		});
	}
	fPiece.MakeEmpty();
	fCurrentLength = 0;
	fNextFailureCheck = kFailureCheckInterval;
	return B_OK;
}


// Writer: the message's assembler takes a piece of it as read, and the
// stored text goes into the file once there is enough of it (a message
// made by name is held whole until its file is made).
void
SavePipeline::Assemble(Message& message, const BString& piece) const
{
	// The header scan's notes are shown once the message is named.
	message.assembler->AddText(piece.String(), piece.Length(), message.text);
	message.headerNotes.SpillIfLarge();
	if (!message.byName && message.text.Length() >= kPieceLength)
		WriteText(message);
	CountHeld(message, false);
}


// Writer: what the buffers it uses hold now, for the reading to wait on;
// the last piece is its own only once the ordering thread has handed it
// over (complete), and the held notes stay the ordering thread's.
void
SavePipeline::CountHeld(Message& message, bool complete) const
{
	int64_t held = message.text.Capacity() + message.assembler->HeldBytes()
		+ message.stored.HeldBytes() + message.headerNotes.Buffer()->Capacity();
	if (complete)
		held += message.lastPiece.Capacity();
	message.held.store(held, std::memory_order_relaxed);
}


// While the messages in flight hold more than their share, the oldest are
// named (waiting for their writers), so that memory stays bounded however
// many writers there are and however long the messages' fields.
status_t
SavePipeline::HoldBack()
{
	for (;;) {
		if (fInFlight.empty() || fInFlight.front().get() == fCurrent || fStopped)
			return B_OK;
		int64_t held = 0;
		for (const std::unique_ptr<Message>& message : fInFlight) {
			held += message->held.load(std::memory_order_relaxed)
				+ message->notes.Capacity();
		}
		if (held <= fHeldLimit)
			return B_OK;
		status_t status = ShowOldest();
		if (status != B_OK)
			return status;
	}
}


// Writer: the stored text made so far goes into the file, and into the
// message's identity with --update.
void
SavePipeline::WriteText(Message& message) const
{
	if (message.identify)
		message.identity.Add(message.text.String(), static_cast<size_t>(message.text.Length()));
	WriteMessageText(fDirectory, message.file, message.text);
	message.text.MakeEmpty();
}


// Writer (or the ordering thread, for a message made by name): the rest of
// the stored text, and the description of the message.
void
SavePipeline::FinishText(Message& message) const
{
	message.assembler->Finish(message.text, message.stored);
	message.assembling = false;
	message.leftOut = message.first && message.stored.folderRecord;
	if (message.identify) {
		message.identity.Add(message.text.String(), static_cast<size_t>(message.text.Length()));
		message.identity.Finish();
	}
}


// Empties a buffer for the next message, keeping its memory unless it is
// large.
static void
KeepForReuse(BString& buffer)
{
	if (buffer.Length() > kPieceLength)
		buffer = BString();
	else
		buffer.MakeEmpty();
}


// Writer: the last piece, then the rest of the text, the attributes and the
// time. A message made by name was assembled already.
void
SavePipeline::Complete(Message& message) const
{
	if (message.assembling) {
		Assemble(message, message.lastPiece);
		FinishText(message);
		if (message.leftOut) {
			KeepForReuse(message.text);
			CountHeld(message, true);
			return;
		}
		if (message.identify) {
			Identify(message);
			// Saved by an earlier run: its unnamed file goes away unnamed.
			if (message.alreadySaved) {
				KeepForReuse(message.text);
				CountHeld(message, true);
				return;
			}
		}
	}
	CompleteMessageFile(fDirectory, message.file, message.text, message.stored, fRun.save.sync);
	KeepForReuse(message.text);
	CountHeld(message, true);
}


// Hands the bytes gathered so far to the current message's writer.
void
SavePipeline::SendPiece()
{
	Message* message = fCurrent;
	size_t bytes = static_cast<size_t>(fPiece.Length());
	if (!message->jobOpen) {
		message->job = fPool.Open();
		message->jobOpen = true;
	}
	fPool.AddStep(message->job, [this, message, piece = std::move(fPiece)] {
		Assemble(*message, piece);
	}, bytes);
	fPiece = BString();
}


// Hands the rest of the message's bytes to its writer, which then completes
// the file. The bytes go over in the message's own buffer, and the buffer it
// had (empty, from an earlier message) gathers the next message's bytes.
void
SavePipeline::SendLastPiece(Message& message)
{
	std::swap(fPiece, message.lastPiece);
	Message* pointer = &message;
	size_t bytes = static_cast<size_t>(message.lastPiece.Length());
	if (message.jobOpen) {
		fPool.AddStep(message.job, [this, pointer] { Complete(*pointer); }, bytes);
		fPool.Close(message.job);
	} else {
		// A message of one piece: its job is handed over in one go.
		message.job = fPool.OpenWithOnlyStep([this, pointer] { Complete(*pointer); }, bytes);
		message.jobOpen = true;
	}
	message.jobClosed = true;
}


// A message that has been shown: kept, with its buffers, for a later one.
void
SavePipeline::Recycle(std::unique_ptr<Message> message)
{
	if (fSpare.size() >= kSpareMessages)
		return;
	Message& spare = *message;
	spare.jobOpen = false;
	spare.jobClosed = false;
	spare.byName = false;
	spare.alreadySaved = false;
	spare.first = false;
	spare.leftOut = false;
	spare.assembling = false;
	spare.lastPiece.MakeEmptyKeeping(kSpareBufferLength);
	spare.text.MakeEmptyKeeping(kSpareBufferLength);
	// Its assembler keeps only small buffers until it is used again.
	if (spare.assembler)
		spare.assembler->Restart(MessageStart::kSeparator);
	spare.held.store(0, std::memory_order_relaxed);
	// Only --update takes identities: a scanner that took none is fresh.
	if (spare.identify)
		spare.identity = IdentityScanner();
	spare.identify = false;
	spare.checkCutOff = false;
	spare.completes.MakeEmpty();
	spare.stored.Clear();
	spare.file = MessageFile();
	spare.notes.MakeEmpty();
	fSpare.push_back(std::move(message));
}


status_t
SavePipeline::AddText(const char* bytes, int64_t length)
{
	fPiece.Append(bytes, length);
	if (fCurrent->notes.Length() > kHeldNotesLength) {
		status_t status = ShowAllButCurrent();
		if (status != B_OK)
			return status;
	}
	if (fCurrent->byName || fPiece.Length() < kPieceLength)
		return B_OK;
	fCurrentLength += fPiece.Length();
	SendPiece();
	status_t held = HoldBack();
	if (held != B_OK)
		return held;
	if (fCurrentLength >= fNextFailureCheck) {
		fNextFailureCheck += kFailureCheckInterval;
		status_t status = StopIfFileFailed();
		if (status != B_OK)
			return status;
	}
	// Within a long message, the ones before it are shown as they finish.
	return ShowFinished();
}


// Every kFailureCheckInterval of a long message, the ordering thread waits
// for its writer and looks at its file: one that takes no more (a full
// disk, a file-size limit) stops the run there, reported as at the
// message's end, so that endless input (/dev/zero) ends too. The points
// depend on the input alone, so every writer count stops at the same one.
status_t
SavePipeline::StopIfFileFailed()
{
	fPool.WaitForSteps(fCurrent->job);
	if (fCurrent->file.failure == MessageFile::Failure::kNone)
		return B_OK;
	status_t status = EndMessage();
	if (status == B_OK)
		status = ShowAllButCurrent();
	// The report of the failed file has been printed by now.
	return status != B_OK ? status : StatusFromErrno(EIO);
}


status_t
SavePipeline::EndMessage(bool held)
{
	Message& message = *fCurrent;
	if (held && message.identify && !message.byName && !message.jobOpen) {
		// Saved by an earlier run, as its bytes tell: nothing is made.
		message.alreadySaved = true;
		KeepForReuse(fPiece);
		fCurrent = nullptr;
		return ShowFinished();
	}
	if (message.byName) {
		status_t status = EndByName(message);
		if (status != B_OK)
			return status;
	} else {
		SendLastPiece(message);
	}
	// A message held whole that gets no file has no step.
	if (!message.jobOpen) {
		message.job = fPool.Open();
		message.jobOpen = true;
	}
	if (!message.jobClosed) {
		fPool.Close(message.job);
		message.jobClosed = true;
	}
	fCurrent = nullptr;
	return ShowFinished();
}


// Sends what standard output holds, the message's notes among them, before
// the message gets a name: output that cannot be written stops the run
// before a file is named for it. Dots alone wait for the console's pace.
static status_t
SendNotesBeforeNaming()
{
	Console::FlushText();
	return CheckStandardOutput();
}


// Looks the message up among the files of earlier runs, by the identity
// its writer took (the files are read before the run, and only looked at
// while it goes on).
void
SavePipeline::Identify(Message& message) const
{
	switch (FindEarlierCopy(*fRun.save.existing, message.identity, message.stored)) {
		case EarlierCopy::kSaved:
			message.alreadySaved = true;
			break;
		case EarlierCopy::kShorter:
			message.checkCutOff = true;
			break;
		case EarlierCopy::kNone:
			break;
	}
}


// Reads the shorter files of the message's Message-ID against its text, for
// the note on a cut-off copy it completes.
void
SavePipeline::CheckCutOff(Message& message,
	const std::function<size_t(char*, size_t, int64_t)>& readOurs)
{
	message.checkCutOff = false;
	FindCutOffCopy(message.identity, readOurs, fRun.save, message.completes);
}


// The message was held whole: it is assembled here, and once every earlier
// message is shown, its file is made under its name and written.
status_t
SavePipeline::EndByName(Message& message)
{
	Assemble(message, fPiece);
	KeepForReuse(fPiece);
	FinishText(message);
	if (message.leftOut) {
		message.text = BString();
		return B_OK;
	}
	if (message.identify) {
		Identify(message);
		if (message.alreadySaved) {
			message.text = BString();
			return B_OK;
		}
	}
	status_t status = ShowAllButCurrent();
	if (status != B_OK)
		return status;
	// The header scan's notes come before anything the naming prints.
	message.headerNotes.WriteNotes();
	status = SendNotesBeforeNaming();
	if (status != B_OK)
		return status;
	if (message.checkCutOff) {
		const BString& text = message.text;
		CheckCutOff(message, [&text](char* buffer, size_t size, int64_t offset) {
			size_t count = offset >= text.Length() ? 0
				: std::min(size, static_cast<size_t>(text.Length() - offset));
			memcpy(buffer, text.String() + offset, count);
			return count;
		});
	}
	SaveOutcome outcome = SaveOutcome::kSaved;
	BString path;
	status = CreateNamedMessageFile(fDirectory, message.file, message.stored, message.text,
		fRun.save, outcome, path);
	if (status != B_OK)
		return status;
	message.alreadySaved = outcome == SaveOutcome::kAlreadySaved;
	if (message.alreadySaved)
		message.text = BString();
	else
		SendLastPiece(message);
	return B_OK;
}


status_t
SavePipeline::ShowAllButCurrent()
{
	if (fStopped)
		return B_OK;
	while (!fInFlight.empty() && fInFlight.front().get() != fCurrent) {
		status_t status = ShowOldest();
		if (status != B_OK)
			return status;
	}
	return B_OK;
}


// Shows the oldest messages as long as their file work is done. The current
// message is never among them: its job is closed only when it ends.
status_t
SavePipeline::ShowFinished()
{
	while (CollectOldest(false)) {
		status_t status = ShowCollected();
		if (status != B_OK)
			return status;
	}
	return B_OK;
}


// Waits for the oldest message's file work, names the file and shows it;
// then the next message's held notes go out, as it is the oldest now.
status_t
SavePipeline::ShowOldest()
{
	CollectOldest(true);
	return ShowCollected();
}


// Collects the oldest message's job: waiting for it, or, without wait, only
// when it is done (false when not).
bool
SavePipeline::CollectOldest(bool wait)
{
	// Found saved by the reading: it has no job (and so no writer that
	// could be writing alreadySaved).
	if (!fInFlight.empty() && !fInFlight.front()->jobOpen && fInFlight.front()->alreadySaved)
		return true;
	try {
		if (!wait)
			return fPool.CollectOldestIfDone();
		fPool.CollectOldest();
		return true;
	} catch (...) {
		// Its writer ran out of memory: the run stops at this message, and
		// none after it is shown.
		fStopped = true;
		throw;
	}
}


// Names and shows the oldest message, whose job was collected.
status_t
SavePipeline::ShowCollected()
{
	Message& message = *fInFlight.front();
	message.headerNotes.WriteNotes();
	status_t status = SendNotesBeforeNaming();
	if (status != B_OK)
		return status;

	if (message.checkCutOff && message.file.failure == MessageFile::Failure::kNone) {
		const OutputFile& file = message.file.file;
		CheckCutOff(message, [&file](char* buffer, size_t size, int64_t offset) {
			// The filter wants a count: a failure reads as the file's end.
			size_t done;
			file.ReadAt(buffer, size, offset, done);
			return done;
		});
	}
	if (message.leftOut) {
		Console::Note("Left out the mail server's folder record (not a message).\n");
		Recycle(std::move(fInFlight.front()));
		fInFlight.pop_front();
		return ShowNextNotes();
	}
	SaveOutcome outcome = message.alreadySaved ? SaveOutcome::kAlreadySaved
		: SaveOutcome::kSaved;
	if (!message.alreadySaved) {
		BString path;
		status = NameMessageFile(fDirectory, message.file, message.stored, fRun.save, outcome,
			path);
		if (status != B_OK)
			return status;
		if (outcome == SaveOutcome::kSaved && !message.completes.IsEmpty()) {
			Console::Note("\"%s\" completes the cut-off copy \"%s\".\n",
				EscapedText(path.String()).c_str(), EscapedText(message.completes.String()).c_str());
		}
		if (outcome == SaveOutcome::kSaved)
			ShowSaved(path, fRun);
	}
	if (outcome == SaveOutcome::kAlreadySaved)
		fRun.alreadySavedCount++;
	else
		fRun.savedCount++;
	if (message.file.passedOverCopy)
		fRun.passedOverCopyCount++;
	Recycle(std::move(fInFlight.front()));
	fInFlight.pop_front();
	return ShowNextNotes();
}


// Once the oldest message is shown, the next one is the oldest: its held
// notes go out.
status_t
SavePipeline::ShowNextNotes()
{
	status_t status = CheckStandardOutput();
	if (status != B_OK)
		return status;
	if (!fInFlight.empty()) {
		Message& next = *fInFlight.front();
		Console::NoteBytes(next.notes.String(), static_cast<size_t>(next.notes.Length()));
		next.notes = BString();
	}
	return B_OK;
}
