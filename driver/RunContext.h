#pragma once

// The state of one run, made by RunCommand and passed down to the parts
// that need it: the options of the command line, the input, what saving
// needs, and the counts of the summary.

#include <cstdint>

#include "driver/CommandLine.h"
#include "mailfile/MessageFile.h"
#include "update/ExistingMessages.h"
#include "input/InputFile.h"
#include "input/InputSource.h"
#include "kits/String.h"
#include "separators/SeparatorPolicy.h"

struct RunContext {
	ConversionOptions options;
	// The input path as given on the command line ("-" for standard input).
	BString inputPathName;
	// The input mailbox, open from before anything is made.
	InputFile inputFile;
	// Its bytes, decompressed when it is compressed.
	InputSource input;
	// The output prefix, the files of earlier runs with --update, and --sync,
	// for every save.
	SaveContext save;
	// With --update: the messages of the directory before the run.
	ExistingMessages existing;
	int32_t savedCount = 0;
	// With --update: the messages an earlier run had saved already.
	int32_t alreadySavedCount = 0;
	// Without --update: the messages whose name search passed over a file of
	// an earlier run with exactly their bytes, for the hint.
	int32_t passedOverCopyCount = 0;
	// Which lines are separators: the envelope test of the run, and the
	// count of false alarms --lenient would take.
	SeparatorPolicy separators;
	// The notes of the separator tests on the line just read, shown before
	// the next line is looked at.
	BString separatorNotes;
	// Whether the input's first line of text has been read and the envelope
	// test chosen (and "Working" shown).
	bool started = false;
	// With --list: whether standard output is a terminal, where the paths
	// are shown escaped (as ls shows names) rather than as raw bytes.
	bool listOnTerminal = false;
	// Whether any message was read, saved or not.
	bool messageFound = false;
	// Whether the mailbox being read comes through a decoder (compressed, or
	// a member of an archive), whose checks come after the text they cover
	// was used: its files are recorded, to be removed again after damage.
	bool mailboxCompressed = false;
	// Whether the read stopped at damaged data: the files made from the
	// mailbox are then removed, or listed with --keep-damaged.
	bool inputDamaged = false;
	// The first failure while showing messages as the input paused.
	status_t waitStatus = B_OK;
	// The false alarms --lenient would take in the mailboxes read before the
	// current one (a store's), for the hint.
	int32_t lenientEnvelopeCount = 0;
	// Whether the input is a mail store (a directory or an archive), whose
	// mailboxes go into folders and which shows one line per folder.
	bool store = false;
	// The mailbox being read, as a read error names it: the input path, or
	// in a store the mailbox's path within it.
	BString mailboxPath;
};
