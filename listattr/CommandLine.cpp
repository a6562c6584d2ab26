#include "listattr/CommandLine.h"

#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

#include "run/OptionErrors.h"

namespace {

// getopt_long returns a long option that has no letter as one of these.
enum LongOnly {
	kJson = 256,
	kHelp,
	kVersion,
	kAttribute,
	kRecursive,
};

const option kLongOptions[] = {
	{"json", no_argument, nullptr, kJson},
	{"attribute", required_argument, nullptr, kAttribute},
	{"recursive", no_argument, nullptr, kRecursive},
	{"help", no_argument, nullptr, kHelp},
	{"version", no_argument, nullptr, kVersion},
	{nullptr, 0, nullptr, 0},
};

// A leading ':' makes getopt_long return ':' for a missing value.
constexpr const char* kShortOptions = ":la:rhV";


// The spelling of the option that getopt_long named in optopt.
std::string
Spelling(int value)
{
	for (const option& entry : kLongOptions) {
		if (entry.name != nullptr && entry.val == value)
			return std::string("--") + entry.name;
	}
	return std::string("-") + static_cast<char>(value);
}


// The long options' names, for the error about one that was not taken.
std::vector<const char*>
LongOptionNames()
{
	std::vector<const char*> names;
	for (const option& entry : kLongOptions) {
		if (entry.name != nullptr)
			names.push_back(entry.name);
	}
	return names;
}


// The usage error for what getopt_long returned as result ('?' or ':');
// argument is the argument before optind.
std::string
ParseError(int result, const char* argument)
{
	if (optopt == 0)
		return UnknownLongOption(argument, LongOptionNames());
	if (result == ':')
		return "option " + QuotedOption(Spelling(optopt)) + " needs an attribute name";
	if (optopt >= kJson)
		return "option " + QuotedOption(Spelling(optopt)) + " takes no value";
	return "unknown option " + QuotedOption(Spelling(optopt));
}

}  // namespace


std::string
ParseListattrArguments(const std::vector<std::string>& arguments, ListattrOptions& options)
{
	options = ListattrOptions();
	// getopt_long permutes the argument vector, so it works on a copy.
	std::vector<std::string> storage = arguments;
	storage.insert(storage.begin(), "listattr");
	std::vector<char*> argv;
	for (std::string& argument : storage)
		argv.push_back(argument.data());
	argv.push_back(nullptr);
	int argc = static_cast<int>(storage.size());

	// optind = 0 starts getopt_long afresh, POSIXLY_CORRECT read again;
	// opterr = 0 keeps its own messages off standard error.
	optind = 0;
	opterr = 0;
	int result;
	while ((result = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr))
		!= -1) {
		switch (result) {
			case 'l': options.withValues = true; break;
			case kJson: options.json = true; break;
			case 'a': case kAttribute: options.attributes.push_back(optarg); break;
			case 'r': case kRecursive: options.recursive = true; break;
			case 'h': case kHelp: options.help = true; break;
			case 'V': case kVersion: options.version = true; break;
			default: return ParseError(result, argv[optind - 1]);
		}
	}
	for (int index = optind; index < argc; index++)
		options.files.push_back(argv[index]);
	if (options.json && !options.attributes.empty())
		return "options '--attribute' and '--json' do not go together";
	if (options.files.empty() && !options.help && !options.version)
		return "no file given";
	return "";
}


std::string
ListattrHelp()
{
	return std::string("Usage: ") + kListattrUsage + "\n"
		"Lists the typed attributes that Parcelor stores on each FILE, the extended\n"
		"attributes named user.haiku.NAME#TYPE: type, size in bytes and name. A\n"
		"directory stands for every regular file directly in it, in name order.\n"
		"\n"
		"  -l                   show each value as well\n"
		"      --json           write one JSON object per file (JSON Lines), values\n"
		"                       included\n"
		"  -a, --attribute=NAME print only the value of attribute NAME, one line per\n"
		"                       value, unquoted (may be given more than once)\n"
		"  -r, --recursive      list the files of subdirectories too\n"
		"  -h, --help           show this help and exit\n"
		"  -V, --version        show the version and exit\n"
		"\n"
		"Options may come before or after the files; \"--\" ends them. A long option\n"
		"may be shortened to any unambiguous prefix.\n"
		"\n"
		"Exit status: 0 when every FILE was listed, 1 when one could not be read or\n"
		"lacked an attribute of -a, 2 for a usage error.\n";
}
