// hfxgen: the command line of the installer generator.
//
//   hfxgen check    MANIFEST
//   hfxgen generate MANIFEST -o DIR    [--depfile FILE]
//   hfxgen build    MANIFEST -o OUTPUT [--core-lib PATH] [--include-dir DIR]... [-j N] [--depfile
//   FILE]
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "errors.h"
#include "interrupt.h"
#include "suggest.h"

#ifndef HFXGEN_VERSION
#define HFXGEN_VERSION "unknown"
#endif

namespace
{

struct Arguments {
    std::string manifest;
    std::string output;
    std::string depfile;
    std::string core_lib;
    bool keep_symbols = false;
    std::vector<std::string> include_dirs;
    unsigned jobs = 0;
};

std::optional<std::filesystem::path> optional_path(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

CLI::App *add_check(CLI::App &app, Arguments &args)
{
    CLI::App *check =
        app.add_subcommand("check", "Check a manifest and read its payload; write nothing");
    check->add_option("manifest", args.manifest, "Patch manifest (TOML)")->required();
    return check;
}

CLI::App *add_generate(CLI::App &app, Arguments &args)
{
    CLI::App *generate =
        app.add_subcommand("generate", "Write the installer's data sources into a directory");
    generate->add_option("manifest", args.manifest, "Patch manifest (TOML)")->required();
    generate->add_option("-o,--output", args.output, "Directory for metadata.cc and chunks<N>.cc")
        ->required();
    generate->add_option("--depfile", args.depfile,
                         "Also write a make-style list of the files read");
    return generate;
}

CLI::App *add_build(CLI::App &app, Arguments &args)
{
    CLI::App *build =
        app.add_subcommand("build", "Build a static installer (compiler: $CXX, else c++)");
    build->add_option("manifest", args.manifest, "Patch manifest (TOML)")->required();
    build->add_option("-o,--output", args.output, "Installer executable to write")->required();
    build->add_option("--core-lib", args.core_lib,
                      "Installer core library (default: <prefix>/lib/libhfxinstaller.a)");
    build->add_option("--include-dir", args.include_dirs,
                      "Installer headers (default: <prefix>/include/hfxinstaller)");
    build->add_option("-j,--jobs", args.jobs, "Parallel compiles (default: one per processor)");
    build->add_option("--depfile", args.depfile, "Also write a make-style list of the files read");
    build->add_flag("--keep-symbols", args.keep_symbols,
                    "Keep symbols and debug information (default: stripped)");
    return build;
}

hfxgen::BuildOptions build_options(const Arguments &args)
{
    hfxgen::BuildOptions options;
    options.output = args.output;
    options.core_lib = optional_path(args.core_lib);
    options.include_dirs.assign(args.include_dirs.begin(), args.include_dirs.end());
    options.jobs = args.jobs;
    options.keep_symbols = args.keep_symbols;
    return options;
}

void dispatch(const CLI::App *check, const CLI::App *generate, const Arguments &args)
{
    if (check->parsed())
        hfxgen::run_check(args.manifest);
    else if (generate->parsed())
        hfxgen::run_generate(args.manifest, args.output, optional_path(args.depfile));
    else
        hfxgen::run_build(args.manifest, build_options(args), optional_path(args.depfile));
}

// Status of a usage error, apart from the failures of a run (1).
constexpr int kUsageStatus = 2;

int usage_error(const std::string &message, const std::string &command)
{
    std::cerr << "hfxgen: error: " << message << "\nRun \"hfxgen" << command
              << " --help\" for usage.\n";
    return kUsageStatus;
}

// The subcommand the user typed when it is none of ours, else nothing.
std::optional<std::string> unknown_subcommand(const CLI::App &app, int argc, char **argv)
{
    if (argc < 2 || argv[1][0] == '-')
        return std::nullopt;
    for (const CLI::App *sub : app.get_subcommands({}))
        if (sub->get_name() == argv[1])
            return std::nullopt;
    return argv[1];
}

std::vector<std::string> subcommand_names(const CLI::App &app)
{
    std::vector<std::string> names;
    for (const CLI::App *sub : app.get_subcommands({}))
        names.push_back(sub->get_name());
    return names;
}

// " build" when the error is in a subcommand's arguments, else "".
std::string failed_command(const CLI::App &app)
{
    for (const CLI::App *sub : app.get_subcommands({}))
        if (sub->parsed())
            return " " + sub->get_name();
    return "";
}

// Nothing to go on, else the status to exit with (help and version shown here).
std::optional<int> parse(CLI::App &app, int argc, char **argv)
{
    if (std::optional<std::string> typed = unknown_subcommand(app, argc, argv))
        return usage_error("unknown subcommand \"" + *typed + "\"; did you mean \"" +
                               hfxgen::closest_word(*typed, subcommand_names(app)) + "\"?",
                           "");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &success) {
        return app.exit(success);  // --help, --version
    } catch (const CLI::ParseError &error) {
        return usage_error(error.what(), failed_command(app));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{
        "hfxgen: turns a patch manifest into installer data sources or a static installer"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("hfxgen ") + HFXGEN_VERSION);
    Arguments args;
    CLI::App *check = add_check(app, args);
    CLI::App *generate = add_generate(app, args);
    add_build(app, args);
    if (std::optional<int> status = parse(app, argc, argv))
        return *status;
    try {
        dispatch(check, generate, args);
        return 0;
    } catch (const hfxgen::Error &error) {
        std::cerr << error.what() << '\n';
    } catch (const hfxgen::ManifestError &error) {
        std::cerr << error.what() << '\n';
    } catch (const std::exception &error) {
        std::cerr << "hfxgen: error: " << error.what() << '\n';
    }
    hfxgen::reraise_interrupt();  // the scratch files are gone by now
    return 1;
}
