#pragma once

// The parts of a run that a mail store repeats for each of its folders:
// the output directory, the save pipeline over it, and the read loop over a
// mailbox's bytes (driver/Conversion.cpp).

#include <functional>

#include "driver/RunContext.h"
#include "driver/SavePipeline.h"
#include "input/ByteSource.h"
#include "input/InputSource.h"
#include "kits/Status.h"
#include "kits/String.h"

// Makes the output directory of the command line when it does not exist
// yet (its parent must) and checks that the run can write into it; sets
// prefix to it with one trailing "/" (empty for the current directory).
status_t PrepareOutputDirectory(const char* argument, BString& prefix);

// The writers of the run.
int WriterCount(const RunContext& run);

// Where notes go (-q, --list), and whether standard output is paced.
void SetUpConsole(const RunContext& run);

// Opens run.save.prefix as the output directory, reads it with --update,
// and lets feed give the pipeline over it its messages; then shows them all,
// and with --sync flushes the directory. Returns B_OK or the status of the
// failure that stopped the run (reported).
status_t SaveIntoOutputDirectory(RunContext& run,
	const std::function<status_t(SavePipeline&)>& feed);

// Reads a mailbox's bytes line by line into the pipeline, its separators
// starting messages, with the envelope test chosen anew from its first line.
// waitable, when given, is the run's input, whose pauses show the messages
// that have ended. With several writers and an input that never waits, the
// reading has a thread of its own (see driver/MailboxReading.cpp). A read
// error is reported with run.mailboxPath.
status_t ReadMailbox(RunContext& run, SavePipeline& pipeline, ByteSource& bytes,
	InputSource* waitable);

// The refusal of a zstd or xz input (at shownPath) whose decoder would need
// more memory than a run takes (InputSource::RefusedWindow), with a command
// that decompresses it into pipeCommand unless that is null.
BString WindowRefusal(const char* shownPath, const InputSource& input, InputFormat format,
	const char* pipeCommand);

// The hints at the end of a run (on standard error, -q or not).
void PrintHints(const RunContext& run);
