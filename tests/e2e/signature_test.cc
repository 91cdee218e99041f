// Signed installers as an administrator meets them: every kind of tampering
// refused with its own message, with and without a host that keeps trusted
// keys, and the trusted keys enforced for every mode but help, readme and
// disclaimer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "elf_probe.h"
#include "harness.h"
#include "patches.h"

using namespace e2e;

namespace
{

const char k_keys_dir[] = "/etc/hfxinstaller/trusted-keys";
const char k_contact[] = "Contact your support representative for assistance.\n";

// The public key's text as the installer names it: kind and key, no comment.
std::string key_text(const std::string &key)
{
    std::string line = read_file(key + ".pub");
    return line.substr(0, line.find(' ', line.find(' ') + 1));
}

// The demo patch built with `args`; symbols kept, so that a test can find a
// function to damage.
std::string demo_build(std::vector<std::string> args)
{
    args.push_back("--keep-symbols");
    return read_file(build_installer(demo_patch(), args));
}

std::string signed_by(const std::string &key)
{
    return demo_build({"--sign", test_key(key) + ".key"});
}

void trust(FakeHost &host, const std::string &key)
{
    host.mkdir("/etc/hfxinstaller");
    host.mkdir(k_keys_dir);
    host.write(std::string(k_keys_dir) + "/" + key + ".pub", read_file(test_key(key) + ".pub"));
}

// A mode that changes nothing on the host but needs the image trusted.
RunResult extract(FakeHost &host)
{
    return host.run({"-extractonly", "/tmp"});
}

struct Tampering {
    const char *what;
    std::function<void(std::string &)> change;
    std::string err_begins;  // the whole error output unless `prefix_only`
    bool prefix_only = false;
};

std::vector<Tampering> tamperings()
{
    auto flip = [](std::string &image, uint64_t offset) { image[offset] ^= 0x01; };
    return {
        {"a flipped code byte",
         [=](std::string &image) { flip(image, symbol_offset(image, "_Z10show_usagev")); },
         std::string("\nThe installer's signature does not match its contents: it was changed "
                     "after it was signed.\n") +
             k_contact},
        // A raw file's checksum tells first; a compressed frame is never
        // decoded before the signature holds, and here it does not.
        {"a flipped payload byte",
         [=](std::string &image) { flip(image, section(image, ".hfx_payload").sh_offset); },
         packed_signed_builds()
             ? std::string("\nThe installer's signature does not match its contents: it was "
                           "changed after it was signed.\n") +
                   k_contact
             : "\nChecksum for file abc is incorrect.\nExpected 1219131554 but got ",
         !packed_signed_builds()},
        {"appended bytes", [](std::string &image) { image += "appended"; },
         std::string("\nThe installer file is longer than the image that was signed: bytes were "
                     "appended to it after signing.\n") +
             k_contact},
        {"a truncated image", [](std::string &image) { image.resize(image.size() - 4096); },
         std::string("\nThe installer file is shorter than the image that was signed: it is "
                     "incomplete.\n") +
             k_contact},
        {"a damaged signature record",
         [=](std::string &image) {
             // The record's own place in the file.
             flip(image, section(image, ".hfx_signature").sh_offset + 32);
         },
         std::string("\nThe installer's signature record is damaged.\n") + k_contact},
    };
}

}  // namespace

// Damage is found whether or not the host keeps trusted keys, before any
// option is looked at, and nothing is written.
TEST(Signature, EveryTamperingIsRefusedWithItsOwnMessage)
{
    E2E_REQUIRE_HOSTS();
    std::string image = signed_by("alpha");
    for (bool with_store : {false, true}) {
        for (const Tampering &tampering : tamperings()) {
            SCOPED_TRACE(std::string(tampering.what) + (with_store ? ", keys trusted" : ""));
            FakeHost host;
            if (with_store)
                trust(host, "alpha");
            std::string damaged = image;
            tampering.change(damaged);
            host.write("/hfxinstaller", damaged, 0755);
            for (const char *option : {"-help", "-extractonly"}) {
                RunResult run = host.run({option, "/tmp"});
                EXPECT_EQ(run.status, 1) << option;
                if (tampering.prefix_only)
                    EXPECT_EQ(run.err.substr(0, tampering.err_begins.size()), tampering.err_begins);
                else
                    EXPECT_EQ(run.err, tampering.err_begins);
            }
            EXPECT_EQ(host.tree("/tmp"), "d 1777 0 /tmp\n");
        }
    }
}

struct TrustCase {
    const char *what;
    std::string image;    // as built
    const char *trusted;  // key kept by the host, or null
    int status;           // of a mode that needs trust
    std::string err;      // of that mode
};

TEST(Signature, TrustedKeysDecideEveryModeButTheInformationOnes)
{
    E2E_REQUIRE_HOSTS();
    std::string alpha = signed_by("alpha");
    std::string beta = signed_by("beta");
    std::string none = demo_build({});
    std::string refusal_tail = "\nNothing was changed.\n";
    std::vector<TrustCase> cases = {
        {"signed, no keys kept", alpha, nullptr, 0, ""},
        {"unsigned, no keys kept", none, nullptr, 0, ""},
        {"signed by a trusted key", alpha, "alpha", 0, ""},
        {"signed by another key", beta, "alpha", 1,
         "\nThis installer is signed by the key \"" + key_text(test_key("beta")) +
             "\", which is not among the trusted keys in " + k_keys_dir + "." + refusal_tail},
        {"not signed", none, "alpha", 1,
         std::string("\nThis host accepts only installers signed by a key in ") + k_keys_dir +
             ", and this installer is not signed." + refusal_tail},
    };
    for (const TrustCase &c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        if (c.trusted)
            trust(host, c.trusted);
        host.write("/hfxinstaller", c.image, 0755);
        RunResult run = extract(host);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(host.exists("/tmp/README"), c.status == 0);
        for (const char *option : {"-help", "-readme", "-disclaimer"}) {
            RunResult information = host.run({option});
            EXPECT_EQ(information.status, 0) << option;
            EXPECT_EQ(information.err, "") << option;
        }
    }
}

// A key store that others could add to, or a key that is a link, is not a
// store of trust: every run that needs trust is refused.
TEST(Signature, AStoreOthersCouldChangeIsRefused)
{
    E2E_REQUIRE_HOSTS();
    std::string alpha = signed_by("alpha");
    struct StoreCase {
        const char *what;
        std::function<void(FakeHost &)> spoil;
        std::string err;
    };
    std::string key_path = std::string(k_keys_dir) + "/alpha.pub";
    std::vector<StoreCase> cases = {
        {"a store writable by others",
         [](FakeHost &host) { chmod(host.host_path(k_keys_dir).c_str(), 0777); },
         std::string("\nThe trusted keys at ") + k_keys_dir +
             " cannot be relied on: other users may write to it.\nNothing was changed.\n"},
        {"a key that is a link",
         [&](FakeHost &host) {
             host.write("/tmp/elsewhere.pub", read_file(test_key("alpha") + ".pub"));
             unlink(host.host_path(key_path).c_str());
             symlink("/tmp/elsewhere.pub", host.host_path(key_path).c_str());
         },
         "\nThe trusted keys at " + key_path +
             " cannot be relied on: a symbolic link that is not followed.\nNothing was changed.\n"},
        {"a key that does not read",
         [&](FakeHost &host) { host.write(key_path, "hfx-ed25519 not-a-key\n"); },
         "\nThe trusted keys at " + key_path +
             " cannot be relied on: it is not a public key written by hfxgen keygen.\nNothing "
             "was changed.\n"},
        {"a store writable by its group",
         [](FakeHost &host) { chmod(host.host_path(k_keys_dir).c_str(), 0775); },
         std::string("\nThe trusted keys at ") + k_keys_dir +
             " cannot be relied on: other users may write to it.\nNothing was changed.\n"},
        // Only its file ".pub" would leave the store with no key: no policy.
        {"a key file named \".pub\"",
         [&](FakeHost &host) {
             rename(host.host_path(key_path).c_str(),
                    host.host_path(std::string(k_keys_dir) + "/.pub").c_str());
         },
         std::string("\nThe trusted keys at ") + k_keys_dir +
             "/.pub cannot be relied on: a key file is named for its signer, such as "
             "vendor.pub.\nNothing was changed.\n"},
        {"a second key in the file",
         [&](FakeHost &host) {
             host.write(key_path, read_file(test_key("alpha") + ".pub") +
                                      read_file(test_key("beta") + ".pub"));
         },
         "\nThe trusted keys at " + key_path +
             " cannot be relied on: it holds more than one line: a key file holds one key.\n"
             "Nothing was changed.\n"},
        {"anything after the key",
         [&](FakeHost &host) {
             host.write(key_path, read_file(test_key("alpha") + ".pub") + "# added later\n");
         },
         "\nThe trusted keys at " + key_path +
             " cannot be relied on: it holds more than one line: a key file holds one key.\n"
             "Nothing was changed.\n"},
    };
    for (const StoreCase &c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        trust(host, "alpha");
        c.spoil(host);
        host.write("/hfxinstaller", alpha, 0755);
        RunResult run = extract(host);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(host.exists("/tmp/README"));
    }
}
