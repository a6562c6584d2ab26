#pragma once

// Text that the user typed (a path, a directory) made safe to show in a
// message and to copy into a shell.

#include "platform/String.h"

// text with every byte that could steer a terminal shown as \xNN: the C0
// controls and DEL, and each byte of a C1 control (C2 80 to C2 9F) or of a
// bidi control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069). Text without such bytes is returned as it is.
BString TerminalSafeText(const char* text);

// text as one word of a POSIX shell command: as it is when it holds only
// letters, digits and "%+,-./:=@_", else in single quotes (a quote inside
// becomes '\''), then made terminal-safe.
BString ShellWord(const char* text);
