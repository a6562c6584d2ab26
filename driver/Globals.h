#pragma once

#include <cstdio>

#include "platform/String.h"

// The input path as given on the command line.
extern BString InputPathName;
// What goes in front of every output file name: empty, or the output
// directory with exactly one trailing "/".
extern BString OutputDirectoryPathName;
// The open input mailbox, or null.
extern FILE* InputFile;
