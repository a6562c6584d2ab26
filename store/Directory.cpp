/*
 * Checks paths for use as directories and reads entries in two ways: a whole sorted list through
 * readdir, or one at a time through getdents64 with positions to return to. A DirectoryListing
 * needs Open before Seek or Next. Open and Seek empty its buffer, Next refills it once used up,
 * and the names Next hands out point into that buffer.
 */
#include "store/Directory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


status_t
CheckWritableDirectory(const char* path)
{
	struct stat info;
	if (stat(path, &info) != 0)
		return StatusFromCurrentErrno(EIO);
	if (!S_ISDIR(info.st_mode))
		return StatusFromErrno(ENOTDIR);
	// The effective ids decide, as they do when a file is created; a file
	// system mounted read-only answers EROFS here.
	if (faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) != 0)
		return StatusFromCurrentErrno(EACCES);
	return B_OK;
}


bool
IsDirectory(const char* path)
{
	struct stat info;
	return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}


status_t
ReadDirectoryEntries(const char* path, std::vector<DirectoryEntry>& entries)
{
	entries.clear();
	DIR* directory = opendir(path);
	if (directory == nullptr)
		return StatusFromCurrentErrno(EIO);
	int descriptor = dirfd(directory);
	status_t status = B_OK;
	while (true) {
		// readdir returns null both at the end and on failure, and only errno tells them apart. It
		// is cleared each round because fstatat on a dangling link leaves its own error there.
		errno = 0;
		dirent* entry = readdir(directory);
		if (entry == nullptr) {
			if (errno != 0)
				status = StatusFromCurrentErrno(EIO);
			break;
		}
		if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
			continue;
		struct stat info;
		// The first look is at the entry itself, the second follows it: a link to a directory gets
		// link true and kDirectory.
		bool link = fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
			&& S_ISLNK(info.st_mode);
		EntryKind kind = EntryKind::kOther;
		if (fstatat(descriptor, entry->d_name, &info, 0) == 0) {
			kind = S_ISREG(info.st_mode) ? EntryKind::kRegularFile
				: S_ISDIR(info.st_mode) ? EntryKind::kDirectory : EntryKind::kOther;
		}
		entries.push_back({entry->d_name, kind, link});
	}
	closedir(directory);
	std::sort(entries.begin(), entries.end(),
		[](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
	// After a read failure, the entries got so far are still there, sorted.
	return status;
}


namespace {

// The record getdents64 fills, as the kernel lays it out.
struct KernelEntry {
	uint64_t inode;
	int64_t next;  // the position of the entry after it
	unsigned short length;
	unsigned char type;
	char name[1];
};

}  // namespace


DirectoryListing::DirectoryListing(size_t bufferSize)
	: fBuffer(new char[std::max<size_t>(bufferSize, 512)]),
	  fBufferSize(std::max<size_t>(bufferSize, 512))
{
}


DirectoryListing::~DirectoryListing()
{
	if (fDescriptor >= 0)
		close(fDescriptor);
}


status_t
DirectoryListing::Open(int directory)
{
	if (fDescriptor >= 0)
		close(fDescriptor);
	// Opening "." anew gives this listing its own file offset, so Seek and Next do not move the
	// caller's descriptor.
	fDescriptor = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fDescriptor < 0)
		return StatusFromCurrentErrno(EIO);
	fFilled = fAt = 0;
	fPosition = 0;
	return B_OK;
}


status_t
DirectoryListing::Seek(int64_t position)
{
	if (lseek(fDescriptor, static_cast<off_t>(position), SEEK_SET) < 0)
		return StatusFromCurrentErrno(EIO);
	fFilled = fAt = 0;
	fPosition = position;
	return B_OK;
}


status_t
DirectoryListing::Next(Entry& entry, bool& ended)
{
	ended = false;
	if (fAt >= fFilled) {
		// Not readdir: it reads 32 KB at a time, where one entry read again
		// needs a few hundred bytes.
		ssize_t count = getdents64(fDescriptor, fBuffer.get(), fBufferSize);
		if (count < 0)
			return StatusFromCurrentErrno(EIO);
		fFilled = static_cast<size_t>(count);
		fAt = 0;
		if (count == 0) {
			ended = true;
			return B_OK;
		}
	}
	const char* record = fBuffer.get() + fAt;
	KernelEntry header;
	// The name starts at byte 19 (8 + 8 + 2 + 1); sizeof would count the name's first byte too.
	if (fFilled - fAt <= offsetof(KernelEntry, name))
		return StatusFromErrno(EIO);
	memcpy(&header, record, offsetof(KernelEntry, name));
	if (header.length <= offsetof(KernelEntry, name) || header.length > fFilled - fAt)
		return StatusFromErrno(EIO);
	entry.name = record + offsetof(KernelEntry, name);
	entry.inode = header.inode;
	entry.type = header.type;
	// A record carries only its successor's position, so each entry takes the one saved before it:
	// after Seek(0), a first record with next 7 gives positions 0, then 7.
	entry.position = fPosition;
	fPosition = header.next;
	fAt += header.length;
	return B_OK;
}
