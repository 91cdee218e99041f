// A small hand-written payload for the unit tests.  Tests point the entries'
// chunk lists at their own data; the metadata is fixed.
#include "payload/image.h"
#include "payload/payload.h"

// Unnamed fields are zero, as in a generated table.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

static const unsigned char k_abc[] = {'a', 'b', 'c'};
static const chunk k_abc_chunk = {3, k_abc};
static const chunk *const k_abc_list[] = {&k_abc_chunk};

fileDef g_files[3] = {
    {.checksum = 1219131554u,
     .dir = "/stashwell/bin",
     .name = "abc",
     .num_chunks = 1,
     .chunks = k_abc_list,
     .version_tag = ""},
    {.checksum = 4294967295u, .dir = "/stashwell/lib", .name = "empty", .version_tag = ""},
    {.checksum = 0,
     .dir = "/stashwell/scripts",
     .name = "postprocess_install",
     .version_tag = "",
     .is_postprocess = 1},
};
extern const uint64_t g_nFiles = 3;

extern const char *const g_target_sw_version = "8.1.0";
extern const char *const g_target_sw_version_min = "8.1.0";
extern const char *const g_target_sw_version_max = "8.1.0";
extern const uint32_t g_parent_ticket = 1001;
extern const uint32_t g_service_ticket = 2002;
extern const uint32_t g_hfx_num = 3;
extern const char *const g_target_platform = "rerozU_x86";
extern const char *const g_product = "SW";
extern const char *const g_readme_text = "Unit test notes.";
extern const char *const g_legal_disclaimer =
    "\nDISCLAIMER:\n-----------\nUse %s at 100%% of your own risk.\n";
extern const char *const g_version_file = "/stashwell/bin/version";
extern const char *const g_master_version_file = "/stashwell/version";
extern const int16_t g_services_state = 0;
extern const int32_t g_internal = 0;

extern const image_index g_image_index = {
    {'h', 'f', 'x', 'i', 'n', 's', 't', 'a', 'l', 'l', 'e', 'r', '-', 'i', 'd', 'x'},
    HFX_INDEX_LAYOUT,
    sizeof(fileDef),
    HFX_CODING_RAW,
    0,
    "test",
    g_files,
    &g_nFiles,
    &g_target_sw_version,
    &g_target_sw_version_min,
    &g_target_sw_version_max,
    &g_parent_ticket,
    &g_service_ticket,
    &g_hfx_num,
    &g_target_platform,
    &g_product,
    &g_services_state,
    &g_internal,
    nullptr,
    nullptr,
};
