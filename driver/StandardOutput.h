#pragma once

// What the run shows on standard output as messages are saved, and how a
// failure of standard output stops it.

#include "driver/RunContext.h"
#include "kits/Status.h"
#include "kits/String.h"

// Shows that a message was saved at path: a dot, or its path with --list;
// nothing with --quiet alone. A listed path is flushed at once; dots as
// the console paces them (see Console::PaceOutput).
void ShowSaved(const BString& path, const RunContext& run);

// B_OK while standard output takes what the run writes; otherwise reports
// the failure and returns its status, so that the run stops there, between
// two messages. When the reader of a pipe went away, the process ends by
// SIGPIPE, as other filters do: main() holds that signal back until then, so
// that only complete files are left.
status_t CheckStandardOutput();
