// The lexer knows only what decides the name: quoted strings, comments,
// angle addresses and the three specials that part mailboxes and groups
// (",", ":" and ";"). Everything else, "@" and "." included, is text of the
// phrase, so that the common unquoted forms ("Doe, John <j@x>",
// "jane@example.com <jane@example.com>") read as their writers meant.

#include "mail/Address.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "mail/EncodedWords.h"
#include "mail/HeaderText.h"
#include "mail/Headers.h"
#include "text/Ascii.h"
#include "text/Utf8.h"


static bool
IsNameTrimByte(char byte)
{
	return IsWhiteSpace(byte) || byte == '"' || byte == '\'';
}


// name without the leading and trailing bytes for which isTrimmed holds.
static BString
Trimmed(const BString& name, bool (*isTrimmed)(char))
{
	int64_t start = 0;
	int64_t end = name.Length();
	while (start < end && isTrimmed(name[start]))
		start++;
	while (end > start && isTrimmed(name[end - 1]))
		end--;
	return BString(name.String() + start, end - start);
}


// ---- The simple reading, for values the lexer does not read

// The comment in parentheses, else the text outside the angle brackets,
// trimmed.
static BString
NameOutsideAddress(const BString& from)
{
	BString name(from);

	int64_t open = name.FindFirst('(');
	if (open >= 0) {
		int64_t close = name.FindFirst(')', open);
		if (close < 0)
			close = name.Length();
		name.Truncate(close);
		name.Remove(0, open + 1);
	}

	int64_t angle = name.FindFirst('<');
	if (angle >= 0) {
		// One past the last ">"; when there is none, or it stands before
		// the first "<", everything from the "<" on goes.
		int64_t end = name.FindLast('>') + 1;
		if (end <= angle)
			end = name.Length();
		name.Remove(angle, end - angle);
	}
	return Trimmed(name, IsNameTrimByte);
}


// The address of a bare "<address>": the text between the first "<" and
// the next ">" (or the end), trimmed; empty when there is none.
static BString
BareAddress(const BString& from)
{
	int64_t open = from.FindFirst('<');
	if (open < 0)
		return BString();
	int64_t close = from.FindFirst('>', open);
	if (close < 0)
		close = from.Length();
	return Trimmed(BString(from.String() + open + 1, close - open - 1), IsWhiteSpace);
}


static BString
SimpleName(const BString& from)
{
	BString name = NameOutsideAddress(from);
	if (name.IsEmpty())
		name = BareAddress(from);
	if (name.IsEmpty())
		name = from;
	return name;
}


// ---- The lexer

namespace {

// What one pass over the value keeps.
struct AddressReading {
	// The text before the first angle address: quoted strings unquoted,
	// comments as a space, everything else as written.
	BString phrase;
	bool hasColon = false;  // a ":" before any angle address ...
	int64_t colonAt = 0;  // ... ending the phrase's first colonAt bytes
	bool group = false;  // a ";" after that ":"
	bool hasAngle = false;
	BString angle;  // the first angle address, without its brackets
	// Other text than white space and comments after the first angle
	// address, before the next "," or ";" (read only after a ":").
	bool textAfterAngle = false;
	bool hasAtSign = false;  // an "@" before any angle address
	// The first mailbox is the value's first mailboxEnd bytes: the reading
	// stops at its end (see ReadAddress).
	int64_t mailboxEnd = 0;
	bool mailboxEnded = false;  // a "," or ";" after the first angle address
	bool hasComment = false;
	BString comment;  // the first comment, escapes resolved, inner parentheses kept
};

}  // namespace


// Reads a quoted string or a comment whose opening byte is at cursor, up to
// its closing byte; the content, escapes resolved, goes to text. False when
// it never closes.
static bool
ReadDelimited(const char* bytes, int64_t length, int64_t& cursor, BString& text)
{
	bool comment = bytes[cursor] == '(';
	int depth = 1;
	for (cursor++; cursor < length; cursor++) {
		char byte = bytes[cursor];
		if (byte == '\\') {
			if (++cursor == length)
				return false;
			text += bytes[cursor];
			continue;
		}
		if (!comment && byte == '"') {
			cursor++;
			return true;
		}
		if (comment && byte == '(')
			depth++;
		else if (comment && byte == ')' && --depth == 0) {
			cursor++;
			return true;
		}
		text += byte;
	}
	return false;
}


static void
NoteText(AddressReading& reading)
{
	if (reading.hasAngle && !reading.mailboxEnded)
		reading.textAfterAngle = true;
}


// Whether the byte at cursor, outside quotes and comments, lies past the
// first mailbox of an address list: after its angle address anything but
// white space and comments, or a "," after an address ("Washington@x,
// Mutual@x, Inc"). A "," after words alone is taken as part of the name,
// since "Doe, John <j@x>" is what its writers mean. Inside a group (after
// a ":") every byte is read.
static bool
EndsFirstMailbox(const AddressReading& reading, char byte)
{
	if (reading.hasColon)
		return false;
	if (reading.hasAngle)
		return !IsWhiteSpace(byte) && byte != '(';
	return byte == ',' && reading.hasAtSign;
}


// One pass over value, up to the end of its first mailbox; false when a
// quote, parenthesis or angle bracket is left open there, or a ")" or ">"
// was never opened.
// With groups false, a ":" is text like any other byte.
static bool
ReadAddress(const BString& value, AddressReading& reading, bool groups)
{
	const char* bytes = value.String();
	int64_t length = value.Length();
	reading.mailboxEnd = length;
	for (int64_t cursor = 0; cursor < length;) {
		char byte = bytes[cursor];
		if (EndsFirstMailbox(reading, byte)) {
			reading.mailboxEnd = cursor;
			return true;
		}
		if (byte == '@' && !reading.hasAngle)
			reading.hasAtSign = true;
		if (byte == '"' || byte == '(') {
			BString content;
			if (!ReadDelimited(bytes, length, cursor, content))
				return false;
			bool before = !reading.hasAngle;
			if (byte == '(') {
				if (!reading.hasComment) {
					reading.hasComment = true;
					reading.comment = std::move(content);
				}
				if (before)
					reading.phrase += ' ';
			} else {
				NoteText(reading);
				if (before)
					reading.phrase += content;
			}
			continue;
		}
		if (byte == '<') {
			int64_t close = value.FindFirst('>', cursor);
			if (close < 0)
				return false;
			if (reading.hasAngle)
				NoteText(reading);
			else {
				reading.hasAngle = true;
				reading.angle.SetTo(bytes + cursor + 1, close - cursor - 1);
			}
			cursor = close + 1;
			continue;
		}
		if (byte == ')' || byte == '>')
			return false;

		if (byte == ':' && groups && !reading.hasAngle && !reading.hasColon) {
			reading.hasColon = true;
			reading.colonAt = reading.phrase.Length();
		} else if (byte == ';' && reading.hasColon)
			reading.group = true;
		if (byte == ',' || byte == ';')
			reading.mailboxEnded = reading.hasAngle;
		else if (!IsWhiteSpace(byte))
			NoteText(reading);
		if (!reading.hasAngle)
			reading.phrase += byte;
		cursor++;
	}
	return true;
}


// text with each run of white space made one space, trimmed of white space,
// quotes and apostrophes.
static BString
Collapsed(const char* text, int64_t length)
{
	BString collapsed;
	collapsed.Reserve(length);
	int64_t i = 0;
	while (i < length) {
		if (IsWhiteSpace(text[i])) {
			if (!collapsed.IsEmpty() && collapsed[collapsed.Length() - 1] != ' ')
				collapsed += ' ';
			i++;
			continue;
		}
		// A run of other bytes goes over at once.
		int64_t start = i;
		while (i < length && !IsWhiteSpace(text[i]))
			i++;
		collapsed.Append(text + start, i - start);
	}
	return Trimmed(collapsed, IsNameTrimByte);
}


// The name as the lexer reads it (steps 1 to 3 of Address.h), as written;
// false when the value does not read so or gives no name. mailboxEnd is
// the length of the first mailbox, or of the whole value when it does not
// read so.
static bool
LexedName(const BString& from, BString& name, int64_t& mailboxEnd)
{
	AddressReading reading;
	mailboxEnd = from.Length();
	bool read = ReadAddress(from, reading, true);
	if (reading.hasColon && !(read && reading.group)) {
		// A ":" that opens no group ("Re: Jane <j@x> more") is text of the
		// phrase: the value is read again as a list, up to its first mailbox.
		reading = AddressReading();
		read = ReadAddress(from, reading, false);
	}
	if (!read)
		return false;
	mailboxEnd = reading.mailboxEnd;

	if (reading.group) {
		name = Collapsed(reading.phrase.String(), reading.colonAt);
		if (!name.IsEmpty())
			return true;
	} else if (reading.hasAngle) {
		if (reading.textAfterAngle)
			return false;
		name = Collapsed(reading.phrase.String(), reading.phrase.Length());
		if (!name.IsEmpty())
			return true;
	}
	if (reading.hasComment) {
		name = Collapsed(reading.comment.String(), reading.comment.Length());
		if (!name.IsEmpty())
			return true;
	}
	if (!reading.group && reading.hasAngle) {
		name = Trimmed(reading.angle, IsWhiteSpace);
		return !name.IsEmpty();
	}
	return false;
}


// ---- The common forms, read without the lexer

// The longest value read by QuickName; a longer one goes through the lexer.
static const int64_t kQuickValueLength = 256;

// Collects the phrase of a common form, collapsed as Collapsed() does it:
// white space runs become one space, and neither end keeps white space,
// quotes or apostrophes. It holds at most the bytes of the value.
class QuickCollapse {
public:
	void Add(const char* bytes, int64_t length)
	{
		for (int64_t i = 0; i < length; i++) {
			char byte = bytes[i];
			if (IsWhiteSpace(byte)) {
				fSpace = true;
				continue;
			}
			// Leading quotes and apostrophes are trimmed like white space.
			if (fLength == 0 && (byte == '"' || byte == '\'')) {
				fSpace = false;
				continue;
			}
			if (fSpace && fLength > 0)
				fText[fLength++] = ' ';
			fSpace = false;
			fText[fLength++] = byte;
		}
	}

	// The name, trimmed of its trailing quotes and apostrophes, with the
	// spaces between them; false when no name is left.
	bool Finish(BString& name)
	{
		while (fLength > 0 && IsNameTrimByte(fText[fLength - 1]))
			fLength--;
		name.SetTo(fText, fLength);
		return fLength > 0;
	}

private:
	char fText[kQuickValueLength];
	int64_t fLength = 0;
	bool fSpace = false;
};


// Whether only white space is left from bytes to end.
static bool
IsWhiteSpaceToEnd(const char* bytes, const char* end)
{
	for (; bytes < end; bytes++) {
		if (!IsWhiteSpace(*bytes))
			return false;
	}
	return true;
}


// What a byte of a value is to QuickName.
enum class QuickByte : unsigned char {
	kText,
	kRefused,  // not printable ASCII (but a tab), an escape, a group's ":" or ";"
	kOpening,  // a quote, comment or angle address starts
	kClosing,  // a ")" or ">"
	kEquals,  // perhaps the start of an encoded word
};

static constexpr std::array<QuickByte, 256>
QuickBytes()
{
	std::array<QuickByte, 256> kinds{};
	for (int byte = 0; byte < 256; byte++) {
		if ((byte < 0x20 && byte != '\t') || byte > 0x7E || byte == '\\' || byte == ':'
			|| byte == ';')
			kinds[byte] = QuickByte::kRefused;
	}
	kinds['"'] = kinds['<'] = kinds['('] = QuickByte::kOpening;
	kinds[')'] = kinds['>'] = QuickByte::kClosing;
	kinds['='] = QuickByte::kEquals;
	return kinds;
}

static constexpr std::array<QuickByte, 256> kQuickBytes = QuickBytes();


// The name of the forms most senders take, read the way the lexer reads
// them, in one pass: "Name <addr>", "\"Last, First\" <addr>",
// "addr (Name)" and a bare "addr", in printable ASCII, without escapes,
// encoded words, groups, nested comments or text after the address. False
// for every other value and for one that gives no name: those go through
// the lexer.
static bool
QuickName(const BString& from, BString& name)
{
	if (from.Length() > kQuickValueLength)
		return false;
	const char* bytes = from.String();
	const char* end = bytes + from.Length();
	// The first quote, comment or angle address decides the form. A ","
	// after an "@" outside quotes may end the first mailbox of a list:
	// the lexer reads such a value.
	const char* special = nullptr;
	bool quoted = false;
	bool atSign = false;
	for (const char* cursor = bytes; cursor < end; cursor++) {
		QuickByte kind = kQuickBytes[static_cast<unsigned char>(*cursor)];
		if (kind == QuickByte::kText) {
			if (*cursor == '@' && !quoted)
				atSign = true;
			else if (*cursor == ',' && !quoted && atSign)
				return false;
			continue;
		}
		if (*cursor == '"')
			quoted = !quoted;
		if (kind == QuickByte::kRefused
			|| (kind == QuickByte::kEquals && cursor + 1 < end && cursor[1] == '?'))
			return false;
		if (special != nullptr)
			continue;
		if (kind == QuickByte::kOpening)
			special = cursor;
		else if (kind == QuickByte::kClosing)
			return false;
	}

	if (special == nullptr) {
		// A bare address: the value, trimmed.
		const char* start = bytes;
		while (start < end && IsNameTrimByte(*start))
			start++;
		const char* last = end;
		while (last > start && IsNameTrimByte(last[-1]))
			last--;
		if (last == start)
			return false;
		name.SetTo(start, last - start);
		return true;
	}

	if (*special == '(') {
		// "addr (Name)": the comment's text, when nothing but white space
		// follows it.
		const char* close = special + 1;
		while (close < end && *close != ')' && *close != '(')
			close++;
		if (close == end || *close != ')' || !IsWhiteSpaceToEnd(close + 1, end))
			return false;
		QuickCollapse collapse;
		collapse.Add(special + 1, close - special - 1);
		return collapse.Finish(name);
	}

	// "Name <addr>" and "\"Name\" <addr>": the phrase before the angle
	// address, its quoted strings unquoted, when nothing but white space
	// follows the address.
	QuickCollapse collapse;
	const char* text = bytes;
	for (const char* cursor = special; cursor < end; cursor++) {
		char byte = *cursor;
		if (byte == '"') {
			collapse.Add(text, cursor - text);
			const char* close = static_cast<const char*>(memchr(cursor + 1, '"',
				static_cast<size_t>(end - cursor - 1)));
			if (close == nullptr)
				return false;
			collapse.Add(cursor + 1, close - cursor - 1);
			cursor = close;
			text = close + 1;
		} else if (byte == '<') {
			collapse.Add(text, cursor - text);
			const char* close = static_cast<const char*>(memchr(cursor, '>',
				static_cast<size_t>(end - cursor)));
			if (close == nullptr || !IsWhiteSpaceToEnd(close + 1, end) || !collapse.Finish(name))
				return false;
			// Unquoting may have joined an "=?" that opens an encoded word.
			std::string_view collapsed(name.String(), static_cast<size_t>(name.Length()));
			return collapsed.find("=?") == std::string_view::npos;
		} else if (byte == '(' || byte == ')' || byte == '>')
			return false;
	}
	// Quoted strings without an angle address.
	return false;
}


BString
DisplayNameFromSender(const BString& from)
{
	BString name;
	DisplayNameFromSender(from, name);
	return name;
}


void
DisplayNameFromSender(const BString& from, BString& name)
{
	if (!QuickName(from, name))
		name = DisplayNameByLexer(from);
}


BString
DisplayNameByLexer(const BString& from)
{
	bool utf8 = IsValidUtf8(std::string_view(from.String(), static_cast<size_t>(from.Length())));
	BString converted = utf8 ? BString() : Windows1252ToUtf8(from);
	const BString& text = utf8 ? from : converted;
	BString name;
	int64_t mailboxEnd;
	if (!LexedName(text, name, mailboxEnd))
		name = SimpleName(mailboxEnd == text.Length() ? text : BString(text.String(), mailboxEnd));

	// Decoded only now, so that a decoded word adds no quote or bracket;
	// the decoded name is trimmed as the written one was (a quote that an
	// encoded word held goes too), and one that decodes to nothing but
	// white space and quotes stays as written. A name without the "=?"
	// that opens an encoded word decodes to itself.
	std::string_view written(name.String(), static_cast<size_t>(name.Length()));
	BString decoded = written.find("=?") == std::string_view::npos
		? Trimmed(name, IsWhiteSpace) : Trimmed(DecodeEncodedWords(name), IsNameTrimByte);
	return decoded.IsEmpty() ? std::move(name) : std::move(decoded);
}
