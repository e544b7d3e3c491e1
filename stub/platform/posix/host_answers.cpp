// read_answer and entry_selected on the host: a policy answers in place
// of the key the user would press, and patterns pick the files.
#include "platform/posix/host_answers.h"

#include "platform/platform.h"
#include "platform/posix/dos_wildcard.h"
#include "platform/posix/host_names.h"

#include <set>

namespace {

HostAnswers g_answers;
std::vector<bool> g_matched;
// Upper case: the folders that hold a picked file, and those that hold a
// file the patterns pick before the exclusions are applied.
std::set<std::string> g_picked_folders;
std::set<std::string> g_included_folders;

bool matches_any(const std::vector<std::string>& patterns, const char* path) {
    for (const std::string& pattern : patterns)
        if (dos_wildcard_match(pattern.c_str(), path)) return true;
    return false;
}

bool included(const char* path) { return g_answers.patterns.empty() || matches_any(g_answers.patterns, path); }

void add_folders(const std::string& file, std::set<std::string>& folders) {
    for (size_t end = file.find('\\'); end != std::string::npos; end = file.find('\\', end + 1))
        folders.insert(dos_upper_case(file.substr(0, end)));
}

}  // namespace

void host_set_answers(const HostAnswers& answers) {
    g_answers = answers;
    g_matched.assign(answers.patterns.size(), false);
    g_picked_folders.clear();
    g_included_folders.clear();
    for (const std::string& file : answers.archive_files) {
        if (!included(file.c_str())) continue;
        add_folders(file, g_included_folders);
        if (!matches_any(answers.excluded, file.c_str())) add_folders(file, g_picked_folders);
    }
}

std::vector<std::string> host_unmatched_patterns() {
    std::vector<std::string> unmatched;
    for (size_t i = 0; i < g_answers.patterns.size(); ++i)
        if (!g_matched[i]) unmatched.push_back(g_answers.patterns[i]);
    return unmatched;
}

Key read_answer(Question question) {
    const HostAnswer answer = question == Question::overwrite ? g_answers.overwrite : g_answers.repair;
    if (answer == HostAnswer::ask) return read_key();
    // A damaged record is checked on, so that its findings are shown; it
    // offers no repair.
    if (question == Question::damaged_record) return Key{'C', 0};
    return Key{static_cast<uint8_t>(answer), 0};
}

bool entry_selected(const char* path) {
    if (g_answers.patterns.empty() && g_answers.excluded.empty()) return true;
    const std::string upper = dos_upper_case(path);
    if (g_picked_folders.count(upper) != 0) return true;
    // A pattern that picks a file counts as matched even when an exclusion
    // then passes the file over.
    bool selected = g_answers.patterns.empty();
    for (size_t i = 0; i < g_answers.patterns.size(); ++i) {
        if (dos_wildcard_match(g_answers.patterns[i].c_str(), path)) {
            g_matched[i] = true;
            selected = true;
        }
    }
    if (!selected || matches_any(g_answers.excluded, path)) return false;
    // A folder whose files the exclusions have all passed over is left out
    // with them.
    return g_included_folders.count(upper) == 0;
}
