/*
 * Words the usage error for a refused long option: its name is cut at the "=", compared as a
 * prefix with the known names, and quoted with its contents escaped.
 */
#include "run/OptionErrors.h"

#include <cstring>

#include "text/Escaping.h"

// Built by appending: g++ 12 at -O3 reports a false -Wrestrict for
// "'" + std::string + "'".
std::string
QuotedOption(const std::string& text)
{
	std::string quoted(1, '\'');
	quoted.append(EscapedText(text));
	quoted.push_back('\'');
	return quoted;
}


std::string
UnknownLongOption(const char* argument, const std::vector<const char*>& names)
{
	const char* equals = strchr(argument, '=');
	std::string name = equals != nullptr ? std::string(argument, equals - argument)
		: std::string(argument);
	std::string matches;
	int matchCount = 0;
	for (const char* candidate : names) {
		// Skips the two dashes: "--l=3" leaves "l", which starts both "list" and "lenient". A bare
		// "--" would be a prefix of every name, so it is kept out.
		if (name.size() > 2 && strncmp(candidate, name.c_str() + 2, name.size() - 2) == 0) {
			matches.append(matchCount == 0 ? "'--" : ", '--").append(candidate).append("'");
			matchCount++;
		}
	}
	if (matchCount > 1)
		return "option " + QuotedOption(name) + " is ambiguous: " + matches;
	return "unknown option " + QuotedOption(name);
}
