#pragma once

// Where a file system cannot hold user extended attributes, a run keeps its
// attributes in one text file in the output directory instead, in the dump
// format of "getfattr --dump -e hex": a "# file: NAME" line per file, then a
// "name=0x..." line per attribute. "setfattr --restore=FILE", run in that
// directory once the files sit on a file system with attributes, puts them
// back. The file is created new, or appended to when an earlier run made it;
// any other file of that name is left alone.

#include <cstddef>

#include "platform/Status.h"

constexpr const char* kAttributeDumpName = "Parcelor-attributes.txt";

// Appends one attribute of the file at filePath to the dump file beside it.
// The first time a run falls back, one line on standard error says where the
// attributes go.
status_t AppendToAttributeDump(const char* filePath, const char* extendedName,
	const void* value, size_t size);

// Closes the dump file of the run, if one is open, so that a later run in the
// same process starts afresh.
void CloseAttributeDump();
