#pragma once

// NamedFileRecord: the files a run has named, each by its name and by the
// device, inode and change time of the file it named (an inode number freed
// may be given to the next file made, whose change time is its own), so
// that they can be removed again, or listed, once the input they were made
// from turns out to be damaged.
// A run may name any number of files, so the record is kept in memory only
// up to a limit and beyond it in an unnamed temporary file (stdio's
// tmpfile, whose calls stay inside the C library, so that the record never
// meets a failure injected at read or write for the message files). Where
// no temporary file can be made, it stays in memory. Used by one thread.

#include <cstdint>
#include <cstdio>
#include <functional>

#include <sys/types.h>
#include <time.h>

#include "kits/String.h"

class NamedFileRecord {
public:
	NamedFileRecord() = default;
	~NamedFileRecord();
	NamedFileRecord(const NamedFileRecord&) = delete;
	NamedFileRecord& operator=(const NamedFileRecord&) = delete;

	// What tells a file named from any file that later takes its name.
	struct Identity {
		dev_t device;
		ino_t inode;
		struct timespec changed;
	};

	void Add(const BString& name, const Identity& identity);
	int64_t Count() const { return fCount; }

	// Calls visit for each file recorded, in the order they were added.
	// Returns false when the part kept in the temporary file cannot be read
	// back (visit is then not called for the files it holds).
	bool ForEach(const std::function<void(const char* name, const Identity& identity)>& visit);

	// Forgets every file recorded.
	void Clear();

private:
	void SpillIfLarge();

	BString fBuffer;
	FILE* fFile = nullptr;
	bool fSpillFailed = false;
	int64_t fCount = 0;
};
