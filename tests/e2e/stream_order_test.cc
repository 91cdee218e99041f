// Unattended runs write to a pipe or a file, where standard output is
// buffered and the error stream is not: the console must still show every
// line in the order the session log holds them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <vector>

#include "harness.h"
#include "product_host.h"

using namespace e2e;

namespace
{

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The first line of `shown` that the log does not hold after the lines
// before it, or "" when every line appears in the log in the same order.
std::string first_out_of_order(const std::string &shown, const std::string &log)
{
    std::vector<std::string> log_lines = lines_of(mask_times(log));
    auto at = log_lines.begin();
    for (const std::string &line : lines_of(mask_times(shown))) {
        at = std::find(at, log_lines.end(), line);
        if (at == log_lines.end())
            return line;
        ++at;
    }
    return "";
}

// Scripts that write to both streams, so that a clean installation and
// uninstallation show something on each.
Patch talkative_patch()
{
    Patch patch = product_patch(
        "",
        "\n[[file]]\nsource = \"p/post_uninstall-98765.sh\"\ndir = \"/stashwell/scripts\"\n"
        "role = \"uninstall_post\"\n",
        "#!/bin/sh\necho 'post-install says'\necho 'post-install warns' >&2\n");
    patch.files["p/post_uninstall-98765.sh"] =
        "#!/bin/sh\necho 'post-uninstall says'\necho 'post-uninstall warns' >&2\n";
    return patch;
}

struct Case {
    const char *what;
    std::function<void(FakeHost &)> prepare;
    std::vector<std::string> args;
    int status;
};

}  // namespace

TEST(StreamOrder, BothStreamsInTheOrderOfTheLog)
{
    E2E_REQUIRE_HOSTS();
    std::string installer = build_installer(talkative_patch());
    const Case cases[] = {
        {"a refusal after the banner (a FIFO at a destination)",
         [](FakeHost &host) {
             ASSERT_EQ(unlink(host.host_path(k_catalogd).c_str()), 0);
             ASSERT_EQ(mkfifo(host.host_path(k_catalogd).c_str(), 0644), 0);
         },
         {"-no_questions"},
         1},
        {"the process gate's report",
         [](FakeHost &host) { host.write("/usr/zelvo/running", "root  4242  catalogd\n"); },
         {"-no_questions"},
         1},
        {"an installation", [](FakeHost &) {}, {"-force", "-no_questions"}, 0},
        {"an uninstallation",
         [](FakeHost &host) { ASSERT_EQ(host.run({"-force"}).status, 0); },
         {"-uninstall", "-force", "-no_questions"},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The same run with the streams apart: what each stream holds.
        FakeHost apart_host;
        add_product(apart_host);
        apart_host.add_installer(installer);
        c.prepare(apart_host);
        RunResult apart = apart_host.run(c.args);
        ASSERT_EQ(apart.status, c.status) << apart.err;
        ASSERT_NE(apart.err, "") << "the case shows nothing on the error stream";
        std::vector<std::string> every_line = lines_of(apart.out + apart.err);
        std::sort(every_line.begin(), every_line.end());
        for (Streams streams : {Streams::one_pipe, Streams::one_file}) {
            SCOPED_TRACE(streams == Streams::one_pipe ? "one pipe" : "one file");
            FakeHost host;
            add_product(host);
            host.add_installer(installer);
            c.prepare(host);
            RunOptions options;
            options.streams = streams;
            RunResult run = host.run(c.args, options);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.err, "");
            std::vector<std::string> shown = lines_of(run.out);
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(mask_times(run.out).size(), mask_times(apart.out + apart.err).size());
            EXPECT_EQ(shown, every_line);
            EXPECT_EQ(first_out_of_order(run.out, run.log), "") << run.out;
        }
    }
}
