// The envelope is read from its end: the date is the last five to seven
// words of the line, and everything between "From " and them is the sender,
// which may hold spaces. Each possible start of the date among the last
// words is tried in turn, so a line of any length costs one backward scan.

#include "separators/LenientEnvelope.h"

#include <cstring>

#include "separators/Separators.h"

namespace {

// The most words a date has: DAY MON DD TIME ZONE YEAR ZONE.
constexpr int kMaximumDateWords = 7;

struct Word {
	const char* start;
	size_t length;

	// Compared byte by byte, so that a name of another first letter or
	// length is left at once, without measuring it.
	bool Is(const char* text) const
	{
		for (size_t i = 0; i < length; i++) {
			if (text[i] == '\0' || text[i] != start[i])
				return false;
		}
		return text[length] == '\0';
	}
};

const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug",
	"Sep", "Oct", "Nov", "Dec"};


bool
IsBlank(char byte)
{
	return byte == ' ' || byte == '\t';
}


bool
IsDigit(char byte)
{
	return byte >= '0' && byte <= '9';
}


bool
IsLetter(char byte)
{
	return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}


template<size_t Count>
bool
IsOneOf(const Word& word, const char* const (&names)[Count])
{
	for (const char* name : names) {
		if (word.Is(name))
			return true;
	}
	return false;
}


bool
AreDigits(const char* start, size_t count)
{
	for (size_t i = 0; i < count; i++) {
		if (!IsDigit(start[i]))
			return false;
	}
	return true;
}


bool
IsDay(const Word& word)
{
	return IsOneOf(word, kDays);
}


// A day followed by a comma, as RFC 822 dates write it.
bool
IsDayWithComma(const Word& word)
{
	return word.length == 4 && word.start[3] == ','
		&& IsDay(Word{word.start, 3});
}


bool
IsMonth(const Word& word)
{
	return IsOneOf(word, kMonths);
}


bool
IsDayOfMonth(const Word& word)
{
	return (word.length == 1 || word.length == 2) && AreDigits(word.start, word.length);
}


// H:MM, HH:MM or HH:MM:SS.
bool
IsTime(const Word& word)
{
	const char* text = word.start;
	size_t hours = word.length >= 2 && text[1] == ':' ? 1 : 2;
	if (word.length < hours + 3 || !AreDigits(text, hours) || text[hours] != ':'
		|| !AreDigits(text + hours + 1, 2))
		return false;
	if (word.length == hours + 3)
		return true;
	return hours == 2 && word.length == 8 && text[5] == ':' && AreDigits(text + 6, 2);
}


bool
IsZone(const Word& word)
{
	if (word.length == 5 && (word.start[0] == '+' || word.start[0] == '-'))
		return AreDigits(word.start + 1, 4);
	if (word.length < 1 || word.length > 5)
		return false;
	for (size_t i = 0; i < word.length; i++) {
		if (!IsLetter(word.start[i]))
			return false;
	}
	return true;
}


bool
IsYear(const Word& word)
{
	return word.length == 4 && (memcmp(word.start, "19", 2) == 0
		|| memcmp(word.start, "20", 2) == 0) && AreDigits(word.start + 2, 2);
}


// DAY MON DD TIME [ZONE] YEAR [ZONE], exactly the count words.
bool
IsCtimeDate(const Word* words, int count)
{
	if (count < 5 || !IsDay(words[0]) || !IsMonth(words[1]) || !IsDayOfMonth(words[2])
		|| !IsTime(words[3]))
		return false;
	int index = 4;
	if (index < count && IsZone(words[index]))
		index++;
	if (index >= count || !IsYear(words[index]))
		return false;
	index++;
	if (index < count && IsZone(words[index]))
		index++;
	return index == count;
}


// [DAY [","]] DD MON YEAR TIME [ZONE], exactly the count words.
bool
IsRfc822Date(const Word* words, int count)
{
	int index = 0;
	if (count > 0 && (IsDay(words[0]) || IsDayWithComma(words[0])))
		index++;
	if (count - index < 4 || !IsDayOfMonth(words[index]) || !IsMonth(words[index + 1])
		|| !IsYear(words[index + 2]) || !IsTime(words[index + 3]))
		return false;
	index += 4;
	if (index < count && IsZone(words[index]))
		index++;
	return index == count;
}


// Fills words, last first, with up to maximum words of text[start, end),
// words being parted by spaces and tabs; returns how many it found.
int
LastWords(const char* start, const char* end, Word* words, int maximum)
{
	int count = 0;
	const char* cursor = end;
	for (;;) {
		while (cursor > start && IsBlank(cursor[-1]))
			cursor--;
		if (cursor == start || count == maximum)
			return count;
		const char* wordEnd = cursor;
		while (cursor > start && !IsBlank(cursor[-1]))
			cursor--;
		words[count++] = Word{cursor, static_cast<size_t>(wordEnd - cursor)};
	}
}

}  // namespace


const char*
LenientEnvelopeDate(const char* line)
{
	if (strncmp(line, "From ", 5) != 0)
		return nullptr;
	const char* sender = line + 5;
	while (IsBlank(*sender))
		sender++;
	const char* end = sender + strlen(sender);

	// One more than a date's words, so that the sender is in view too.
	Word reversed[kMaximumDateWords + 1];
	int count = LastWords(sender, end, reversed, kMaximumDateWords + 1);
	Word words[kMaximumDateWords + 1];
	for (int i = 0; i < count; i++)
		words[i] = reversed[count - 1 - i];

	// words[0] is part of the sender whatever follows, so the date starts
	// at words[1] at the earliest.
	for (int first = 1; first < count; first++) {
		int dateWords = count - first;
		if (dateWords > kMaximumDateWords)
			continue;
		if (IsCtimeDate(words + first, dateWords) || IsRfc822Date(words + first, dateWords))
			return words[first].start;
	}
	return nullptr;
}


bool
IsLenientEnvelope(const char* line)
{
	return LenientEnvelopeDate(line) != nullptr;
}


bool
IsStartOfMailMessageLeniently(const char* line)
{
	return IsLenientEnvelope(line) || IsStartOfMailMessage(line);
}
