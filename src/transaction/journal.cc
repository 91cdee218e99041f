#include "transaction/journal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/cleanup.h"
#include "common/fd_io.h"
#include "common/interrupt.h"
#include "common/safe_open.h"
#include "console/display.h"
#include "payload/filedef.h"
#include "product/patch_store.h"
#include "transaction/file_utils.h"
#include "transaction/record.h"

namespace
{

const char k_journal_name[] = "hfxinstaller.journal";
const char k_header[] = "hfxinstaller journal 1";
// Far above any real journal (a line per table entry): a bigger file is not ours.
const off_t k_max_journal_size = 64 << 20;

const char *const k_phase_names[] = {"saving",    "writing",  "recording",
                                     "restoring", "restored", "committed"};

int journal_fd = -1;

int journal_failed(const char *what)
{
    display_err_fmt(
        "Cannot %s the journal %s: %s\nNothing was changed; it is not safe to continue.\n", what,
        journal_path().c_str(), strerror(errno));
    return 0;
}

// Appends `text` and flushes it.  1 on success, 0 with errno set.
int append(const std::string &text)
{
    return journal_fd >= 0 && write_all(journal_fd, text.data(), text.size()) &&
           fsync(journal_fd) == 0;
}

// Creates the journal with `text`; its directory entry is flushed too.
int create(const std::string &text)
{
    journal_fd =
        open_in_store(journal_path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
    if (journal_fd < 0)
        return journal_failed("create");
    if (!append(text) || !sync_store_dir(g_pack_uninstall_dir)) {
        int error = errno;
        journal_discard();
        errno = error;
        return journal_failed("write");
    }
    return 1;
}

std::string head(const char *operation)
{
    return std::string(k_header) + "\npatch " + product_id_text() + "\noperation " + operation +
           "\n";
}

std::string phase_line(journal_phase phase)
{
    return std::string("phase ") + k_phase_names[phase] + "\n";
}

void remove_at_exit(void)
{
    journal_discard();
}

// --- reading --------------------------------------------------------------

int untrusted(const char *why)
{
    display_err_fmt("\nThe journal %s cannot be trusted (%s).\nNothing was recovered or changed; "
                    "check the product and remove the journal by hand.\n",
                    journal_path().c_str(), why);
    return -1;
}

// Reads the journal at `path` when it is a regular file of ours; 0 when
// there is none.  `refuse` says why one cannot be trusted.
int read_text_at(const std::string &path, std::string *text, int (*refuse)(const char *why))
{
    int fd = open_in_store(path.c_str(), O_RDONLY);
    // A backup set this run may not read is one it cannot change either:
    // its own checks refuse it.
    if (fd < 0 && (errno == ENOENT || errno == EACCES))
        return 0;
    if (fd < 0)
        return refuse(open_error_text(errno));
    unique_fd closer(fd);
    struct stat st;
    if (fstat(fd, &st) != 0)
        return refuse(strerror(errno));
    if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & 022))
        return refuse("it belongs to another user or others may write it");
    if (st.st_size > k_max_journal_size)
        return refuse("it is far too large");
    if (!read_all(fd, text, k_max_journal_size))
        return refuse(errno == EFBIG ? "it is far too large" : strerror(errno));
    return 1;
}

int read_text(std::string *text)
{
    return read_text_at(journal_path(), text, untrusted);
}

// The value of the line `key` (the last one when there are several).
std::string value_of(const std::string &text, const char *key)
{
    std::string value, prefix = std::string(key) + " ";
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (text.compare(start, prefix.size(), prefix) == 0)
            value = text.substr(start + prefix.size(), end - start - prefix.size());
    return value;
}

int unreadable(const char *)
{
    return -1;
}

int parse_index(const std::string &value, uint64_t *index)
{
    char *end = nullptr;
    errno = 0;
    unsigned long long n = strtoull(value.c_str(), &end, 10);
    if (value.empty() || *end || errno || n >= g_nFiles)
        return 0;
    *index = n;
    return 1;
}

int parse_phase(const std::string &value, journal_phase *phase)
{
    for (int p = PHASE_SAVING; p <= PHASE_COMMITTED; p++)
        if (value == k_phase_names[p]) {
            *phase = static_cast<journal_phase>(p);
            return 1;
        }
    return 0;
}

// One body line, "key value", into `state`.  0 when the line is not one
// of those a run writes after the head.
int parse_line(const std::string &key, const std::string &value, journal_state *state, int *began)
{
    uint64_t index = 0;
    if (key == "missing-copy") {
        state->missing_copy = value == "1";
        return value == "0" || value == "1";
    }
    if (key == "kept") {
        state->kept.insert(value);
        return !value.empty();
    }
    if (key == "phase") {
        *began = 1;
        return parse_phase(value, &state->phase);
    }
    if (key == "restore" || key == "remove") {
        if (!parse_index(value, &index))
            return 0;
        (key == "restore" ? state->restore : state->remove).push_back(index);
        return 1;
    }
    return 0;
}

}  // namespace

std::string journal_path(void)
{
    return backup_path(k_journal_name);
}

int journal_begin_install(void)
{
    std::string text = head("install");
    std::set<std::string> kept;
    for (uint64_t i = 0; i < g_nFiles; i++) {
        struct stat st;
        if (lstat(backup_path(g_files[i].name).c_str(), &st) == 0 &&
            kept.insert(g_files[i].name).second)
            text += std::string("kept ") + g_files[i].name + "\n";
    }
    return create(text + phase_line(PHASE_SAVING));
}

int journal_note_targets(void)
{
    std::string text;
    for (uint64_t i = 0; i < g_nFiles; i++) {
        const fileDef *file = &g_files[i];
        if (file->skip)
            continue;
        char *destination = fileDef_getFullName(file, file->base);
        struct stat st;
        int exists = !file->created && stat_path(destination, &st) == 0;
        free(destination);
        text += (exists ? "restore " : "remove ") + std::to_string(i) + "\n";
    }
    if (journal_fd >= 0 && !append(text + phase_line(PHASE_WRITING)))
        return journal_failed("write");
    return 1;
}

int journal_begin_uninstall(int missing_copy)
{
    std::string text = head("uninstall") + "missing-copy " + (missing_copy ? "1" : "0") + "\n";
    for (uint64_t i = 0; i < g_nFiles; i++)
        if (!g_files[i].skip)
            text += "restore " + std::to_string(i) + "\n";
    return create(text + phase_line(PHASE_RESTORING));
}

int journal_phase_to(journal_phase phase)
{
    if (journal_fd < 0 || append(phase_line(phase)))
        return 1;
    display_err_fmt("Cannot write the journal %s: %s\n", journal_path().c_str(), strerror(errno));
    return 0;
}

int journal_resume(void)
{
    if (journal_fd >= 0)
        return 1;
    journal_fd = open_in_store(journal_path().c_str(), O_WRONLY | O_APPEND);
    if (journal_fd >= 0)
        return 1;
    display_err_fmt("Cannot open the journal %s: %s\n", journal_path().c_str(), strerror(errno));
    return 0;
}

void journal_commit(void)
{
    if (journal_fd < 0)
        return;
    // A commit that does not reach the disk only makes the next run find
    // the work complete again, or undo it: both leave a whole product.
    journal_phase_to(PHASE_COMMITTED);
    journal_remove_at_exit();
}

void journal_remove_at_exit(void)
{
    cleanup_add(remove_at_exit);
}

void journal_discard(void)
{
    cleanup_drop(remove_at_exit);
    if (journal_fd >= 0)
        close(journal_fd);
    journal_fd = -1;
    // No flush of the directory: a journal that comes back after a power
    // cut only makes the next run redo what is already done.
    unlink_in_store(journal_path().c_str());
}

int journal_discard_after_cleanup(void)
{
    if (!sync_store_dir(g_pack_uninstall_dir))
        return 0;
    journal_discard();
    return 1;
}

void journal_stays(const char *finishes)
{
    if (journal_fd < 0)
        return;  // a step used on its own keeps no journal
    display_err_fmt("The journal %s stays: the next run of this installer %s.\n",
                    journal_path().c_str(), finishes);
}

void journal_reset_for_tests(void)
{
    if (journal_fd >= 0)
        close(journal_fd);
    journal_fd = -1;
}

namespace
{

// The journal's complete lines (a last line without its newline was never
// finished, and is no part of it).
std::vector<std::string> complete_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A line no run of ours wrote whole: an unknown word, or bytes that are not
// printable (a write cut by a power failure leaves zeros).  A line of ours
// with a wrong value is no accident, and is damage wherever it stands.
bool torn(const std::string &line)
{
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return true;
    std::string key = line.substr(0, line.find(' '));
    for (const char *known :
         {"patch", "operation", "missing-copy", "kept", "phase", "restore", "remove"})
        if (key == known)
            return false;
    return true;
}

// The index of the last line that names a phase, or 0 when there is none.
size_t last_phase_line(const std::vector<std::string> &lines)
{
    journal_phase phase;
    for (size_t i = lines.size(); i-- > 1;)
        if (lines[i].compare(0, 6, "phase ") == 0 && parse_phase(lines[i].substr(6), &phase))
            return i;
    return 0;
}

// The head of a journal, written in one write: a text that is a proper
// beginning of it is a first write cut short, and nothing had begun.
bool head_cut_short(const std::string &text)
{
    for (const char *operation : {"install", "uninstall"}) {
        std::string whole = head(operation);
        if (text.size() < whole.size() && whole.compare(0, text.size(), text) == 0)
            return true;
    }
    return false;
}

// "it is damaged at line N: ..." with the line as it stands, its bytes that
// are not printable shown as "?" and a long one cut.
std::string damaged_at(size_t index, const std::string &line)
{
    std::string shown = line.substr(0, 60);
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    return "it is damaged at line " + std::to_string(index + 1) + ": \"" + shown +
           (line.size() > 60 ? "...\"" : "\"");
}

// The head: the header, then the patch's "patch" line, then "operation".
int parse_head(const std::vector<std::string> &lines, journal_state *state, std::string *why)
{
    if (lines.empty() || lines[0] != k_header) {
        *why = "it is not a journal of this installer";
        return 0;
    }
    if (lines.size() > 1 && lines[1].compare(0, 6, "patch ") == 0 &&
        lines[1] != "patch " + product_id_text()) {
        *why = "it belongs to another patch";
        return 0;
    }
    if (lines.size() < 2 || lines[1] != "patch " + product_id_text()) {
        *why = damaged_at(1, lines.size() > 1 ? lines[1] : "");
        return 0;
    }
    if (lines.size() < 3 ||
        (lines[2] != "operation install" && lines[2] != "operation uninstall")) {
        *why = damaged_at(2, lines.size() > 2 ? lines[2] : "");
        return 0;
    }
    state->operation = lines[2] == "operation uninstall" ? JOURNAL_UNINSTALL : JOURNAL_INSTALL;
    return 1;
}

}  // namespace

// Each append, and so each phase line, reaches the disk whole before the
// step it announces begins: lines after the last phase line belong to a
// step that never began, and one damaged there (a write cut by a power
// failure) ends the journal instead of making it untrustworthy.
int journal_parse(const std::string &text, journal_state *state, std::string *why)
{
    if (head_cut_short(text)) {
        state->began = 0;
        return 1;
    }
    std::vector<std::string> lines = complete_lines(text);
    if (!parse_head(lines, state, why))
        return 0;
    size_t last_phase = last_phase_line(lines);
    int began = 0;
    for (size_t i = 3; i < lines.size(); i++) {
        size_t blank = lines[i].find(' ');
        std::string key = lines[i].substr(0, blank);
        std::string value = blank == std::string::npos ? "" : lines[i].substr(blank + 1);
        if (parse_line(key, value, state, &began))
            continue;
        if (i > last_phase && last_phase > 0 && torn(lines[i]))
            break;
        *why = damaged_at(i, lines[i]);
        return 0;
    }
    state->began = began;
    return 1;
}

read_result journal_peek(const std::string &path, foreign_journal *out)
{
    std::string text;
    int found = read_text_at(path, &text, unreadable);
    if (found <= 0)
        return found == 0 ? READ_NONE : READ_FAILED;
    if (text.compare(0, sizeof k_header, std::string(k_header) + "\n") != 0)
        return READ_FAILED;
    out->patch = value_of(text, "patch");
    out->operation =
        value_of(text, "operation") == "uninstall" ? JOURNAL_UNINSTALL : JOURNAL_INSTALL;
    std::string phase = value_of(text, "phase");
    out->pending = !phase.empty() && phase != k_phase_names[PHASE_COMMITTED];
    return READ_DONE;
}

read_result journal_read(journal_state *state)
{
    std::string text;
    int found = read_text(&text);
    if (found <= 0)
        return found == 0 ? READ_NONE : READ_FAILED;
    std::string why;
    if (!journal_parse(text, state, &why)) {
        untrusted(why.c_str());
        return READ_FAILED;
    }
    return READ_DONE;
}
