// The driver reads the mailbox once, front to back. Each line is appended
// straight into the message being collected, so it is copied once and may be
// of any length; when the line turns out to be a separator, the text before
// it is saved as the previous message and the line starts the next one.
// Text before the first separator (a single message without an envelope
// line, or a mailbox whose first envelope the strict test refuses) is saved
// as a message too, unless it holds nothing but blank lines.

#include "driver/Conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "Revision.h"
#include "driver/ErrorReport.h"
#include "driver/Globals.h"
#include "mailfile/SaveMessage.h"
#include "platform/Application.h"
#include "platform/AttributeDump.h"
#include "platform/LineReader.h"
#include "separators/Separators.h"

BString InputPathName;
BString OutputDirectoryPathName;
FILE* InputFile = nullptr;

static const char* const kApplicationSignature = "application/x-vnd.quillane.Parcelor";


static void
PrintUsage(const char* programName)
{
	printf("%s is a utility for converting Pine e-mail\n", programName);
	printf("files to BeOS e-mail files with attributes.  It could well\n");
	printf("work with other Unix style mailbox files.  Each message in\n");
	printf("the input mailbox is converted into a separate file.  You\n");
	printf("can optionally specify a directory to put all the output\n");
	printf("files in.  Usage:\n\n");
	printf("Parcelor InputFile [OutputDirectory]\n\n");
	printf("Source revision: %s\n", PARCELOR_REVISION);
}


// Sets OutputDirectoryPathName from the directory argument, creating the
// directory when it does not exist yet (its parent must).
static status_t
PrepareOutputDirectory(const char* argument)
{
	OutputDirectoryPathName = argument;
	int64_t length = OutputDirectoryPathName.Length();
	while (length > 0 && OutputDirectoryPathName[length - 1] == '/')
		length--;
	OutputDirectoryPathName.Truncate(length);
	if (OutputDirectoryPathName.IsEmpty())
		return B_OK;

	if (mkdir(OutputDirectoryPathName.String(), 0777) != 0) {
		status_t status = StatusFromCurrentErrno(EIO);
		if (status != B_FILE_EXISTS) {
			PrintErrorMessage(FormatString("Unable to make output directory \"%s\"",
					OutputDirectoryPathName.String()).String(),
				status, nullptr);
			return status;
		}
	}
	OutputDirectoryPathName += "/";
	return B_OK;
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


static bool
IsSeparator(const char* line, int64_t length)
{
	if (length == 0 || (line[0] != 'F' && line[0] != 'A'))
		return false;
	// A line with a NUL byte is never a separator: the tests read text.
	if (memchr(line, '\0', static_cast<size_t>(length)) != nullptr)
		return false;
	return IsStartOfUsenetArticle(line) || IsStartOfMailMessage(line);
}


static status_t
SaveAndCount(BString& message, int32_t& messageCount)
{
	status_t status = SaveMessage(message);
	if (status != B_OK)
		return status;
	putchar('.');
	fflush(stdout);
	messageCount++;
	return B_OK;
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
	bool messageStarted, BString& spare, int32_t& messageCount)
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
		status_t status = SaveAndCount(message, messageCount);
		message.SetTo(spare.String(), spare.Length());
		return status;
	}
	spare.SetTo(message.String(), joinStart);
	message.Remove(0, lineStart);
	return SaveAndCount(spare, messageCount);
}


static status_t
ConvertInput()
{
	LineReader reader(InputFile);
	BString message;
	BString spare;
	bool messageStarted = false;
	int32_t messageCount = 0;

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
						InputPathName.String()).String(),
					status, nullptr);
				return status;
			}
			break;
		}
		TrimLineEnd(message, lineStart);

		if (!IsSeparator(message.String() + lineStart, message.Length() - lineStart))
			continue;
		// The separator opens the next message; what came before it is the
		// previous one, or text before the first separator.
		status_t status = StartNextMessage(message, joinStart, lineStart, messageStarted,
			spare, messageCount);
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
	if (messageStarted) {
		status_t status = SaveAndCount(message, messageCount);
		if (status != B_OK)
			return status;
	}
	printf("  Did %d messages.\n", static_cast<int>(messageCount));
	return B_OK;
}


static status_t
Convert(int argc, char** argv)
{
	if (argc != 2 && argc != 3) {
		PrintUsage(argc > 0 ? argv[0] : "Parcelor");
		return kUsageStatus;
	}

	InputPathName = argv[1];
	InputFile = fopen(InputPathName.String(), "rb");
	if (InputFile == nullptr) {
		status_t status = StatusFromCurrentErrno(EIO);
		PrintErrorMessage(FormatString("Unable to open file \"%s\" for reading",
				InputPathName.String()).String(),
			status, nullptr);
		return status;
	}

	OutputDirectoryPathName.MakeEmpty();
	if (argc == 3) {
		status_t status = PrepareOutputDirectory(argv[2]);
		if (status != B_OK)
			return status;
	}

	printf("Input file: \"%s\", Output directory prefix: \"%s\".  Working",
		InputPathName.String(), OutputDirectoryPathName.String());
	return ConvertInput();
}


status_t
RunConversion(int argc, char** argv)
{
	BApplication application(kApplicationSignature);
	status_t status = Convert(argc, argv);
	if (InputFile != nullptr) {
		fclose(InputFile);
		InputFile = nullptr;
	}
	CloseAttributeDump();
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
