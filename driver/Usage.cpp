/*
 * Prints the usage, help and version texts through Console::Print. The help begins with the usage
 * text, so a change to the usage shows in both. The name the program was called by goes through
 * EscapedText and is passed as an argument, never as part of a format string.
 */
#include "driver/Usage.h"

#include <cstring>

#include "Revision.h"
#include "run/Console.h"
#include "text/Escaping.h"


// The result points into programName and is no copy, so it is valid only as long as that string.
// "/usr/bin/parcelor" gives "parcelor", a name without a slash comes back whole, and one that ends
// in a slash gives an empty string. programName must not be null.
const char*
CalledName(const char* programName)
{
	const char* slash = strrchr(programName, '/');
	return slash != nullptr ? slash + 1 : programName;
}


void
PrintUsage(const char* programName)
{
	// This sentence shows argv[0] with its directory; only the command line below is cut to the
	// called name.
	Console::Print("%s is a utility for converting Pine e-mail\n",
		EscapedText(programName).c_str());
	Console::Print("files to BeOS e-mail files with attributes.  It could well\n");
	Console::Print("work with other Unix style mailbox files.  Each message in\n");
	Console::Print("the input mailbox is converted into a separate file.  You\n");
	Console::Print("can optionally specify a directory to put all the output\n");
	Console::Print("files in.  Usage:\n\n");
	Console::Print("%s [OPTIONS] InputFile [OutputDirectory]\n\n",
		EscapedText(CalledName(programName)).c_str());
	Console::Print("Source revision: %s\n", PARCELOR_REVISION);
}


void
PrintHelp(const char* programName)
{
	PrintUsage(programName);
	// The text is itself the format string, so a percent sign added to it must be doubled. Its
	// limits and defaults, such as 1 to 256 writers or 10 seconds, are plain text and must be kept
	// in step with the options by hand.
	Console::Print(
		"\n"
		"InputFile \"-\" reads standard input. A directory or an archive (tar, zip) is\n"
		"a mail store: each mailbox in it (and each Maildir or MH folder) goes into a\n"
		"folder of its own under OutputDirectory. Options may come before or after the\n"
		"operands (before them only when POSIXLY_CORRECT is set); \"--\" ends them,\n"
		"so that \"-- -x\" names a file \"-x\". A long option may be shortened to any\n"
		"unambiguous prefix (--upd).\n"
		"\n"
		"Options:\n"
		"  -h, --help     show this text and exit\n"
		"  -V, --version  show the version and exit\n"
		"  -q, --quiet    print nothing on standard output but the paths of --list\n"
		"  -l, --list     print only the path of each saved file, one per line;\n"
		"                 notes go to standard error\n"
		"  -z, --null     end each listed path with a NUL byte (implies --list)\n"
		"      --lenient  also start a message at the envelope lines of other mailbox\n"
		"                 writers (Mailman, dates without seconds, RFC 822 dates);\n"
		"                 the default when the input's first line is such an envelope\n"
		"      --strict   only the classic envelope test, whatever the first line\n"
		"  -u, --update   skip each message that an earlier run saved already (a file\n"
		"                 in the directory has its Message-ID and body, or its text\n"
		"                 but for the status headers); runs into the directory take\n"
		"                 turns with it\n"
		"  -j, --jobs N   use N writers, 1 to 256\n"
		"      --sync     flush each file, and the directory at the end, to disk\n"
		"      --keep-status  mark each message New, Replied or Read as its mailbox does\n"
		"      --mboxrd   undo the quoting of mboxrd writers: a body line of one or\n"
		"                 more \">\" before \"From \" loses one \">\"\n"
		"      --keep-damaged  keep the files made from compressed input that turns out\n"
		"                 damaged, listed in Parcelor-damaged.txt (they are removed)\n"
		"      --lock-wait=SECONDS\n"
		"                 wait at most SECONDS (default 10) for a program that is\n"
		"                 writing the mailbox to release its fcntl lock, and for\n"
		"                 another run to release the output directory\n"
		"      --no-lock  lock neither the mailbox nor the output directory\n"
		"\n"
		"Exit status: 0 when every message was saved, 1 on a failure, 2 on a usage\n"
		"error.\n");
}


void
PrintVersion()
{
	// Both macros are printed with %s, so each must be a C string.
	Console::Print("Parcelor %s (%s)\n", PARCELOR_VERSION, PARCELOR_REVISION);
}
