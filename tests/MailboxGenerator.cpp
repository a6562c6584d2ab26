#include "tests/MailboxGenerator.h"

std::string
MailboxGenerator::Separator(int number)
{
	std::string index = std::to_string(number);
	static const char* const kDates[] = {"Fri Mar  8 09:41:07 2002",
		"Mon Jan  1 00:00:00 EST 2001 -0500", "Sun Dec 31 23:59:59 1999",
		"Tue Feb 29 12:00:00 2000 +0100", "Wed Jul  4 01:02:03   2012"};
	// The default takes two of the four values, so the plain "From " form is the most frequent.
	switch (Between(0, 3)) {
		case 0:
			return "Article " + index + " of comp.test:";
		case 1:
			return "From  user" + index + "@example.com  " + Pick(kDates);
		default:
			return "From user" + index + "@example.com " + Pick(kDates);
	}
}


// A line end, with trailing control bytes before the LF at times. A
// separator gets no NUL and no space there: "Article N of group:" must end
// at its colon.
std::string
MailboxGenerator::LineEnd(bool separator)
{
	static const char* const kEnds[] = {"\r\n", "\r\r\n", "\t\n", "\x1f\r\n"};
	if (Chance(70))
		return "\n";
	// The length of 2 is needed, because a string built from the bare literal would stop at the
	// NUL.
	if (!separator && Chance(15))
		return Chance(50) ? std::string("\0\n", 2) : " \t\r\n";
	return Pick(kEnds);
}


// Random bytes that start with neither "F" nor "A", so they are no separator.
std::string
MailboxGenerator::BytesLine()
{
	static const unsigned char kOddBytes[] = {0x00, 0x01, 0x09, 0x0D, 0x1B, 0x1F, 0x7F, 0xFF};
	std::string line(1, static_cast<char>(Between('a', 'z')));
	int length = Between(0, 80);
	for (int i = 0; i < length; i++) {
		// Neither source can yield a LF, which would split the line and let its rest begin with
		// anything.
		int byte = Chance(30) ? kOddBytes[Between(0, 7)] : Between(0x20, 0xFE);
		line += static_cast<char>(byte);
	}
	return line;
}


std::string
MailboxGenerator::Line()
{
	// Each of these fails as a separator in some detail, such as a time without seconds, a
	// two-digit year, a misspelt month or a missing colon.
	static const char* const kNearMisses[] = {
		"From here on we walked.",
		"From x Fri Mar  8 09:41 2002",
		"From x Fri Mar  8 09:41:07 2002 extra",
		"From x Fri Mar  8 09:41:07 02",
		"From x Fri Mzr  8 09:41:07 2002",
		"From x Fry Mar  8 09:41:07 2002",
		"From x Fri Mar  8 09:41:07 2002 +01",
		">From x Fri Mar  8 09:41:07 2002",
		" From x Fri Mar  8 09:41:07 2002",
		"from x Fri Mar  8 09:41:07 2002",
		"From",
		"From ",
		"Article text.",
		"Article 12 of comp.test",
		"Article 12 of comp test:",
		"Article x of comp.test:",
		"Article 12 comp.test:",
		"Article",
	};
	static const char* const kHeaders[] = {
		"From: Jane Roe <jane@example.com>",
		"From: news@example.com (News Reader)",
		"From: \"Doe, John\" <john@example.com>",
		"From: a/b\\c <x>",
		"Date: Fri, 08 Mar 2002 09:41:07 +0000",
		"Date: Sat, 9 Mar 2002 10:00 -0500",
		"Date: not a date",
		"Subject: Lunch",
		"To: john@example.com",
		"X-Mailer no colon",
		"\tfolded continuation",
	};
	switch (Between(0, 9)) {
		case 0:
			return Pick(kNearMisses);
		case 1:
			// A NUL byte inside makes even a complete envelope no separator.
			return std::string("From x\0 Fri Mar  8 09:41:07 2002", 32);
		case 2:
		case 3:
			return Pick(kHeaders);
		case 4:
			return "";
		case 5:
		case 6:
			return BytesLine();
		case 7:
			// A rare line of 200 to 260 KiB, 204800 to 266240 letters after "long ".
			if (Chance(4))
				return "long " + std::string(static_cast<size_t>(Between(200, 260)) * 1024,
					static_cast<char>(Between('a', 'z')));
			[[fallthrough]];
		default:
			return "plain text, \xff\xfe and a\rbare CR";
	}
}


std::string
MailboxGenerator::Mailbox(std::vector<size_t>& separatorStarts)
{
	std::string mailbox;
	int preludeLines = Between(0, 3);
	for (int i = 0; i < preludeLines; i++)
		mailbox += Line() + LineEnd();
	int messageCount = Chance(5) ? 0 : Between(1, 40);
	for (int number = 0; number < messageCount; number++) {
		separatorStarts.push_back(mailbox.size());
		mailbox += Separator(number) + LineEnd(true);
		int lineCount = Between(0, 12);
		int emptyLine = Chance(20) ? -1 : Between(0, lineCount);
		for (int i = 0; i < lineCount; i++)
			mailbox += (i == emptyLine ? std::string() : Line()) + LineEnd();
		// Now and then a body of thousands of short and empty lines, which
		// grow by half or double once stored with CR LF.
		if (emptyLine >= 0 && emptyLine < lineCount && Chance(10)) {
			int shortLines = Between(1000, 4000);
			for (int i = 0; i < shortLines; i++) {
				if (Chance(50))
					mailbox += 'x';
				mailbox += LineEnd();
			}
			mailbox += "end";
			mailbox += LineEnd();
		}
	}
	if (Chance(30) && !mailbox.empty())
		mailbox.pop_back();  // the last line without its LF
	return mailbox;
}
