// Members are written in a fixed order: the layout is a promise to scripts.
#include "inspect_json.h"

#include "installer_traits.h"
#include "json_writer.h"

namespace hfxgen
{

namespace
{

// Writes the patch metadata as the "patch" object. The "record" member is not a field of
// PatchFacts: record_line derives it from the same facts.
void write_patch(JsonWriter &json, const PatchFacts &patch)
{
    json.key("patch");
    json.begin_object();
    json.member("parent_ticket", patch.parent_ticket);
    json.member("service_ticket", patch.service_ticket);
    json.member("hfx", patch.hfx);
    json.member("record", record_line(patch));
    json.member("product", patch.product);
    json.member("target_version", patch.target_version);
    json.member("version_min", patch.version_min);
    json.member("version_max", patch.version_max);
    json.member("platform", patch.platform);
    json.member("services_state", patch.services_state);
    json.member("internal", patch.internal);
    json.end_object();
}

// These flags are not read from the image. The caller derives them with kind_flags from the
// product and the file list, and all six members are written whether true or false.
void write_kind(JsonWriter &json, const KindFlags &kind)
{
    json.key("kind");
    json.begin_object();
    json.member("app", kind.app);
    json.member("spec", kind.spec);
    json.member("vcenter", kind.vcenter);
    json.member("swladdin", kind.swladdin);
    json.member("sql", kind.sql);
    json.member("cofferapp", kind.cofferapp);
    json.end_object();
}

// The caller derives these from the files' script roles through script_flags. Every flag is
// written, false ones included, so a script can test any member without first checking that it
// exists.
void write_scripts(JsonWriter &json, const ScriptFlags &scripts)
{
    json.key("scripts");
    json.begin_object();
    json.member("preprocess", scripts.preprocess);
    json.member("postprocess", scripts.postprocess);
    json.member("pre_uninstall", scripts.pre_uninstall);
    json.member("post_uninstall", scripts.post_uninstall);
    json.member("install_failure", scripts.install_failure);
    json.end_object();
}

// The coding is written by name, "raw" or "zstd", and the level as the index holds it, even for a
// raw payload, where the text form leaves the level out.
void write_compression(JsonWriter &json, const InstallerFacts &facts)
{
    json.key("compression");
    json.begin_object();
    json.member("coding", coding_name(facts.coding));
    json.member("level", facts.coding_level);
    json.end_object();
}

void write_signature(JsonWriter &json, const SignatureFacts &signature)
{
    json.key("signature");
    json.begin_object();
    json.member("signed", signature.is_signed);
    // An unsigned image still gets "key" and "verdict", as nulls, so readers see the same members
    // either way.
    if (signature.is_signed) {
        json.member("key", signature.key);
        json.member("verdict", signature.verdict);
    } else {
        json.member("key", nullptr);
        json.member("verdict", nullptr);
    }
    json.end_object();
}

void write_flags(JsonWriter &json, const EntryFlags &flags)
{
    json.key("flags");
    json.begin_object();
    json.member("required", flags.required);
    json.member("optional", flags.optional);
    json.member("create", flags.create);
    json.member("allow_identical", flags.allow_identical);
    json.member("replace_symlink", flags.replace_symlink);
    json.member("spec_install_sh", flags.spec_install_sh);
    json.member("no_version_check", flags.no_version_check);
    json.member("tag_in_master", flags.tag_in_master);
    json.end_object();
}

void write_file(JsonWriter &json, const EntryFacts &file)
{
    json.begin_object();
    json.member("dir", file.dir);
    json.member("name", file.name);
    json.member("size", file.size);
    json.member("checksum", file.checksum);
    json.key("orig_checksums");
    // This array asks for the line layout, while the files array below takes the default. An entry
    // that replaces nothing gets an empty array.
    json.begin_array(JsonWriter::Layout::line);
    for (uint32_t sum : file.orig_checksums)
        json.value(sum);
    json.end_array();
    json.member("role", role_name(file.role));
    json.member("plugin", file.plugin);
    json.member("version_tag", file.version_tag);
    json.member("java_release", file.java_release);
    write_flags(json, file.flags);
    json.end_object();
}

}  // namespace

// The format string comes first, so a reader can reject a layout it does not know before reading
// on. The sections follow, then one object per file in table order.
std::string inspect_json(const InstallerFacts &facts)
{
    JsonWriter json;
    json.begin_object();
    json.member("format", kInspectFormat);
    json.member("hfxgen_version", facts.hfxgen_version);
    write_patch(json, facts.patch);
    write_kind(json, kind_flags(facts.patch.product, facts.files));
    write_scripts(json, script_flags(facts.files));
    write_compression(json, facts);
    write_signature(json, facts.signature);
    json.key("files");
    json.begin_array();
    for (const EntryFacts &file : facts.files)
        write_file(json, file);
    json.end_array();
    json.end_object();
    return json.finish();
}

}  // namespace hfxgen
