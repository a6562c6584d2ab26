// The identity a message is known by across runs: the SHA-256 digest
// against the FIPS 180-4 examples, the filter that leaves out the status
// headers, and the Message-ID token.

#include <gtest/gtest.h>

#include <string>

#include "mail/MessageIdentity.h"
#include "text/Sha256.h"

namespace {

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


// The text fed in pieces of step bytes.
std::string
DigestOf(const std::string& text, size_t step)
{
	Sha256 digest;
	for (size_t at = 0; at < text.size(); at += step)
		digest.Add(text.data() + at, std::min(step, text.size() - at));
	return Hex(digest.Finish());
}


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
	for (size_t at = 0; at < text.size(); at += step)
		filter.Add(text.data() + at, std::min(step, text.size() - at), collector);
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

const size_t kSteps[] = {1, 2, 3, 7, 64, 1000000};

}  // namespace


TEST(Sha256Test, TheExamplesOfTheStandard)
{
	struct DigestCase {
		std::string text;
		const char* digest;
	} const cases[] = {
		{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
		{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
		{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
			"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
		{"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
		 "lmnopqrsmnopqrstnopqrstu",
			"cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
		{std::string(1000000, 'a'),
			"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
	};
	for (const DigestCase& testCase : cases) {
		SCOPED_TRACE(testCase.text.substr(0, 20));
		// Pieces that end inside a block, at its end, and across several.
		for (size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 1000000u}) {
			SCOPED_TRACE(step);
			EXPECT_EQ(DigestOf(testCase.text, step), testCase.digest);
		}
	}
}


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
			"Content-Length: 5\r\nLines: 1\r\nSubject: kept\r\n\r\nbody\r\n",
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
	};
	for (const FilterCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		for (size_t step : kSteps) {
			SCOPED_TRACE(step);
			EXPECT_EQ(Filtered(testCase.text, step), testCase.kept);
		}
	}
}


TEST(MessageIdentityTest, AMessageIsKnownByItsMessageIdElseByItsTextWithoutStatusHeaders)
{
	const std::string envelope = "From a Fri Mar  8 09:41:07 2002\r\n";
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
			if (testCase.key.empty())
				EXPECT_EQ(scanner.Key().substr(0, 7), "sha256:");
			else
				EXPECT_EQ(scanner.Key(), testCase.key);
			EXPECT_EQ(scanner.KeptLength(), static_cast<int64_t>(testCase.text.size()));
		}
	}

	// Without a Message-ID the digest is that of the kept text: rewritten
	// status headers do not change it, any other byte does.
	const std::string read = envelope + "Status: RO\r\nX-UID: 9\r\nTo: b\r\n\r\nHello.\r\n";
	const std::string unread = envelope + "To: b\r\nStatus: N\r\n\r\nHello.\r\n";
	const std::string edited = envelope + "To: b\r\n\r\nHello!\r\n";
	Sha256 digest;
	std::string kept = envelope + "To: b\r\n\r\nHello.\r\n";
	digest.Add(kept.data(), kept.size());
	Sha256::Digest expected = digest.Finish();
	for (size_t step : kSteps) {
		SCOPED_TRACE(step);
		IdentityScanner scanner = Scanned(read, step);
		EXPECT_EQ(scanner.Key(), "sha256:" + std::string(reinterpret_cast<const char*>(
			expected.data()), expected.size()));
		EXPECT_EQ(scanner.KeptLength(), static_cast<int64_t>(kept.size()));
		EXPECT_EQ(Scanned(unread, step).Key(), scanner.Key());
		EXPECT_NE(Scanned(edited, step).Key(), scanner.Key());
	}
}
