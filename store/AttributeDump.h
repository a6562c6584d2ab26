#pragma once

// Where a file system cannot hold user extended attributes, a run keeps its
// attributes in one text file in the output directory instead, in the dump
// format of "getfattr --dump -e hex": a "# file: NAME" line per file, then a
// "name=0x..." line per attribute. "setfattr --restore=FILE", run in that
// directory once the files sit on a file system with attributes, puts them
// back. The file is created new, or appended to when an earlier run made it;
// any other file of that name is left alone.

#include <cstddef>

#include "kits/Status.h"
#include "kits/String.h"

constexpr const char* kAttributeDumpName = "Parcelor-attributes.txt";

// The dump file of one output directory. It is opened on the first append;
// that first time, one line on standard error says where the attributes go
// (or why they cannot be kept). Used by one thread.
class AttributeDump {
public:
	// directoryDescriptor is the output directory, open for the dump's life;
	// prefix is how reports name it: empty or ending in "/".
	AttributeDump(int directoryDescriptor, const BString& prefix);
	~AttributeDump();
	AttributeDump(const AttributeDump&) = delete;
	AttributeDump& operator=(const AttributeDump&) = delete;

	// Appends one attribute of the file fileName in the directory. Returns
	// B_OK, or the status for why the dump cannot keep attributes (the same
	// for every later call).
	status_t Append(const char* fileName, const char* extendedName, const void* value,
		size_t size);

private:
	status_t Open();

	int fDirectory;
	BString fPrefix;
	bool fTried = false;
	int fDescriptor = -1;
	status_t fOpenStatus = B_OK;
	BString fLastFileName;
	bool fEmpty = true;
};
