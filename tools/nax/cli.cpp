// The shared command-line layer of `nax`: help layout, usage errors, --key.
#include "nax/cli.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "nax/finish_report.h"

namespace nax::cli {

namespace {

constexpr size_t kLineWidth = 79;
constexpr size_t kMaxNameColumn = 26;  // wider option names put their text on the next line

// `text` broken at spaces into lines of at most `width` characters (a
// longer word stands alone); its own line breaks are kept.
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word, line;
        while (words >> word) {
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        lines.push_back(line);
    }
    return lines;
}

// "-o, --output FILE", "--recovery[=SECTOR_SIZE,AREAS]", "-q, --quiet".
std::string option_names(const CLI::Option& option) {
    std::string names;
    for (const std::string& name : option.get_snames()) names += (names.empty() ? "-" : ", -") + name;
    for (const std::string& name : option.get_lnames()) names += (names.empty() ? "--" : ", --") + name;
    const std::string& text = option.get_option_text();
    if (!text.empty())
        names += (text[0] == '[' ? "" : " ") + text;
    else if (option.get_type_size() != 0)
        // CLI11 adds what a check accepts behind a colon ("N:INT in [1 - 9]").
        names += " " + option.get_type_name().substr(0, option.get_type_name().find(':'));
    return names;
}

// Rows of two columns: a name, and its text wrapped beside it.
std::string table(const std::vector<std::pair<std::string, std::string>>& rows) {
    size_t column = 0;
    for (const auto& row : rows) column = std::max(column, row.first.size() + 4);
    column = std::min(column, kMaxNameColumn);
    std::string out;
    for (const auto& [name, text] : rows) {
        std::string line = "  " + name;
        const std::vector<std::string> lines = wrap(text, kLineWidth - column);
        if (line.size() + 2 > column) {
            out += line + "\n";
            line.clear();
        }
        for (const std::string& text_line : lines) {
            line.resize(column, ' ');
            out += line + text_line + "\n";
            line.clear();
        }
    }
    return out;
}

class HelpLayout : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        std::string out = app->get_description();
        if (!out.empty() && out.back() != '\n') out += '\n';

        std::vector<std::pair<std::string, std::string>> rows;
        for (const CLI::Option* option : app->get_options())
            if (!option->get_group().empty() && option->nonpositional())
                rows.emplace_back(option_names(*option), option->get_description());
        if (!rows.empty()) out += "\noptions:\n" + table(rows);

        rows.clear();
        for (const CLI::App* command : app->get_subcommands({})) {
            const std::string& description = command->get_description();
            // A subcommand's description starts with its usage line; the
            // table shows the line after it, what the subcommand does.
            const size_t summary = description.find('\n');
            rows.emplace_back(command->get_name(),
                              summary == std::string::npos ? description : description.substr(summary + 1));
        }
        if (!rows.empty()) out += "\ncommands:\n" + table(rows);

        if (!app->get_footer().empty()) out += "\n" + app->get_footer() + "\n";
        return out;
    }
};

// CLI11's messages start with a capital ("The following argument was not
// expected", "A subcommand is required"); nax's messages do not, except for
// a name ("SOURCE_DIR is required").
std::string message_of(const CLI::Error& error) {
    std::string text = error.what();
    if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
        !std::isupper(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool starts_with_digit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

}  // namespace

Parser::Parser(const std::string& name, const std::string& description) : app_(description, name) {
    app_.formatter(std::make_shared<HelpLayout>());
    app_.set_help_flag("-h,--help", "this text");
    app_.set_version_flag("--version", version_line(), "the version of nax");
}

CLI::Option* Parser::add_optional_value(const std::string& name, const std::string& fallback,
                                        const std::string& value_text, const std::string& description) {
    optional_values_.push_back({name, fallback});
    return app_.add_option(name, description)->option_text("[=" + value_text + "]")->trigger_on_parse();
}

std::optional<int> Parser::parse(int argc, char** argv) {
    // CLI11 takes the arguments last first.  Walking from the end, the
    // argument behind an option is args.back() when the option is reached.
    // An option with an optional value always reaches CLI11 in the form
    // "--name=VALUE", so that it never takes the next argument itself.
    std::vector<std::string> args;
    for (int i = argc - 1; i >= 0; --i) {
        std::string arg = argv[i];
        for (const OptionalValue& option : optional_values_) {
            if (arg == option.name && !args.empty() && starts_with_digit(args.back())) {
                arg += "=" + args.back();
                args.pop_back();
            } else if (arg == option.name || arg == option.name + "=") {
                arg = option.name + "=" + option.fallback;
            }
        }
        args.push_back(arg);
    }
    try {
        app_.parse(args);
    } catch (const CLI::CallForHelp&) {
        put_report(app_.help().c_str());
        return finish_report(app_.get_name().c_str(), 0);
    } catch (const CLI::CallForVersion& version) {
        put_report((std::string(version.what()) + "\n").c_str());
        return finish_report(app_.get_name().c_str(), 0);
    } catch (const CLI::ParseError& error) {
        return usage_error(message_of(error));
    }
    return std::nullopt;
}

int Parser::usage_error(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\n'%s --help' explains the options.\n", app_.get_name().c_str(), message.c_str(),
                 app_.get_name().c_str());
    return kUsageError;
}

bool parse_scramble_key(const std::string& text, ScrambleKey& key) {
    if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    for (size_t i = 0; i < 4; ++i) key[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    return true;
}

CLI::Option* add_key_option(CLI::App& app, ScrambleKey& key, const std::string& description) {
    const CLI::Validator hex8(
        [](std::string& text) {
            ScrambleKey unused;
            return parse_scramble_key(text, unused) ? std::string() : "wants eight hex digits, not '" + text + "'";
        },
        "");
    return app
        .add_option_function<std::string>(
            "--key", [&key](const std::string& text) { parse_scramble_key(text, key); }, description)
        ->type_name("HEX8")
        ->check(hex8);
}

std::string version_line() { return std::string("nax ") + NAX_VERSION; }

}  // namespace nax::cli
