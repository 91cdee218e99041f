// hfxgen: the command line of the installer generator.
//
//   hfxgen check    MANIFEST
//   hfxgen generate MANIFEST -o DIR    [--depfile FILE]
//   hfxgen build    MANIFEST -o OUTPUT [--core-lib PATH] [--include-dir DIR]... [-j N]
//                   [--depfile FILE] [--keep-symbols] [--sign KEY]
//   hfxgen keygen   NAME
//   hfxgen sign     --key KEY INSTALLER
//   hfxgen verify   --key PUB... INSTALLER
//   hfxgen inspect  INSTALLER [--json]
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "errors.h"
#include "interrupt.h"
#include "suggest.h"

namespace
{

// One struct serves every subcommand: CLI11 binds each option to a field here, and only the fields
// of the subcommand actually given are filled, the rest keeping their defaults. An empty string
// stands for an option that was not given.
struct Arguments {
    std::string manifest;
    std::string output;
    std::string depfile;
    std::string core_lib;
    bool keep_symbols = false;
    std::vector<std::string> include_dirs;
    // 0 means -j was not given; build_options passes it on unchanged.
    unsigned jobs = 0;
    std::string sign_key;
    std::string key_name;
    std::string installer;
    std::vector<std::string> public_keys;
    bool json = false;
};

// An empty string, meaning the option was absent, becomes no path; an explicitly empty argument
// such as --depfile "" therefore also counts as absent.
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
    // required() makes CLI11 raise a parse error when the positional is missing, and parse reports
    // that with status 2.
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
        app.add_subcommand("build", "Build a static installer (linker: $CXX, else c++)");
    build->add_option("manifest", args.manifest, "Patch manifest (TOML)")->required();
    build->add_option("-o,--output", args.output, "Installer executable to write")->required();
    build->add_option("--core-lib", args.core_lib,
                      "Installer core library (default: <prefix>/lib/libhfxinstaller.a)");
    // The field is a vector, so the option may be repeated and each occurrence appends a
    // directory.
    build->add_option("--include-dir", args.include_dirs,
                      "Installer headers (default: <prefix>/include/hfxinstaller)");
    build->add_option("-j,--jobs", args.jobs,
                      "Threads that compress and copy the payload (default: one per processor)");
    build->add_option("--depfile", args.depfile, "Also write a make-style list of the files read");
    build->add_flag("--keep-symbols", args.keep_symbols,
                    "Keep symbols and debug information (default: stripped)");
    build->add_option("--sign", args.sign_key, "Sign the installer with this secret key file");
    return build;
}

CLI::App *add_keygen(CLI::App &app, Arguments &args)
{
    CLI::App *keygen =
        app.add_subcommand("keygen", "Write a signing key pair: NAME.key (secret) and NAME.pub");
    keygen->add_option("name", args.key_name, "Path and name of the key pair, without suffix")
        ->required();
    return keygen;
}

CLI::App *add_sign(CLI::App &app, Arguments &args)
{
    CLI::App *sign = app.add_subcommand("sign", "Sign a built installer in place");
    // sign and build both write args.sign_key; only one subcommand is parsed per run, so the two
    // never clash.
    sign->add_option("--key", args.sign_key, "Secret key file (from hfxgen keygen)")->required();
    sign->add_option("installer", args.installer, "Installer executable")->required();
    return sign;
}

CLI::App *add_verify(CLI::App &app, Arguments &args)
{
    CLI::App *verify = app.add_subcommand(
        "verify", "Check an installer's signature against public keys (status 0: good)");
    // --key binds a vector, so several public keys can be given (--key a.pub --key b.pub) and
    // run_verify receives them all.
    verify->add_option("--key", args.public_keys, "Public key file (from hfxgen keygen)")
        ->required();
    verify->add_option("installer", args.installer, "Installer executable")->required();
    return verify;
}

CLI::App *add_inspect(CLI::App &app, Arguments &args)
{
    CLI::App *inspect =
        app.add_subcommand("inspect", "Describe a built installer without running it");
    inspect->add_option("installer", args.installer, "Installer executable")->required();
    inspect->add_flag("--json", args.json,
                      "Machine-readable output (see docs/inspect.schema.json)");
    return inspect;
}

// Empty core-lib and sign-key strings become no path, so BuildOptions can tell an absent option
// from a given one.
hfxgen::BuildOptions build_options(const Arguments &args)
{
    hfxgen::BuildOptions options;
    options.output = args.output;
    options.core_lib = optional_path(args.core_lib);
    options.include_dirs.assign(args.include_dirs.begin(), args.include_dirs.end());
    options.jobs = args.jobs;
    options.keep_symbols = args.keep_symbols;
    options.sign_key = optional_path(args.sign_key);
    return options;
}

// Returns the exit status.
int dispatch(const std::string &command, const Arguments &args)
{
    // app.require_subcommand(1) guarantees that exactly one registered subcommand was parsed, so
    // the final else can only be inspect.
    if (command == "check")
        hfxgen::run_check(args.manifest);
    else if (command == "generate")
        hfxgen::run_generate(args.manifest, args.output, optional_path(args.depfile));
    else if (command == "build")
        hfxgen::run_build(args.manifest, build_options(args), optional_path(args.depfile));
    else if (command == "keygen")
        hfxgen::run_keygen(args.key_name);
    else if (command == "sign")
        hfxgen::run_sign(args.installer, args.sign_key);
    else if (command == "verify")
        return hfxgen::run_verify(args.installer,
                                  {args.public_keys.begin(), args.public_keys.end()});
    else
        hfxgen::run_inspect(args.installer, args.json);
    // verify is the only command whose status comes from its result; the others report failure by
    // throwing, which main catches.
    return 0;
}

// Status of a usage error, apart from the failures of a run (1).
constexpr int kUsageStatus = 2;

int usage_error(const std::string &message, const std::string &command)
{
    // command carries its own leading space. For example, " build" gives "Run "hfxgen build
    // --help"", and an empty one gives "hfxgen --help".
    std::cerr << "hfxgen: error: " << message << "\nRun \"hfxgen" << command
              << " --help\" for usage.\n";
    return kUsageStatus;
}

// The subcommand the user typed when it is none of ours, else nothing.
std::optional<std::string> unknown_subcommand(const CLI::App &app, int argc, char **argv)
{
    // A first argument starting with '-' is an option such as --help, left to CLI11; with no
    // argument at all, CLI11 reports the missing subcommand itself.
    if (argc < 2 || argv[1][0] == '-')
        return std::nullopt;
    // An empty filter lists every registered subcommand.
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

// The subcommand given ("build"), else "".
std::string parsed_subcommand(const CLI::App &app)
{
    for (const CLI::App *sub : app.get_subcommands({}))
        if (sub->parsed())
            return sub->get_name();
    return "";
}

// " build" when the error is in a subcommand's arguments, else "".
std::string failed_command(const CLI::App &app)
{
    std::string name = parsed_subcommand(app);
    return name.empty() ? "" : " " + name;
}

// Nothing to go on, else the status to exit with (help and version shown here).
std::optional<int> parse(CLI::App &app, int argc, char **argv)
{
    // Checked before CLI11 parses, so that a mistyped name gets a suggestion drawn from the
    // registered names instead of CLI11's own message; the status is still 2.
    if (std::optional<std::string> typed = unknown_subcommand(app, argc, argv))
        return usage_error("unknown subcommand \"" + *typed + "\"; did you mean \"" +
                               hfxgen::closest_word(*typed, subcommand_names(app)) + "\"?",
                           "");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &success) {
        // app.exit prints the help or version text and returns status 0 for CLI::Success.
        return app.exit(success);  // --help, --version
    } catch (const CLI::ParseError &error) {
        // failed_command runs after the parse threw: a subcommand already marked parsed means the
        // error lies in its arguments.
        return usage_error(error.what(), failed_command(app));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{
        "hfxgen: turns a patch manifest into installer data sources or a static installer"};
    // dispatch relies on exactly one subcommand being present.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("hfxgen ") + HFXGEN_VERSION);
    Arguments args;
    add_check(app, args);
    add_generate(app, args);
    add_build(app, args);
    add_keygen(app, args);
    add_sign(app, args);
    add_verify(app, args);
    add_inspect(app, args);
    if (std::optional<int> status = parse(app, argc, argv))
        return *status;
    // Starts at 1 so that any exception caught below leaves a failure status.
    int status = 1;
    try {
        status = dispatch(parsed_subcommand(app), args);
    } catch (const hfxgen::Error &error) {
        // Error and ManifestError messages are printed as they stand; only other exceptions get
        // the "hfxgen: error:" prefix.
        std::cerr << error.what() << '\n';
    } catch (const hfxgen::ManifestError &error) {
        std::cerr << error.what() << '\n';
    } catch (const std::exception &error) {
        std::cerr << "hfxgen: error: " << error.what() << '\n';
    }
    // The scratch files are gone by now.  A signal caught after the last
    // check still ends the process as the signal, never as a success.
    hfxgen::reraise_interrupt();
    return status;
}
