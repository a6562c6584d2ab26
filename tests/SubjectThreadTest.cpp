// The thread of a subject, as Haiku's mail kit computes MAIL:thread. The
// cases were checked against the mail kit's own pattern run by glibc's
// regex engine (the one Haiku's C library carries), but for prefixes whose
// word starts outside ASCII, which the pattern misses and this reading
// takes as prefixes ("Отв:", "回复:").

#include <gtest/gtest.h>

#include <string>

#include "mail/SubjectThread.h"

namespace {

std::string
Thread(const std::string& subject)
{
	BString thread("left over");
	ThreadOfSubject(BString(subject.data(), static_cast<int64_t>(subject.size())), thread);
	return std::string(thread.String(), static_cast<size_t>(thread.Length()));
}

}  // namespace


TEST(SubjectThreadTest, RemovesReplyAndForwardPrefixes)
{
	struct ThreadCase {
		const char* subject;
		const char* thread;
	} const cases[] = {
		{"Lunch", "Lunch"},
		{"Re: Lunch", "Lunch"},
		{"RE: Lunch", "Lunch"},
		{"re:Lunch", "Lunch"},
		{"Fwd: Lunch", "Lunch"},
		{"Fw: Lunch", "Lunch"},
		{"Re: Fwd: RE: Lunch", "Lunch"},
		{"Re:Fwd:Lunch", "Lunch"},
		{"Re : Lunch", "Lunch"},
		// Other languages: German, Swedish and Danish, Italian, Russian, Chinese
		{"AW: WG: Lunch", "Lunch"},
		{"SV: Lunch", "Lunch"},
		{"R: Lunch", "R: Lunch"},
		{"Rif: Lunch", "Lunch"},
		{"\xd0\x9e\xd1\x82\xd0\xb2: Lunch", "Lunch"},
		{"\xe5\x9b\x9e\xe5\xa4\x8d: Lunch", "Lunch"},
		{"\xd0\x9e\xd1\x82\xd0\xb2\xd0\xb5\xd1\x82: Lunch",
			"\xd0\x9e\xd1\x82\xd0\xb2\xd0\xb5\xd1\x82: Lunch"},
		// Counts
		{"Re[2]: Lunch", "Lunch"},
		{"Re [3] : Lunch", "Lunch"},
		{"RE[2]: Re[3]: Lunch", "Lunch"},
		{"Re[12]: Lunch", "Re[12]: Lunch"},  // the mail kit reads one byte
		// List tags: the tag stays, the prefixes after it go
		{"[team] Re: Lunch", "[team] Lunch"},
		{"[team]Re: Fwd: Lunch", "[team] Lunch"},
		{"[team]Lunch", "[team] Lunch"},
		{"[team]   Lunch", "[team] Lunch"},
		{"Re: [team] Re: Lunch", "[team] Lunch"},
		{"[team] [other] Re: Lunch", "[team] [other] Re: Lunch"},
		// A trailing (fwd)
		{"Lunch (fwd)", "Lunch"},
		{"Lunch (FWD)  ", "Lunch"},
		{"Re: Lunch (fwd) (fwd)", "Lunch"},
		{"[team] Lunch (fwd)", "[team] Lunch"},
		// Words that are no prefix, and what only looks like one
		{"Info: Lunch", "Info: Lunch"},
		{"Lunch Re: today", "Lunch Re: today"},
		{"Re Lunch", "Re Lunch"},
		{"Re: : Lunch", ": Lunch"},
		{"10:30 Lunch", "30 Lunch"},
		// White space
		{"   Re:   Lunch   ", "Lunch"},
		{"\tRe: Lunch\t", "Re: Lunch"},
		// Nothing left
		{"Re:", ""},
		{"  Re: Fwd:  ", ""},
		{"(fwd)", ""},
		{"", ""},
	};
	for (const ThreadCase& testCase : cases) {
		SCOPED_TRACE(testCase.subject);
		EXPECT_EQ(Thread(testCase.subject), testCase.thread);
	}
}
