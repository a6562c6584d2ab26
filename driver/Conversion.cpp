// The driver reads the mailbox once, front to back. Each line is appended
// straight into the message being collected, so it is copied once and may be
// of any length; when the line turns out to be a separator, the text before
// it is saved as the previous message and the line starts the next one.
// Text before the first separator (a single message without an envelope
// line, or a mailbox whose first envelope the strict test refuses) is saved
// as a message too, unless it holds nothing but blank lines.

#include "driver/Conversion.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/ErrorReport.h"
#include "driver/RunContext.h"
#include "driver/Usage.h"
#include "mailfile/SaveMessage.h"
#include "platform/Application.h"
#include "platform/AttributeDump.h"
#include "platform/Console.h"
#include "platform/Directory.h"
#include "platform/LineReader.h"
#include "separators/LenientEnvelope.h"
#include "separators/Separators.h"

static const char* const kApplicationSignature = "application/x-vnd.quillane.Parcelor";


// Makes the output directory when it does not exist yet (its parent must)
// and checks that it is a directory the run can write into, before any
// message is read. Sets the run's output prefix.
static status_t
PrepareOutputDirectory(const char* argument, BString& prefix)
{
	prefix = argument;
	int64_t length = prefix.Length();
	while (length > 0 && prefix[length - 1] == '/')
		length--;
	prefix.Truncate(length);
	if (prefix.IsEmpty())
		return B_OK;

	if (mkdir(prefix.String(), 0777) != 0) {
		status_t status = StatusFromCurrentErrno(EIO);
		if (status != B_FILE_EXISTS) {
			PrintErrorMessage(FormatString("Unable to make output directory \"%s\"",
					prefix.String()).String(),
				status, nullptr);
			return status;
		}
	}
	status_t status = CheckWritableDirectory(prefix.String());
	if (status != B_OK) {
		PrintErrorMessage(FormatString("Unable to use output directory \"%s\"",
				prefix.String()).String(),
			status, nullptr);
		return status;
	}
	prefix += "/";
	return B_OK;
}


// The directory the files go into, as a path of its own.
static const char*
OutputDirectoryPath(const RunContext& run)
{
	return run.save.prefix.IsEmpty() ? "." : run.save.prefix.String();
}


// Trims the line that starts at lineStart in text: every trailing control
// byte (0x00 to 0x1F) goes, so LF, CR LF and stray tabs all end the same way.
static void
TrimLineEnd(BString& text, int64_t lineStart)
{
	int64_t end = text.Length();
	while (end > lineStart && static_cast<unsigned char>(text[end - 1]) < 0x20)
		end--;
	text.Truncate(end);
}


// The envelope test of the run. Without --lenient it also counts the false
// alarms that --lenient would have taken for envelopes, for the hint.
static bool
IsMailSeparator(const char* line, RunContext& run)
{
	if (run.options.lenient)
		return IsStartOfMailMessageLeniently(line);
	if (IsStartOfMailMessage(line))
		return true;
	if (IsLenientEnvelope(line))
		run.lenientEnvelopeCount++;
	return false;
}


static bool
IsSeparator(const char* line, int64_t length, RunContext& run)
{
	if (length == 0 || (line[0] != 'F' && line[0] != 'A'))
		return false;
	// A line with a NUL byte is never a separator: the tests read text.
	if (memchr(line, '\0', static_cast<size_t>(length)) != nullptr)
		return false;
	return IsStartOfUsenetArticle(line) || IsMailSeparator(line, run);
}


// Ends the run after a failed write on standard output. When the reader of
// a pipe went away, the process ends by SIGPIPE, as other filters do; main()
// holds that signal back while a message is being saved, so only complete
// files are left. Otherwise, or when SIGPIPE is ignored, it is a failure.
static status_t
StopAtOutputFailure(status_t status)
{
	if (status == StatusFromErrno(EPIPE)) {
		sigset_t pipeSignal;
		sigemptyset(&pipeSignal);
		sigaddset(&pipeSignal, SIGPIPE);
		pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
	}
	PrintErrorMessage("Unable to write to standard output", status, nullptr);
	return status;
}


// Shows that a message was saved: a dot, or its path with --list; nothing
// with --quiet alone.
static void
ShowSaved(const BString& path, const RunContext& run)
{
	if (run.options.list) {
		Console::Write(path.String(), static_cast<size_t>(path.Length()));
		Console::Write(run.options.nullTerminated ? "" : "\n", 1);
	} else if (!run.options.quiet)
		Console::Write(".", 1);
	else
		return;
	Console::Flush();
}


// B_OK while standard output takes what the run writes; otherwise the run
// stops here, between two messages.
static status_t
CheckOutput()
{
	status_t status = Console::OutputStatus();
	return status == B_OK ? B_OK : StopAtOutputFailure(status);
}


static status_t
SaveAndCount(BString& message, RunContext& run)
{
	// A note of this message may already have failed to go out.
	status_t status = CheckOutput();
	if (status != B_OK)
		return status;
	SaveOutcome outcome = SaveOutcome::kSaved;
	BString path;
	status = SaveMessage(message, run.save, outcome, path);
	if (status != B_OK)
		return status;
	if (outcome == SaveOutcome::kAlreadySaved)
		run.alreadySavedCount++;
	else {
		ShowSaved(path, run);
		run.savedCount++;
	}
	return CheckOutput();
}


// The start of the first line of text[0, end) that holds a byte other
// than space, tab, CR and LF, or -1 when there is none.
static int64_t
FirstTextLine(const BString& text, int64_t end)
{
	int64_t lineStart = 0;
	for (int64_t i = 0; i < end; i++) {
		char byte = text[i];
		if (byte == '\n')
			lineStart = i + 1;
		else if (byte != ' ' && byte != '\t' && byte != '\r')
			return lineStart;
	}
	return -1;
}


// message holds the previous message, the "\r\n" joiner at joinStart and a
// separator line from lineStart on. Saves the previous message, when one
// has started (or text came before the first separator), and leaves message
// holding the separator line alone. Of the two parts the shorter one is
// copied aside into spare, so that a huge separator line, like a huge
// message, is never held twice.
static status_t
StartNextMessage(BString& message, int64_t joinStart, int64_t lineStart,
	bool messageStarted, BString& spare, RunContext& run)
{
	if (!messageStarted) {
		// Text before the first separator is kept from its first line of
		// text on; blank lines alone go.
		int64_t textStart = FirstTextLine(message, joinStart);
		if (textStart < 0) {
			message.Remove(0, lineStart);
			return B_OK;
		}
		message.Remove(0, textStart);
		joinStart -= textStart;
		lineStart -= textStart;
	}
	int64_t lineLength = message.Length() - lineStart;
	if (lineLength <= joinStart) {
		spare.SetTo(message.String() + lineStart, lineLength);
		message.Truncate(joinStart);
		status_t status = SaveAndCount(message, run);
		message.SetTo(spare.String(), spare.Length());
		return status;
	}
	spare.SetTo(message.String(), joinStart);
	message.Remove(0, lineStart);
	return SaveAndCount(spare, run);
}


static status_t
ConvertInput(RunContext& run)
{
	LineReader reader(run.inputFile);
	BString message;
	BString spare;
	bool messageStarted = false;

	for (;;) {
		int64_t joinStart = message.Length();
		if (!message.IsEmpty())
			message.Append("\r\n", 2);
		int64_t lineStart = message.Length();
		if (!reader.AppendLine(message)) {
			message.Truncate(joinStart);
			if (reader.ErrorNumber() != 0) {
				status_t status = StatusFromErrno(reader.ErrorNumber());
				PrintErrorMessage(FormatString("Error while reading from \"%s\"",
						run.inputPathName.String()).String(),
					status, nullptr);
				return status;
			}
			break;
		}
		TrimLineEnd(message, lineStart);

		if (!IsSeparator(message.String() + lineStart, message.Length() - lineStart, run))
			continue;
		// The separator opens the next message; what came before it is the
		// previous one, or text before the first separator.
		status_t status = StartNextMessage(message, joinStart, lineStart, messageStarted,
			spare, run);
		if (status != B_OK)
			return status;
		messageStarted = true;
	}

	if (!messageStarted) {
		// No separator at all: the whole text is one message, unless blank.
		int64_t textStart = FirstTextLine(message, message.Length());
		messageStarted = textStart >= 0;
		if (messageStarted)
			message.Remove(0, textStart);
	}
	if (messageStarted)
		return SaveAndCount(message, run);
	return B_OK;
}


// The count line, the flush of the directory with --sync, and the hint.
static status_t
FinishRun(RunContext& run)
{
	if (!run.options.quiet && !run.options.list) {
		if (run.options.update) {
			Console::Print("  Did %d messages, %d already saved.\n",
				static_cast<int>(run.savedCount), static_cast<int>(run.alreadySavedCount));
		} else
			Console::Print("  Did %d messages.\n", static_cast<int>(run.savedCount));
	}
	Console::Flush();
	status_t status = CheckOutput();
	if (status != B_OK)
		return status;

	if (run.options.sync) {
		status = SyncDirectory(OutputDirectoryPath(run));
		if (status != B_OK) {
			PrintErrorMessage(FormatString("Unable to flush output directory \"%s\" to disk",
					OutputDirectoryPath(run)).String(),
				status, nullptr);
			return status;
		}
	}

	if (run.lenientEnvelopeCount > 0 && !run.options.quiet) {
		fprintf(stderr, "hint: %d \"False alarm\" line%s looked like the envelope of another "
			"mailbox writer; --lenient starts a message at such lines.\n",
			static_cast<int>(run.lenientEnvelopeCount),
			run.lenientEnvelopeCount == 1 ? "" : "s");
	}
	return B_OK;
}


static status_t
OpenInput(RunContext& run)
{
	run.inputPathName = run.options.inputPath;
	if (strcmp(run.options.inputPath, "-") == 0) {
		run.inputFile = stdin;
		return B_OK;
	}
	run.inputFile = fopen(run.inputPathName.String(), "rb");
	if (run.inputFile != nullptr)
		return B_OK;
	status_t status = StatusFromCurrentErrno(EIO);
	PrintErrorMessage(FormatString("Unable to open file \"%s\" for reading",
			run.inputPathName.String()).String(),
		status, nullptr);
	return status;
}


static status_t
Convert(RunContext& run)
{
	status_t status = OpenInput(run);
	if (status != B_OK)
		return status;

	if (run.options.outputDirectory != nullptr) {
		status = PrepareOutputDirectory(run.options.outputDirectory, run.save.prefix);
		if (status != B_OK)
			return status;
	}
	if (run.save.prefix.IsEmpty()) {
		status = CheckWritableDirectory(".");
		if (status != B_OK) {
			PrintErrorMessage("Unable to use the current directory as output directory",
				status, nullptr);
			return status;
		}
	}
	run.save.update = run.options.update;
	run.save.sync = run.options.sync;

	if (run.options.quiet)
		Console::SetNoteDestination(NoteDestination::kDropped);
	else if (run.options.list)
		Console::SetNoteDestination(NoteDestination::kStandardError);
	else {
		Console::Print("Input file: \"%s\", Output directory prefix: \"%s\".  Working",
			run.inputPathName.String(), run.save.prefix.String());
	}

	status = ConvertInput(run);
	if (status == B_OK)
		status = FinishRun(run);
	return status;
}


// Acts on a command line that asks for no conversion.
static status_t
Answer(const CommandLine& commandLine, const char* programName)
{
	switch (commandLine.action) {
		case CommandLineAction::kShowHelp:
			PrintHelp(programName);
			break;
		case CommandLineAction::kShowVersion:
			PrintVersion();
			break;
		case CommandLineAction::kShowUsage:
			PrintUsage(programName);
			Console::Flush();
			return kUsageStatus;
		case CommandLineAction::kUsageError:
			fflush(stdout);
			fprintf(stderr, "Parcelor: %s; see \"Parcelor --help\".\n",
				commandLine.error.c_str());
			return kUsageStatus;
		case CommandLineAction::kConvert:
			break;
	}
	Console::Flush();
	return CheckOutput();
}


status_t
RunConversion(int argc, char** argv)
{
	BApplication application(kApplicationSignature);
	Console::Reset();
	CommandLine commandLine = ParseCommandLine(argc, argv);
	if (commandLine.action != CommandLineAction::kConvert) {
		status_t status = Answer(commandLine, argc > 0 ? argv[0] : "Parcelor");
		Console::Reset();
		return status;
	}

	RunContext run;
	run.options = commandLine.options;
	status_t status = Convert(run);
	if (run.inputFile != nullptr && run.inputFile != stdin)
		fclose(run.inputFile);
	CloseAttributeDump();
	Console::Reset();
	return status;
}


int
ExitCodeFromStatus(status_t status)
{
	if (status == B_OK)
		return 0;
	if (status == kUsageStatus)
		return 2;
	return 1;
}
