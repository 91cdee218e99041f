// Start-up: prepare the process, verify the payload, derive the patch kind.
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common/interrupt.h"
#include "common/parallel.h"
#include "console/display.h"
#include "driver/driver.h"
#include "driver/image_check.h"
#include "payload/content.h"
#include "payload/crc.h"
#include "payload/delta.h"
#include "payload/filedef.h"
#include "state/state.h"

static int plugin_is(const fileDef *file, const char *kind)
{
    return file->plugin && strcmp(file->plugin, kind) == 0;
}

// A storage-appliance patch looks only at the package-spec kind.
static void set_kind_flags(const fileDef *file)
{
    if (plugin_is(file, "INSTSPEC"))
        g_spec = 1;
    if (g_cofferapp)
        return;
    if (plugin_is(file, "DODAV") || plugin_is(file, "INSTSPEC"))
        g_app = 1;
    if (plugin_is(file, "swvcplugin"))
        g_vcenter = 1;
    if (plugin_is(file, "TelvSWLAddIn"))
        g_swladdin = 1;
    if (plugin_is(file, "SQL"))
        g_sql = 1;
}

// A script is run by the script runner, never installed.
static void set_script_flags(fileDef *file)
{
    struct {
        int32_t role;
        int32_t *flag;
    } roles[] = {
        {file->is_preprocess, &g_preprocess},
        {file->is_postprocess, &g_post_process},
        {file->is_pre_uninstall, &g_pre_proc_uninstall},
        {file->is_post_uninstall, &g_post_proc_uninstall},
        {file->is_install_failure, &g_install_failure_script},
    };
    for (const auto &r : roles) {
        if (r.role) {
            *r.flag = 1;
            file->skip = 1;
        }
    }
}

[[noreturn]] static void payload_damaged(const fileDef *file, uint32_t computed)
{
    display_err_fmt("\nChecksum for file %s is incorrect.\nExpected %u but got %u\n"
                    "Contact your support representative for assistance.\n",
                    file->name, file->checksum, computed);
    display_out("\nThe following is the readme:\n");
    display_readme(nullptr, 0);
    exit(1);
}

namespace
{

struct file_check {
    uint32_t computed = 0;
    int decoded = 0;        // the stored bytes are whole (always true of a raw image)
    bool deferred = false;  // to be decoded once the image's signature holds
};

// A frame whose header states no size an image can hold is damaged and
// never decoded.
void decode_for_checksum(const fileDef *file, file_check &check)
{
    if (frame_header_sound(file))
        check.decoded = fileDef_computeChecksum(file, &check.computed);
}

// The start-up tasks, longest first so that no worker is left with a long
// one at the end.  A task's cost is counted in bytes checksummed: hashing a
// byte takes about six times as long.  A compressed file's checksum is of its
// stored frame (decoded only when damaged); its size comes from the chunk
// records, since reading each frame's header would map the whole payload
// before any work starts.
std::vector<uint64_t> longest_first(const own_image &image)
{
    constexpr uint64_t k_slow = 6;
    std::vector<std::pair<uint64_t, uint64_t>> costs;
    costs.reserve(image.tasks + g_nFiles);
    for (uint64_t t = 0; t < image.tasks; t++)
        costs.emplace_back(2 * k_digest_leaf_size * k_slow, t);
    for (uint64_t i = 0; i < g_nFiles; i++)
        costs.emplace_back(stored_size(&g_files[i]), image.tasks + i);
    std::stable_sort(costs.begin(), costs.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<uint64_t> order;
    order.reserve(costs.size());
    for (const auto &cost : costs)
        order.push_back(cost.second);
    return order;
}

// Every file's checksum and, for a signed image, every leaf pair of its
// digest, side by side on the machine's processors; results in table order.
std::vector<file_check> check_payload(const own_image &image)
{
    std::vector<file_check> checks(g_nFiles);
    std::vector<uint64_t> order = longest_first(image);
    run_parallel(order.size(), worker_count(), [&](uint64_t next) {
        uint64_t task = order[next];
        if (task < image.tasks) {
            hash_own_leaves(task);
            return;
        }
        const fileDef *file = &g_files[task - image.tasks];
        file_check &check = checks[task - image.tasks];
        // A frame whose header is unsound is damaged whatever its record says.
        if (frame_header_sound(file) && stored_bytes_proven(file)) {
            check = {file->checksum, 1};
            return;
        }
        // A delta cannot be decoded without its original: stored bytes other
        // than those hfxgen proved are damage.
        if (delta_of(file)) {
            check = {stored_bytes_checksum(file), 0};
            return;
        }
        // A signed image decodes nothing before its signature holds: a frame
        // made to decode for ever must first be the vendor's.
        if (image.slot.is_signed && payload_is_compressed())
            check.deferred = true;
        else
            decode_for_checksum(file, check);
    });
    return checks;
}

// The files whose frames waited for the signature, decoded now.
void decode_deferred(std::vector<file_check> &checks)
{
    run_parallel(g_nFiles, worker_count(), [&](uint64_t i) {
        if (checks[i].deferred)
            decode_for_checksum(&g_files[i], checks[i]);
    });
}

// Stored bytes that do not decode are damaged whatever the checksum.
void judge_file(const fileDef *file, const file_check &check)
{
    if (!check.decoded || !checksums_match(check.computed, file->checksum))
        payload_damaged(file, check.computed);
}

}  // namespace

void startup(void)
{
    umask(077);
    char *stamp = get_local_time();
    display_log_fmt("Start time: %s\n", stamp);
    free(stamp);
    atexit(do_before_exit);
    install_signal_handlers();

    if (strcmp(g_product, "COF-A") == 0)
        g_cofferapp = 1;
    // A signed image is measured before any payload page is touched: a
    // truncated file would fault there instead of being reported.
    own_image &image = open_own_image();
    std::vector<file_check> checks = check_payload(image);
    bool signature_judged = false;
    for (uint64_t i = 0; i < g_nFiles; i++) {
        fileDef *file = &g_files[i];
        if (file->plugin)
            set_kind_flags(file);
        if (checks[i].deferred && !signature_judged) {
            finish_own_image(image);
            decode_deferred(checks);
            signature_judged = true;
        }
        judge_file(file, checks[i]);
        set_script_flags(file);
        file->written = 0;
        file->created = 0;
    }
    if (!signature_judged)
        finish_own_image(image);
}
