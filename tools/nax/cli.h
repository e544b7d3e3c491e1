// What every `nax` command shares on its command line: the help layout,
// -h/--help and --version, the form of usage errors and their exit code.
//
// A command makes a Parser, adds its options to app() with CLI11's own
// calls, and hands argv to parse().  Help comes out as
//
//   usage: nax pack [options] SOURCE_DIR -o GAME.EXE    the description's
//   Writes a DOS self-extracting file ...                own lines, as given
//
//   options:
//     -o, --output FILE  the self-extracting file ...   wrapped at 79 columns
//     ...
//
//   footer paragraphs, as given
//
// and a usage error as "nax pack: MESSAGE" and "'nax pack --help' explains
// the options." on standard error, with exit code 2.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "packer/archive_writer.h"

namespace nax::cli {

constexpr int kUsageError = 2;

class Parser {
public:
    // `name` is what the user typed ("nax pack"); `description` starts with
    // the usage lines, then says what the command does.
    Parser(const std::string& name, const std::string& description);

    CLI::App& app() { return app_; }

    // An option whose value may be left out: "--recovery", "--recovery=512,4"
    // and "--recovery 512,4" all work.  A spaced value is taken only when it
    // starts with a digit, so "--recovery SOURCE_DIR" leaves SOURCE_DIR alone;
    // without one the option has the value `fallback`.  The option's
    // callbacks run as each occurrence is parsed.
    CLI::Option* add_optional_value(const std::string& name, const std::string& fallback, const std::string& value_text,
                                    const std::string& description);

    // Parses argv.  Returns nothing when the command should go on, or the
    // exit code to return at once: 0 after printing the help or the version
    // (3 when it did not all reach standard output, finish_report.h), 2
    // after a usage error (printed in the form above).
    std::optional<int> parse(int argc, char** argv);

    // Prints a usage error found after parsing, in the same form; returns 2.
    int usage_error(const std::string& message) const;

private:
    CLI::App app_;
    struct OptionalValue {
        std::string name;
        std::string fallback;
    };
    std::vector<OptionalValue> optional_values_;
};

// "--key HEX8": eight hex digits, the key's four bytes in file order.
bool parse_scramble_key(const std::string& text, ScrambleKey& key);
CLI::Option* add_key_option(CLI::App& app, ScrambleKey& key, const std::string& description);

// "nax 1.0"
std::string version_line();

}  // namespace nax::cli
