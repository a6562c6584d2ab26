/*
 * Picks the lightest quoting that keeps a text one shell word: none, '...', or $'...' around
 * EscapedText.
 */
#include "text/ShellWord.h"

#include "text/Escaping.h"


std::string
ShellWord(std::string_view text)
{
	static const std::string_view kPlainBytes = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
		"0123456789%+,-./:=@_";
	// Empty text needs the quotes below: bare, it would be no word.
	if (!text.empty() && text.find_first_not_of(kPlainBytes) == std::string_view::npos)
		return std::string(text);

	// Only the quote and the backslash are escaped in text that is safe
	// to show.
	std::string bare;
	for (char byte : text) {
		if (byte != '"' && byte != '\\')
			bare += byte;
	}
	if (EscapedText(bare) == bare) {
		std::string word = "'";
		for (char byte : text)
			word += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
		return word + "'";
	}
	std::string word = "$'";
	// EscapedText leaves a single quote as it is, which would end the word here.
	for (char byte : EscapedText(text))
		word += byte == '\'' ? std::string("\\'") : std::string(1, byte);
	return word + "'";
}
