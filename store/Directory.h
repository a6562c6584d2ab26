#pragma once

// Checking that the run can write into the output directory before any
// message is read, and reading the entries of a directory, whole or from a
// position.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kits/Status.h"

// B_OK when path names a directory (a symbolic link to one included) in
// which this process may create files; otherwise the status that says why,
// for example that of ENOTDIR or EACCES.
status_t CheckWritableDirectory(const char* path);


// What a directory entry is, a symbolic link taken for what it points to.
enum class EntryKind { kRegularFile, kDirectory, kOther };

struct DirectoryEntry {
	std::string name;  // the name in the directory, without a path
	EntryKind kind;
	bool symbolicLink;  // the entry itself is a symbolic link
};

// Whether path names a directory, a symbolic link to one included.
bool IsDirectory(const char* path);

// The entries of the directory path but "." and "..", in the byte order of
// their names. readdir reads the directory in pieces, so its size is no
// limit. B_OK, or the status of the failure to open or read it; an entry
// whose kind cannot be found out (a dangling link) is kOther.
status_t ReadDirectoryEntries(const char* path, std::vector<DirectoryEntry>& entries);


// The entries of one directory as the kernel lists them (getdents64), each
// with its position: the offset that, given back to lseek, lists again from
// that entry on. On Linux every file system takes back what it gave as an
// entry's offset (ext4 gives hash cookies of its directory index, tmpfs and
// others counters), so one entry can be read again without its name being
// kept; the entry there may have changed since. The position of the first
// entry is 0, or the one sought.
class DirectoryListing {
public:
	struct Entry {
		const char* name;  // valid until the next call of Next or Seek
		uint64_t inode;  // as the listing gives it
		unsigned char type;  // DT_REG, DT_DIR, ..., DT_UNKNOWN
		int64_t position;
	};

	// A listing of bufferSize bytes at a time (at least one entry of the
	// longest name fits in 512 bytes).
	explicit DirectoryListing(size_t bufferSize = 32 * 1024);
	~DirectoryListing();
	DirectoryListing(const DirectoryListing&) = delete;
	DirectoryListing& operator=(const DirectoryListing&) = delete;

	// Opens the directory that directory refers to (an O_PATH descriptor
	// will do), at its start. B_OK, or the status of the failure.
	status_t Open(int directory);
	// Lists from position on. B_OK, or the status of the failure.
	status_t Seek(int64_t position);
	// The next entry; ended at the end of the directory. B_OK, or the status
	// of a failure to read it.
	status_t Next(Entry& entry, bool& ended);

private:
	int fDescriptor = -1;
	std::unique_ptr<char[]> fBuffer;
	size_t fBufferSize;
	size_t fFilled = 0;
	size_t fAt = 0;
	int64_t fPosition = 0;  // of the next entry
};
