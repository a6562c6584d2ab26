#include "mail/SubjectThread.h"

#include <algorithm>
#include <string_view>

#include "text/Ascii.h"
#include "text/Utf8.h"

namespace {

// The length of the character that starts text, when it may be part of a
// prefix's word (an ASCII letter, digit or "_", or a well-formed character
// outside ASCII); 0 otherwise.
size_t
WordCharacterLength(std::string_view text)
{
	char lead = text[0];
	if (IsLetter(lead) || IsDigit(lead) || lead == '_')
		return 1;
	if (static_cast<unsigned char>(lead) < 0x80)
		return 0;
	bool wellFormed;
	size_t length = NextUtf8Unit(text, wellFormed);
	return wellFormed ? length : 0;
}


size_t
SpacesAt(std::string_view text, size_t at)
{
	size_t end = at;
	while (end < text.size() && text[end] == ' ')
		end++;
	return end - at;
}


// The length of one prefix ("Re:", "Fwd [2]:") at the start of text, or 0:
// a word of two or three characters, spaces, an optional count in brackets,
// spaces and a colon.
size_t
PrefixLength(std::string_view text)
{
	size_t at = 0;
	int characters = 0;
	while (at < text.size() && characters < 4) {
		size_t length = WordCharacterLength(text.substr(at));
		if (length == 0)
			break;
		at += length;
		characters++;
	}
	if (characters < 2 || characters > 3)
		return 0;
	at += SpacesAt(text, at);
	if (at < text.size() && text[at] == '[') {
		// The mail kit's pattern reads a count of one byte (no backslash)
		// and its closing brackets: "[2]", not "[12]".
		if (at + 2 >= text.size() || text[at + 1] == '\\' || text[at + 2] != ']')
			return 0;
		at += 2;
		while (at < text.size() && text[at] == ']')
			at++;
		at += SpacesAt(text, at);
	}
	if (at >= text.size() || text[at] != ':')
		return 0;
	return at + 1;
}


// The length of a run of prefixes at the start of text, with the spaces
// before, between and after them; 0 when there is no prefix.
size_t
PrefixRunLength(std::string_view text)
{
	size_t at = SpacesAt(text, 0);
	size_t prefixes = 0;
	while (size_t length = PrefixLength(text.substr(at))) {
		at += length;
		at += SpacesAt(text, at);
		prefixes++;
	}
	return prefixes > 0 ? at : 0;
}


bool
EndsInForwardMark(std::string_view text, size_t& start)
{
	size_t end = text.size();
	while (end > 0 && text[end - 1] == ' ')
		end--;
	static const char kMark[] = "(fwd)";
	size_t markLength = sizeof(kMark) - 1;
	if (end < markLength)
		return false;
	for (size_t i = 0; i < markLength; i++) {
		if (ToLowerCase(text[end - markLength + i]) != kMark[i])
			return false;
	}
	start = end - markLength;
	while (start > 0 && text[start - 1] == ' ')
		start--;
	return true;
}


// The length of what goes after a list tag: a run of prefixes, or two
// spaces or more; 0 also when a word follows the tag at once (it gets its
// space). False when the tag stays as it is.
bool
AfterListTag(std::string_view rest, size_t& length)
{
	length = PrefixRunLength(rest);
	if (length == 0 && SpacesAt(rest, 0) >= 2)
		length = SpacesAt(rest, 0);
	return length > 0 || (!rest.empty() && WordCharacterLength(rest) > 0);
}

}  // namespace


// The mail kit removes one match of its pattern at a time, the leftmost
// first, until none is left. Its matches at the start can only come first
// (spaces and prefixes, then once a list tag's followers) and its trailing
// "(fwd)" last, so the thread is read in that order, as views of the
// subject, and put together once.
void
ThreadOfSubject(const BString& subject, BString& thread)
{
	std::string_view text(subject.String(), static_cast<size_t>(subject.Length()));
	while (size_t length = std::max(SpacesAt(text, 0), PrefixRunLength(text)))
		text.remove_prefix(length);

	std::string_view tag;
	size_t close = text.empty() || text[0] != '[' ? std::string_view::npos : text.find(']');
	size_t length;
	if (close != std::string_view::npos && AfterListTag(text.substr(close + 1), length)) {
		tag = text.substr(0, close + 1);
		text.remove_prefix(close + 1 + length);
	}

	size_t markStart;
	while (EndsInForwardMark(text, markStart))
		text = text.substr(0, markStart);

	// White space goes at both ends; a tag keeps one space after it when
	// text follows.
	size_t first = 0;
	size_t last = text.size();
	while (tag.empty() && first < last && IsWhiteSpace(text[first]))
		first++;
	while (last > first && IsWhiteSpace(text[last - 1]))
		last--;
	thread.SetTo(tag.data(), static_cast<int64_t>(tag.size()));
	if (!tag.empty() && last > first)
		thread.Append(" ", 1);
	thread.Append(text.data() + first, static_cast<int64_t>(last - first));
}
