#pragma once

// Where a file system cannot hold user extended attributes, a run keeps its
// attributes in one text file in the output directory instead, in the dump
// format of "getfattr --dump -e hex": a "# file: NAME" line per file, then a
// "name=0x..." line per attribute. "setfattr --restore=FILE", run in that
// directory once the files sit on a file system with attributes, puts them
// back. The file is created new, or appended to when an earlier run made it;
// any other file of that name is left alone.

#include <cstddef>
#include <functional>

#include "kits/Status.h"
#include "kits/String.h"

constexpr const char* kAttributeDumpName = "Parcelor-attributes.txt";

// What is called once, when the first attribute goes to the dump: with B_OK
// when the dump keeps the attributes, else with the status that says why it
// cannot. The caller words it (where the attributes go, or that they are
// lost); the dump itself prints nothing.
using DumpOpenedHandler = std::function<void(status_t status)>;

// The dump file of one output directory. It is opened on the first append.
// Used by one thread.
class AttributeDump {
public:
	// directoryDescriptor is the output directory, open for the dump's life.
	AttributeDump(int directoryDescriptor, DumpOpenedHandler opened);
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
	DumpOpenedHandler fOpened;
	bool fTried = false;
	int fDescriptor = -1;
	status_t fOpenStatus = B_OK;
	BString fLastFileName;
	bool fEmpty = true;
};
