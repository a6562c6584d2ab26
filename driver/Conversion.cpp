// The run of a command line: the input opened, checked and locked, the
// output directory made and locked, the mailbox (or mail store) read into
// it (driver/MailboxReading.cpp), and the summary, hints and damage after.

#include "driver/Conversion.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/StandardOutput.h"
#include "driver/MailStore.h"
#include "driver/MailboxSave.h"
#include "driver/RunContext.h"
#include "driver/SavePipeline.h"
#include "driver/Usage.h"
#include "run/Console.h"
#include "store/Directory.h"
#include "run/ErrorReport.h"
#include "text/Escaping.h"
#include "input/InputFile.h"
#include "input/InputSource.h"
#include "input/LineReader.h"
#include "store/OutputDirectory.h"
#include "text/ShellWord.h"
#include "run/WriterPool.h"
#include "separators/SeparatorPolicy.h"

// The list of the files kept with --keep-damaged: Parcelor-damaged.txt.
static const char* const kDamagedListBaseName = "Parcelor-damaged";


// Makes the output directory when it does not exist yet (its parent must)
// and checks that it is a directory the run can write into, before any
// message is read. Sets the run's output prefix: the argument with its
// trailing slashes trimmed down to one, so that "/" is the root directory,
// or empty (the current directory) for an empty argument.
status_t
PrepareOutputDirectory(const char* argument, BString& prefix)
{
	prefix = argument;
	int64_t length = prefix.Length();
	while (length > 0 && prefix[length - 1] == '/')
		length--;
	bool root = length == 0 && !prefix.IsEmpty();
	prefix.Truncate(length);
	if (prefix.IsEmpty() && !root)
		return B_OK;

	const char* path = root ? "/" : prefix.String();
	if (!root && mkdir(path, 0777) != 0) {
		status_t status = StatusFromCurrentErrno(EIO);
		if (status != B_FILE_EXISTS) {
			PrintErrorMessage(FormatString("Unable to make output directory \"%s\"",
					EscapedText(path).c_str()).String(),
				status, nullptr);
			return status;
		}
	}
	status_t status = CheckWritableDirectory(path);
	if (status != B_OK) {
		PrintErrorMessage(FormatString("Unable to use output directory \"%s\"",
				EscapedText(path).c_str()).String(),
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


// The count line and the hints.
static status_t
FinishRun(RunContext& run)
{
	status_t status = B_OK;
	if (!run.options.quiet && !run.options.list) {
		if (run.options.update) {
			Console::Print("  Did %d messages, %d already saved.\n",
				static_cast<int>(run.savedCount), static_cast<int>(run.alreadySavedCount));
		} else
			Console::Print("  Did %d messages.\n", static_cast<int>(run.savedCount));
	}
	Console::Flush();
	status = CheckStandardOutput();
	if (status != B_OK)
		return status;

	// Warnings and hints: -q silences standard output, not these.
	if (!run.messageFound) {
		fprintf(stderr, "warning: no message found in \"%s\"\n",
			EscapedText(run.inputPathName.String()).c_str());
	}
	PrintHints(run);
	return B_OK;
}


void
PrintHints(const RunContext& run)
{
	if (run.passedOverCopyCount > 0) {
		// The directory as named, without the "/" of the prefix ("/" itself
		// stays).
		BString directoryName(run.save.prefix.IsEmpty() ? "./" : run.save.prefix.String());
		if (directoryName.Length() > 1)
			directoryName.Truncate(directoryName.Length() - 1);
		std::string shownDirectory = EscapedText(directoryName.String());
		if (run.passedOverCopyCount == 1) {
			fprintf(stderr, "hint: 1 message was already saved in %s; --update skips it\n",
				shownDirectory.c_str());
		} else {
			fprintf(stderr, "hint: %d messages were already saved in %s; --update skips "
				"them\n", static_cast<int>(run.passedOverCopyCount), shownDirectory.c_str());
		}
	}
	int32_t lenientEnvelopeCount = run.lenientEnvelopeCount
		+ run.separators.LenientEnvelopeCount();
	if (lenientEnvelopeCount > 0) {
		fprintf(stderr, "hint: %d \"False alarm\" line%s looked like the envelope of another "
			"mailbox writer; --lenient starts a message at such lines.\n",
			static_cast<int>(lenientEnvelopeCount), lenientEnvelopeCount == 1 ? "" : "s");
	}
}


// After damaged compressed data: the files this run made from the input are
// removed (only while their names still name the files made), or with
// --keep-damaged kept and listed, so that no file of wrong text looks like
// saved mail (a later --update run would take it for the message).
static void
DealWithDamagedFiles(const RunContext& run, OutputDirectory& directory)
{
	BString prefix(EscapedText(run.save.prefix.String()).c_str());
	Console::FlushBeforeStandardError();
	if (run.options.keepDamaged) {
		BString listName;
		int64_t count = 0;
		status_t status = directory.ListRecordedFiles(kDamagedListBaseName, ".txt", listName,
			count);
		if (status != B_OK) {
			PrintErrorMessage(FormatString("Unable to list the files made from the damaged "
					"data in \"%s%s\"; they are kept", prefix.String(),
					EscapedText(listName.String()).c_str()).String(),
				status, nullptr);
			return;
		}
		fprintf(stderr, "%lld file%s made from the damaged data %s kept; \"%s%s\" lists "
			"them\n", static_cast<long long>(count), count == 1 ? "" : "s",
			count == 1 ? "is" : "are", prefix.String(), listName.String());
		return;
	}
	bool readable = true;
	int64_t removed = directory.RemoveRecordedFiles(readable);
	if (removed > 0) {
		fprintf(stderr, "%lld file%s made from the damaged data %s removed; --keep-damaged "
			"keeps %s\n", static_cast<long long>(removed), removed == 1 ? "" : "s",
			removed == 1 ? "was" : "were", removed == 1 ? "it" : "them");
	}
	if (!readable) {
		fprintf(stderr, "warning: the record of the files made from the damaged data could "
			"not be read back whole: files of \"%s\" made by this run may be damaged\n",
			run.save.prefix.IsEmpty() ? "." : prefix.String());
	}
}


// Opens the input; a directory is a mail store.
static status_t
OpenInput(RunContext& run)
{
	run.inputPathName = run.options.inputPath;
	status_t status = run.inputFile.Open(run.inputPathName.String());
	if (status == B_OK)
		return B_OK;
	const BString& path = run.inputPathName;
	if (run.inputFile.IsDirectory()) {
		// A mail store: a tree of mailboxes, a Maildir, an MH folder.
		run.store = true;
		return B_OK;
	}
	PrintErrorMessage(FormatString("Unable to open file \"%s\" for reading",
			EscapedText(path.String()).c_str()).String(),
		status, nullptr);
	return status;
}


// Waits for a mail system that appends to the mailbox under a lock, up to
// --lock-wait seconds (see InputFile::LockForReading).
static status_t
LockInput(RunContext& run)
{
	if (run.options.noLock)
		return B_OK;
	status_t status = run.inputFile.LockForReading(run.options.lockWait);
	if (status == B_OK)
		return B_OK;
	if (InputFile::IsHeldLock(status)) {
		PrintErrorMessage(FormatString("Unable to lock \"%s\" for reading: another "
				"program held a lock on it for %d second%s (--lock-wait, --no-lock)",
				EscapedText(run.inputPathName.String()).c_str(), run.options.lockWait,
				run.options.lockWait == 1 ? "" : "s").String(),
			status, nullptr);
	} else {
		PrintErrorMessage(FormatString("Unable to lock \"%s\" for reading "
				"(--no-lock reads it without)",
				EscapedText(run.inputPathName.String()).c_str()).String(),
			status, nullptr);
	}
	return status;
}


// How the input is shown in a message.
static BString
ShownInput(const char* pathName)
{
	return strcmp(pathName, "-") == 0 ? BString("standard input")
		: FormatString("\"%s\"", EscapedText(pathName).c_str());
}


// The message for an archive this build cannot read: what it is, and a
// command that feeds its mailbox in.
static BString
ArchiveMessage(InputFormat format, const char* pathName, const char* pipeCommand)
{
	bool standardInput = strcmp(pathName, "-") == 0;
	BString path(ShellWord(pathName).c_str());
	BString shown = ShownInput(pathName);
	if (format == InputFormat::kZip) {
		// unzip cannot read a pipe, so for standard input the file is named.
		return FormatString("%s is a zip archive: unpack it first, e.g. unzip -p %s | %s",
			shown.String(), standardInput ? "ARCHIVE.zip" : path.String(), pipeCommand);
	}
	BString example = standardInput ? FormatString("... | tar -xOf - | %s", pipeCommand)
		: FormatString("tar -xOf %s | %s", path.String(), pipeCommand);
	return FormatString("%s is a tar archive: unpack it first, e.g. %s", shown.String(),
		example.String());
}


// The message for an input this build cannot read: what it is, and a
// command that feeds it in decompressed.
static BString
UnreadableInputMessage(InputFormat format, const char* pathName, const char* pipeCommand)
{
	if (format == InputFormat::kZip || format == InputFormat::kTar)
		return ArchiveMessage(format, pathName, pipeCommand);
	struct Tool {
		InputFormat format;
		const char* name;
		const char* command;
	};
	static const Tool kTools[] = {
		{InputFormat::kGzip, "gzip", "zcat"},
		{InputFormat::kBzip2, "bzip2", "bzcat"},
		{InputFormat::kXz, "xz", "xzcat"},
		{InputFormat::kZstd, "zstd", "zstdcat"},
		{InputFormat::kLz4, "lz4", "lz4cat"},
		{InputFormat::kCompress, "compress", "uncompress -c"},
		{InputFormat::kLzip, "lzip", "lzip -dc"},
	};
	const Tool* tool = &kTools[0];
	for (const Tool& candidate : kTools) {
		if (candidate.format == format)
			tool = &candidate;
	}
	bool standardInput = strcmp(pathName, "-") == 0;
	BString path(ShellWord(pathName).c_str());
	BString example = standardInput ? FormatString("... | %s | %s", tool->command, pipeCommand)
		: FormatString("%s %s | %s", tool->command, path.String(), pipeCommand);
	return FormatString("%s is compressed with %s, which this build of Parcelor cannot "
		"read: decompress it first, e.g. %s", ShownInput(pathName).String(), tool->name,
		example.String());
}


// A size of memory as a person reads it: "2 GB", "1.5 GB", "192 MB".
static BString
MemorySize(uint64_t bytes)
{
	const uint64_t kGigabyte = uint64_t(1) << 30;
	if (bytes >= kGigabyte) {
		return FormatString("%g GB",
			static_cast<double>(bytes * 10 / kGigabyte) / 10.0);
	}
	return FormatString("%llu MB",
		static_cast<unsigned long long>((bytes + (1 << 20) - 1) >> 20));
}


BString
WindowRefusal(const char* shownPath, const InputSource& input, InputFormat format,
	const char* pipeCommand)
{
	uint64_t window = input.RefusedWindow();
	BString shown = ShownInput(shownPath);
	BString message;
	BString tool;
	if (format == InputFormat::kZstd) {
		int log = 0;
		while (log < 63 && (uint64_t(1) << log) < window)
			log++;
		message = FormatString("%s was made with zstd --long=%d: reading it needs %s, and "
			"Parcelor reads zstd windows of up to %s", shown.String(), log,
			MemorySize(window).String(), MemorySize(kZstdWindowLimit).String());
		tool = FormatString("zstd -dc --long=%d", log);
	} else {
		message = FormatString("%s was made with an xz dictionary of %s: reading it needs "
			"as much, and Parcelor reads xz dictionaries of up to %s", shown.String(),
			MemorySize(window).String(), MemorySize(kXzDictionaryLimit).String());
		tool = "xz -dc";
	}
	if (pipeCommand == nullptr)
		return message;
	if (strcmp(shownPath, "-") == 0)
		message += FormatString("; decompress it first, e.g. ... | %s | %s", tool.String(),
			pipeCommand);
	else {
		message += FormatString("; decompress it first, e.g. %s %s | %s", tool.String(),
			ShellWord(shownPath).c_str(), pipeCommand);
	}
	return message;
}


// Looks at the first bytes of the open input: a compressed input is read
// through its decompressor, and one this build cannot read is refused here,
// before anything is made, with a command that feeds it in decompressed.
static status_t
StartInput(RunContext& run)
{
	InputFormat format;
	run.input.AllowArchives(true);
	status_t status = run.input.Open(run.inputFile.Descriptor(), format);
	if (status == B_OK) {
		run.store = run.input.IsArchive();
#ifdef PARCELOR_HAVE_LIBARCHIVE
		// An archive damaged from its start is reported before anything is made.
		status = run.input.ArchiveFailure();
		if (status != B_OK) {
			PrintErrorMessage(FormatString("Error while reading from \"%s\"",
					EscapedText(run.inputPathName.String()).c_str()).String(),
				status, nullptr);
		}
#endif
		return status;
	}
	BString pipeCommand("Parcelor -");
	if (run.options.outputDirectory != nullptr) {
		pipeCommand += " ";
		pipeCommand += ShellWord(run.options.outputDirectory).c_str();
	}
	if (run.input.RefusedWindow() > 0) {
		PrintErrorMessage(WindowRefusal(run.inputPathName.String(), run.input, format,
				pipeCommand.String()).String(),
			0, nullptr);
		return status;
	}
	PrintErrorMessage(UnreadableInputMessage(format, run.inputPathName.String(),
			pipeCommand.String()).String(),
		0, nullptr);
	return status;
}


// The one line that says, when the output's file system has no extended
// attributes, where the attributes go, or that they are lost. It is no
// failure: the files are complete, and the run goes on.
static void
ReportAttributeDump(const RunContext& run, status_t status)
{
	std::string prefix = EscapedText(run.save.prefix.String());
	std::string directory = prefix.empty() ? "." : prefix;
	// The progress written so far comes first, as before any report.
	Console::FlushBeforeStandardError();
	if (status == B_OK) {
		fprintf(stderr, "The file system of \"%s\" has no extended attributes; the "
			"attributes go to \"%s%s\" (setfattr --restore=%s, run there, applies them).\n",
			directory.c_str(), prefix.c_str(), kAttributeDumpName, kAttributeDumpName);
	} else {
		fprintf(stderr, "The file system of \"%s\" has no extended attributes, and "
			"\"%s%s\" cannot keep them: %s. The attributes of this run are lost.\n",
			directory.c_str(), prefix.c_str(), kAttributeDumpName, StatusDescription(status));
	}
}


// Keeps other runs out of the output directory for the whole run: an
// --update run, which reads what is saved there, runs alone; runs that only
// add files run side by side, but never beside an --update run. Waits up to
// --lock-wait seconds, as for the mailbox. Where the file system has no
// such locks, a run without --update goes on (no --update run can lock it
// either).
static status_t
LockOutputDirectory(RunContext& run, OutputDirectory& directory)
{
	if (run.options.noLock)
		return B_OK;
	status_t status = directory.Lock(run.options.update, run.options.lockWait);
	if (status == B_OK)
		return B_OK;
	if (OutputDirectory::IsHeldLock(status)) {
		PrintErrorMessage(FormatString("Unable to lock output directory \"%s\": another "
				"program held a lock on it for %d second%s (--lock-wait, --no-lock)",
				EscapedText(OutputDirectoryPath(run)).c_str(), run.options.lockWait,
				run.options.lockWait == 1 ? "" : "s").String(),
			status, nullptr);
		return status;
	}
	if (!run.options.update)
		return B_OK;
	PrintErrorMessage(FormatString("Unable to lock output directory \"%s\" for --update "
			"(--no-lock runs without)", EscapedText(OutputDirectoryPath(run)).c_str()).String(),
		status, nullptr);
	return status;
}


// With --update: each saved file that could not be read is named (the first
// few, then a count), as a message it holds is saved again. No failure: the
// run goes on.
static void
WarnOfUnreadableFiles(const RunContext& run, const ExistingMessages& existing)
{
	if (existing.UnreadableCount() == 0)
		return;
	Console::FlushBeforeStandardError();
	for (const ExistingMessages::Unreadable& file : existing.UnreadableFiles()) {
		BString path = run.save.prefix;
		path += file.name.c_str();
		fprintf(stderr, "warning: cannot read \"%s\" (%s): a message saved there may be saved "
			"again\n", EscapedText(path.String()).c_str(), StatusDescription(file.status));
	}
	int64_t more = existing.UnreadableCount()
		- static_cast<int64_t>(existing.UnreadableFiles().size());
	if (more > 0) {
		fprintf(stderr, "warning: cannot read %lld more file%s in \"%s\": messages saved there "
			"may be saved again\n", static_cast<long long>(more), more == 1 ? "" : "s",
			EscapedText(OutputDirectoryPath(run)).c_str());
	}
}


static status_t
Convert(RunContext& run)
{
	// The input is opened, checked and locked before anything is made.
	status_t status = OpenInput(run);
	run.mailboxPath = run.inputPathName;
	if (status == B_OK && !run.store)
		status = LockInput(run);
	if (status == B_OK && !run.store)
		status = StartInput(run);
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
	run.save.sync = run.options.sync;
	run.save.keepStatus = run.options.keepStatus;
	run.save.unquoteFrom = run.options.mboxrd;
	run.listOnTerminal = run.options.list && isatty(STDOUT_FILENO);
	SetUpConsole(run);
	if (run.store)
		return ConvertStore(run);
	run.mailboxCompressed = run.input.IsCompressed();
	status = SaveIntoOutputDirectory(run, [&run](SavePipeline& pipeline) {
		return ReadMailbox(run, pipeline, run.input, &run.input);
	});
	if (status == B_OK)
		status = FinishRun(run);
	return status;
}


int
WriterCount(const RunContext& run)
{
	return run.options.jobs > 0 ? run.options.jobs : DefaultWriterCount();
}


void
SetUpConsole(const RunContext& run)
{
	if (run.options.quiet)
		Console::SetNoteDestination(NoteDestination::kDropped);
	else if (run.options.list)
		Console::SetNoteDestination(NoteDestination::kStandardError);
	else {
		// The console's flusher shows the dots while the input stalls. A
		// regular file does not stall; read by one writer, the process then
		// stays single-threaded, which spares glibc's locks, and a dot waits
		// for the next one at most while a long message is read.
		Console::PaceOutput(WriterCount(run) > 1 || !run.inputFile.IsRegularFile());
	}
}


// The threads that read the saved files with --update: more than the
// writers where the processors allow, as reading the many small files of
// a directory gains from more threads than writing into one does (each
// with a descriptor table of its own, they went on gaining up to the 15
// processors of the machine measured, on ext4 and tmpfs); one with one
// writer.
static int
ListingThreads(const RunContext& run)
{
	static const int kMostListingThreads = 16;
	int writers = WriterCount(run);
	return writers == 1 ? 1 : std::max(writers, std::min(kMostListingThreads, ProcessorCount()));
}


status_t
SaveIntoOutputDirectory(RunContext& run, const std::function<status_t(SavePipeline&)>& feed)
{
	OutputDirectory directory;
	status_t status = directory.Open(run.save.prefix, [&run](status_t dumpStatus) {
		ReportAttributeDump(run, dumpStatus);
	});
	if (status != B_OK) {
		PrintErrorMessage(FormatString("Unable to use output directory \"%s\"",
				EscapedText(OutputDirectoryPath(run)).c_str()).String(),
			status, nullptr);
		return status;
	}
	status = LockOutputDirectory(run, directory);
	if (status != B_OK)
		return status;
	// A folder's own, in a store.
	ExistingMessages existing;
	if (run.options.update) {
		// The mailbox may be in the output directory.
		status = existing.Read(directory.Descriptor(), ListingThreads(run),
			run.inputFile.Identity());
		if (status != B_OK) {
			PrintErrorMessage(FormatString("Unable to read output directory \"%s\"",
					EscapedText(OutputDirectoryPath(run)).c_str()).String(),
				status, nullptr);
			return status;
		}
		run.save.existing = &existing;
		WarnOfUnreadableFiles(run, existing);
	}

	// Damaged compressed data shows only after text before it was used.
	bool recorded = run.mailboxCompressed;
	run.mailboxCompressed = false;
	if (recorded)
		directory.RecordNamedFiles();
	run.inputDamaged = false;
	{
		SavePipeline pipeline(run, directory, WriterCount(run));
		status = feed(pipeline);
		if (status == B_OK)
			status = pipeline.ShowAllButCurrent();
	}
	run.save.existing = nullptr;
	if (recorded && run.inputDamaged)
		DealWithDamagedFiles(run, directory);
	if (status != B_OK)
		return status;
	if (run.options.sync) {
		status = directory.Sync();
		if (status != B_OK) {
			PrintErrorMessage(FormatString("Unable to flush output directory \"%s\" to disk",
					EscapedText(OutputDirectoryPath(run)).c_str()).String(),
				status, nullptr);
			return status;
		}
	}
	return B_OK;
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
		{
			Console::FlushBeforeStandardError();
			std::string called = EscapedText(CalledName(programName));
			fprintf(stderr, "%s: %s; see \"%s --help\".\n", called.c_str(),
				commandLine.error.c_str(), called.c_str());
			return kUsageStatus;
		}
		case CommandLineAction::kConvert:
			break;
	}
	Console::Flush();
	return CheckStandardOutput();
}


status_t
RunCommand(int argc, char** argv)
{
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
	run.inputFile.Close();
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
