#include "mailfile/SaveMessage.h"

#include <cerrno>
#include <cstdio>

#include "platform/ErrorReport.h"
#include "mailfile/Attributes.h"
#include "mailfile/Headers.h"
#include "mailfile/UniqueName.h"
#include "platform/Console.h"
#include "platform/DateText.h"
#include "platform/File.h"
#include "platform/ParseDate.h"

// Drops every trailing CR and LF, so trailing blank lines go, and ends the
// text with exactly one CR LF.
static void
NormaliseEnd(BString& message)
{
	int64_t end = message.Length();
	while (end > 0 && (message[end - 1] == '\n' || message[end - 1] == '\r'))
		end--;
	message.Truncate(end);
	message.Append("\r\n", 2);
}


status_t
SaveMessage(BString& message, SaveContext& context, SaveOutcome& outcome, BString& path)
{
	NormaliseEnd(message);

	BString headers[kStandardHeaderCount];
	int64_t headerLength = ExtractHeaders(message, headers);
	int64_t contentLength = message.Length() - headerLength;

	// The display name comes from the From value as written; the attributes
	// then hold every value as text.
	BString displayName = DisplayNameFromSender(headers[kFromSlot]);
	DecodeHeaderValues(headers);

	time_t when = parsedate(headers[kDateSlot].String(), -1);
	bool dateKnown = when != -1;
	if (!dateKnown)
		when = 0;
	BString dateText = DateText(when);

	BFile file;
	int attempt = 0;
	status_t status = CreateUniqueFile(FileNameForm(displayName), dateText, message, context,
		file, path, attempt);
	if (status != B_OK)
		return status;
	outcome = file.IsOpen() ? SaveOutcome::kSaved : SaveOutcome::kAlreadySaved;
	if (outcome == SaveOutcome::kAlreadySaved)
		return B_OK;
	if (attempt > 1) {
		Console::Note("Had to increment output name \"%s\" to avoid similarly named "
			"files.\n", path.String());
	}

	int64_t written = file.Write(message.String(), static_cast<size_t>(message.Length()));
	if (written != message.Length()) {
		// A short write with no reason from the host still fails the run.
		status = StatusFromCurrentErrno(EIO);
		PrintErrorMessage(FormatString("Only wrote %lld bytes of %lld to %s",
				static_cast<long long>(written),
				static_cast<long long>(message.Length()), path.String()).String(),
			status, nullptr);
		return status;
	}

	WriteMailAttributes(file, path, headers, displayName, when, headerLength, contentLength);
	// Sorting by modification time then sorts mail by date; a file whose
	// date could not be read keeps the time it was made.
	if (dateKnown)
		file.SetModificationTime(when);
	if (context.sync) {
		status = file.SyncData();
		if (status != B_OK) {
			PrintErrorMessage(FormatString("Unable to flush \"%s\" to disk", path.String())
				.String(), status, nullptr);
			return status;
		}
	}
	return B_OK;
}
