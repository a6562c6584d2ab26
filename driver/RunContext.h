#pragma once

// The state of one run, made by RunCommand and passed down to the parts
// that need it: the options of the command line, the input, what saving
// needs, and the counts of the summary.

#include <cstdint>

#include "driver/CommandLine.h"
#include "mailfile/MessageFile.h"
#include "update/ExistingMessages.h"
#include "input/InputSource.h"
#include "kits/String.h"

struct RunContext {
	ConversionOptions options;
	// The input path as given on the command line ("-" for standard input).
	BString inputPathName;
	// The open input mailbox's descriptor (STDIN_FILENO for "-"), or -1.
	int inputDescriptor = -1;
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
	// The envelope test of the run: lenient with --lenient, or when the
	// input's first line is an envelope only the lenient grammar takes.
	bool lenient = false;
	// Whether the input's first line of text has been read and the envelope
	// test chosen (and "Working" shown).
	bool started = false;
	// Whether any message was read, saved or not.
	bool messageFound = false;
	// Without lenient: the "False alarm" lines --lenient takes for envelopes.
	int32_t lenientEnvelopeCount = 0;
	// The first failure while showing messages as the input paused.
	status_t waitStatus = B_OK;
	// The line the separator tests read, kept for its buffer.
	BString candidateLine;
};
