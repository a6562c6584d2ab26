#pragma once

// The plain reading of a mailbox that the property test and the fuzz targets
// check the program against, written apart from the program's own code.

#include <string>
#include <vector>

// The byte that ends the lines of a mailbox: CR when its first 64 KB hold
// a CR and no LF, else LF.
inline char
LineEndOf(const std::string& text)
{
	std::string window = text.substr(0, 64 * 1024);
	return window.find('\n') == std::string::npos && window.find('\r') != std::string::npos
		? '\r' : '\n';
}


// Each line of text, cut at lineEnd, without its trailing bytes 0x00 to 0x1F.
inline std::vector<std::string>
TrimmedLines(const std::string& text, char lineEnd = '\n')
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find(lineEnd, start);
		if (end == std::string::npos)
			end = text.size();
		size_t trimmed = end;
		while (trimmed > start && static_cast<unsigned char>(text[trimmed - 1]) < 0x20)
			trimmed--;
		lines.push_back(text.substr(start, trimmed - start));
		start = end + 1;
	}
	return lines;
}


// A message's text as its saved file holds it: trailing CR and LF bytes
// dropped, then exactly one CR LF.
inline std::string
FinishMessage(std::string message)
{
	while (!message.empty() && (message.back() == '\r' || message.back() == '\n'))
		message.pop_back();
	return message + "\r\n";
}
