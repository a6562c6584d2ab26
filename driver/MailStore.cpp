// A mail store as the input of a run: many mailboxes in one command, each
// into a folder of its own under the output directory.
//
// - An archive (tar or zip, under any filter) is read member by member, in
//   archive order, streaming. A member that is a mailbox (its first line of
//   text an envelope or an article line, after any filter of its own)
//   becomes the folder of its path, without a trailing ".mbox" or ".txt";
//   other members are passed over and counted.
// - A directory is walked in name order, never following a symbolic link
//   or crossing into another file system, into folders that mirror it: a
//   mailbox file is the folder of its path (as above), Thunderbird's
//   "NAME.sbd" holds the subfolders of NAME, Apple Mail's "NAME.mbox"
//   bundle holds NAME's mailbox as "mbox"; a Maildir (cur/ and new/) and an
//   MH folder (numbered files) are one folder each, one message a file, and
//   the Maildir++ folders ".Sub.Folder" of a Maildir nest below it. A
//   directory given as the input that is itself one mailbox puts its
//   messages into the output directory itself. Index and state files are
//   passed over silently, other files that are not mail are counted.
//
// Folder names come from names that anyone may have written, so each part
// is made safe as a file name: no "..", no "/" inside, no control byte, no
// empty part, at most 255 bytes. Folders are made one part at a time below
// the output directory, none through a symbolic link, so nothing is written
// outside it.

#include "driver/MailStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver/MailboxSave.h"
#include "driver/StandardOutput.h"
#include "input/InputFile.h"
#include "input/InputSource.h"
#include "input/KeptHeadSource.h"
#include "input/LineReader.h"
#include "kits/FileIO.h"
#include "mail/ReadState.h"
#include "run/Console.h"
#include "run/ErrorReport.h"
#include "separators/LenientEnvelope.h"
#include "separators/SeparatorPolicy.h"
#include "separators/Separators.h"
#include "text/Escaping.h"
#include "update/EarlierFileCheck.h"

namespace {

const char* const kCompressionSuffixes[] = {".gz", ".bz2", ".xz", ".lzma", ".zst", ".lz4",
	".Z", ".lz", nullptr};
const char* const kMailboxSuffixes[] = {".mbox", ".txt", nullptr};

// The counts of a store's run, for its last lines.
struct StoreRun {
	RunContext& run;
	// The output directory of the command line, with its "/" (or empty).
	BString base;
	// Its device and inode, so that a walk passes it over.
	dev_t baseDevice = 0;
	ino_t baseInode = 0;
	int32_t folders = 0;
	int32_t passedOver = 0;
	bool archive = false;
};


// A part of a folder's path made safe as a file name: control bytes and
// DEL become "_", a part of dots only (".", "..") is dropped, and a part is
// cut to 255 bytes, at a UTF-8 boundary.
std::string
SafePart(const std::string& name)
{
	std::string part;
	for (char byte : name) {
		unsigned char value = static_cast<unsigned char>(byte);
		part += value < 0x20 || value == 0x7f ? '_' : byte;
	}
	if (part.find_first_not_of('.') == std::string::npos)
		return "";
	if (part.size() > 255) {
		size_t length = 255;
		while (length > 0 && (static_cast<unsigned char>(part[length]) & 0xc0) == 0x80)
			length--;
		part.resize(length);
	}
	return part;
}


// name without a trailing compression suffix (".gz", ".xz", ...) and then
// without a trailing ".mbox" or ".txt" (not when nothing else is left).
std::string
WithoutMailboxSuffix(const std::string& name)
{
	std::string folder = name;
	for (const char* const* suffixes : {kCompressionSuffixes, kMailboxSuffixes}) {
		for (const char* const* suffix = suffixes; *suffix != nullptr; suffix++) {
			size_t length = strlen(*suffix);
			if (folder.size() > length
				&& folder.compare(folder.size() - length, length, *suffix) == 0) {
				folder.resize(folder.size() - length);
				break;
			}
		}
	}
	return folder;
}


// folder with the safe form of part appended ("" stays "").
std::string
Joined(const std::string& folder, const std::string& part)
{
	std::string safe = SafePart(part);
	if (safe.empty())
		return folder;
	return folder.empty() ? safe : folder + "/" + safe;
}


// The folder of an archive member's path: its parts, each made safe, the
// last without its mailbox suffix; an absolute path is taken as relative.
std::string
FolderOfMemberPath(const std::string& path)
{
	std::vector<std::string> parts;
	size_t start = 0;
	while (start <= path.size()) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		parts.push_back(path.substr(start, end - start));
		start = end + 1;
	}
	while (!parts.empty() && SafePart(parts.back()).empty())
		parts.pop_back();
	std::string folder;
	for (size_t i = 0; i < parts.size(); i++)
		folder = Joined(folder, i + 1 == parts.size() ? WithoutMailboxSuffix(parts[i]) : parts[i]);
	return folder;
}


// The files of mail programs that hold indexes or state, not mail: passed
// over without a word.
bool
IsIndexOrStateFile(const std::string& name)
{
	auto endsWith = [&name](const char* suffix) {
		size_t length = strlen(suffix);
		return name.size() >= length && name.compare(name.size() - length, length, suffix) == 0;
	};
	return endsWith(".msf") || name == ".mh_sequences" || name.rfind("dovecot", 0) == 0
		|| name == ".DS_Store" || name == "Info.plist" || name == "table_of_contents"
		|| name.find(".ev-summary") != std::string::npos || name == ".overview"
		|| name.rfind("courier", 0) == 0 || name == "maildirfolder" || name == "subscriptions"
		|| name == ".mh_profile";
}


// Whether a line (whole, trimmed) opens a mailbox: an envelope, strict or
// lenient, or an article line.
bool
IsMailboxStart(const char* line, size_t length)
{
	if (length < 5 || length > kMaximumSeparatorLength || memchr(line, '\0', length) != nullptr)
		return false;
	BString text(line, static_cast<int64_t>(length));
	BString notes;
	if (memcmp(line, "From ", 5) == 0)
		return IsStrictEnvelope(text.String()) || IsLenientEnvelope(text.String());
	return length >= 8 && memcmp(line, "Article ", 8) == 0
		&& IsStartOfUsenetArticle(text.String(), notes);
}


bool
IsBlank(const char* line, size_t length)
{
	for (size_t i = 0; i < length; i++) {
		if (line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
			return false;
	}
	return true;
}


// Reads the first line of text of head, which keeps what is read, and
// tells whether it opens a mailbox, or whether there is none (empty: an
// empty mailbox, or blank lines only). Returns B_OK, or the read's failure.
status_t
LooksLikeMailbox(KeptHeadSource& head, bool& mailbox, bool& empty)
{
	mailbox = false;
	empty = false;
	LineReader reader(head);
	LineSpan span;
	// Blank lines before the first message are looked past, up to 1 MB.
	int64_t blank = 0;
	while (reader.NextSpan(span)) {
		size_t length = span.ends ? TrimmedLength(span.bytes, span.length) : span.length;
		if (span.begins && span.ends && IsBlank(span.bytes, length)) {
			blank += static_cast<int64_t>(span.length) + 1;
			if (blank > 1024 * 1024)
				return B_OK;
			continue;
		}
		mailbox = span.begins && span.ends && IsMailboxStart(span.bytes, length);
		return B_OK;
	}
	empty = reader.Status() == B_OK;
	return reader.Status();
}


// The folder part named part, or when a file (a message's, an earlier
// run's) took that name, its numbered variant ("part - 1", "part - 2", ...),
// as file names get: made in directory, or there already, and opened as a
// directory, never through a symbolic link (which is a failure). Sets made to the name it has.
// Returns the open directory, or the (negative) status of the failure.
int
MakeFolderPart(int directory, const std::string& part, std::string& made)
{
	for (int number = 0; number < 100000; number++) {
		made = part;
		if (number > 0) {
			std::string suffix = " - ";
			suffix += std::to_string(number);
			size_t length = std::min(made.size(), 255 - suffix.size());
			while (length > 0 && length < made.size()
				&& (static_cast<unsigned char>(made[length]) & 0xc0) == 0x80)
				length--;
			made.resize(length);
			made += suffix;
		}
		if (mkdirat(directory, made.c_str(), 0777) != 0 && errno != EEXIST)
			return StatusFromCurrentErrno(EIO);
		int next = openat(directory, made.c_str(),
			O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (next >= 0)
			return next;
		// A symbolic link (ELOOP) stops the run: it was planted there.
		if (errno != ENOTDIR)
			return StatusFromCurrentErrno(EIO);
	}
	return StatusFromErrno(EEXIST);
}


// Makes the folder's directory below the output directory, one part at a
// time, and sets run.save.prefix to it. A part whose name a file took gets
// a numbered variant: made is the folder as made.
status_t
MakeFolder(StoreRun& store, const std::string& folder, std::string& made)
{
	RunContext& run = store.run;
	run.save.prefix = store.base;
	made.clear();
	if (folder.empty())
		return B_OK;
	int directory = open(store.base.IsEmpty() ? "." : store.base.String(),
		O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	status_t status = directory < 0 ? StatusFromCurrentErrno(EIO) : B_OK;
	size_t start = 0;
	while (status == B_OK && start < folder.size()) {
		size_t end = folder.find('/', start);
		if (end == std::string::npos)
			end = folder.size();
		std::string part;
		int next = MakeFolderPart(directory, folder.substr(start, end - start), part);
		if (next < 0)
			status = next;
		if (!made.empty())
			made += '/';
		made += part;
		close(directory);
		directory = next;
		start = end + 1;
	}
	if (directory >= 0)
		close(directory);
	if (start < folder.size()) {
		if (!made.empty())
			made += '/';
		made.append(folder, start, std::string::npos);
	}
	run.save.prefix += made.c_str();
	run.save.prefix += "/";
	if (status != B_OK) {
		PrintErrorMessage(FormatString("Unable to make output folder \"%s\"",
				EscapedText(run.save.prefix.String()).c_str()).String(),
			status, nullptr);
	}
	return status;
}


std::string
GroupedCount(int32_t count)
{
	std::string digits = std::to_string(count);
	std::string grouped;
	for (size_t i = 0; i < digits.size(); i++) {
		if (i > 0 && (digits.size() - i) % 3 == 0)
			grouped += ',';
		grouped += digits[i];
	}
	return grouped;
}


// Saves one folder's messages: its line ("Inbox: ...  12 messages") around
// what feed saves.
status_t
SaveFolder(StoreRun& store, const std::string& folder,
	const std::function<status_t(SavePipeline&)>& feed)
{
	RunContext& run = store.run;
	std::string made;
	status_t status = MakeFolder(store, folder, made);
	if (status != B_OK)
		return status;
	bool shown = !run.options.quiet && !run.options.list;
	if (shown) {
		std::string name = made.empty() ? std::string(run.inputPathName.String()) : made;
		Console::Print("%s: ", EscapedText(name).c_str());
	}
	int32_t saved = run.savedCount;
	int32_t alreadySaved = run.alreadySavedCount;
	status = SaveIntoOutputDirectory(run, feed);
	if (status != B_OK)
		return status;
	store.folders++;
	if (shown) {
		int32_t count = run.savedCount - saved;
		if (run.options.update) {
			Console::Print("  %s message%s, %s already saved\n", GroupedCount(count).c_str(),
				count == 1 ? "" : "s", GroupedCount(run.alreadySavedCount - alreadySaved).c_str());
		} else
			Console::Print("  %s message%s\n", GroupedCount(count).c_str(), count == 1 ? "" : "s");
	}
	// A failure to write is reported where the run checks standard output.
	Console::Flush();
	return B_OK;
}


// Takes the shared lock on a mailbox file of the store, as on a single
// input (--lock-wait, --no-lock).
status_t
LockMailbox(const RunContext& run, int descriptor, const std::string& path)
{
	if (run.options.noLock)
		return B_OK;
	status_t status = LockFileForReading(descriptor, run.options.lockWait);
	if (status == B_OK)
		return B_OK;
	if (InputFile::IsHeldLock(status)) {
		PrintErrorMessage(FormatString("Unable to lock \"%s\" for reading: another "
				"program held a lock on it for %d second%s (--lock-wait, --no-lock)",
				EscapedText(path).c_str(), run.options.lockWait,
				run.options.lockWait == 1 ? "" : "s").String(),
			status, nullptr);
	} else {
		PrintErrorMessage(FormatString("Unable to lock \"%s\" for reading "
				"(--no-lock reads it without)", EscapedText(path).c_str()).String(),
			status, nullptr);
	}
	return status;
}


// Converts bytes (a file or an archive member, at shownPath) into folder
// when they are a mailbox, after any filter of their own; counts them as
// passed over when not.
status_t
SaveMailbox(StoreRun& store, const std::string& folder, ByteSource& bytes,
	const std::string& shownPath)
{
	RunContext& run = store.run;
	run.mailboxPath = shownPath.c_str();
	InputSource input;
	InputFormat refused;
	status_t opened = input.Open(bytes, refused);
	if (opened != B_OK && input.RefusedWindow() > 0) {
		// Never passed over in silence: the run stops with what it needs.
		PrintErrorMessage(WindowRefusal(shownPath.c_str(), input, refused, nullptr).String(), 0,
			nullptr);
		return opened;
	}
	if (opened != B_OK) {
		// An archive in the archive, or (without libarchive) a compressed file.
		store.passedOver++;
		return B_OK;
	}
	KeptHeadSource head(input, nullptr);
	bool mailbox = false;
	bool empty = false;
	status_t status = LooksLikeMailbox(head, mailbox, empty);
	if (status != B_OK) {
		PrintErrorMessage(FormatString("Error while reading from \"%s\"",
				EscapedText(shownPath).c_str()).String(),
			status, nullptr);
		return status;
	}
	if (!mailbox) {
		// An empty mailbox (a Trash emptied) is no folder, and not counted.
		if (!empty)
			store.passedOver++;
		return B_OK;
	}
	head.Rewind();
	head.StopKeeping();
	run.mailboxCompressed = store.archive || input.IsCompressed();
	return SaveFolder(store, folder, [&](SavePipeline& pipeline) {
		return ReadMailbox(run, pipeline, head, nullptr);
	});
}


// One message that is a file of its own, in a Maildir or MH folder.
struct MessageFileEntry {
	std::string name;  // in its directory
	int directory;  // open, the caller's
	const char* status;  // its read state for --keep-status
};


// Gives the pipeline one message file, whole, as one message: it has no
// separator, and its own time stands in for a Date that does not read.
status_t
FeedMessageFile(RunContext& run, SavePipeline& pipeline, const MessageFileEntry& entry,
	const std::string& shownPath)
{
	int descriptor = -1;
	struct stat info;
	status_t status = OpenRegularFile(entry.directory, entry.name.c_str(), descriptor, info);
	if (status != B_OK) {
		if (status == StatusFromErrno(EINVAL))
			return B_OK;  // not a regular file: no message
		PrintErrorMessage(FormatString("Unable to open file \"%s\" for reading",
				EscapedText(shownPath).c_str()).String(),
			status, nullptr);
		return status;
	}
	status = pipeline.BeginMessage(MessageStart::kTextBeforeSeparator, '\n', entry.status,
		info.st_mtime);
	run.messageFound = true;
	// With --update, a message saved already goes to no writer.
	std::optional<EarlierFileCheck> check;
	if (run.save.existing != nullptr) {
		check.emplace(*run.save.existing, run.save.unquoteFrom);
		check->Begin('\n');
	}
	static const size_t kBlock = 256 * 1024;
	std::unique_ptr<char[]> buffer(new char[kBlock]);
	while (status == B_OK) {
		int64_t count = ReadSome(descriptor, buffer.get(), kBlock);
		if (count == 0)
			break;
		if (count < 0) {
			status = pipeline.ShowAllButCurrent();
			if (status == B_OK) {
				status = static_cast<status_t>(count);
				PrintErrorMessage(FormatString("Error while reading from \"%s\"",
						EscapedText(shownPath).c_str()).String(),
					status, nullptr);
			}
			break;
		}
		if (check)
			check->Add(buffer.get(), static_cast<size_t>(count));
		status = pipeline.AddText(buffer.get(), count);
	}
	close(descriptor);
	if (status == B_OK)
		status = pipeline.EndMessage(check && check->Finish());
	return status;
}


// The names in an open directory, sorted bytewise, without "." and "..".
status_t
ListDirectory(int directory, std::vector<std::string>& names)
{
	names.clear();
	int copy = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
	if (listing == nullptr) {
		status_t status = StatusFromCurrentErrno(EIO);
		if (copy >= 0)
			close(copy);
		return status;
	}
	errno = 0;
	while (struct dirent* entry = readdir(listing)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.emplace_back(entry->d_name);
	}
	status_t status = errno != 0 ? StatusFromCurrentErrno(EIO) : B_OK;
	closedir(listing);
	std::sort(names.begin(), names.end());
	return status;
}


// Opens name in directory as a directory, never through a symbolic link;
// -1 when it is none.
int
OpenDirectory(int directory, const std::string& name)
{
	return openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}


bool
IsDirectoryIn(int directory, const char* name)
{
	struct stat info;
	return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}


bool
IsNumber(const std::string& name)
{
	return !name.empty() && name.size() < 10
		&& name.find_first_not_of("0123456789") == std::string::npos && name[0] != '0';
}


// The messages of an MH folder that .mh_sequences lists as unseen.
std::set<long>
UnseenMessages(int directory)
{
	std::set<long> unseen;
	int descriptor = -1;
	struct stat info;
	if (OpenRegularFile(directory, ".mh_sequences", descriptor, info) != B_OK)
		return unseen;
	std::string text;
	char buffer[4096];
	for (;;) {
		int64_t count = ReadSome(descriptor, buffer, sizeof(buffer));
		if (count <= 0 || text.size() > 1024 * 1024)
			break;
		text.append(buffer, static_cast<size_t>(count));
	}
	close(descriptor);
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string line = text.substr(start, end - start);
		start = end + 1;
		if (line.rfind("unseen:", 0) != 0)
			continue;
		const char* cursor = line.c_str() + 7;
		while (*cursor != '\0') {
			char* after = nullptr;
			long first = strtol(cursor, &after, 10);
			if (after == cursor) {
				cursor++;
				continue;
			}
			long last = first;
			if (*after == '-') {
				const char* from = after + 1;
				last = strtol(from, &after, 10);
				if (after == from)
					last = first;
			}
			// A range is kept to what a folder may hold.
			for (long number = first; number <= last && number - first < 1000000; number++)
				unseen.insert(number);
			cursor = after;
		}
	}
	return unseen;
}


status_t WalkDirectory(StoreRun& store, int directory, const std::string& shownPath,
	const std::string& folder, dev_t device);


// A Maildir: the message files of new/ and cur/ together, by name (which
// starts with the time of delivery), then its Maildir++ folders.
status_t
SaveMaildir(StoreRun& store, int directory, const std::string& shownPath,
	const std::string& folder, dev_t device)
{
	RunContext& run = store.run;
	std::vector<MessageFileEntry> entries;
	std::vector<int> opened;
	status_t status = B_OK;
	for (const char* part : {"new", "cur"}) {
		int sub = OpenDirectory(directory, part);
		if (sub < 0)
			continue;
		opened.push_back(sub);
		std::vector<std::string> names;
		status = ListDirectory(sub, names);
		if (status != B_OK)
			break;
		for (const std::string& name : names) {
			if (name[0] == '.')
				continue;
			size_t info = name.rfind(":2,");
			const char* flags = info == std::string::npos ? "" : name.c_str() + info + 3;
			entries.push_back({std::string(part) + "/" + name, directory,
				MailStatusFromMaildirFlags(flags)});
		}
	}
	for (int sub : opened)
		close(sub);
	if (status != B_OK) {
		PrintErrorMessage(FormatString("Unable to read directory \"%s\"",
				EscapedText(shownPath).c_str()).String(),
			status, nullptr);
		return status;
	}
	std::stable_sort(entries.begin(), entries.end(),
		[](const MessageFileEntry& a, const MessageFileEntry& b) {
			return a.name.substr(4) < b.name.substr(4);
		});
	status = SaveFolder(store, folder, [&](SavePipeline& pipeline) {
		for (const MessageFileEntry& entry : entries) {
			std::string path = shownPath + "/" + entry.name;
			run.mailboxPath = path.c_str();
			status_t fed = FeedMessageFile(run, pipeline, entry, path);
			if (fed != B_OK)
				return fed;
		}
		return B_OK;
	});
	if (status != B_OK)
		return status;

	// Maildir++: ".Sub.Folder" is the folder Sub/Folder below this one.
	std::vector<std::string> names;
	status = ListDirectory(directory, names);
	for (const std::string& name : names) {
		if (status != B_OK)
			break;
		if (name.size() < 2 || name[0] != '.' || name == ".." || !IsDirectoryIn(directory,
				name.c_str()))
			continue;
		int sub = OpenDirectory(directory, name);
		if (sub < 0)
			continue;
		std::string subFolder = folder;
		size_t start = 1;
		while (start <= name.size()) {
			size_t end = name.find('.', start);
			if (end == std::string::npos)
				end = name.size();
			subFolder = Joined(subFolder, name.substr(start, end - start));
			start = end + 1;
		}
		status = WalkDirectory(store, sub, shownPath + "/" + name, subFolder, device);
		close(sub);
	}
	return status;
}


// An MH folder: its numbered message files in order, "unseen" in
// .mh_sequences giving New; then its subfolders.
status_t
SaveMhFolder(StoreRun& store, int directory, const std::string& shownPath,
	const std::string& folder, const std::vector<std::string>& names, dev_t device)
{
	RunContext& run = store.run;
	std::set<long> unseen = UnseenMessages(directory);
	std::vector<std::pair<long, std::string>> numbered;
	for (const std::string& name : names) {
		if (IsNumber(name))
			numbered.emplace_back(strtol(name.c_str(), nullptr, 10), name);
	}
	std::sort(numbered.begin(), numbered.end());
	status_t status = SaveFolder(store, folder, [&](SavePipeline& pipeline) {
		for (const auto& [number, name] : numbered) {
			std::string path = shownPath + "/" + name;
			run.mailboxPath = path.c_str();
			MessageFileEntry entry = {name, directory,
				unseen.count(number) != 0 ? "New" : "Read"};
			status_t fed = FeedMessageFile(run, pipeline, entry, path);
			if (fed != B_OK)
				return fed;
		}
		return B_OK;
	});
	for (const std::string& name : names) {
		if (status != B_OK)
			break;
		if (IsNumber(name) || IsIndexOrStateFile(name) || name[0] == ',')
			continue;
		int sub = OpenDirectory(directory, name);
		if (sub >= 0) {
			status = WalkDirectory(store, sub, shownPath + "/" + name, Joined(folder, name),
				device);
			close(sub);
		}
	}
	return status;
}


// Whether the directory is a Maildir (cur/ and new/) or an MH folder (a
// numbered file).
bool
IsMaildir(int directory)
{
	return IsDirectoryIn(directory, "cur") && IsDirectoryIn(directory, "new");
}


bool
IsMhFolder(int directory, const std::vector<std::string>& names)
{
	for (const std::string& name : names) {
		struct stat info;
		if (IsNumber(name) && fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
			&& S_ISREG(info.st_mode))
			return true;
	}
	return false;
}


// Walks one directory of the store into folder.
status_t
WalkDirectory(StoreRun& store, int directory, const std::string& shownPath,
	const std::string& folder, dev_t device)
{
	if (IsMaildir(directory))
		return SaveMaildir(store, directory, shownPath, folder, device);
	std::vector<std::string> names;
	status_t status = ListDirectory(directory, names);
	if (status != B_OK) {
		PrintErrorMessage(FormatString("Unable to read directory \"%s\"",
				EscapedText(shownPath).c_str()).String(),
			status, nullptr);
		return status;
	}
	if (IsMhFolder(directory, names))
		return SaveMhFolder(store, directory, shownPath, folder, names, device);
	for (const std::string& name : names) {
		struct stat info;
		if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
			continue;
		if (S_ISLNK(info.st_mode) || info.st_dev != device)
			continue;
		if (info.st_dev == store.baseDevice && info.st_ino == store.baseInode)
			continue;  // the output directory, inside the store
		std::string path = shownPath + "/" + name;
		if (S_ISDIR(info.st_mode)) {
			int sub = OpenDirectory(directory, name);
			if (sub < 0)
				continue;
			std::string subFolder;
			size_t length = name.size();
			if (length > 4 && name.compare(length - 4, 4, ".sbd") == 0)
				subFolder = Joined(folder, name.substr(0, length - 4));
			else
				subFolder = Joined(folder, WithoutMailboxSuffix(name));
			// An Apple Mail bundle: NAME.mbox/mbox is NAME's mailbox.
			bool bundle = length > 5 && name.compare(length - 5, 5, ".mbox") == 0
				&& !IsMaildir(sub);
			if (bundle) {
				int descriptor = -1;
				struct stat mboxInfo;
				if (OpenRegularFile(sub, "mbox", descriptor, mboxInfo) == B_OK) {
					status = LockMailbox(store.run, descriptor, path + "/mbox");
					DescriptorSource file(descriptor);
					if (status == B_OK)
						status = SaveMailbox(store, subFolder, file, path + "/mbox");
					close(descriptor);
				}
			}
			if (status == B_OK)
				status = WalkDirectory(store, sub, path, subFolder, device);
			close(sub);
		} else if (S_ISREG(info.st_mode)) {
			// A bundle's "mbox" is read as the bundle's mailbox.
			if (IsIndexOrStateFile(name) || (name == "mbox" && shownPath.size() > 5
					&& shownPath.compare(shownPath.size() - 5, 5, ".mbox") == 0))
				continue;
			int descriptor = -1;
			struct stat fileInfo;
			status = OpenRegularFile(directory, name.c_str(), descriptor, fileInfo);
			if (status != B_OK) {
				PrintErrorMessage(FormatString("Unable to open file \"%s\" for reading",
						EscapedText(path).c_str()).String(),
					status, nullptr);
				return status;
			}
			status = LockMailbox(store.run, descriptor, path);
			if (status != B_OK) {
				close(descriptor);
				return status;
			}
			DescriptorSource file(descriptor);
			status = SaveMailbox(store, Joined(folder, WithoutMailboxSuffix(name)), file, path);
			close(descriptor);
		} else
			store.passedOver++;
		if (status != B_OK)
			return status;
	}
	return B_OK;
}


#ifdef PARCELOR_HAVE_LIBARCHIVE
// An archive: each member in archive order.
status_t
ConvertArchive(StoreRun& store)
{
	RunContext& run = store.run;
	for (;;) {
		status_t result = run.input.NextMember();
		if (result == 0)
			return B_OK;
		if (result < 0) {
			PrintErrorMessage(FormatString("Error while reading from \"%s\"",
					EscapedText(run.inputPathName.String()).c_str()).String(),
				result, nullptr);
			return result;
		}
		if (!run.input.MemberIsFile())
			continue;
		const std::string& member = run.input.MemberPath();
		std::string name = member.substr(member.rfind('/') == std::string::npos ? 0
			: member.rfind('/') + 1);
		if (IsIndexOrStateFile(name))
			continue;
		std::string folder = FolderOfMemberPath(member);
		std::string shown = std::string(run.inputPathName.String()) + "/" + member;
		status_t status = SaveMailbox(store, folder, run.input.Member(), shown);
		if (status != B_OK)
			return status;
	}
}
#endif

}  // namespace


status_t
ConvertStore(RunContext& run)
{
	StoreRun store{run, run.save.prefix};
	struct stat info;
	if (stat(store.base.IsEmpty() ? "." : store.base.String(), &info) == 0) {
		store.baseDevice = info.st_dev;
		store.baseInode = info.st_ino;
	}
	if (!run.options.quiet && !run.options.list) {
		Console::Print("Input file: \"%s\", Output directory prefix: \"%s\".  Working\n",
			EscapedText(run.inputPathName.String()).c_str(),
			EscapedText(run.save.prefix.String()).c_str());
	}
	status_t status = B_OK;
	if (run.inputFile.IsDirectory()) {
		int directory = run.inputFile.Descriptor();
		struct stat top;
		fstat(directory, &top);
		std::string shown = run.inputPathName.String();
		while (shown.size() > 1 && shown.back() == '/')
			shown.pop_back();
		// A directory that is one mailbox itself: an Apple Mail bundle.
		int descriptor = -1;
		struct stat mboxInfo;
		if (shown.size() > 5 && shown.compare(shown.size() - 5, 5, ".mbox") == 0
			&& !IsMaildir(directory)
			&& OpenRegularFile(directory, "mbox", descriptor, mboxInfo) == B_OK) {
			status = LockMailbox(run, descriptor, shown + "/mbox");
			DescriptorSource file(descriptor);
			if (status == B_OK)
				status = SaveMailbox(store, "", file, shown + "/mbox");
			close(descriptor);
		}
		if (status == B_OK)
			status = WalkDirectory(store, directory, shown, "", top.st_dev);
	} else {
#ifdef PARCELOR_HAVE_LIBARCHIVE
		store.archive = true;
		status = ConvertArchive(store);
#endif
	}
	if (status != B_OK)
		return status;

	bool shown = !run.options.quiet && !run.options.list;
	if (shown) {
		if (store.passedOver > 0) {
			Console::Print("Passed over %s %s that %s.\n",
				GroupedCount(store.passedOver).c_str(),
				store.archive ? (store.passedOver == 1 ? "member" : "members")
					: (store.passedOver == 1 ? "file" : "files"),
				store.passedOver == 1 ? "is not a mailbox" : "are not mailboxes");
		}
		if (run.options.update) {
			Console::Print("  Did %s messages in %s folder%s, %s already saved.\n",
				GroupedCount(run.savedCount).c_str(), GroupedCount(store.folders).c_str(),
				store.folders == 1 ? "" : "s", GroupedCount(run.alreadySavedCount).c_str());
		} else {
			Console::Print("  Did %s messages in %s folder%s.\n",
				GroupedCount(run.savedCount).c_str(), GroupedCount(store.folders).c_str(),
				store.folders == 1 ? "" : "s");
		}
	}
	Console::Flush();
	// The hints name the output directory, not the last folder.
	run.save.prefix = store.base;
	status = CheckStandardOutput();
	if (status != B_OK)
		return status;
	if (store.folders == 0) {
		fprintf(stderr, "warning: no mailbox found in \"%s\"\n",
			EscapedText(run.inputPathName.String()).c_str());
	}
	PrintHints(run);
	return B_OK;
}
