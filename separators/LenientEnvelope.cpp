// The envelope is read from its end: the date is the last four to seven
// words of the line, and everything between "From " and them is the sender,
// which may hold spaces. Each word at the end is classified once (a day, a
// month, a time, ...), then each possible start of the date among them is
// tried in turn, so a line of any length costs one search for a colon and
// one backward scan of its last words.

#include "separators/LenientEnvelope.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kits/DateNames.h"
#include "separators/Separators.h"
#include "text/Ascii.h"

namespace {

// The most words a date has: DAY MON DD TIME ZONE YEAR ZONE.
constexpr int kMaximumDateWords = 7;
// The longest word a date has: a time, HH:MM:SS.
constexpr ptrdiff_t kLongestDateWord = 8;

struct Word {
	const char* start;
	size_t length;
};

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
	return word.length == 3 && IsDayAbbreviation(word.start);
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
	return word.length == 3 && IsMonthAbbreviation(word.start);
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


// What a word may be in a date. A word may be of several kinds: "Mon" is a
// day and a zone, "12" a day of the month and nothing else.
enum WordKind : unsigned {
	kDayWord = 1u << 0,
	kDayWithCommaWord = 1u << 1,
	kMonthWord = 1u << 2,
	kDayOfMonthWord = 1u << 3,
	kTimeWord = 1u << 4,
	kZoneWord = 1u << 5,
	kYearWord = 1u << 6,
};


// Every kind the word is of, so that each word is looked at once however
// many starts of the date are tried.
unsigned
KindsOf(const Word& word)
{
	unsigned kinds = 0;
	if (IsDay(word))
		kinds |= kDayWord;
	if (IsDayWithComma(word))
		kinds |= kDayWithCommaWord;
	if (IsMonth(word))
		kinds |= kMonthWord;
	if (IsDayOfMonth(word))
		kinds |= kDayOfMonthWord;
	if (IsTime(word))
		kinds |= kTimeWord;
	if (IsZone(word))
		kinds |= kZoneWord;
	if (IsYear(word))
		kinds |= kYearWord;
	return kinds;
}


// DAY MON DD TIME [ZONE] YEAR [ZONE], exactly the count words, given by
// their kinds.
bool
IsCtimeDate(const unsigned* kinds, int count)
{
	if (count < 5 || (kinds[0] & kDayWord) == 0 || (kinds[1] & kMonthWord) == 0
		|| (kinds[2] & kDayOfMonthWord) == 0 || (kinds[3] & kTimeWord) == 0)
		return false;
	int index = 4;
	if (index < count && (kinds[index] & kZoneWord) != 0)
		index++;
	if (index >= count || (kinds[index] & kYearWord) == 0)
		return false;
	index++;
	if (index < count && (kinds[index] & kZoneWord) != 0)
		index++;
	return index == count;
}


// [DAY [","]] DD MON YEAR TIME [ZONE], exactly the count words, given by
// their kinds.
bool
IsRfc822Date(const unsigned* kinds, int count)
{
	int index = 0;
	if (count > 0 && (kinds[0] & (kDayWord | kDayWithCommaWord)) != 0)
		index++;
	if (count - index < 4 || (kinds[index] & kDayOfMonthWord) == 0
		|| (kinds[index + 1] & kMonthWord) == 0 || (kinds[index + 2] & kYearWord) == 0
		|| (kinds[index + 3] & kTimeWord) == 0)
		return false;
	index += 4;
	if (index < count && (kinds[index] & kZoneWord) != 0)
		index++;
	return index == count;
}


// ctime's layout of a date, "Www Mmm dd hh:mm:ss yyyy", the day of the month
// as a space and a digit or as two digits, in the grammar's words.
constexpr ptrdiff_t kCtimeLayoutLength = 24;

bool
IsCtimeLayout(const char* date)
{
	return IsDay(Word{date, 3}) && date[3] == ' ' && IsMonth(Word{date + 4, 3})
		&& date[7] == ' ' && (date[8] == ' ' || IsDigit(date[8])) && IsDigit(date[9])
		&& date[10] == ' ' && IsTime(Word{date + 11, 8}) && date[19] == ' '
		&& IsYear(Word{date + 20, 4});
}


// Fills words, last first, with the words at the end of text[start, end)
// that may be words of a date (words being parted by spaces and tabs): at
// most kMaximumDateWords, and none from a word longer than kLongestDateWord
// on, as no date holds one. Returns how many it found; textBefore tells
// whether any text comes before them.
int
LastDateWords(const char* start, const char* end, Word* words, bool& textBefore)
{
	int count = 0;
	const char* cursor = end;
	for (;;) {
		while (cursor > start && IsBlank(cursor[-1]))
			cursor--;
		textBefore = cursor > start;
		if (!textBefore || count == kMaximumDateWords)
			return count;
		// A long word (the sender's, mostly) is only looked at as far as
		// needed to know that it is too long.
		const char* wordEnd = cursor;
		const char* limit = wordEnd - std::min<ptrdiff_t>(kLongestDateWord + 1, wordEnd - start);
		while (cursor > limit && !IsBlank(cursor[-1]))
			cursor--;
		size_t length = static_cast<size_t>(wordEnd - cursor);
		if (length > static_cast<size_t>(kLongestDateWord))
			return count;
		words[count++] = Word{cursor, length};
	}
}

}  // namespace


const char*
LenientEnvelopeDate(const char* line, size_t length)
{
	if (length < 5 || memcmp(line, "From ", 5) != 0)
		return nullptr;
	const char* end = line + length;
	const char* sender = line + 5;
	while (sender < end && IsBlank(*sender))
		sender++;
	// Most envelopes end with a date in ctime's layout. No longer date ends
	// with its five words: each longer form ends with a zone or has a month
	// fifth from its end. So with a sender before it, the date starts there.
	if (end - sender > kCtimeLayoutLength) {
		const char* date = end - kCtimeLayoutLength;
		if (IsBlank(date[-1]) && IsCtimeLayout(date))
			return date;
	}

	// Every date has a time, and every time a colon: most lines that are
	// not envelopes ("From here on, ...") have none and are left at once.
	if (memchr(sender, ':', static_cast<size_t>(end - sender)) == nullptr)
		return nullptr;

	Word reversed[kMaximumDateWords];
	bool textBefore;
	int count = LastDateWords(sender, end, reversed, textBefore);
	// The sender is at least one word, so without text before them the
	// first of these words is the sender's.
	int longest = textBefore ? count : count - 1;
	unsigned kinds[kMaximumDateWords];
	for (int i = count - longest; i < count; i++)
		kinds[i] = KindsOf(reversed[count - 1 - i]);

	// The longest date first, so that the sender is as short as it can be.
	for (int dateWords = longest; dateWords > 0; dateWords--) {
		int first = count - dateWords;
		if (IsCtimeDate(kinds + first, dateWords) || IsRfc822Date(kinds + first, dateWords))
			return reversed[dateWords - 1].start;
	}
	return nullptr;
}


const char*
LenientEnvelopeDate(const char* line)
{
	return LenientEnvelopeDate(line, strlen(line));
}


bool
IsLenientEnvelope(const char* line)
{
	return LenientEnvelopeDate(line) != nullptr;
}


bool
IsStartOfMailMessageLeniently(const char* line, BString& notes)
{
	return IsLenientEnvelope(line) || IsStartOfMailMessage(line, notes);
}
