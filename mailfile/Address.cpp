// The lexer knows only what decides the name: quoted strings, comments,
// angle addresses and the three specials that part mailboxes and groups
// (",", ":" and ";"). Everything else, "@" and "." included, is text of the
// phrase, so that the common unquoted forms ("Doe, John <j@x>",
// "jane@example.com <jane@example.com>") read as their writers meant.

#include "mailfile/Address.h"

#include <vector>

#include "mailfile/EncodedWords.h"
#include "mailfile/HeaderText.h"
#include "mailfile/Headers.h"

namespace {

struct Token {
	enum class Kind {
		kText,  // a run of bytes that are none of the others
		kSpace,  // a run of white space
		kQuoted,  // text: the content, its escapes resolved
		kComment,  // text: the content, its escapes resolved, inner parentheses kept
		kAngle,  // text: the bytes between "<" and ">"
		kSpecial,  // text: "," ":" or ";"
	};
	Kind kind;
	BString text;
};

}  // namespace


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

// Reads a quoted string or a comment whose opening byte is at *cursor, up to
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


static bool
IsTextByte(char byte)
{
	return !IsWhiteSpace(byte) && byte != '"' && byte != '(' && byte != ')' && byte != '<'
		&& byte != '>' && byte != ',' && byte != ':' && byte != ';';
}


// The tokens of value; false when a quote, parenthesis or angle bracket is
// left open, or a ")" or ">" was never opened.
static bool
Lex(const BString& value, std::vector<Token>& tokens)
{
	const char* bytes = value.String();
	int64_t length = value.Length();
	int64_t cursor = 0;
	while (cursor < length) {
		char byte = bytes[cursor];
		Token token{Token::Kind::kText, BString()};
		if (byte == '"' || byte == '(') {
			token.kind = byte == '"' ? Token::Kind::kQuoted : Token::Kind::kComment;
			if (!ReadDelimited(bytes, length, cursor, token.text))
				return false;
		} else if (byte == '<') {
			int64_t close = value.FindFirst('>', cursor);
			if (close < 0)
				return false;
			token.kind = Token::Kind::kAngle;
			token.text.SetTo(bytes + cursor + 1, close - cursor - 1);
			cursor = close + 1;
		} else if (byte == ')' || byte == '>')
			return false;
		else if (byte == ',' || byte == ':' || byte == ';') {
			token.kind = Token::Kind::kSpecial;
			token.text += byte;
			cursor++;
		} else {
			bool space = IsWhiteSpace(byte);
			token.kind = space ? Token::Kind::kSpace : Token::Kind::kText;
			int64_t start = cursor;
			while (cursor < length && (space ? IsWhiteSpace(bytes[cursor])
					: IsTextByte(bytes[cursor])))
				cursor++;
			token.text.SetTo(bytes + start, cursor - start);
		}
		tokens.push_back(std::move(token));
	}
	return true;
}


// text with each run of white space made one space, trimmed of white space,
// quotes and apostrophes.
static BString
Collapsed(const BString& text)
{
	BString collapsed;
	for (int64_t i = 0; i < text.Length(); i++) {
		if (!IsWhiteSpace(text[i]))
			collapsed += text[i];
		else if (!collapsed.IsEmpty() && collapsed[collapsed.Length() - 1] != ' ')
			collapsed += ' ';
	}
	return Trimmed(collapsed, IsNameTrimByte);
}


// The phrase of tokens [0, end): quoted strings unquoted, comments and white
// space as one space.
static BString
Phrase(const std::vector<Token>& tokens, size_t end)
{
	BString phrase;
	for (size_t i = 0; i < end; i++) {
		const Token& token = tokens[i];
		if (token.kind == Token::Kind::kSpace || token.kind == Token::Kind::kComment)
			phrase += ' ';
		else
			phrase += token.text;
	}
	return Collapsed(phrase);
}


static bool
IsSpecial(const Token& token, char byte)
{
	return token.kind == Token::Kind::kSpecial && token.text[0] == byte;
}


// True when the angle address at tokens[angle] ends its mailbox: only
// white space and comments follow it, up to a "," or ";" or the end.
static bool
EndsMailbox(const std::vector<Token>& tokens, size_t angle)
{
	for (size_t i = angle + 1; i < tokens.size(); i++) {
		const Token& token = tokens[i];
		if (IsSpecial(token, ',') || IsSpecial(token, ';'))
			return true;
		if (token.kind != Token::Kind::kSpace && token.kind != Token::Kind::kComment)
			return false;
	}
	return true;
}


// The name as the lexer reads it (steps 1 to 3 of Address.h), as written;
// false when the value does not read so or gives no name.
static bool
LexedName(const BString& from, BString& name)
{
	std::vector<Token> tokens;
	if (!Lex(from, tokens))
		return false;

	// A group is a phrase, ":", its members and ";".
	const size_t none = tokens.size();
	size_t angle = none;
	size_t colon = none;
	bool group = false;
	for (size_t i = 0; i < tokens.size(); i++) {
		if (tokens[i].kind == Token::Kind::kAngle && angle == none)
			angle = i;
		else if (IsSpecial(tokens[i], ':') && colon == none && angle == none)
			colon = i;
		else if (IsSpecial(tokens[i], ';') && colon != none)
			group = true;
	}
	if (group) {
		name = Phrase(tokens, colon);
		if (!name.IsEmpty())
			return true;
	} else if (angle != none) {
		if (!EndsMailbox(tokens, angle))
			return false;
		name = Phrase(tokens, angle);
		if (!name.IsEmpty())
			return true;
	}

	for (const Token& token : tokens) {
		if (token.kind == Token::Kind::kComment) {
			name = Collapsed(token.text);
			if (!name.IsEmpty())
				return true;
			break;
		}
	}
	if (!group && angle != none) {
		name = Trimmed(tokens[angle].text, IsWhiteSpace);
		return !name.IsEmpty();
	}
	return false;
}


BString
DisplayNameFromSender(const BString& from)
{
	BString text = AsUtf8(from);
	BString name;
	if (!LexedName(text, name))
		name = SimpleName(text);

	// Decoded only now, so that a decoded word adds no quote or bracket;
	// a name that decodes to nothing but white space stays as written.
	BString decoded = Trimmed(DecodeEncodedWords(name), IsWhiteSpace);
	return decoded.IsEmpty() ? name : decoded;
}
