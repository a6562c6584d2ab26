#pragma once

// Checking that the run can write into the output directory before any
// message is read, and reading the entries of a directory.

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
