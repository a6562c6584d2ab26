/*
 * Maps a charset label, in any ASCII case, to the name iconv is to be opened with. One
 * hand-written table holds the encodings with their labels. On the first lookup it is flattened
 * into a second list with one entry per label, sorted so that each lookup is a binary search. Both
 * tables stay unchanged once built, and callers get references or pointers into them, never copies
 * to free.
 */
#include "mail/CharsetLabels.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/Ascii.h"

namespace {

// Lookups lower only the caller's label, so a label written here with a capital would never be
// found. Each label may stand in one row only, since the sort leaves the order of equal labels
// open, and may have at most 24 characters, the limit in IconvNameOfLabel. Two rows may share an
// iconv name, as ISO-8859-8 and ISO-8859-8-I do.
const std::vector<CharsetEncoding> kEncodings = {
	{"UTF-8", "UTF-8", CharsetEncoding::kUnicode,
		{"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
	// Single-byte encodings
	{"IBM866", "IBM866", CharsetEncoding::kSingleByte,
		{"866", "cp866", "csibm866", "ibm866"}},
	{"ISO-8859-2", "ISO-8859-2", CharsetEncoding::kSingleByte,
		{"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
			"iso_8859-2:1987", "l2", "latin2"}},
	{"ISO-8859-3", "ISO-8859-3", CharsetEncoding::kSingleByte,
		{"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
			"iso_8859-3:1988", "l3", "latin3"}},
	{"ISO-8859-4", "ISO-8859-4", CharsetEncoding::kSingleByte,
		{"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
			"iso_8859-4:1988", "l4", "latin4"}},
	{"ISO-8859-5", "ISO-8859-5", CharsetEncoding::kSingleByte,
		{"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
			"iso_8859-5", "iso_8859-5:1988"}},
	{"ISO-8859-6", "ISO-8859-6", CharsetEncoding::kSingleByte,
		{"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
			"iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
			"iso_8859-6", "iso_8859-6:1987"}},
	{"ISO-8859-7", "ISO-8859-7", CharsetEncoding::kSingleByte,
		{"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
			"iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
	{"ISO-8859-8", "ISO-8859-8", CharsetEncoding::kSingleByte,
		{"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
			"iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
	// The same bytes as ISO-8859-8, in logical order.
	{"ISO-8859-8-I", "ISO-8859-8", CharsetEncoding::kSingleByte,
		{"csiso88598i", "iso-8859-8-i", "logical"}},
	{"ISO-8859-10", "ISO-8859-10", CharsetEncoding::kSingleByte,
		{"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
	{"ISO-8859-13", "ISO-8859-13", CharsetEncoding::kSingleByte,
		{"iso-8859-13", "iso8859-13", "iso885913"}},
	{"ISO-8859-14", "ISO-8859-14", CharsetEncoding::kSingleByte,
		{"iso-8859-14", "iso8859-14", "iso885914"}},
	{"ISO-8859-15", "ISO-8859-15", CharsetEncoding::kSingleByte,
		{"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
	{"ISO-8859-16", "ISO-8859-16", CharsetEncoding::kSingleByte,
		{"iso-8859-16"}},
	{"KOI8-R", "KOI8-R", CharsetEncoding::kSingleByte,
		{"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
	{"KOI8-U", "KOI8-U", CharsetEncoding::kSingleByte,
		{"koi8-ru", "koi8-u"}},
	{"macintosh", "MACINTOSH", CharsetEncoding::kSingleByte,
		{"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
	{"windows-874", "WINDOWS-874", CharsetEncoding::kSingleByte,
		{"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
	{"windows-1250", "CP1250", CharsetEncoding::kSingleByte,
		{"cp1250", "windows-1250", "x-cp1250"}},
	{"windows-1251", "CP1251", CharsetEncoding::kSingleByte,
		{"cp1251", "windows-1251", "x-cp1251"}},
	{"windows-1252", "CP1252", CharsetEncoding::kSingleByte,
		{"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
			"iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
			"us-ascii", "windows-1252", "x-cp1252"}},
	{"windows-1253", "CP1253", CharsetEncoding::kSingleByte,
		{"cp1253", "windows-1253", "x-cp1253"}},
	{"windows-1254", "CP1254", CharsetEncoding::kSingleByte,
		{"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599",
			"iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
	{"windows-1255", "CP1255", CharsetEncoding::kSingleByte,
		{"cp1255", "windows-1255", "x-cp1255"}},
	{"windows-1256", "CP1256", CharsetEncoding::kSingleByte,
		{"cp1256", "windows-1256", "x-cp1256"}},
	{"windows-1257", "CP1257", CharsetEncoding::kSingleByte,
		{"cp1257", "windows-1257", "x-cp1257"}},
	{"windows-1258", "CP1258", CharsetEncoding::kSingleByte,
		{"cp1258", "windows-1258", "x-cp1258"}},
	{"x-mac-cyrillic", "MAC-CYRILLIC", CharsetEncoding::kSingleByte,
		{"x-mac-cyrillic", "x-mac-ukrainian"}},
	// Chinese, Japanese and Korean encodings
	{"GBK", "GBK", CharsetEncoding::kMultiByte,
		{"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
			"iso-ir-58", "x-gbk"}},
	{"gb18030", "GB18030", CharsetEncoding::kMultiByte,
		{"gb18030"}},
	{"Big5", "BIG5-HKSCS", CharsetEncoding::kMultiByte,
		{"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
	{"EUC-JP", "EUC-JP", CharsetEncoding::kMultiByte,
		{"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
	{"ISO-2022-JP", "ISO-2022-JP", CharsetEncoding::kMultiByte,
		{"csiso2022jp", "iso-2022-jp"}},
	{"Shift_JIS", "WINDOWS-31J", CharsetEncoding::kMultiByte,
		{"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
			"x-sjis"}},
	{"EUC-KR", "CP949", CharsetEncoding::kMultiByte,
		{"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
			"ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
};

// A row of the flattened table, also used as the search key. It owns no text: in the table both
// members refer to string literals, which last as long as the program.
struct Label {
	std::string_view label;
	const char* iconvName;

	// Sorting and searching both use this order, so they agree. It compares bytes and ignores
	// iconvName, which lets a key leave that null.
	bool operator<(const Label& other) const { return label < other.label; }
};

// Every label with its iconv name, sorted by label, made once.
const std::vector<Label>&
SortedLabels()
{
	// Built by the first call, and only once even if threads race, as C++ guarantees for local
	// statics. It copies from kEncodings, so that first call must come after kEncodings is
	// constructed, not from another file's static initializer.
	static const std::vector<Label> labels = [] {
		std::vector<Label> sorted;
		for (const CharsetEncoding& encoding : kEncodings) {
			for (const char* label : encoding.labels)
				sorted.push_back({label, encoding.iconvName});
		}
		// The binary search in IconvNameOfLabel relies on this order; the rows above are grouped
		// by encoding, not by label.
		std::sort(sorted.begin(), sorted.end());
		return sorted;
	}();
	return labels;
}

}  // namespace


const std::vector<CharsetEncoding>&
CharsetEncodings()
{
	return kEncodings;
}


const char*
IconvNameOfLabel(std::string_view label)
{
	// No label of the table is longer.
	if (label.empty() || label.size() > 24)
		return nullptr;
	// As long as the limit just checked, so the loop can't write past it, and the lookup needs no
	// heap memory.
	std::array<char, 24> lower{};
	for (size_t i = 0; i < label.size(); i++)
		lower[i] = ToLowerCase(label[i]);
	// The view takes the label's own length; with all 24 bytes the zeros after a shorter label
	// would count and nothing would match.
	Label key{std::string_view(lower.data(), label.size()), nullptr};
	const std::vector<Label>& labels = SortedLabels();
	auto found = std::lower_bound(labels.begin(), labels.end(), key);
	// lower_bound gives the first label not less than the key, which need not be equal: "latin7"
	// lands on "logical" and so yields nullptr, while "Latin1" finds "latin1" and yields "CP1252".
	// The end is tested first because it can't be dereferenced.
	if (found == labels.end() || found->label != key.label)
		return nullptr;
	return found->iconvName;
}
