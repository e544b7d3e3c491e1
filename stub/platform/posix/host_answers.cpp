// read_answer and entry_selected on the host: a policy answers in place
// of the key the user would press, and patterns pick the files.
#include "platform/posix/host_answers.h"

#include "platform/platform.h"
#include "platform/posix/dos_wildcard.h"

namespace {

HostAnswers g_answers;
std::vector<bool> g_matched;

}  // namespace

void host_set_answers(const HostAnswers& answers) {
    g_answers = answers;
    g_matched.assign(answers.patterns.size(), false);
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
    return Key{static_cast<uint8_t>(answer), 0};
}

bool entry_selected(const char* path) {
    if (g_answers.patterns.empty()) return true;
    bool selected = false;
    for (size_t i = 0; i < g_answers.patterns.size(); ++i) {
        if (dos_wildcard_match(g_answers.patterns[i].c_str(), path)) {
            g_matched[i] = true;
            selected = true;
        }
    }
    return selected;
}
