// The identity a message is known by across runs: the filter that leaves out
// the status headers, the digest of a text without its line ends, and the
// Message-ID token. The digest itself is tested in Sha256Test.

#include <gtest/gtest.h>

#include <string>

#include "mail/MessageIdentity.h"
#include "text/Sha256.h"

namespace {

// Writes a digest as lowercase hexadecimal, the high half of a byte first, so that 0x3f gives
// "3f". The digest tests compare these strings, which makes a mismatch readable in the failure
// message.
std::string
Hex(const Sha256::Digest& digest)
{
	static const char kDigits[] = "0123456789abcdef";
	std::string text;
	for (uint8_t byte : digest) {
		text += kDigits[byte >> 4];
		text += kDigits[byte & 15];
	}
	return text;
}


// Joins the pieces that the filter hands over. Where they are cut may depend on how the text went
// in, so only the joined bytes are compared.
class Collector : public StatusHeaderFilter::Sink {
public:
	void Keep(const char* bytes, size_t size) override { kept.append(bytes, size); }
	std::string kept;
};


// What the filter keeps of text, fed in pieces of step bytes.
std::string
Filtered(const std::string& text, size_t step)
{
	StatusHeaderFilter filter;
	Collector collector;
	// The last piece may be shorter than step: five bytes in steps of two go in as 2, 2 and 1. An
	// empty text makes no call of Add at all.
	for (size_t at = 0; at < text.size(); at += step)
		filter.Add(text.data() + at, std::min(step, text.size() - at), collector);
	// Only this call tells the filter that the text is over. Until then a text that stops at
	// "X-Mozilla-Sta" could still grow into a status header, and the cut-off name is expected in
	// the output.
	filter.Finish(collector);
	return collector.kept;
}


IdentityScanner
Scanned(const std::string& text, size_t step)
{
	IdentityScanner scanner;
	for (size_t at = 0; at < text.size(); at += step)
		scanner.Add(text.data() + at, std::min(step, text.size() - at));
	scanner.Finish();
	return scanner;
}

// A step of 1 puts a cut between any two neighbouring bytes, such as CR and LF; the last step is
// longer than the texts it is used on, so they go in with one call. The results must be the same
// for all steps.
const size_t kSteps[] = {1, 2, 3, 7, 64, 1000000};

}  // namespace


// What the filter has to remember (the header name so far, whether a folded line belongs to a
// dropped field, whether the body has begun) must outlast a cut at any place, so each text is
// filtered at each step size.
TEST(MessageIdentityTest, TheFilterLeavesOutStatusHeadersAndTheirFoldedLines)
{
	struct FilterCase {
		const char* name;
		std::string text;
		std::string kept;
	} const cases[] = {
		{"every status header",
			"From a Fri Mar  8 09:41:07 2002\r\nStatus: RO\r\nX-Status: A\r\n"
			"X-Mozilla-Status: 0001\r\nX-Mozilla-Status2: 00000000\r\nX-Mozilla-Keys: \r\n"
			"X-UID: 7\r\nX-Keywords: $Label1\r\nX-IMAP: 1 2\r\nX-IMAPbase: 1 2\r\n"
			"X-Gmail-Labels: Inbox,Important\r\nContent-Length: 5\r\nLines: 1\r\n"
			"Subject: kept\r\n\r\nbody\r\n",
			"From a Fri Mar  8 09:41:07 2002\r\nSubject: kept\r\n\r\nbody\r\n"},
		{"names are matched but for case", "STATUS: O\r\nx-uid: 1\r\nTo: b\r\n\r\n",
			"To: b\r\n\r\n"},
		{"folded lines go with their field",
			"X-Keywords: one,\r\n two\r\n\tthree\r\nTo: b,\r\n c\r\n\r\nx\r\n",
			"To: b,\r\n c\r\n\r\nx\r\n"},
		{"only exact names",
			"Statuses: 1\r\nX-Status-Extra: 2\r\nStatus : 3\r\nStatus\r\nXStatus: 4\r\n\r\n",
			"Statuses: 1\r\nX-Status-Extra: 2\r\nStatus : 3\r\nStatus\r\nXStatus: 4\r\n\r\n"},
		{"the body is kept whole",
			"To: b\r\n\r\nStatus: RO\r\n Lines: 3\r\n\r\nStatus: 1\r\n",
			"To: b\r\n\r\nStatus: RO\r\n Lines: 3\r\n\r\nStatus: 1\r\n"},
		{"LF line ends", "Status: O\nTo: b\n\nStatus: O\n", "To: b\n\nStatus: O\n"},
		{"a text that is all header", "To: b\r\nStatus: O", "To: b\r\n"},
		{"a long first line", std::string(300, 'x') + ": y\r\nStatus: O\r\n",
			std::string(300, 'x') + ": y\r\n"},
		{"a cut-off name", "To: b\r\nX-Mozilla-Sta", "To: b\r\nX-Mozilla-Sta"},
		// A header section of status headers alone is one a mail reader gave
		// a message that had none: its empty line goes too.
		{"a header section a mail reader added",
			"From a Fri Mar  8 09:41:07 1989\r\nStatus: RO\r\nContent-Length: 7\r\n"
			"Lines: 1\r\n\r\nHello.\r\n\r\nBye.\r\n",
			"From a Fri Mar  8 09:41:07 1989\r\nHello.\r\n\r\nBye.\r\n"},
		{"an empty header section after the envelope",
			"From a Fri Mar  8 09:41:07 1989\n\nHello.\n",
			"From a Fri Mar  8 09:41:07 1989\nHello.\n"},
		{"status headers alone, no envelope", "Status: O\n\nHello.\n", "Hello.\n"},
		{"a header of its own keeps the empty line",
			"From a Fri Mar  8 09:41:07 1989\r\nStatus: RO\r\nTo: b\r\n\r\nx\r\n",
			"From a Fri Mar  8 09:41:07 1989\r\nTo: b\r\n\r\nx\r\n"},
		{"so does a line of text",
			"From a Fri Mar  8 09:41:07 1989\r\nHello.\r\n\r\nBye.\r\n",
			"From a Fri Mar  8 09:41:07 1989\r\nHello.\r\n\r\nBye.\r\n"},
		{"an envelope is only the first line", "Status: O\nFrom a Fri\n\nx\n",
			"From a Fri\n\nx\n"},
	};
	for (const FilterCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		for (size_t step : kSteps) {
			SCOPED_TRACE(step);
			// In the case with LF line ends the first "Status: O" goes, "To: b" is a header of the
			// message's own and so keeps the empty line, and the second "Status: O" stays because
			// it is body.
			EXPECT_EQ(Filtered(testCase.text, step), testCase.kept);
		}
	}
}


TEST(MessageIdentityTest, AMessageIsKnownByItsMessageIdElseByItsTextWithoutStatusHeaders)
{
	const std::string envelope = "From a Fri Mar  8 09:41:07 2002\r\n";
	// The token is the first ID in angle brackets, with the line end of a folded line taken out
	// but its leading space kept: "<2@exa", CRLF, " mple.com>" gives "<2@exa mple.com>".
	struct KeyCase {
		const char* name;
		std::string text;
		std::string key;  // empty: a digest
	} const cases[] = {
		{"a Message-ID", envelope + "Message-ID: <1@example.com>\r\n\r\nbody\r\n",
			"<1@example.com>"},
		{"any case, folded, comments around",
			envelope + "message-id: (note)\r\n <2@exa\r\n mple.com> more\r\n\r\n",
			"<2@exa mple.com>"},
		{"the first of two", envelope + "Message-ID: <3@a>\r\nMessage-ID: <4@a>\r\n\r\n",
			"<3@a>"},
		{"none in the field", envelope + "Message-ID: none\r\n\r\nx\r\n", ""},
		{"only in the body", envelope + "To: b\r\n\r\nMessage-ID: <5@a>\r\n", ""},
	};
	for (const KeyCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		for (size_t step : kSteps) {
			SCOPED_TRACE(step);
			IdentityScanner scanner = Scanned(testCase.text, step);
			EXPECT_EQ(scanner.Token(), testCase.key);
			EXPECT_EQ(scanner.Identity().hasMessageId, !testCase.key.empty());
			// No text of this table has a status header, so the kept length is that of the whole
			// text, line ends included.
			EXPECT_EQ(scanner.KeptLength(), static_cast<int64_t>(testCase.text.size()));
		}
	}

	// Without a Message-ID the digest is that of the kept text, read line by
	// line: rewritten status headers do not change it, any other byte does.
	const std::string statusRead = envelope + "Status: RO\r\nX-UID: 9\r\nTo: b\r\n\r\nHello.\r\n";
	const std::string unread = envelope + "To: b\r\nStatus: N\r\n\r\nHello.\r\n";
	const std::string edited = envelope + "To: b\r\n\r\nHello!\r\n";
	Sha256 digest;
	// Two forms of one text: the kept length counts the CRLF line ends, 50 bytes here, while the
	// digest reads lone LFs, 46 bytes.
	std::string kept = envelope + "To: b\r\n\r\nHello.\r\n";
	std::string read = "From a Fri Mar  8 09:41:07 2002\nTo: b\n\nHello.\n";
	digest.Add(read.data(), read.size());
	Sha256::Digest expected = digest.Finish();
	for (size_t step : kSteps) {
		SCOPED_TRACE(step);
		IdentityScanner scanner = Scanned(statusRead, step);
		EXPECT_FALSE(scanner.Identity().hasMessageId);
		EXPECT_EQ(scanner.Identity().key, expected);
		EXPECT_EQ(scanner.KeptLength(), static_cast<int64_t>(kept.size()));
		EXPECT_EQ(Scanned(unread, step).Identity(), scanner.Identity());
		// "Hello!" has as many bytes as "Hello.", so a comparison of lengths alone could not tell
		// the two apart.
		EXPECT_NE(Scanned(edited, step).Identity(), scanner.Identity());
	}
}


TEST(MessageIdentityTest, TheDigestIgnoresLineEndsTrailingControlBytesAndTrailingEmptyLines)
{
	// In "a\t \t" the last tab goes, the space before it ends the trimming, and the first tab
	// stays. A last line without a line end is read as if it had one. The two control lines after
	// "a" are empty once trimmed: at the end of a text they do not count, but with a line of \x7f
	// behind them, which is not trimmed, they do.
	struct BodyCase {
		std::string text;
		std::string read;  // the text as the digest reads it
	} const cases[] = {
		{"", ""},
		{"a\r\nb\r\n", "a\nb\n"},
		{"a\nb\n", "a\nb\n"},
		{"a\r\nb", "a\nb\n"},
		{"a\r\n\r\n\n\r\n", "a\n"},
		{"\r\n\na\r\n\r\n\r\nb\n\n", "\n\na\n\n\nb\n"},
		{"a\r\rb\r\n\r", "a\r\rb\n"},
		{"\r\r\n", ""},
		{"a \r\n \r\n", "a \n \n"},
		// The control bytes at a line's end, as earlier versions trimmed
		// them; those inside a line stay, and so do spaces.
		{"+\tint x;\t\r\n", "+\tint x;\n"},
		{std::string("a\t\0\f\x1f\x01\r\nb\0\n", 11), "a\nb\n"},
		{"a\t \t\r\n", "a\t \n"},
		{"a\r\n\t\r\nb\r\n", "a\n\nb\n"},
		{"a\r\n\t\r\n\f\r\n\x7f\r\n", "a\n\n\n\x7f\n"},
		{"a\r\n\t\r\n\f\r\n", "a\n"},
		{"a\t", "a\n"},
		{"a\tb\t", "a\tb\n"},
		// Runs of plain lines between empty lines and trailing tabs.
		{"\n\na\nb\n\n\nc\nd\n\n", "\n\na\nb\n\n\nc\nd\n"},
		{"a\nb\t\nc\nd\ne\t\t\n\tf\n", "a\nb\nc\nd\ne\n\tf\n"},
	};
	for (const BodyCase& testCase : cases) {
		SCOPED_TRACE(testCase.text);
		Sha256 expected;
		expected.Add(testCase.read.data(), testCase.read.size());
		Sha256::Digest digest = expected.Finish();
		for (size_t step : kSteps) {
			SCOPED_TRACE(step);
			LineEndFreeDigest body;
			for (size_t at = 0; at < testCase.text.size(); at += step)
				body.Add(testCase.text.data() + at, std::min(step, testCase.text.size() - at));
			EXPECT_EQ(Hex(body.Finish()), Hex(digest));
		}
	}
}


TEST(MessageIdentityTest, ALongRunOfControlBytesCountsInFullRunsWhereverItIsCut)
{
	// Memory stays bounded: a line's trailing control bytes are held up to
	// a limit, and each full run of that many counts as text.
	const size_t limit = LineEndFreeDigest::kHeldControlsLimit;
	// The counted number is controls rounded down to a multiple of the limit. Of 2 * limit + 5
	// tabs, two full runs enter the digest as text and the last 5 are trimmed; with one tab less
	// than the limit none enters.
	struct RunCase {
		size_t controls;
		size_t counted;
	} const cases[] = {
		{limit - 1, 0},
		{limit, limit},
		{2 * limit + 5, 2 * limit},
	};
	for (const RunCase& testCase : cases) {
		SCOPED_TRACE(testCase.controls);
		// Built by appending, so that the Release build's g++ sees no false
		// overlap.
		std::string text("a");
		text.append(testCase.controls, '\t').append("\nb\n");
		std::string read("a");
		read.append(testCase.counted, '\t').append("\nb\n");
		Sha256 expected;
		expected.Add(read.data(), read.size());
		Sha256::Digest digest = expected.Finish();
		// The text starts with a single "a", so a step of limit - 1 cuts shortly before the first
		// full run is complete and limit + 3 shortly after it. The last step passes the whole text
		// in one call.
		for (size_t step : {size_t(1000), size_t(4096), limit - 1, limit + 3, text.size()}) {
			SCOPED_TRACE(step);
			LineEndFreeDigest body;
			for (size_t at = 0; at < text.size(); at += step)
				body.Add(text.data() + at, std::min(step, text.size() - at));
			EXPECT_EQ(Hex(body.Finish()), Hex(digest));
		}
	}
}


TEST(MessageIdentityTest, AFileOfAnEarlierVersionWithoutTrailingControlBytesIsTheMessage)
{
	// Earlier versions saved each line without its trailing control bytes:
	// with a Message-ID and without, such a copy has the message's identity,
	// and a copy that differs in any other byte does not.
	const std::string envelope = "From a Fri Mar  8 09:41:07 2002\r\n";
	auto message = [&envelope](const std::string& headers, const std::string& body) {
		return envelope + "From: A <a@b>\r\n" + headers + "Subject: patch\r\n\r\n" + body;
	};
	// The length is given because the text holds a NUL byte: a string made from the bare literal
	// would end at the "+" before it. The five lines have 11, 11, 3, 4 and 3 bytes, 32 together,
	// and the number must follow any change of the text.
	const std::string patch = std::string("+\tint x;\t\r\n context \r\n\f\r\n+\0\r\n\t\r\n", 32);
	// The last line of patch, a lone tab, has no counterpart here: trimmed it is empty, and empty
	// lines at the end do not count.
	const std::string trimmed = "+\tint x;\r\n context \r\n\r\n+\r\n";
	// Without a Message-ID the key is a digest of the text; with one, the body is still compared.
	// The trimmed copy must match both ways.
	for (const std::string& headers : {std::string(), std::string("Message-ID: <m1@x>\r\n")}) {
		SCOPED_TRACE(headers);
		struct CopyCase {
			const char* name;
			std::string copy;
			bool same;
		} const cases[] = {
			{"trailing control bytes left out", message(headers, trimmed), true},
			{"a header line's trailing tab left out",
				envelope + "From: A <a@b>\t\r\n" + headers + "Subject: patch\r\n\r\n" + patch,
				true},
			{"a trailing space left out", message(headers,
				"+\tint x;\r\n context\r\n\r\n+\r\n"), false},
			{"a tab inside a line left out", message(headers,
				"+int x;\r\n context \r\n\r\n+\r\n"), false},
		};
		for (const CopyCase& testCase : cases) {
			SCOPED_TRACE(testCase.name);
			for (size_t step : kSteps) {
				SCOPED_TRACE(step);
				IdentityScanner ours = Scanned(message(headers, patch), step);
				IdentityScanner theirs = Scanned(testCase.copy, step);
				EXPECT_EQ(ours.Identity().hasMessageId, !headers.empty());
				EXPECT_EQ(ours.Identity() == theirs.Identity(), testCase.same);
			}
		}
	}
}


// Two identities are equal only if the Message-ID and the body both agree. The envelope, the
// Subject and status headers may differ, as may line ends and trailing empty lines; a body that
// merely starts with the other one is another body.
TEST(MessageIdentityTest, OneMessageIdWithAnotherBodyIsAnotherMessage)
{
	const std::string header = "From a Fri Mar  8 09:41:07 2002\r\n"
							   "Message-ID: <17664764.post@talk.nabble.com>\r\n";
	const std::string post = header + "Subject: one\r\n\r\nFirst post.\r\n";
	struct PairCase {
		const char* name;
		std::string other;
		bool same;
	} const cases[] = {
		{"another body", header + "Subject: one\r\n\r\nSecond post.\r\n", false},
		{"a body that goes on", post + "More.\r\n", false},
		{"no body", header + "Subject: one\r\n", false},
		{"another envelope and headers, the same body",
			"From b Fri Mar  8 09:41:53 2002\r\nMessage-ID: <17664764.post@talk.nabble.com>\r\n"
			"Subject: two\r\nStatus: RO\r\n\r\nFirst post.\r\n",
			true},
		{"LF line ends and trailing empty lines",
			"From a Fri Mar  8 09:41:07 2002\nMessage-ID: <17664764.post@talk.nabble.com>\n"
			"Subject: one\n\nFirst post.\n\n\n",
			true},
		{"another Message-ID, the same body",
			"From a Fri Mar  8 09:41:07 2002\r\nMessage-ID: <other@talk.nabble.com>\r\n"
			"Subject: one\r\n\r\nFirst post.\r\n",
			false},
	};
	for (const PairCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		for (size_t step : kSteps) {
			SCOPED_TRACE(step);
			IdentityScanner ours = Scanned(post, step);
			IdentityScanner theirs = Scanned(testCase.other, step);
			EXPECT_TRUE(ours.Identity().hasMessageId);
			EXPECT_EQ(ours.Identity() == theirs.Identity(), testCase.same);
		}
	}
}


TEST(MessageIdentityTest, ABodyNoFileCanHoldIsNotDigested)
{
	const std::string text = "From a Fri Mar  8 09:41:07 2002\r\nMessage-ID: <1@a>\r\n"
							 "\r\nBody.\r\n";
	for (bool wanted : {true, false}) {
		SCOPED_TRACE(wanted);
		for (size_t step : kSteps) {
			SCOPED_TRACE(step);
			IdentityScanner scanner;
			int asked = 0;
			MessageIdentity seen;
			// Set before the first Add, because the scanner asks while the text goes in. The
			// answer decides whether the body is digested, and seen keeps the identity as it stood
			// at that moment.
			scanner.SetBodyWanted([&](const MessageIdentity& identity) {
				asked++;
				seen = identity;
				return wanted;
			});
			for (size_t at = 0; at < text.size(); at += step)
				scanner.Add(text.data() + at, std::min(step, text.size() - at));
			scanner.Finish();
			IdentityScanner plain = Scanned(text, step);
			// Asked once, with the key that the whole text gives.
			EXPECT_EQ(asked, 1);
			EXPECT_EQ(seen.key, plain.Identity().key);
			EXPECT_EQ(scanner.Identity().key, plain.Identity().key);
			// A refused body must leave another body value than the full scan gives, while the key
			// and the kept length stay the same.
			EXPECT_EQ(scanner.Identity().body == plain.Identity().body, wanted);
			EXPECT_EQ(scanner.KeptLength(), plain.KeptLength());
		}
	}
}
