// The envelope grammar of --lenient, line by line: what it accepts on its
// own, what a --lenient run takes for a separator (the strict test's
// envelopes included), and which lines still print a "False alarm" note.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "separators/LenientEnvelope.h"
#include "separators/Separators.h"

namespace {

struct EnvelopeCase {
	const char* line;
	bool lenient;  // IsLenientEnvelope
	bool strict;  // IsStartOfMailMessage
};

const EnvelopeCase kCases[] = {
	// Envelopes of other mailbox writers.
	{"From upi at papat.org  Wed Feb  1 19:06:04 2006", true, false},
	{"From owner@example.org Wed Feb  9 23:15 MET 2000", true, false},
	{"From daemon@example.org Sun, 11 Nov 2007 06:58:35 +0200", true, false},
	{"From x@y Tue Jul 10 11:29:44 CEST 2012", true, false},
	{"From x@y Tue Jul 10 9:29 2012", true, false},
	{"From x@y Tue Jul 10 11:29:44 2012 CEST", true, false},
	{"From x@y Tue Jul 10 11:29:44 -0700 2012", true, false},
	{"From x@y Tue Jul 10 11:29:44 utc 2012", true, false},
	{"From x@y 11 Nov 2007 06:58:35", true, false},
	{"From x@y Sun 11 Nov 2007 06:58 GMT", true, false},
	{"From x@y\tSun, 1 Nov 1999 06:58:35 +0200\t ", true, false},
	{"From \tx@y Tue Jul 10 11:29:44 CEST 2012  ", true, false},
	{"From a b c d e f g h Tue Jul 10 11:29:44 CEST 2012", true, false},
	{"From Mon Tue Jul 10 11:29:44 2012", true, true},
	// The sender is any first word, so "Sun," is one here.
	{"From Sun, 11 Nov 2007 06:58:35 +0200", true, false},
	// The strict test's envelopes, which the grammar mostly accepts too.
	{"From someone Fri Mar  8 09:41:07 2002", true, true},
	{"From someone Fri Mar  8 09:41:07 EST 2002", true, true},
	{"From someone Fri Mar  8 09:41:07 2002 -0500", true, true},
	{"From  two-spaces@example.com  Mon Nov  9 21:54:11 1999", true, true},
	{"From someone Sun Dec 31 23:59:59 PDT 1999 +0000", true, true},
	{"From someone Fri Mar 123 09:41:07 2002", false, true},
	{"From someone Fri Mar  8 09:41:07 2102", false, true},
	// Not envelopes.
	{"From perl5-porters:", false, false},
	{"From what I hear on Jan 5 at 10:30 in 2019 it rained", false, false},
	// Words after the time of the RFC 822 form: a body line, not a date.
	{"From me 8 Mar 2002 10:00 until noon", false, false},
	{"From xl.org, netdev@vger.kernel.org,", false, false},
	{"From  Wed Feb  1 19:06:04 2006", false, false},
	{"From Wed Feb  1 19:06:04 2006", false, false},
	{"From ", false, false},
	{"From", false, false},
	{"", false, false},
	{"from x@y Tue Jul 10 11:29:44 2012", false, false},
	{">From x@y Tue Jul 10 11:29:44 2012", false, false},
	{"From x@y tue Jul 10 11:29:44 2012", false, false},
	{"From x@y Tue JUL 10 11:29:44 2012", false, false},
	{"From x@y Tue Jul 100 11:29:44 2012", false, true},
	{"From x@y Tue Jul 10 11:29:4 2012", false, false},
	{"From x@y Tue Jul 10 9:29:44 2012", false, false},
	{"From x@y Tue Jul 10 11:2 2012", false, false},
	{"From x@y Tue Jul 10 11:29:44 1899", false, true},
	{"From x@y Tue Jul 10 11:29:44 12", false, false},
	{"From x@y Tue Jul 10 11:29:44 ABCDEF 2012", false, false},
	{"From x@y Tue Jul 10 11:29:44 CEST CEST 2012", false, false},
	{"From x@y Tue Jul 10 11:29:44 2012 +07", false, false},
	{"From x@y Tue Jul 10 11:29:44 2012 remote from z", false, false},
	{"From x@y Tue Jul 10 2012 11:29:44", false, false},
	{"From x@y Tue,Jul 10 11:29:44 2012", false, false},
	{"From x@y Sun ,11 Nov 2007 06:58:35", false, false},
	{"From x@y 11 Nov 07 06:58:35", false, false},
	{"From x@y 11 Nov 2007", false, false},
	{"From x@y Tue Jul 10 11:29:44", false, false},
};


TEST(LenientEnvelopeTest, Grammar)
{
	for (const EnvelopeCase& testCase : kCases) {
		SCOPED_TRACE(testCase.line);
		EXPECT_EQ(IsLenientEnvelope(testCase.line), testCase.lenient);
	}
}


TEST(LenientEnvelopeTest, LenientRunsKeepTheStrictEnvelopesAndNoteOnlyTheRest)
{
	for (const EnvelopeCase& testCase : kCases) {
		SCOPED_TRACE(testCase.line);
		testing::internal::CaptureStdout();
		bool strict = IsStartOfMailMessage(testCase.line);
		std::fflush(stdout);
		std::string strictNotes = testing::internal::GetCapturedStdout();
		EXPECT_EQ(strict, testCase.strict);

		testing::internal::CaptureStdout();
		bool lenient = IsStartOfMailMessageLeniently(testCase.line);
		std::fflush(stdout);
		std::string lenientNotes = testing::internal::GetCapturedStdout();
		EXPECT_EQ(lenient, testCase.lenient || testCase.strict);
		// An envelope of either kind prints nothing; any other line prints
		// what the strict test prints.
		EXPECT_EQ(lenientNotes, lenient ? "" : strictNotes);
		if (testCase.lenient && !testCase.strict) {
			EXPECT_EQ(strictNotes.rfind("False alarm, ", 0), 0u) << strictNotes;
		}
	}
}


TEST(LenientEnvelopeTest, ALongSenderCostsOneScan)
{
	std::string line = "From " + std::string(1 << 20, 'x') + " "
		+ std::string(1 << 20, ' ') + "Wed Feb  1 19:06:04 2006";
	EXPECT_TRUE(IsLenientEnvelope(line.c_str()));
	std::string words = "From";
	for (int i = 0; i < 100000; i++)
		words += " w";
	EXPECT_FALSE(IsLenientEnvelope(words.c_str()));
}

}  // namespace
