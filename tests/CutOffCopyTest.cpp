// The decision of --update that a saved file of a message's identity is a
// copy of it cut off while the mail system was writing it (the message is
// then saved beside it) rather than the message itself (then skipped).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mail/MessageIdentity.h"
#include "tests/TestSupport.h"
#include "update/ExistingMessages.h"

namespace {

IdentityScanner
Identity(const std::string& text)
{
	IdentityScanner identity;
	identity.Add(text.data(), text.size());
	identity.Finish();
	return identity;
}


TEST(CutOffCopyTest, OnlyAStrictBeginningOfTheMessageIsACutOffCopy)
{
	const std::string header = "From: Jane Roe <jane@example.com>\r\n"
		"Message-ID: <cut@example.com>\r\n";
	const std::string body = "\r\nfirst line\r\nsecond line\r\n";
	const std::string ours = header + body;
	struct {
		const char* name;
		std::string ours;  // the message as read, status headers included
		std::string saved;  // the file saved earlier
		bool cutOff;
		bool holds;  // the file holds the message: line ends aside, the same body
	} const cases[] = {
		{"cut within a line, ended by the run that saved it",
			ours, header + "\r\nfirst line\r\nsec\r\n", true, false},
		{"cut at a line end", ours, header + "\r\nfirst line\r\n", true, false},
		{"cut in the header section", ours, header, true, false},
		{"cut within a line, the saving run's LF only", ours, header + "\r\nfirst li\n", true,
			false},
		{"cut, its own status headers left out",
			header + "Status: RO\r\n" + body, header + "Status: O\r\nX-Status: A\r\n\r\nfirst",
			true, false},
		{"the whole message", ours, ours, false, true},
		{"all but the message's last line end", ours, ours.substr(0, ours.size() - 2), true,
			true},
		{"longer than the message", ours, ours + "more\r\n", false, false},
		{"differs before its last line", ours, header + "\r\nFirst line\r\nsec\r\n", false,
			false},
		{"differs in its last, partial line", ours, header + "\r\nfirst line\r\nsex\r\n",
			false, false},
		{"a partial line not ended", ours, header + "\r\nfirst line\r\nsec", true, false},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		TemporaryDirectory directory;
		WriteFile(directory / "Jane Roe - Fri Mar  8 09:41:07 2002", testCase.saved);
		int descriptor = open(directory.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		ASSERT_GE(descriptor, 0);
		ExistingMessages existing;
		ASSERT_EQ(existing.Read(descriptor, 1), B_OK);

		IdentityScanner identity = Identity(testCase.ours);
		std::vector<const ExistingMessages::File*> files = existing.Find(identity.Identity());
		ASSERT_EQ(files.size(), 1u);
		EXPECT_EQ(existing.Holds(*files[0], identity.Identity()), testCase.holds);
		const std::string& text = testCase.ours;
		auto readOurs = [&text](char* buffer, size_t count, int64_t offset) {
			size_t at = std::min(static_cast<size_t>(offset), text.size());
			size_t given = std::min(count, text.size() - at);
			memcpy(buffer, text.data() + at, given);
			return given;
		};
		EXPECT_EQ(existing.IsCutOffCopy(*files[0], identity.KeptLength(), readOurs),
			testCase.cutOff);
		close(descriptor);
	}
}

}  // namespace
