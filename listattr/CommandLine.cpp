#include "listattr/CommandLine.h"

#include "platform/Escaping.h"


static bool
TakeLongOption(const std::string& argument, ListattrOptions& options)
{
	if (argument == "--json")
		options.json = true;
	else if (argument == "--help")
		options.help = true;
	else if (argument == "--version")
		options.version = true;
	else
		return false;
	return true;
}


// Takes the letters of "-lhV"; returns the first unknown one, or 0.
static char
TakeShortOptions(const std::string& argument, ListattrOptions& options)
{
	for (size_t i = 1; i < argument.size(); i++) {
		switch (argument[i]) {
			case 'l': options.withValues = true; break;
			case 'h': options.help = true; break;
			case 'V': options.version = true; break;
			default: return argument[i];
		}
	}
	return 0;
}


std::string
ParseListattrArguments(const std::vector<std::string>& arguments, ListattrOptions& options)
{
	options = ListattrOptions();
	bool optionsEnded = false;
	for (const std::string& argument : arguments) {
		if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
			options.files.push_back(argument);
		} else if (argument == "--") {
			optionsEnded = true;
		} else if (argument[1] == '-') {
			if (!TakeLongOption(argument, options))
				return "unknown option \"" + EscapedText(argument) + "\"";
		} else if (char letter = TakeShortOptions(argument, options); letter != 0) {
			return "unknown option \"-" + EscapedText(std::string(1, letter)) + "\"";
		}
	}
	if (options.files.empty() && !options.help && !options.version)
		return "no file given";
	return "";
}


std::string
ListattrHelp()
{
	return std::string("Usage: ") + kListattrUsage + "\n"
		"Lists the typed attributes that Parcelor stores on each FILE, the extended\n"
		"attributes named user.haiku.NAME#TYPE: type, size in bytes and name.\n"
		"\n"
		"  -l             show each value as well\n"
		"  --json         write one JSON object per file (JSON Lines), values included\n"
		"  -h, --help     show this help and exit\n"
		"  -V, --version  show the version and exit\n"
		"\n"
		"Exit status: 0 when every FILE was listed, 1 when one could not be read,\n"
		"2 for a usage error.\n";
}
