/*
 * Turns the words after a command into an Options struct, driven by the kOptions table.
 * ParseOptions walks the words from left to right, finds a row by option name and o.command, and
 * calls the row's apply, which checks the value and writes the field. The first problem text ends
 * the parse, and fields set before it stay set. Pairs that exclude each other are checked by
 * Conflicts after the last word, so their order does not matter. o.command must be filled in
 * beforehand, because the lookup depends on it.
 */
#include "tools/cli/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/backup_request.h"
#include "app/backup_run.h"
#include "app/destination.h"
#include "app/settings.h"
#include "platform/errors.h"
#include "platform/std_streams.h"
#include "segment/seg_format.h"
#include "tools/password_source.h"

namespace okcli {

namespace {

// How an option takes its value.
enum class Takes {
    Nothing,  // a flag; "--name=value" is refused
    Value,    // the next argument, or what follows '='
    Refused,  // never accepted: apply tells why
};

// One row of the table. apply is a plain function pointer, so a lambda used here can capture
// nothing and must return std::string itself: one that returned a literal "" would not convert.
struct OptionRow {
    const char* name;                    // "--to"
    char shortName;                      // 'q' (flags only), or 0
    std::vector<std::string> commands;   // the commands that take it; empty: every command
    Takes takes;
    const char* missing;                 // Takes::Value: the problem when no value follows
    // Applies the option (value: Takes::Value only); "" or what is wrong.
    std::string (*apply)(Options& o, const std::string& value);
};

std::string PasswordFd(Options& o, const std::string& v) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v.c_str(), &end, 10);
    // Each test catches something strtol lets through: empty text leaves *end at '\0' just as a
    // good number does, "3x" stops at 'x', and a number too long for a long shows only in errno,
    // which is why errno is cleared first. The upper bound also keeps the cast to int from losing
    // anything.
    if (v.empty() || *end != '\0' || errno != 0 || n < 0 || n > 65535)
        return "--password-fd needs a file descriptor number, not \"" + v + "\"";
    o.passwordFd = static_cast<int>(n);
    return "";
}

// A count of a keep rule (0 or more), or a backup's number (1 or more).
std::optional<int> Count(const std::string& v, int least) {
    // Nine digits at most keep atoi inside an int: 999999999 is below 2147483647. Signs and blanks
    // are no digits, so "-1" and "+1" are refused here too.
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int n = std::atoi(v.c_str());
    if (n < least) return std::nullopt;
    return n;
}

// Writes through field, so one function serves the four keep rules. 0 is accepted and equals the
// field's default, as if the rule had not been given.
std::string Keep(int& field, const char* name, const std::string& v) {
    const auto n = Count(v, 0);
    if (!n) return std::string(name) + " needs a number";
    field = *n;
    return "";
}

// The folder is stored as typed; whoever uses it expands it. The empty text arrives from "--to="
// or from an empty argument.
std::string To(Options& o, const std::string& v) {
    if (v.empty()) return "--to needs a folder";
    o.to = v;
    return "";
}

// Only the name is checked here and kept; the method that MethodNamed finds is not stored.
std::string Method(Options& o, const std::string& v) {
    if (!ok::MethodNamed(v)) return "unknown method \"" + v + "\": use none, rle, lzh or lzh5";
    o.method = v;
    return "";
}

// The field changes only when the size parsed, so a refused size leaves the default 0 in place.
std::string SegmentSize(Options& o, const std::string& v) {
    const ok::ParsedSegmentSize size = ok::ParseSegmentSize(v);
    if (!size.error.empty()) return "--segment-size: " + size.error;
    o.segmentSize = size.bytes;
    return "";
}

const std::vector<OptionRow> kOptions = {
    {"--help", 'h', {}, Takes::Nothing, nullptr, [](Options& o, const std::string&) { o.help = true; return std::string(); }},
    {"--quiet", 'q', {}, Takes::Nothing, nullptr, [](Options& o, const std::string&) { o.quiet = true; return std::string(); }},
    {"--verbose", 'v', {}, Takes::Nothing, nullptr,
     [](Options& o, const std::string&) { o.verbose = true; return std::string(); }},
    {"--password-prompt", 0, {}, Takes::Nothing, nullptr,
     [](Options& o, const std::string&) { o.passwordPrompt = true; return std::string(); }},
    {"--password-fd", 0, {}, Takes::Value, "--password-fd needs a file descriptor number", PasswordFd},
    {"--password-command", 0, {}, Takes::Value, "--password-command needs a command",
     [](Options& o, const std::string& v) {
         // The row's missing text covers only a command line that ends after the option.
         // "--password-command=" and an empty argument do bring a value, an empty one, and are
         // caught here.
         if (v.empty()) return std::string("--password-command needs a command");
         o.passwordCommand = v;
         return std::string();
     }},
    {"--password", 0, {}, Takes::Refused, nullptr,
     [](Options&, const std::string&) {
         // What was typed after '=' is not passed to this function, so the message cannot repeat
         // it on the screen.
         return std::string("a password is never taken from the command line: use OMNIKEEP_PASSWORD, "
                            "--password-command, --password-prompt or --password-fd N");
     }},
    {"--json", 0, {"list", "verify", "history", "find", "forget", "backup", "restore"}, Takes::Nothing, nullptr,
     [](Options& o, const std::string&) { o.json = true; return std::string(); }},
    {"--to", 0, {"restore"}, Takes::Value, "--to needs a folder", To},
    {"--overwrite", 0, {"restore"}, Takes::Nothing, nullptr,
     [](Options& o, const std::string&) { o.overwrite = true; return std::string(); }},
    {"--method", 0, {"backup"}, Takes::Value, "--method needs one of none, rle, lzh, lzh5", Method},
    {"--segment-size", 0, {"backup"}, Takes::Value, "--segment-size needs a size, as 650M or 1440K", SegmentSize},
    {"--changed", 0, {"backup"}, Takes::Nothing, nullptr,
     [](Options& o, const std::string&) { o.changed = true; return std::string(); }},
    {"--no-subdirs", 0, {"backup"}, Takes::Nothing, nullptr,
     [](Options& o, const std::string&) { o.noSubdirs = true; return std::string(); }},
    {"--dry-run", 0, {"backup", "restore", "forget"}, Takes::Nothing, nullptr,
     [](Options& o, const std::string&) { o.dryRun = true; return std::string(); }},
    {"--as-of", 0, {"restore"}, Takes::Value, "--as-of needs a moment, as 'YYYY-MM-DD HH:MM'",
     [](Options& o, const std::string& v) { o.asOf = v; return std::string(); }},
    {"--backup", 0, {"restore"}, Takes::Value, "--backup needs a backup number from 'omnikeep history'",
     [](Options& o, const std::string& v) {
         // Numbers start at 1. RestoreAsOf subtracts 1 to get an index and relies on 0 having been
         // refused here.
         const auto n = Count(v, 1);
         if (!n) return std::string("--backup needs a backup number from 'omnikeep history'");
         o.backupNumber = *n;
         return std::string();
     }},
    {"--keep-last", 0, {"forget"}, Takes::Value, "--keep-last needs a number",
     [](Options& o, const std::string& v) { return Keep(o.keepLast, "--keep-last", v); }},
    {"--keep-daily", 0, {"forget"}, Takes::Value, "--keep-daily needs a number",
     [](Options& o, const std::string& v) { return Keep(o.keepDaily, "--keep-daily", v); }},
    {"--keep-weekly", 0, {"forget"}, Takes::Value, "--keep-weekly needs a number",
     [](Options& o, const std::string& v) { return Keep(o.keepWeekly, "--keep-weekly", v); }},
    {"--keep-monthly", 0, {"forget"}, Takes::Value, "--keep-monthly needs a number",
     [](Options& o, const std::string& v) { return Keep(o.keepMonthly, "--keep-monthly", v); }},
    {"--protect", 0, {"backup"}, Takes::Nothing, nullptr,
     [](Options& o, const std::string&) { o.protect = true; return std::string(); }},
};

bool TakenBy(const OptionRow& row, const std::string& command) {
    return row.commands.empty() || std::find(row.commands.begin(), row.commands.end(), command) != row.commands.end();
}

// The row of a long option the command takes (the refused ones are known to every command).
const OptionRow* LongOption(const std::string& name, const std::string& command) {
    // Names are compared whole, so "--verb" does not stand for "--verbose". An option that belongs
    // to another command gives null just like an unknown one.
    for (const OptionRow& row : kOptions)
        if (name == row.name && TakenBy(row, command)) return &row;
    return nullptr;
}

// The flag of a short option; the short options may stand together ("-qv" is "-q -v").
const OptionRow* ShortOption(char option, const std::string& command) {
    // Rows without a short form hold 0, which no typed letter equals, so they are passed over.
    for (const OptionRow& row : kOptions)
        if (row.shortName == option && TakenBy(row, command)) return &row;
    return nullptr;
}

// The options given together that do not go together.
std::string Conflicts(const Options& o) {
    // The two optionals are tested for being given, not for their value: "--password-fd 0" counts
    // as one source although the number is 0.
    if ((o.passwordPrompt ? 1 : 0) + (o.passwordFd ? 1 : 0) + (o.passwordCommand ? 1 : 0) > 1)
        return "give one of --password-prompt, --password-fd and --password-command";
    if (o.quiet && o.verbose) return "give either --quiet or --verbose, not both";
    if (o.asOf && o.backupNumber) return "give either --as-of or --backup, not both";
    if (o.quiet && o.json) return "--json prints every file and --quiet prints none: give one of them";
    return "";
}

}  // namespace

// An option given twice keeps its last value, as apply overwrites the field: "--to a --to b"
// leaves "b".
std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty word and a lone "-" are arguments, not options. The empty test must come before
        // a[0] and a[1] are looked at.
        if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
            o.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            endOfOptions = true;
            continue;
        }
        if (a[1] != '-') {
            // Letters are applied one by one, so in "-qx" quiet is already set when 'x' is
            // refused. These rows are flags, which is why no value is looked for and the result of
            // apply is not used.
            for (size_t k = 1; k < a.size(); ++k) {
                const OptionRow* row = ShortOption(a[k], o.command);
                if (!row) return "unknown option -" + std::string(1, a[k]) + " for " + o.command;
                row->apply(o, "");
            }
            continue;
        }
        // --name=value gives the value in the same word.
        const size_t equals = a.find('=');
        // Without '=' equals is npos and substr gives the whole word. Only the first '=' splits:
        // "--to=a=b" is the name "--to" with the value "a=b".
        const std::string name = a.substr(0, equals);
        const OptionRow* row = LongOption(name, o.command);
        if (!row) return "unknown option " + name + " for " + o.command;
        std::string problem;
        switch (row->takes) {
            case Takes::Refused: return row->apply(o, "");
            case Takes::Nothing:
                // The flag counts even so: "--help=x" still asks for the help.
                problem = row->apply(o, "");
                if (equals != std::string::npos) return "option " + name + " takes no value";
                break;
            case Takes::Value:
                if (equals != std::string::npos) {
                    problem = row->apply(o, a.substr(equals + 1));
                } else {
                    if (i + 1 >= args.size()) return row->missing;
                    // Takes the next word whatever it looks like and moves i past it, so it is not
                    // read again as an option: "--to -x" names the folder "-x".
                    problem = row->apply(o, args[++i]);
                }
                break;
        }
        if (!problem.empty()) return problem;
    }
    return Conflicts(o);
}

}  // namespace okcli
