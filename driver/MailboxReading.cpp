// The driver reads the mailbox once, front to back, line by line, and hands
// each line's bytes as read to the save pipeline, whose writers turn them
// into the message's file; a line that is a separator ends the message
// before it and starts the next one. Only the lines that may be separators
// are looked at closer. Text before the first separator (a single message
// without an envelope line, or a mailbox whose first envelope the strict
// test refuses) is saved as a message too, unless it holds nothing but
// blank lines.
//
// With several writers and an input that never waits (a regular file, or
// the files of a directory), the reading has a thread of its own: what it
// finds goes through a MessageEventQueue to the thread that owns the
// pipeline, which then does nothing but hand the messages on, name their
// files and print, in the same calls as a run that reads on that thread.

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "driver/MailboxSave.h"
#include "driver/MessageEventQueue.h"
#include "driver/RunContext.h"
#include "driver/SavePipeline.h"
#include "input/LineReader.h"
#include "run/Console.h"
#include "run/ErrorReport.h"
#include "separators/SeparatorPolicy.h"
#include "text/Escaping.h"
#include "update/EarlierFileCheck.h"

namespace {

// Where the reading puts what it finds: the pipeline itself, or the queue
// to the thread that owns it. Each call returns B_OK, or a status that
// stops the reading.
class MessageSink {
public:
	virtual ~MessageSink() = default;
	bool InMessage() const { return fInMessage; }
	// With --update, where no thread of its own checks the messages
	// (CheckEvents): tells at each message's end whether a file of an
	// earlier run holds it.
	void CheckAgainst(const ExistingMessages& existing, bool unquoteFrom)
	{
		fCheck.emplace(existing, unquoteFrom);
	}
	status_t Begin(MessageStart start, char lineEnd)
	{
		fInMessage = true;
		if (fCheck)
			fCheck->Begin(lineEnd);
		return DoBegin(start, lineEnd);
	}
	status_t Text(const char* bytes, int64_t length)
	{
		if (fCheck)
			fCheck->Add(bytes, static_cast<size_t>(length));
		return DoText(bytes, length);
	}
	// held: told by the check thread already (CheckEvents).
	status_t End(bool held = false)
	{
		fInMessage = false;
		if (fCheck)
			held = fCheck->Finish();
		return DoEnd(held);
	}
	// A note about the current message (a false alarm inside it).
	virtual status_t MessageNote(const BString& notes) = 0;
	// A note and progress text of the run.
	virtual status_t ConsoleNote(const BString& notes) = 0;
	virtual status_t Print(const BString& text) = 0;

private:
	virtual status_t DoBegin(MessageStart start, char lineEnd) = 0;
	virtual status_t DoText(const char* bytes, int64_t length) = 0;
	virtual status_t DoEnd(bool held) = 0;

	bool fInMessage = false;
	std::optional<EarlierFileCheck> fCheck;
};


// The reading and the pipeline on one thread.
class PipelineSink : public MessageSink {
public:
	explicit PipelineSink(SavePipeline& pipeline) : fPipeline(pipeline) {}
	status_t MessageNote(const BString& notes) override
	{
		fPipeline.Note(notes);
		return B_OK;
	}
	status_t ConsoleNote(const BString& notes) override
	{
		Console::NoteBytes(notes.String(), static_cast<size_t>(notes.Length()));
		return B_OK;
	}
	status_t Print(const BString& text) override
	{
		Console::Write(text.String(), static_cast<size_t>(text.Length()));
		return B_OK;
	}

private:
	status_t DoBegin(MessageStart start, char lineEnd) override
	{
		return fPipeline.BeginMessage(start, lineEnd);
	}
	status_t DoText(const char* bytes, int64_t length) override
	{
		return fPipeline.AddText(bytes, length);
	}
	status_t DoEnd(bool held) override { return fPipeline.EndMessage(held); }

	SavePipeline& fPipeline;
};


// The reading on a thread of its own: every call becomes an event for the
// pipeline's thread. The status once that thread has stopped takes no part
// in the run: the thread returns its own.
class QueueSink : public MessageSink {
public:
	explicit QueueSink(MessageEventQueue& queue) : fQueue(queue) {}
	status_t MessageNote(const BString& notes) override
	{
		return Result(fQueue.AddNote(MessageEventQueue::Kind::kMessageNote, notes));
	}
	status_t ConsoleNote(const BString& notes) override
	{
		return Result(fQueue.AddNote(MessageEventQueue::Kind::kConsoleNote, notes));
	}
	status_t Print(const BString& text) override
	{
		return Result(fQueue.AddNote(MessageEventQueue::Kind::kPrint, text));
	}

private:
	status_t DoBegin(MessageStart start, char lineEnd) override
	{
		return Result(fQueue.AddBegin(start, lineEnd));
	}
	status_t DoText(const char* bytes, int64_t length) override
	{
		return Result(fQueue.AddText(bytes, static_cast<size_t>(length)));
	}
	status_t DoEnd(bool held) override { return Result(fQueue.AddEnd(held)); }
	static status_t Result(bool going) { return going ? B_OK : StatusFromErrno(ECANCELED); }

	MessageEventQueue& fQueue;
};

}  // namespace


// True for a line of nothing but spaces, tabs and CRs (once trimmed):
// before the first separator such lines are dropped, until a line of text
// starts a message.
static bool
IsBlankLine(const char* line, size_t length)
{
	for (size_t i = 0; i < length; i++) {
		if (line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
			return false;
	}
	return true;
}


// Chooses the envelope test from the input's first line of text (null when
// the input holds none), then shows the start of the run. The note that the
// run reads leniently stands on a line of its own, before the line that the
// dots continue.
static status_t
StartReading(RunContext& run, MessageSink& sink, const char* firstLine, size_t length)
{
	run.started = true;
	EnvelopeChoice choice = run.options.lenient ? EnvelopeChoice::kLenient
		: run.options.strict ? EnvelopeChoice::kStrict : EnvelopeChoice::kFromFirstLine;
	BString notes;
	run.separators.Choose(choice, firstLine, length, notes);
	status_t status = notes.IsEmpty() ? B_OK : sink.ConsoleNote(notes);
	if (status == B_OK && !run.options.quiet && !run.options.list && !run.store) {
		status = sink.Print(FormatString("Input file: \"%s\", Output directory prefix: "
			"\"%s\".  Working", EscapedText(run.inputPathName.String()).c_str(),
			EscapedText(run.save.prefix.String()).c_str()));
	}
	return status;
}


// Looks at the start of a line: a separator ends the message before it and
// starts the next one; text before the first separator is a message too,
// from its first line of text on. afterEmptyLine: whether the line before
// was empty, or this is the first. skip is set for a line that is dropped.
static status_t
StartOfLine(RunContext& run, MessageSink& sink, const LineSpan& span, char lineEnd,
	bool afterEmptyLine, bool& skip)
{
	skip = false;
	size_t length = span.ends ? TrimmedLength(span.bytes, span.length) : span.length;
	if (!run.started) {
		// Blank lines before the first message are dropped anyway.
		if (span.ends && IsBlankLine(span.bytes, length)) {
			skip = true;
			return B_OK;
		}
		status_t status = StartReading(run, sink, span.ends ? span.bytes : nullptr, length);
		if (status != B_OK)
			return status;
	}
	status_t status = B_OK;
	bool separator = span.ends
		&& run.separators.IsSeparator(span.bytes, length, afterEmptyLine, run.separatorNotes);
	if (!run.separatorNotes.IsEmpty()) {
		// A false alarm is a line of the current message: its note is shown
		// with the message's other notes.
		status = sink.MessageNote(run.separatorNotes);
		run.separatorNotes.MakeEmpty();
		if (status != B_OK)
			return status;
	}
	if (separator) {
		if (sink.InMessage())
			status = sink.End();
		if (status == B_OK)
			status = sink.Begin(MessageStart::kSeparator, lineEnd);
		run.messageFound = true;
	} else if (!sink.InMessage()) {
		// Only before the first message: later ones end at a separator.
		if (span.ends && IsBlankLine(span.bytes, length)) {
			skip = true;
			return B_OK;
		}
		status = sink.Begin(MessageStart::kTextBeforeSeparator, lineEnd);
		run.messageFound = true;
	}
	return status;
}


// While the input pauses, every message that has ended is named and shown,
// so that nothing finished waits for more input (or is lost to a SIGINT
// in the pause). A failure is kept for the reading loop to return.
static void
ShowWhileInputWaits(RunContext& run, SavePipeline& pipeline)
{
	if (run.waitStatus != B_OK)
		return;
	run.waitStatus = pipeline.ShowAllButCurrent();
	if (run.waitStatus == B_OK)
		run.waitStatus = Console::Flush();
}


// Whether the last line that the span ends is empty: nothing before its
// line end (the LF and one CR before it, or the CR). For a span that ends
// no line, the line goes on and is not.
static bool
EndsEmptyLine(const LineSpan& span, char lineEnd)
{
	if (!span.ends)
		return false;
	const char* line = span.bytes;
	size_t length = span.length;
	if (span.severalLines) {
		// The run's last line starts after its last inner line end.
		const char* last = static_cast<const char*>(memrchr(span.bytes, lineEnd, span.length));
		if (last != nullptr) {
			line = last + 1;
			length = span.length - static_cast<size_t>(line - span.bytes);
		}
	} else if (!span.begins)
		return false;
	return length == 0 || (length == 1 && lineEnd == '\n' && line[0] == '\r');
}


// Reads the input line by line and gives each line's bytes, line end and
// all, to the sink; a long line comes in spans. At the end, the current
// message ends, unless the input could not be read: readStatus then says
// why (B_OK at the end of the input).
static status_t
ReadMessages(RunContext& run, MessageSink& sink, ByteSource& bytes, status_t& readStatus)
{
	readStatus = B_OK;
	LineReader reader(bytes);
	LineSpan span;
	bool skipping = false;
	bool afterEmptyLine = true;  // the first line has none before it
	// Within a message only a line that starts with "From " or "Article "
	// may end it: the lines between such lines come in runs.
	while (sink.InMessage() ? reader.NextLines(span, 'F', 'A') : reader.NextSpan(span)) {
		if (run.waitStatus != B_OK)
			return run.waitStatus;
		status_t status = B_OK;
		if (span.begins && !span.severalLines) {
			status = StartOfLine(run, sink, span, reader.LineEnd(), afterEmptyLine, skipping);
		}
		if (span.ends)
			afterEmptyLine = EndsEmptyLine(span, reader.LineEnd());
		if (status == B_OK && !skipping) {
			status = sink.Text(span.bytes,
				static_cast<int64_t>(span.length + (span.endFollows ? 1 : 0)));
		}
		if (status != B_OK)
			return status;
	}
	if (run.waitStatus != B_OK)
		return run.waitStatus;
	if (!run.started) {
		status_t status = StartReading(run, sink, nullptr, 0);
		if (status != B_OK)
			return status;
	}
	readStatus = reader.Status();
	if (readStatus == B_OK && sink.InMessage())
		return sink.End();
	return B_OK;
}


// What the end of the input means: the messages before a read error are
// shown as a one-writer run shows them, then the error is reported.
static status_t
EndOfInput(RunContext& run, SavePipeline& pipeline, status_t readStatus)
{
	if (readStatus == B_OK)
		return B_OK;
	status_t status = pipeline.ShowAllButCurrent();
	if (status != B_OK)
		return status;
	PrintErrorMessage(FormatString("Error while reading from \"%s\"",
			EscapedText(run.mailboxPath.String()).c_str()).String(),
		readStatus, nullptr);
	// A decoder checks its data only at the end of a stream, frame or
	// block, after the text before it was handed out: what was made from
	// damaged data cannot be told from what was made from good data.
	run.inputDamaged = readStatus == StatusFromErrno(EBADMSG);
	return readStatus;
}


// Gives the pipeline what the reading thread found, in order, until the
// reading ends or a step fails: each event as the reading on this thread
// would have made its call.
static status_t
ApplyEvents(MessageEventQueue& queue, SavePipeline& pipeline, status_t& readStatus)
{
	using Kind = MessageEventQueue::Kind;
	PipelineSink sink(pipeline);
	for (;;) {
		std::unique_ptr<MessageEventQueue::Block> block = queue.Take();
		const char* bytes = block->bytes.String();
		for (const MessageEventQueue::Event& event : block->events) {
			const char* text = bytes + event.offset;
			int64_t length = static_cast<int64_t>(event.length);
			status_t status = B_OK;
			switch (event.kind) {
				case Kind::kBegin:
					status = sink.Begin(event.start, event.lineEnd);
					break;
				case Kind::kText:
					status = sink.Text(text, length);
					break;
				case Kind::kEnd:
					status = sink.End(event.held);
					break;
				case Kind::kMessageNote:
					status = sink.MessageNote(BString(text, length));
					break;
				case Kind::kConsoleNote:
					status = sink.ConsoleNote(BString(text, length));
					break;
				case Kind::kPrint:
					status = sink.Print(BString(text, length));
					break;
			}
			if (status != B_OK)
				return status;
		}
		if (block->last) {
			readStatus = block->status;
			return B_OK;
		}
		queue.Recycle(std::move(block));
	}
}


// The reading thread: reads the mailbox into the queue. Running out of
// memory there ends the reading as it would on the pipeline's thread.
static void
ReadIntoQueue(RunContext& run, MessageEventQueue& queue, ByteSource& bytes,
	std::exception_ptr& error)
{
	QueueSink sink(queue);
	status_t readStatus = B_OK;
	status_t status = B_OK;
	try {
		status = ReadMessages(run, sink, bytes, readStatus);
	} catch (...) {
		// What was read before goes on to the pipeline; then the pipeline's
		// thread throws it.
		error = std::current_exception();
	}
	if (status == B_OK)
		queue.Finish(readStatus);
}


// With --update, between the reading and the naming thread: tells at each
// message's end whether a file of an earlier run holds it (see
// update/EarlierFileCheck.h), a block at a time, so that the reading and
// the check each take a thread. Running out of memory here ends the
// messages as the reading would.
static void
CheckEvents(const RunContext& run, MessageEventQueue& read, MessageEventQueue& checked,
	std::exception_ptr& error)
{
	using Kind = MessageEventQueue::Kind;
	try {
		EarlierFileCheck check(*run.save.existing, run.save.unquoteFrom);
		checked.ForwardFrom(read, [&check](MessageEventQueue::Block& block) {
			const char* bytes = block.bytes.String();
			for (MessageEventQueue::Event& event : block.events) {
				if (event.kind == Kind::kBegin)
					check.Begin(event.lineEnd);
				else if (event.kind == Kind::kText)
					check.Add(bytes + event.offset, event.length);
				else if (event.kind == Kind::kEnd)
					event.held = check.Finish();
			}
		});
	} catch (...) {
		error = std::current_exception();
		read.Stop();
		checked.Finish(B_OK);
	}
}


// Reads the mailbox on a thread of its own (and with --update checks it on
// another), while this one feeds the pipeline. Where the host starts no
// thread, started stays false, before anything is read.
static status_t
ReadBeside(RunContext& run, SavePipeline& pipeline, ByteSource& bytes, bool& started)
{
	MessageEventQueue queue;
	std::exception_ptr error;
	std::exception_ptr checkError;
	std::optional<MessageEventQueue> read;
	if (run.save.existing != nullptr)
		read.emplace();
	// The check first: the reading is the one that takes the input.
	std::thread checking;
	std::thread reading;
	try {
		if (read) {
			checking = std::thread(CheckEvents, std::cref(run), std::ref(*read),
				std::ref(queue), std::ref(checkError));
		}
		reading = std::thread(ReadIntoQueue, std::ref(run), std::ref(read ? *read : queue),
			std::ref(bytes), std::ref(error));
	} catch (const std::system_error&) {
		if (read)
			read->Stop();
		if (checking.joinable())
			checking.join();
		return B_OK;
	}
	started = true;
	auto stop = [&] {
		queue.Stop();
		if (read)
			read->Stop();
		if (checking.joinable())
			checking.join();
		reading.join();
	};
	status_t readStatus = B_OK;
	status_t status = B_OK;
	try {
		status = ApplyEvents(queue, pipeline, readStatus);
	} catch (...) {
		stop();
		throw;
	}
	stop();
	if (status != B_OK)
		return status;
	if (error != nullptr)
		std::rethrow_exception(error);
	if (checkError != nullptr)
		std::rethrow_exception(checkError);
	return EndOfInput(run, pipeline, readStatus);
}


// Whether the reading gets a thread of its own: with several writers, and
// where the input never waits (so that a run that stops need not wait for
// more input to end the reading).
static bool
ReadsBeside(const RunContext& run)
{
	return WriterCount(run) > 1
		&& (run.inputFile.IsRegularFile() || run.inputFile.IsDirectory());
}


status_t
ReadMailbox(RunContext& run, SavePipeline& pipeline, ByteSource& bytes, InputSource* waitable)
{
	run.started = false;
	run.lenientEnvelopeCount += run.separators.LenientEnvelopeCount();
	run.separators = SeparatorPolicy();
	try {
		if (ReadsBeside(run)) {
			bool started = false;
			status_t status = ReadBeside(run, pipeline, bytes, started);
			if (started)
				return status;
			// No thread could be started: this one reads.
		}
		if (waitable != nullptr && !run.inputFile.IsRegularFile())
			waitable->SetWaitHandler([&run, &pipeline] { ShowWhileInputWaits(run, pipeline); });
		PipelineSink sink(pipeline);
		if (run.save.existing != nullptr)
			sink.CheckAgainst(*run.save.existing, run.save.unquoteFrom);
		status_t readStatus = B_OK;
		status_t status = ReadMessages(run, sink, bytes, readStatus);
		if (status != B_OK)
			return status;
		return EndOfInput(run, pipeline, readStatus);
	} catch (const std::bad_alloc&) {
		// The messages before the one that ran out of memory are saved, as
		// a one-writer run saves them before it reads on.
		status_t status = pipeline.ShowAllButCurrent();
		if (status != B_OK)
			return status;
		throw;
	}
}
