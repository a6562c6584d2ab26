#include "store/OutputDirectory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <vector>

#include "kits/FileIO.h"

// A status of Link() for a file system that makes unnamed files but cannot
// link them; never reported, it switches the run to exclusive creation.
static const status_t kLinkRefused = StatusFromErrno(EOPNOTSUPP);


OutputDirectory::~OutputDirectory()
{
	fDump.reset();
	if (fDescriptor >= 0)
		close(fDescriptor);
	if (fLockDescriptor >= 0)
		close(fLockDescriptor);
}


status_t
OutputDirectory::Lock(bool exclusive, int waitSeconds)
{
	// flock needs a descriptor opened for reading: an O_PATH one will not do.
	fLockDescriptor = openat(fDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fLockDescriptor < 0)
		return StatusFromCurrentErrno(EIO);
	struct timespec deadline;
	clock_gettime(CLOCK_MONOTONIC, &deadline);
	deadline.tv_sec += waitSeconds;
	for (;;) {
		if (flock(fLockDescriptor, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
			// The files that a run made while this one waited are earlier
			// files: the run's own start from here (see IsEarlierFileOfSize).
			clock_gettime(CLOCK_REALTIME_COARSE, &fOpenedAt);
			return B_OK;
		}
		// The host's answer decides between waiting and failing, so it is
		// read as errno before it becomes a status.
		int errorNumber = errno;
		if (errorNumber == EINTR)
			continue;
		status_t status = StatusFromErrno(errorNumber);
		struct timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		bool past = now.tv_sec > deadline.tv_sec
			|| (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
		if (!IsHeldLock(status) || past)
			return status;
		struct timespec pause = {0, 50 * 1000 * 1000};
		nanosleep(&pause, nullptr);
	}
}


bool
OutputDirectory::IsHeldLock(status_t status)
{
	return status == StatusFromErrno(EWOULDBLOCK);
}


// True for the answers of a host or file system without unnamed files: an
// old kernel takes O_TMPFILE for O_DIRECTORY (EISDIR), a file system
// without them says EOPNOTSUPP, and some say EINVAL.
static bool
RefusesUnnamedFiles(status_t status)
{
	return status == StatusFromErrno(EOPNOTSUPP) || status == StatusFromErrno(EISDIR)
		|| status == StatusFromErrno(EINVAL);
}


status_t
OutputDirectory::Open(const BString& prefix, DumpOpenedHandler dumpOpened)
{
	clock_gettime(CLOCK_REALTIME_COARSE, &fOpenedAt);
	// O_PATH needs no permission on the directory itself: making files in
	// it needs only write and search permission, as by name.
	fDescriptor = open(prefix.IsEmpty() ? "." : prefix.String(),
		O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (fDescriptor < 0)
		return StatusFromCurrentErrno(EIO);
	fDump = std::make_unique<AttributeDump>(fDescriptor, std::move(dumpOpened));

	const char* forced = getenv(kLinkMethodVariable);
	bool refuseUnnamed = forced != nullptr && strcmp(forced, "exclusive") == 0;
	fRefuseProc = forced != nullptr && strcmp(forced, "no-proc") == 0;
	fRefuseEmptyPath = fRefuseProc || (forced != nullptr && strcmp(forced, "proc") == 0);

	// An unnamed file made and closed at once leaves no trace. Any failure
	// but a refusal is left for the first real file to meet and report.
	OutputFile probe;
	if (refuseUnnamed || RefusesUnnamedFiles(CreateUnnamed(probe)))
		fMethod = NamingMethod::kExclusiveCreate;
	return B_OK;
}


status_t
OutputDirectory::CreateUnnamed(OutputFile& file) const
{
	file.Close();
	int descriptor;
	do {
		descriptor = openat(fDescriptor, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
	} while (descriptor < 0 && errno == EINTR);
	if (descriptor < 0)
		return StatusFromCurrentErrno(EIO);
	file = OutputFile();
	file.fDescriptor = descriptor;
	return B_OK;
}


status_t
OutputDirectory::CreateNamed(OutputFile& file, const NameSearch& search,
	NameOutcome& outcome)
{
	file.Close();
	bool early = InFirstMoments();
	status_t status = SearchName(search, outcome, [this, &file](const char* name) {
		// O_EXCL with O_CREAT fails on any existing entry, symbolic links
		// included, so nothing existing is ever written through.
		int descriptor;
		do {
			descriptor = openat(fDescriptor, name,
				O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
		} while (descriptor < 0 && errno == EINTR);
		if (descriptor < 0)
			return StatusFromCurrentErrno(EIO);
		file = OutputFile();
		file.fDescriptor = descriptor;
		return B_OK;
	});
	if (status == B_OK && !outcome.alreadySaved)
		Named(file, outcome.name, early);
	return status;
}


status_t
OutputDirectory::Name(OutputFile& file, const NameSearch& search, NameOutcome& outcome)
{
	if (file.IsNamed()) {
		// Made under its name, and now complete.
		outcome.name = file.fName;
	} else {
		bool early = InFirstMoments();
		status_t status = SearchName(search, outcome, [this, &file](const char* name) {
			return Link(file, name);
		});
		if (status == kLinkRefused)
			return CopyIntoNamedFile(file, search, outcome);
		if (status != B_OK || outcome.alreadySaved)
			return status;
		Named(file, outcome.name, early);
	}
	Record(file);
	return B_OK;
}


// The one name search: tries the candidates of search in turn, from where
// the last search of the name left off. take(name) gives the name (B_OK),
// finds it taken (B_FILE_EXISTS: alreadySaved is asked, then the next
// candidate is tried), or fails, which ends the search with its status.
status_t
OutputDirectory::SearchName(const NameSearch& search, NameOutcome& outcome,
	const std::function<status_t(const char* name)>& take)
{
	outcome = NameOutcome();
	BString first;
	for (int attempt = FirstAttempt(search, first); attempt < INT_MAX; attempt++) {
		outcome.name = attempt == 1 ? std::move(first) : search.candidate(attempt);
		outcome.attempt = attempt;
		status_t status = take(outcome.name.String());
		if (status == B_OK)
			RememberAttempt(search, attempt);
		if (status != B_FILE_EXISTS)
			return status;
		if (search.alreadySaved && search.alreadySaved(outcome.name.String())) {
			outcome.alreadySaved = true;
			return B_OK;
		}
	}
	return B_FILE_EXISTS;
}


// The attempt a search starts at: where the last search of its name left
// off, or the first candidate, which first receives.
int
OutputDirectory::FirstAttempt(const NameSearch& search, BString& first) const
{
	first = search.candidate(1);
	if (fNextAttempts.empty())
		return 1;
	auto found = fNextAttempts.find(std::string(first.String(),
		static_cast<size_t>(first.Length())));
	return found == fNextAttempts.end() ? 1 : found->second;
}


// Remembers that attempt gave the name. A name that got its first
// candidate is not kept: most names are given once, and the second search
// of a name costs only one attempt more.
void
OutputDirectory::RememberAttempt(const NameSearch& search, int attempt)
{
	if (attempt <= 1)
		return;
	BString first = search.candidate(1);
	fNextAttempts[std::string(first.String(), static_cast<size_t>(first.Length()))]
		= attempt + 1;
}


void
OutputDirectory::RemoveOwnFile(OutputFile& file)
{
	struct stat ours;
	struct stat named;
	if (file.IsOpen() && file.IsNamed() && fstat(file.fDescriptor, &ours) == 0
		&& fstatat(fDescriptor, file.fName.String(), &named, AT_SYMLINK_NOFOLLOW) == 0
		&& ours.st_dev == named.st_dev && ours.st_ino == named.st_ino)
		unlinkat(fDescriptor, file.fName.String(), 0);
	file.fNamed = false;
	file.Close();
}


void
OutputDirectory::KeepHeldAttributes(OutputFile& file)
{
	// A dump that cannot be kept is told once, through the handler given to
	// Open; the file is complete all the same.
	for (const HeldAttribute& attribute : file.fHeldAttributes) {
		fDump->Append(file.fName.String(), attribute.extendedName.String(),
			attribute.value.String(), static_cast<size_t>(attribute.value.Length()));
	}
	file.fHeldAttributes.clear();
}


// The first moments of the run, when a file's change time does not tell it
// from the files made just before the run.
static const int64_t kFirstMomentsNanoseconds = 50 * 1000 * 1000;


static int64_t
Nanoseconds(const struct timespec& time)
{
	return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}


bool
OutputDirectory::InFirstMoments() const
{
	struct timespec now;
	clock_gettime(CLOCK_REALTIME_COARSE, &now);
	return Nanoseconds(now) < Nanoseconds(fOpenedAt) + kFirstMomentsNanoseconds;
}


void
OutputDirectory::Named(OutputFile& file, const BString& name, bool early)
{
	file.fNamed = true;
	file.fName = name;
	struct stat info;
	if ((fRememberNamed || early) && fstat(file.fDescriptor, &info) == 0)
		fNamedFiles.insert({info.st_dev, info.st_ino});
}


// Records a file that is named and complete: nothing of the run changes it
// any more, so its change time stays what it is now.
void
OutputDirectory::Record(const OutputFile& file)
{
	struct stat info;
	if (fRecordNamed && fstat(file.fDescriptor, &info) == 0)
		fRecord.Add(file.fName, {info.st_dev, info.st_ino, info.st_ctim});
}


bool
OutputDirectory::StillNames(const char* name, const NamedFileRecord::Identity& identity) const
{
	struct stat info;
	return fstatat(fDescriptor, name, &info, AT_SYMLINK_NOFOLLOW) == 0
		&& S_ISREG(info.st_mode) && info.st_dev == identity.device
		&& info.st_ino == identity.inode && info.st_ctim.tv_sec == identity.changed.tv_sec
		&& info.st_ctim.tv_nsec == identity.changed.tv_nsec;
}


int64_t
OutputDirectory::RemoveRecordedFiles(bool& readable)
{
	int64_t removed = 0;
	readable = fRecord.ForEach([this, &removed](const char* name,
		const NamedFileRecord::Identity& identity) {
		if (StillNames(name, identity) && unlinkat(fDescriptor, name, 0) == 0)
			removed++;
	});
	fRecord.Clear();
	return removed;
}


status_t
OutputDirectory::ListRecordedFiles(const char* baseName, const char* suffix, BString& listName,
	int64_t& count)
{
	count = 0;
	int descriptor = -1;
	for (int attempt = 1; descriptor < 0; attempt++) {
		listName = attempt == 1 ? FormatString("%s%s", baseName, suffix)
			: FormatString("%s - %d%s", baseName, attempt - 1, suffix);
		do {
			descriptor = openat(fDescriptor, listName.String(),
				O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
		} while (descriptor < 0 && errno == EINTR);
		if (descriptor < 0 && (errno != EEXIST || attempt == INT_MAX))
			return StatusFromCurrentErrno(EIO);
	}
	BString lines;
	status_t status = B_OK;
	bool readable = fRecord.ForEach([&](const char* name,
		const NamedFileRecord::Identity& identity) {
		if (status != B_OK || !StillNames(name, identity))
			return;
		lines += name;
		lines += "\n";
		count++;
		if (lines.Length() >= 64 * 1024) {
			status = WriteAll(descriptor, lines.String(), static_cast<size_t>(lines.Length()));
			lines.Truncate(0);
		}
	});
	if (status == B_OK && lines.Length() > 0)
		status = WriteAll(descriptor, lines.String(), static_cast<size_t>(lines.Length()));
	if (status == B_OK && !readable)
		status = StatusFromErrno(EIO);
	if (close(descriptor) != 0 && status == B_OK)
		status = StatusFromCurrentErrno(EIO);
	return status;
}


// Links file to name by the method in use, moving on to the next one where
// the host refuses it. Returns B_OK, B_FILE_EXISTS for a taken name,
// kLinkRefused once no method is left, or another status.
status_t
OutputDirectory::Link(OutputFile& file, const char* name)
{
	if (fMethod == NamingMethod::kLinkEmptyPath) {
		status_t status = LinkEmptyPath(file, name);
		// Kernels before 6.10 answer ENOENT to a caller without
		// CAP_DAC_READ_SEARCH; a kernel without AT_EMPTY_PATH says EINVAL.
		if (status != StatusFromErrno(EPERM) && status != StatusFromErrno(ENOENT)
			&& status != StatusFromErrno(EINVAL))
			return status;
		fMethod = NamingMethod::kLinkProcPath;
	}
	if (fMethod == NamingMethod::kLinkProcPath) {
		status_t status = LinkProcPath(file, name);
		if (status == kLinkRefused) {
			fMethod = NamingMethod::kExclusiveCreate;
			return kLinkRefused;
		}
		return status;
	}
	return kLinkRefused;
}


status_t
OutputDirectory::LinkEmptyPath(const OutputFile& file, const char* name)
{
	if (fRefuseEmptyPath)
		return StatusFromErrno(fRefuseProc ? ENOENT : EPERM);
	if (linkat(file.fDescriptor, "", fDescriptor, name, AT_EMPTY_PATH) == 0)
		return B_OK;
	return StatusFromCurrentErrno(EIO);
}


status_t
OutputDirectory::LinkProcPath(const OutputFile& file, const char* name)
{
	char path[40];
	snprintf(path, sizeof(path), "/proc/self/fd/%d", file.fDescriptor);
	if (!fRefuseProc && linkat(AT_FDCWD, path, fDescriptor, name, AT_SYMLINK_FOLLOW) == 0)
		return B_OK;
	int errorNumber = fRefuseProc ? ENOENT : errno;
	// ENOENT means no /proc only when /proc is indeed missing; else it is
	// the directory's own ENOENT, a failure to report.
	bool noProc = errorNumber == ENOENT && (fRefuseProc || access("/proc/self/fd", F_OK) != 0);
	// EPERM: the file system makes no hard links at all.
	if (noProc || errorNumber == EOPNOTSUPP || errorNumber == EPERM || errorNumber == EINVAL)
		return kLinkRefused;
	return StatusFromErrno(errorNumber != 0 ? errorNumber : EIO);
}


// Copies an unnamed file that cannot be linked into a file made under the
// first free name of search: its bytes, its attributes and its time.
status_t
OutputDirectory::CopyIntoNamedFile(OutputFile& file, const NameSearch& search,
	NameOutcome& outcome)
{
	OutputFile named;
	status_t status = CreateNamed(named, search, outcome);
	if (status != B_OK || outcome.alreadySaved)
		return status;

	std::vector<char> buffer(1 << 16);
	for (int64_t offset = 0; offset < file.fSize;) {
		size_t wanted = static_cast<size_t>(std::min<int64_t>(file.fSize - offset,
			static_cast<int64_t>(buffer.size())));
		size_t count = 0;
		status = ReadFully(file.fDescriptor, buffer.data(), wanted, offset, count);
		// An unnamed file shorter than it was written is a failure to read it.
		if (status == B_OK && count == 0)
			status = StatusFromErrno(EIO);
		if (status == B_OK)
			status = named.Write(buffer.data(), count);
		if (status != B_OK) {
			outcome.bytesCopied = named.fSize;
			outcome.bytesToCopy = file.fSize;
			return status;
		}
		offset += static_cast<int64_t>(count);
	}

	ssize_t listSize = flistxattr(file.fDescriptor, nullptr, 0);
	std::vector<char> names(listSize > 0 ? static_cast<size_t>(listSize) : 0);
	if (listSize > 0)
		listSize = flistxattr(file.fDescriptor, names.data(), names.size());
	for (ssize_t at = 0; at < listSize; at += static_cast<ssize_t>(strlen(&names[at])) + 1) {
		ssize_t valueSize = fgetxattr(file.fDescriptor, &names[at], nullptr, 0);
		std::vector<char> value(valueSize > 0 ? static_cast<size_t>(valueSize) : 0);
		if (valueSize >= 0
			&& fgetxattr(file.fDescriptor, &names[at], value.data(), value.size()) == valueSize
			&& fsetxattr(named.fDescriptor, &names[at], value.data(), value.size(), 0) != 0) {
			// The values fitted the unnamed file; the copy lacks the space.
			status = StatusFromCurrentErrno(EIO);
			outcome.refusedAttribute = &names[at];
			RemoveOwnFile(named);
			return status;
		}
	}
	named.fHeldAttributes = std::move(file.fHeldAttributes);

	// As for any file, a time that cannot be set is no failure.
	struct stat info;
	if (fstat(file.fDescriptor, &info) == 0) {
		struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
		futimens(named.fDescriptor, times);
	}
	file = std::move(named);
	return Name(file, search, outcome);
}


bool
OutputDirectory::IsEarlierFileOfSize(const struct stat& info, int64_t size) const
{
	if (!S_ISREG(info.st_mode) || info.st_size != size
		|| fNamedFiles.count({info.st_dev, info.st_ino}) != 0)
		return false;
	// A file this run named after its first moments was changed (made or
	// linked) after them: file times come from the coarse clock, which was
	// read before the name was given. Files made before the run were
	// changed before Open, within a clock tick at most.
	return Nanoseconds(info.st_ctim) < Nanoseconds(fOpenedAt) + kFirstMomentsNanoseconds;
}


// Compares the entry name with size bytes that readOurs gives, block by
// block: readOurs(buffer, count, offset) fills buffer and says whether it
// could.
bool
OutputDirectory::HoldsSameBytes(const char* name, int64_t size,
	const std::function<bool(char*, size_t, int64_t)>& readOurs) const
{
	// Anything but a regular file of that size is told apart without being
	// opened: opening a device can have effects of its own.
	struct stat info;
	if (fstatat(fDescriptor, name, &info, AT_SYMLINK_NOFOLLOW) != 0
		|| !IsEarlierFileOfSize(info, size))
		return false;
	int descriptor;
	if (OpenRegularFile(fDescriptor, name, descriptor, info) != B_OK)
		return false;
	// The entry may have been replaced since; the open file decides.
	bool same = IsEarlierFileOfSize(info, size);
	std::vector<char> theirs(same ? 1 << 16 : 0);
	std::vector<char> ours(theirs.size());
	for (int64_t offset = 0; same && offset < size;) {
		size_t wanted = static_cast<size_t>(std::min<int64_t>(size - offset,
			static_cast<int64_t>(theirs.size())));
		size_t read = 0;
		same = ReadFully(descriptor, theirs.data(), wanted, offset, read) == B_OK
			&& read == wanted && readOurs(ours.data(), wanted, offset)
			&& memcmp(theirs.data(), ours.data(), wanted) == 0;
		offset += static_cast<int64_t>(wanted);
	}
	close(descriptor);
	return same;
}


bool
OutputDirectory::HoldsSameBytes(const char* name, const OutputFile& file) const
{
	return HoldsSameBytes(name, file.fSize, [&file](char* buffer, size_t size, int64_t offset) {
		size_t read = 0;
		return ReadFully(file.fDescriptor, buffer, size, offset, read) == B_OK && read == size;
	});
}


bool
OutputDirectory::HoldsSameBytes(const char* name, const char* bytes, int64_t size) const
{
	return HoldsSameBytes(name, size, [bytes](char* buffer, size_t count, int64_t offset) {
		memcpy(buffer, bytes + offset, count);
		return true;
	});
}


status_t
OutputDirectory::Sync() const
{
	// fsync needs a descriptor opened for reading, not an O_PATH one.
	int descriptor = openat(fDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (descriptor < 0)
		return StatusFromCurrentErrno(EIO);
	status_t status = fsync(descriptor) == 0 ? B_OK : StatusFromCurrentErrno(EIO);
	close(descriptor);
	return status;
}
