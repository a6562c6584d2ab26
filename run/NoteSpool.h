#pragma once

// NoteSpool: console notes that must wait (the notes of a message's header
// scan, until the message ends), kept in memory up to a limit and beyond it
// in an unnamed temporary file, so that holding them costs little memory
// however many there are. Used by one thread. The file is stdio's tmpfile,
// whose calls stay inside the C library, so that the notes never meet a
// failure injected at read or write for the message files.

#include <cstdio>

#include "kits/String.h"

class NoteSpool {
public:
	NoteSpool() = default;
	~NoteSpool();
	NoteSpool(const NoteSpool&) = delete;
	NoteSpool& operator=(const NoteSpool&) = delete;

	// Where notes are appended (by the header scan, mail/Headers.h).
	BString* Buffer() { return &fBuffer; }
	// Moves what the buffer holds to the temporary file once it is large.
	// Where no temporary file can be made, the notes stay in memory.
	void SpillIfLarge();
	// Writes everything held as notes, in order, and forgets it.
	void WriteNotes();

private:
	BString fBuffer;
	FILE* fFile = nullptr;
};
