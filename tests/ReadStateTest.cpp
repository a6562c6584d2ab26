// The read state kept in a mailbox, as MAIL:status takes it with
// --keep-status: the status headers of mutt and Pine, Thunderbird's flags
// and Gmail's labels, alone, together and disagreeing.

#include <gtest/gtest.h>

#include <string>

#include "kits/String.h"
#include "mail/Headers.h"
#include "mail/ReadState.h"

namespace {

TEST(ReadStateTest, StatusFromTheHeadersOfEachMailProgram)
{
	// An empty string is a header that is absent (or empty: the scan keeps
	// no empty value).
	struct {
		const char* status;
		const char* extraStatus;
		const char* mozilla;
		const char* expected;
	} const cases[] = {
		{"", "", "", "Read"},
		{"RO", "", "", "Read"},
		{"R", "", "", "Read"},
		{"O", "", "", "New"},
		{"N", "", "", "New"},
		{"O", "A", "", "Replied"},  // answered wins over unread
		{"", "A", "", "Replied"},
		{"", "F", "", "Read"},  // X-Status alone tells no read state
		{"O", "F", "", "New"},
		{"", "", "0001", "Read"},
		{"", "", "0000", "New"},
		{"", "", "0002", "Replied"},
		{"", "", "0003", "Replied"},
		{"", "", "000a", "Replied"},  // hex: 0x000A holds the replied bit
		{"", "", "8000", "New"},
		{"", "", "FFFF", "Replied"},
		{"", "", " 0000 ", "New"},  // white space around the digits
		{"", "", "00000000", "New"},  // eight digits
		{"", "", "000000000", "Read"},  // nine are no flags: taken as absent
		{"", "", "0x0000", "Read"},
		{"", "", "zz", "Read"},
		{"", "", "00 01", "Read"},
		// Two programs that disagree: the one that saw it read wins.
		{"O", "", "0001", "Read"},
		{"RO", "", "0000", "Read"},
		{"O", "", "zz", "New"},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(std::string("Status \"") + testCase.status + "\", X-Status \""
			+ testCase.extraStatus + "\", X-Mozilla-Status \"" + testCase.mozilla + "\"");
		BString headers[kStandardHeaderCount];
		headers[kStatusSlot] = testCase.status;
		headers[kXStatusSlot] = testCase.extraStatus;
		headers[kXMozillaStatusSlot] = testCase.mozilla;
		EXPECT_STREQ(MailStatusFromHeaders(headers), testCase.expected);
	}
}


// Gmail's Takeout keeps the read state in its labels: "Unread" among them
// marks the message unread, over a read mark of another program; the
// labels without it mark it read.
TEST(ReadStateTest, StatusFromGmailLabels)
{
	struct {
		const char* labels;
		const char* status;
		const char* extraStatus;
		const char* expected;
	} const cases[] = {
		{"Unread", "", "", "New"},
		{"Inbox,Unread", "", "", "New"},
		{"Unread,Category Promotions", "", "", "New"},
		{" Inbox , Unread ", "", "", "New"},
		{"Inbox,\tUnread", "", "", "New"},
		{"\"Lists, work\",Unread", "", "", "New"},
		{"Opened", "", "", "Read"},
		{"Archived,Opened,Important", "", "", "Read"},
		{"Inbox", "", "", "Read"},
		{"unread", "", "", "Read"},  // the label is written so, in capitals
		{"Unread later", "", "", "Read"},
		{"\"Unread,Inbox\"", "", "", "Read"},  // one label, quoted
		{"Inbox,", "", "", "Read"},
		// With the other headers.
		{"Unread", "RO", "", "New"},
		{"Opened", "O", "", "Read"},
		{"Inbox", "O", "", "Read"},
		{"Unread", "", "A", "Replied"},  // answered wins over unread
		{"", "O", "", "New"},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(std::string("X-Gmail-Labels \"") + testCase.labels + "\", Status \""
			+ testCase.status + "\", X-Status \"" + testCase.extraStatus + "\"");
		BString headers[kStandardHeaderCount];
		headers[kXGmailLabelsSlot] = testCase.labels;
		headers[kStatusSlot] = testCase.status;
		headers[kXStatusSlot] = testCase.extraStatus;
		EXPECT_STREQ(MailStatusFromHeaders(headers), testCase.expected);
	}
}

}  // namespace
