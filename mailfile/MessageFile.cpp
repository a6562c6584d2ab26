#include "mailfile/MessageFile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mailfile/AttributeFitting.h"
#include "mail/NameForms.h"
#include "run/Console.h"
#include "run/ErrorReport.h"
#include "text/Escaping.h"

void
WriteMessageText(const OutputDirectory& directory, MessageFile& file, const BString& text)
{
	if (file.failure != MessageFile::Failure::kNone)
		return;
	if (!file.file.IsOpen()) {
		file.status = directory.CreateUnnamed(file.file);
		if (file.status != B_OK) {
			file.failure = MessageFile::Failure::kCreate;
			return;
		}
	}
	int64_t before = file.file.Size();
	status_t status = file.file.Write(text.String(), static_cast<size_t>(text.Length()));
	file.written += file.file.Size() - before;
	if (status != B_OK) {
		file.status = status;
		file.failure = MessageFile::Failure::kWrite;
	}
}


void
CompleteMessageFile(const OutputDirectory& directory, MessageFile& file, const BString& text,
	const StoredMessage& message, bool sync)
{
	WriteMessageText(directory, file, text);
	if (file.failure != MessageFile::Failure::kNone)
		return;
	// On failure failedAttribute is an index into message.attributes, so NameMessageFile must be
	// given this same message for its report.
	file.status = WriteMailAttributes(file.file, message.attributes, file.cuts,
		file.failedAttribute);
	if (file.status != B_OK) {
		file.failure = MessageFile::Failure::kAttribute;
		return;
	}
	// Sorting by modification time then sorts mail by date; a file whose
	// date could not be read keeps the time it was made. The status is not
	// kept: a file whose time cannot be set is complete all the same.
	if (message.dateKnown)
		file.file.SetModificationTime(message.when);
	if (sync) {
		file.status = file.file.SyncData();
		if (file.status != B_OK)
			file.failure = MessageFile::Failure::kSync;
	}
}


EarlierCopy
FindEarlierCopy(const ExistingMessages& existing, const IdentityScanner& identity,
	const StoredMessage& message)
{
	std::vector<const ExistingMessages::File*> files = existing.Find(identity.Identity());
	if (files.empty())
		return EarlierCopy::kNone;
	// A rerun saved it under its first name, most likely.
	BString name = CandidatePath("", message.fileNameForm, message.dateText, 1);
	bool shorter = false;
	for (const ExistingMessages::File* file : files) {
		if (existing.Holds(*file, identity.Identity(), name.String()))
			return EarlierCopy::kSaved;
		shorter = shorter || file->KeptLength() < identity.KeptLength();
	}
	return shorter ? EarlierCopy::kShorter : EarlierCopy::kNone;
}


void
FindCutOffCopy(const IdentityScanner& identity,
	const std::function<size_t(char*, size_t, int64_t)>& readOurs,
	const SaveContext& context, BString& cutOffPath)
{
	const ExistingMessages::File* longest = nullptr;
	std::string longestName;
	for (const ExistingMessages::File* file : context.existing->Find(identity.Identity())) {
		std::string name;
		if (!context.existing->IsCutOffCopy(*file, identity.KeptLength(), readOurs, &name))
			continue;
		if (longest == nullptr || file->KeptLength() > longest->KeptLength()
			|| (file->KeptLength() == longest->KeptLength()
				&& strcmp(name.c_str(), longestName.c_str()) < 0)) {
			longest = file;
			longestName = std::move(name);
		}
	}
	if (longest == nullptr)
		return;
	cutOffPath = context.prefix;
	cutOffPath += longestName.c_str();
}


// The candidates of the message's name. Without update, a taken candidate
// that holds the same bytes as ours (sameBytes) is noted in file, for the
// hint; the search goes on past it.
static NameSearch
SearchFor(const StoredMessage& message, const SaveContext& context, MessageFile& file,
	std::function<bool(const char*)> sameBytes)
{
	NameSearch search;
	// The search holds references to message and file, so it must not be used after either is
	// gone.
	search.candidate = [&message](int attempt) {
		return CandidatePath("", message.fileNameForm, message.dateText, attempt);
	};
	if (context.existing == nullptr) {
		// After one match the comparison is skipped for later candidates, since passedOverCopy
		// records only that there was one.
		search.alreadySaved = [&file, sameBytes = std::move(sameBytes)](const char* name) {
			if (!file.passedOverCopy && sameBytes(name))
				file.passedOverCopy = true;
			return false;
		};
	}
	return search;
}


// A warning on standard error, after the progress written so far.
static void __attribute__((format(printf, 1, 2)))
PrintWarning(const char* format, ...)
{
	Console::FlushBeforeStandardError();
	va_list arguments;
	va_start(arguments, format);
	vfprintf(stderr, format, arguments);
	va_end(arguments);
}


// The warning on standard error for an entry that is no write, for the file
// shown as shownPath.
static void
PrintAttributeWarning(const MailAttribute& entry, const char* shownPath)
{
	switch (entry.kind) {
		case MailAttribute::Kind::kValueTooLarge:
			PrintWarning("warning: the value %lld does not fit the attribute \"%s\" of "
				"\"%s\", which holds 32 bits; it is left out.\n", entry.number, entry.name,
				shownPath);
			break;
		case MailAttribute::Kind::kDateOutOfRange:
			PrintWarning("warning: the date of \"%s\" lies outside the 32-bit range of "
				"\"MAIL:when\"; it is stored there as 0.\n", shownPath);
			break;
		case MailAttribute::Kind::kWrite:
			break;
	}
}


// A size in bytes with thousands separators: "8,178".
static BString
GroupedNumber(int64_t number)
{
	BString digits = FormatString("%lld", static_cast<long long>(number));
	BString grouped;
	for (int64_t index = 0; index < digits.Length(); index++) {
		int64_t left = digits.Length() - index;
		if (index > 0 && left % 3 == 0)
			grouped.Append(",", 1);
		grouped.Append(digits.String() + index, 1);
	}
	return grouped;
}


// A warning on standard error for each header value of the file that was
// cut to its first bytes (mail/MessageAssembler.h).
static void
PrintCutHeaders(const std::vector<HeaderCut>& cuts, const char* shownPath)
{
	for (const HeaderCut& cut : cuts) {
		PrintWarning("warning: %s header of \"%s\" cut from %s to %s bytes for its attribute; the "
			"file holds all of it\n", g_StandardHeaders[cut.slot], shownPath,
			GroupedNumber(cut.fullLength).String(), GroupedNumber(cut.keptLength).String());
	}
}


// The one warning on standard error for the values of the file that were
// cut, in the order they were cut.
static void
PrintCutAttributes(const std::vector<MailAttribute>& list,
	const std::vector<AttributeCut>& cuts, const char* shownPath)
{
	if (cuts.empty())
		return;
	// "warning: MAIL:to of "FILE" cut from A to B bytes, MAIL:cc from C to D
	// bytes to fit ...": the file is named once, after the first value.
	BString text("warning: ");
	for (size_t index = 0; index < cuts.size(); index++) {
		const AttributeCut& cut = cuts[index];
		if (index > 0)
			text += ", ";
		text += list[cut.index].name;
		if (index == 0) {
			text += " of \"";
			text += shownPath;
			text += "\" cut";
		}
		text += " from ";
		text += GroupedNumber(cut.fullSize);
		text += " to ";
		text += GroupedNumber(cut.cutSize);
		text += " bytes";
	}
	text += " to fit the file system's attribute space\n";
	PrintWarning("%s", text.String());
}


// The one report of each way a message file fails, whether its writer or
// its name search met the failure. written and size are for kWrite,
// attribute for kAttribute.
static void
ReportFileFailure(MessageFile::Failure failure, const BString& path, status_t status,
	int64_t written, int64_t size, const char* attribute)
{
	std::string shown = EscapedText(path.String());
	switch (failure) {
		case MessageFile::Failure::kCreate:
			PrintErrorMessage(
				FormatString("Unable to create file named \"%s\"", shown.c_str()).String(),
				status, nullptr);
			break;
		case MessageFile::Failure::kWrite:
			PrintErrorMessage(FormatString("Only wrote %lld bytes of %lld for %s",
					static_cast<long long>(written), static_cast<long long>(size),
					shown.c_str()).String(),
				status, nullptr);
			break;
		case MessageFile::Failure::kAttribute:
			PrintErrorMessage(FormatString("Unable to write the attribute \"%s\" of \"%s\"",
					attribute, shown.c_str()).String(),
				status, nullptr);
			break;
		case MessageFile::Failure::kSync:
			PrintErrorMessage(FormatString("Unable to flush \"%s\" to disk", shown.c_str())
				.String(), status, nullptr);
			break;
		case MessageFile::Failure::kNone:
			break;
	}
}


// Reports a name search that failed at outcome.name: the copy of a file
// that could not be linked failed in its text or an attribute, or the name
// could not be made.
static void
ReportNamingFailure(const NameOutcome& outcome, const BString& path, status_t status)
{
	BString attribute;
	type_code type;
	if (!outcome.refusedAttribute.IsEmpty()
		&& ParseExtendedAttributeName(outcome.refusedAttribute.String(), attribute, type)) {
		ReportFileFailure(MessageFile::Failure::kAttribute, path, status, 0, 0,
			attribute.String());
	} else if (outcome.bytesCopied >= 0) {
		ReportFileFailure(MessageFile::Failure::kWrite, path, status, outcome.bytesCopied,
			outcome.bytesToCopy, nullptr);
	} else
		ReportFileFailure(MessageFile::Failure::kCreate, path, status, 0, 0, nullptr);
}


status_t
CreateNamedMessageFile(OutputDirectory& directory, MessageFile& file,
	const StoredMessage& message, const BString& text, const SaveContext& context,
	SaveOutcome& outcome, BString& path)
{
	// The file has no text yet, so taken candidates are compared with the text in memory;
	// NameMessageFile compares them with the file itself.
	NameSearch search = SearchFor(message, context, file, [&](const char* name) {
		return directory.HoldsSameBytes(name, text.String(), text.Length());
	});
	status_t status = directory.CreateNamed(file.file, search, file.naming);
	path = context.prefix;
	path += file.naming.name;
	if (status != B_OK) {
		ReportNamingFailure(file.naming, path, status);
		return status;
	}
	outcome = file.naming.alreadySaved ? SaveOutcome::kAlreadySaved : SaveOutcome::kSaved;
	return B_OK;
}


// Reports the failure of the writer half. A file that has no name yet is
// named by its first candidate.
static void
ReportWriterFailure(const MessageFile& file, const StoredMessage& message,
	const SaveContext& context)
{
	BString path(context.prefix);
	path += file.file.IsNamed() ? file.file.Name()
		: CandidatePath("", message.fileNameForm, message.dateText, 1);
	ReportFileFailure(file.failure, path, file.status, file.written, message.size,
		file.failure == MessageFile::Failure::kAttribute
			? message.attributes[file.failedAttribute].name : nullptr);
}


status_t
NameMessageFile(OutputDirectory& directory, MessageFile& file, const StoredMessage& message,
	const SaveContext& context, SaveOutcome& outcome, BString& path)
{
	if (file.failure != MessageFile::Failure::kNone) {
		ReportWriterFailure(file, message, context);
		if (file.failure == MessageFile::Failure::kAttribute && file.file.IsNamed())
			directory.RemoveOwnFile(file.file);
		return file.status;
	}
	NameSearch search = SearchFor(message, context, file, [&](const char* name) {
		return directory.HoldsSameBytes(name, file.file);
	});
	NameOutcome naming = file.naming;
	status_t status = directory.Name(file.file, search, naming);
	path = context.prefix;
	path += naming.name;
	if (status != B_OK) {
		ReportNamingFailure(naming, path, status);
		return status;
	}
	if (naming.alreadySaved) {
		outcome = SaveOutcome::kAlreadySaved;
		return B_OK;
	}
	outcome = SaveOutcome::kSaved;
	// The path as shown, made for the first note or warning that names it
	// (most messages have none).
	std::string shown;
	auto shownPath = [&shown, &path] {
		if (shown.empty())
			shown = EscapedText(path.String());
		return shown.c_str();
	};
	if (naming.attempt > 1) {
		Console::Note("Had to increment output name \"%s\" to avoid similarly named "
			"files.\n", shownPath());
	}
	directory.KeepHeldAttributes(file.file);
	for (const MailAttribute& entry : message.attributes) {
		if (entry.kind != MailAttribute::Kind::kWrite)
			PrintAttributeWarning(entry, shownPath());
	}
	if (!message.headerCuts.empty())
		PrintCutHeaders(message.headerCuts, shownPath());
	if (!file.cuts.empty())
		PrintCutAttributes(message.attributes, file.cuts, shownPath());
	file.file.Close();
	return B_OK;
}
