/*
 * Checks read_line over in-memory streams, and confirm over stdin fed by feed_stdin with standard
 * output captured. g_extract_only keeps the session log out of these tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "capture.h"
#include "console/display.h"
#include "console/prompt.h"
#include "state/state.h"

namespace
{

std::vector<std::string> all_lines(const std::string &input)
{
    // fmemopen wraps the string as a read-only stream; read_line returns null at its end, which
    // stops the loop.
    FILE *stream = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    std::vector<std::string> lines;
    while (char *line = read_line(stream))
        lines.push_back(line);
    fclose(stream);
    return lines;
}

}  // namespace

TEST(ReadLine, Pieces)
{
    using Lines = std::vector<std::string>;
    // A line's newline is dropped, but an empty line comes back as "\n" itself, so it stays
    // distinct from end of input.
    EXPECT_EQ(all_lines("\n"), Lines{"\n"});
    EXPECT_EQ(all_lines("abc\n"), Lines{"abc"});
    EXPECT_EQ(all_lines("abc\n\nlast"), (Lines{"abc", "\n", "last"}));
    EXPECT_EQ(all_lines(""), Lines{});
    std::string long_line(3000, 'x');
    // Lines come back in pieces of at most 2055 characters, so 3000 gives 2055 and then 945.
    EXPECT_EQ(all_lines(long_line + "\n"), (Lines{std::string(2055, 'x'), std::string(945, 'x')}));
    // Exactly 2055 characters: the newline comes back alone next.
    EXPECT_EQ(all_lines(std::string(2055, 'y') + "\n"), (Lines{std::string(2055, 'y'), "\n"}));
}

// Enter takes the default yes, and y/Y or n/N as the first character decide. Anything else prints
// "Unknown response." and asks again with the short prompt.
TEST(Confirm, Answers)
{
    g_extract_only = 1;  // keep the session log out of this test
    struct {
        const char *input;
        int answer;
        const char *shown;
    } cases[] = {
        {"\n", 1, "Go on?  [y,n] (y) "},
        {"y\n", 1, "Go on?  [y,n] (y) "},
        {"Yes please\n", 1, "Go on?  [y,n] (y) "},
        {"n\n", 0, "Go on?  [y,n] (y) "},
        {"No\n", 0, "Go on?  [y,n] (y) "},
        // Only the first character counts; a blank first is unknown.
        {" y\nnope\n", 0, "Go on?  [y,n] (y) Unknown response.\n[y,n] (y) "},
        {"?\nx\n\n", 1,
         "Go on?  [y,n] (y) Unknown response.\n[y,n] (y) Unknown response.\n[y,n] (y) "},
    };
    for (const auto &c : cases) {
        feed_stdin(c.input);
        Capture out(1);
        int answer = confirm("Go on?");
        EXPECT_EQ(answer, c.answer) << c.input;
        EXPECT_EQ(out.text(), c.shown) << c.input;
    }
}

// With g_no_questions the question is shown and answered no, while silent mode shows nothing.
// Neither reads input, so the fed "y" is still there afterwards.
TEST(Confirm, NoQuestionsAndSilentAnswerNo)
{
    g_extract_only = 1;
    feed_stdin("y\n");
    g_no_questions = 1;
    {
        Capture out(1);
        EXPECT_EQ(confirm("Go on?"), 0);
        EXPECT_EQ(out.text(), "Go on?  ");
    }
    g_no_questions = 0;
    g_silent = 1;
    {
        Capture out(1);
        EXPECT_EQ(confirm("Go on?"), 0);
        EXPECT_EQ(out.text(), "");
    }
    g_silent = 0;
    EXPECT_STREQ(read_line(stdin), "y");  // nothing was read
}

// At end of input confirm exits with status 1, and the expected standard error holds ": Success"
// before its message.
TEST(Confirm, EndOfInputEndsTheRun)
{
    g_extract_only = 1;
    EXPECT_EXIT(
        {
            feed_stdin("");
            confirm("Go on?");
        },
        testing::ExitedWithCode(1),
        "^: Success\nNo answer was read before the end of input, exiting\\.\n$");
}
