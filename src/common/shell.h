// Building shell commands safely.  Every path that goes into a command run
// through the shell is single-quoted, so that blanks, quotes, ";", "$( )" and
// backticks in it are plain characters of the path.
#ifndef HFX_COMMON_SHELL_H
#define HFX_COMMON_SHELL_H

#include <string>

// `text` as one single-quoted shell word: an embedded ' becomes '\''.
std::string shell_quote(const char *text);

#endif
