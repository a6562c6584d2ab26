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


// Each line of text, cut at lineEnd, without its line end: the LF and one
// CR right before it, or the CR of a mailbox with CR line ends. A last line
// without its line end loses a CR at its end too.
inline std::vector<std::string>
Lines(const std::string& text, char lineEnd = '\n')
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find(lineEnd, start);
		if (end == std::string::npos)
			end = text.size();
		size_t contentEnd = end;
		if (lineEnd == '\n' && contentEnd > start && text[contentEnd - 1] == '\r')
			contentEnd--;
		lines.push_back(text.substr(start, contentEnd - start));
		start = end + 1;
	}
	return lines;
}


// A line without its trailing bytes 0x00 to 0x1F: the line as the separator
// tests and the header scan read it.
inline std::string
Trimmed(std::string line)
{
	while (!line.empty() && static_cast<unsigned char>(line.back()) < 0x20)
		line.pop_back();
	return line;
}


// Each line of text, cut at lineEnd, without its trailing bytes 0x00 to 0x1F.
inline std::vector<std::string>
TrimmedLines(const std::string& text, char lineEnd = '\n')
{
	std::vector<std::string> lines = Lines(text, lineEnd);
	for (std::string& line : lines)
		line = Trimmed(line);
	return lines;
}


// A message's text as its saved file holds it, from its lines joined by
// CR LF: its trailing empty lines dropped, then exactly one CR LF. (No line
// holds both line end bytes, so a CR LF at the end of the text is the one
// before an empty last line.)
inline std::string
FinishMessage(std::string message)
{
	while (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0)
		message.resize(message.size() - 2);
	return message + "\r\n";
}
