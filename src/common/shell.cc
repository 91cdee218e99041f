/*
 * Wraps text in single quotes so the shell reads it as one literal word.
 */
#include "common/shell.h"

std::string shell_quote(const char *text)
{
    std::string word = "'";
    for (const char *p = text; *p; p++) {
        if (*p == '\'')
            word += "'\\''";
        else
            word += *p;
    }
    word += "'";
    return word;
}
