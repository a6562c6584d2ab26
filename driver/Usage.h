#pragma once

// The texts the program shows about itself, on standard output.

// The name the program was called by: argv[0] without its directory, so
// "Parcelor" or "parcelor".
const char* CalledName(const char* programName);

// The usage text: what the program does, its command line and the source
// revision. programName is argv[0]; the command line shows the name the
// program was called by.
void PrintUsage(const char* programName);

// The usage text followed by the list of options, for --help.
void PrintHelp(const char* programName);

// One line: "Parcelor VERSION (source revision)", for --version.
void PrintVersion();
