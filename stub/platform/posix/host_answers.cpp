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
std::set<std::string> g_picked_folders;  // upper case

bool picked(const char* path) {
    for (const std::string& pattern : g_answers.patterns)
        if (dos_wildcard_match(pattern.c_str(), path)) return true;
    return false;
}

}  // namespace

void host_set_answers(const HostAnswers& answers) {
    g_answers = answers;
    g_matched.assign(answers.patterns.size(), false);
    g_picked_folders.clear();
    for (const std::string& file : answers.archive_files) {
        if (!picked(file.c_str())) continue;
        for (size_t end = file.find('\\'); end != std::string::npos; end = file.find('\\', end + 1))
            g_picked_folders.insert(dos_upper_case(file.substr(0, end)));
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
    if (g_answers.patterns.empty()) return true;
    if (g_picked_folders.count(dos_upper_case(path)) != 0) return true;
    bool selected = false;
    for (size_t i = 0; i < g_answers.patterns.size(); ++i) {
        if (dos_wildcard_match(g_answers.patterns[i].c_str(), path)) {
            g_matched[i] = true;
            selected = true;
        }
    }
    return selected;
}
