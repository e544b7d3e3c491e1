/*
 * Runs a Python generator in a child process on a recipe written to a temporary folder, and
 * returns the file it produced as bytes.
 */
#include "support/crafted_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace test {

Bytes crafted_file(const std::string& recipe_json) {
    TempDir io;
    const std::string recipe = io.file("recipe.json");
    const std::string out = io.file("out.exe");
    write_file(recipe, recipe_json);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Set only in the child, so the test process keeps its own environment.
        setenv("NAX_SCRAMBLE_KEY", NAX_SCRAMBLE_KEY_HEX, 1);
        execl(NAX_PYTHON, NAX_PYTHON, NAX_CRAFTED_SCRIPT, recipe.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("crafted.py failed on " + recipe_json);
    return read_file(out);
}

}  // namespace test
