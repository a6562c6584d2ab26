#pragma once

// The wording both programs share for a command line that getopt_long
// refused, so that their usage errors read alike.

#include <string>
#include <vector>

// text in single quotes, with control and bidi characters escaped, as an
// error names an option or its value.
std::string QuotedOption(const std::string& text);

// Explains a long option that getopt_long did not take: no option starts
// with it ("unknown option '--x'"), or several do ("option '--l' is
// ambiguous: '--list', '--lenient'"). argument is the word as written,
// "--" included, with any "=VALUE"; names are the long options, without
// "--".
std::string UnknownLongOption(const char* argument, const std::vector<const char*>& names);
