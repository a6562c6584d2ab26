#include "driver/SavePipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "driver/Progress.h"
#include "platform/Console.h"

// The text of a message goes to its writer in pieces of about this size; a
// small message goes in one piece with its attributes.
static const int64_t kPieceLength = 256 * 1024;
// Notes held for the current message beyond this wait for the earlier
// messages instead, so that they can be written at once.
static const int64_t kHeldNotesLength = 1024 * 1024;


SavePipeline::SavePipeline(RunContext& run, OutputDirectory& directory, int writers)
	:
	fRun(run),
	fDirectory(directory),
	fFileLimit(FileLimit()),
	fPool(writers)
{
}


SavePipeline::~SavePipeline()
{
	Console::HoldNotes(nullptr);
}


// Notes of the current message are written at once while it is the oldest
// message in flight, and held otherwise.
void
SavePipeline::HoldNotes()
{
	bool oldest = fCurrent == nullptr || fInFlight.front().get() == fCurrent;
	Console::HoldNotes(oldest ? nullptr : &fCurrent->notes);
}


status_t
SavePipeline::BeginMessage(MessageStart start)
{
	while (fPool.InFlight() >= fFileLimit) {
		status_t status = ShowOldest();
		if (status != B_OK)
			return status;
	}
	auto message = std::make_unique<Message>();
	message->job = fPool.Open();
	message->byName = !fDirectory.MakesUnnamedFiles();
	fCurrent = message.get();
	fInFlight.push_back(std::move(message));
	fAssembler = std::make_unique<MessageAssembler>(start, fRun.save.keepStatus);
	fPiece = BString();
	HoldNotes();
	return B_OK;
}


// Hands the text gathered so far to the current message's writer.
void
SavePipeline::SendPiece()
{
	Message* message = fCurrent;
	OutputDirectory* directory = &fDirectory;
	size_t bytes = static_cast<size_t>(fPiece.Length());
	if (fRun.save.existing != nullptr)
		message->identity.Add(fPiece.String(), bytes);
	fPool.AddStep(message->job, [message, directory, piece = std::move(fPiece)] {
		WriteMessageText(*directory, message->file, piece);
	}, bytes);
	fPiece = BString();
}


// Hands the rest of the message's text to its writer, which then writes the
// attributes and the time.
void
SavePipeline::SendLastPiece(Message& message)
{
	Message* pointer = &message;
	OutputDirectory* directory = &fDirectory;
	bool sync = fRun.save.sync;
	size_t bytes = static_cast<size_t>(fPiece.Length());
	fPool.AddStep(message.job, [pointer, directory, sync, piece = std::move(fPiece)] {
		CompleteMessageFile(*directory, pointer->file, piece, pointer->stored, sync);
	}, bytes);
	fPiece = BString();
}


status_t
SavePipeline::AddLine(BString& line)
{
	// The header scan's notes are shown once the message ends.
	BString* held = Console::HoldNotes(fCurrent->headerNotes.Buffer());
	fAssembler->AddLine(line, fPiece);
	Console::HoldNotes(held);
	fCurrent->headerNotes.SpillIfLarge();

	if (fCurrent->notes.Length() > kHeldNotesLength) {
		status_t status = SaveAllButCurrent();
		if (status != B_OK)
			return status;
	}
	if (fCurrent->byName || fPiece.Length() < kPieceLength)
		return B_OK;
	SendPiece();
	// Within a long message, the ones before it are shown as they finish.
	return ShowFinished();
}


status_t
SavePipeline::EndMessage()
{
	Message& message = *fCurrent;
	BString* held = Console::HoldNotes(message.headerNotes.Buffer());
	fAssembler->Finish(fPiece, message.stored);
	Console::HoldNotes(held);
	fAssembler.reset();

	if (fRun.save.existing != nullptr)
		Identify(message);
	if (message.alreadySaved) {
		fPiece = BString();
	} else if (message.byName) {
		status_t status = EndByName(message);
		if (status != B_OK)
			return status;
	} else {
		SendLastPiece(message);
	}
	fPool.Close(message.job);
	fCurrent = nullptr;
	HoldNotes();
	return ShowFinished();
}


// Sends what standard output holds, the message's notes among them, before
// the message gets a name: output that cannot be written stops the run
// before a file is named for it. Dots alone wait for the console's pace.
static status_t
SendNotesBeforeNaming()
{
	Console::FlushText();
	return CheckOutput();
}


// Looks the ended message up among the files of earlier runs.
void
SavePipeline::Identify(Message& message)
{
	message.identity.Add(fPiece.String(), static_cast<size_t>(fPiece.Length()));
	message.identity.Finish();
	switch (FindEarlierCopy(*fRun.save.existing, message.identity)) {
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


// Reads the shorter files of the message's identity against its text.
void
SavePipeline::CheckCutOff(Message& message,
	const std::function<size_t(char*, size_t, int64_t)>& readOurs)
{
	message.checkCutOff = false;
	if (CheckCutOffCopies(message.identity, readOurs, fRun.save, message.completes)
		== EarlierCopy::kSaved)
		message.alreadySaved = true;
}


// The message was held whole: once every earlier message is shown, its
// file is made under its name and written.
status_t
SavePipeline::EndByName(Message& message)
{
	status_t status = SaveAllButCurrent();
	if (status != B_OK)
		return status;
	// The header scan's notes come before anything the naming prints.
	Console::HoldNotes(nullptr);
	message.headerNotes.WriteNotes();
	status = SendNotesBeforeNaming();
	if (status != B_OK)
		return status;
	if (message.checkCutOff) {
		const BString& text = fPiece;
		CheckCutOff(message, [&text](char* buffer, size_t size, int64_t offset) {
			size_t count = offset >= text.Length() ? 0
				: std::min(size, static_cast<size_t>(text.Length() - offset));
			memcpy(buffer, text.String() + offset, count);
			return count;
		});
		if (message.alreadySaved) {
			fPiece = BString();
			return B_OK;
		}
	}
	SaveOutcome outcome = SaveOutcome::kSaved;
	BString path;
	status = CreateNamedMessageFile(fDirectory, message.file, message.stored, fPiece,
		fRun.save, outcome, path);
	if (status != B_OK)
		return status;
	message.alreadySaved = outcome == SaveOutcome::kAlreadySaved;
	if (message.alreadySaved)
		fPiece = BString();
	else
		SendLastPiece(message);
	return B_OK;
}


status_t
SavePipeline::SaveAllButCurrent()
{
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
	while (fPool.OldestIsDone()) {
		status_t status = ShowOldest();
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
	fPool.CollectOldest();
	Message& message = *fInFlight.front();
	Console::HoldNotes(nullptr);
	message.headerNotes.WriteNotes();
	status_t status = SendNotesBeforeNaming();
	if (status != B_OK)
		return status;

	if (message.checkCutOff && message.file.failure == MessageFile::Failure::kNone) {
		const OutputFile& file = message.file.file;
		CheckCutOff(message, [&file](char* buffer, size_t size, int64_t offset) {
			return file.ReadAt(buffer, size, offset);
		});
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
			Console::Note("\"%s\" completes the cut-off copy \"%s\".\n", path.String(),
				message.completes.String());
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
	fInFlight.pop_front();

	status = CheckOutput();
	if (status != B_OK)
		return status;
	if (!fInFlight.empty()) {
		Message& next = *fInFlight.front();
		Console::NoteBytes(next.notes.String(), static_cast<size_t>(next.notes.Length()));
		next.notes = BString();
	}
	HoldNotes();
	return B_OK;
}
