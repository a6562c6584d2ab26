#pragma once

// A path or a directory the user typed, as one word of a shell command that
// a message suggests, so that the command can be copied as it is.

#include <string>
#include <string_view>

// text as one word of a shell command: as it is when it holds only
// letters, digits and "%+,-./:=@_"; else in single quotes (a quote inside
// becomes '\''); and when it holds control bytes, bidi controls or bytes
// that are not UTF-8, which must not reach the terminal raw, in the $'...'
// form of bash, ksh and zsh, with the escapes of EscapedText, which it reads
// back as the same bytes.
std::string ShellWord(std::string_view text);
