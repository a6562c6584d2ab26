#pragma once

// Seeded random mailboxes for the property and identity tests. The generator
// knows which lines it made separators. Every other line is built so that it
// cannot be one: near misses of both separator forms, NUL, 0xFF and other
// control bytes, empty lines, CR LF and LF ends, lines over 200 KB, messages
// without an empty line, text before the first separator. Each separator
// holds the number of its message.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

class MailboxGenerator {
public:
	explicit MailboxGenerator(uint64_t seed) : fRandom(seed) {}

	// A mailbox; separatorStarts receives the offset of each separator line.
	std::string Mailbox(std::vector<size_t>& separatorStarts);

private:
	int Between(int low, int high)
	{
		return std::uniform_int_distribution<int>(low, high)(fRandom);
	}
	bool Chance(int percent) { return Between(1, 100) <= percent; }
	template<size_t Count>
	const char* Pick(const char* const (&choices)[Count])
	{
		return choices[Between(0, static_cast<int>(Count) - 1)];
	}

	std::string Separator(int number);
	std::string LineEnd(bool separator = false);
	std::string Line();
	std::string BytesLine();

	std::mt19937_64 fRandom;
};
