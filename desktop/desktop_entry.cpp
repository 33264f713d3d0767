/*
 * Converts between argument lists and the Exec text of desktop entries, and formats or reads the
 * entry's key lines. Writing quotes each literal argument, joins them with blanks and then applies
 * the string escaping. Reading goes the opposite way: it unescapes the value, splits it into
 * tokens and only then expands field codes, so a file name put in for a code is not split or
 * unquoted again. The entry functions carry raw values, so a caller escapes before
 * FormatDesktopEntry and unescapes after ReadDesktopEntry. A command line with broken quoting
 * raises EDesktopEntryError.
 */
#include "desktop/desktop_entry.h"

#include <string_view>

namespace ok {

namespace {

// The characters that must not appear in an Exec argument outside double quotes.
bool IsReserved(char c) {
    // The percent sign is not in this list because it needs no quotes: QuoteExecArgument doubles
    // it on its own, so 50% becomes 50%% and stays unquoted.
    switch (c) {
        case ' ': case '\t': case '\n': case '\r': case '"': case '\'': case '\\': case '>':
        case '<': case '~': case '|': case '&': case ';': case '$': case '*': case '?':
        case '#': case '(': case ')': case '`':
            return true;
        default:
            return false;
    }
}

// Inside double quotes these four take a backslash.
bool NeedsBackslashInQuotes(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

// One piece of a parsed argument: literal text, or a field code letter still to expand.
struct Piece {
    std::string text;
    char code = 0;
};

// An argument in the making. Neighbouring literal characters share one piece and a field code has
// a piece to itself, so --in=%f.bak gives the text --in=, the code f and the text .bak.
// ParseExecValue relies on this to tell a code that stands alone from one inside an argument.
struct Token {
    std::vector<Piece> pieces;
    void AddChar(char c) {
        if (pieces.empty() || pieces.back().code != 0) pieces.push_back({});
        pieces.back().text += c;
    }
    void AddCode(char c) { pieces.push_back({"", c}); }
};

// Splits an unescaped command line in one pass and removes the quoting, but leaves field codes as
// pieces, since their expansion depends on the files. A doubled percent is already turned into
// literal text here and cannot be mistaken for a code later.
std::vector<Token> SplitCommandLine(const std::string& line) {
    std::vector<Token> tokens;
    bool inToken = false;
    size_t i = 0;
    const size_t n = line.size();
    auto startToken = [&]() {
        if (!inToken) {
            tokens.emplace_back();
            inToken = true;
        }
    };
    while (i < n) {
        const char c = line[i];
        // Only the blank separates arguments. A tab or newline outside quotes falls through to the
        // reserved character check and throws.
        if (c == ' ') {
            inToken = false;
            ++i;
            continue;
        }
        // The token is opened before the quote is examined, so a pair of quotes with nothing
        // inside still leaves a token without pieces, which becomes an empty argument.
        startToken();
        Token& t = tokens.back();
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const char q = line[i];
                if (q == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (q == '\\') {
                    if (i + 1 >= n || !NeedsBackslashInQuotes(line[i + 1]))
                        throw EDesktopEntryError("Exec: a backslash in quotes before a character that takes none");
                    t.AddChar(line[i + 1]);
                    i += 2;
                    continue;
                }
                if (q == '`' || q == '$')
                    throw EDesktopEntryError(std::string("Exec: an unescaped ") + q + " in quotes");
                if (q == '%') {
                    if (i + 1 < n && line[i + 1] == '%') {
                        t.AddChar('%');
                        i += 2;
                        continue;
                    }
                    throw EDesktopEntryError("Exec: a field code inside quotes");
                }
                t.AddChar(q);
                ++i;
            }
            if (!closed) throw EDesktopEntryError("Exec: an unclosed double quote");
            // inToken stays set after the closing quote, so text that follows without a blank
            // joins the same argument: a"b c"d is the single argument ab cd.
            continue;
        }
        if (c == '%') {
            if (i + 1 >= n) throw EDesktopEntryError("Exec: a lone % at the end");
            const char code = line[i + 1];
            if (code == '%') {
                t.AddChar('%');
            } else {
                t.AddCode(code);
            }
            i += 2;
            continue;
        }
        if (IsReserved(c)) throw EDesktopEntryError(std::string("Exec: the reserved character '") + c + "' outside quotes");
        t.AddChar(c);
        ++i;
    }
    return tokens;
}

}  // namespace

// Percent signs are doubled whether or not the argument is quoted. The argument $5 a becomes "\$5
// a" here, and EscapeDesktopString later doubles that backslash for the file.
std::string QuoteExecArgument(const std::string& argument) {
    // An empty argument without quotes would vanish between two blanks when the line is split.
    bool quote = argument.empty();
    for (char c : argument) {
        if (IsReserved(c)) {
            quote = true;
            break;
        }
    }
    std::string out;
    out.reserve(argument.size() + 8);
    if (quote) out += '"';
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
        } else {
            if (quote && NeedsBackslashInQuotes(c)) out += '\\';
            out += c;
        }
    }
    if (quote) out += '"';
    return out;
}

std::string ExecCommandLine(const std::vector<ExecPart>& parts) {
    std::string out;
    for (const ExecPart& p : parts) {
        if (!out.empty()) out += ' ';
        out += p.fieldCode ? p.text : QuoteExecArgument(p.text);
    }
    return out;
}

// Blanks are written as \s only until the first other character, so two blanks and an a become
// \s\sa while inner blanks stay plain. ReadDesktopEntry drops plain blanks after the equals sign,
// and they would be lost otherwise.
std::string EscapeDesktopString(const std::string& value) {
    std::string out;
    out.reserve(value.size() + 8);
    bool leading = true;
    for (char c : value) {
        if (leading && c == ' ') {
            out += "\\s";  // a reader strips blanks at the start of a value
            continue;
        }
        leading = false;
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string UnescapeDesktopString(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash at the very end has nothing to pair with and is kept as text.
        if (c != '\\' || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        // Both characters of a pair are consumed together, so a doubled backslash followed by n
        // gives a backslash and the letter n, not a newline.
        const char e = value[++i];
        switch (e) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:
                out += '\\';
                out += e;
        }
    }
    return out;
}

std::string ExecValue(const std::vector<std::string>& argv) {
    std::vector<ExecPart> parts;
    parts.reserve(argv.size());
    // Each argument is marked as literal, so an argument that reads %f is written %%f and reaches
    // the program as %f.
    for (const std::string& a : argv) parts.push_back({a, false});
    return EscapeDesktopString(ExecCommandLine(parts));
}

std::vector<std::string> ParseExecValue(const std::string& value, const std::vector<std::string>& files) {
    const std::vector<Token> tokens = SplitCommandLine(UnescapeDesktopString(value));
    std::vector<std::string> argv;
    for (const Token& t : tokens) {
        // A code is lone when it makes up the whole argument. Only then may it turn into several
        // arguments or into none.
        const bool lone = t.pieces.size() == 1 && t.pieces[0].code != 0;
        std::string arg;
        for (const Piece& p : t.pieces) {
            switch (p.code) {
                case 0: arg += p.text; break;
                case 'f': case 'u':
                    if (!files.empty()) arg += files[0];
                    break;
                case 'F': case 'U':
                    if (!lone) throw EDesktopEntryError("Exec: a list field code inside an argument");
                    // A lone list code adds its files to argv directly, one argument per file, and
                    // adds nothing when files is empty. The lone branch below then skips arg,
                    // which has stayed empty.
                    for (const std::string& f : files) argv.push_back(f);
                    break;
                case 'i': case 'c': case 'k':
                case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
                    break;
                default:
                    throw EDesktopEntryError(std::string("Exec: the unknown field code %") + p.code);
            }
        }
        if (lone) {
            const char code = t.pieces[0].code;
            // A lone code that stands for nothing leaves no argument behind.
            if ((code == 'f' || code == 'u') && !files.empty()) argv.push_back(arg);
            continue;
        }
        // Reached by literal and mixed arguments, even when the result is empty. With no files,
        // --in=%f still passes --in= to the program.
        argv.push_back(arg);
    }
    return argv;
}

std::string FormatDesktopEntry(const DesktopKeys& keys) {
    std::string out = "[Desktop Entry]\n";
    for (const auto& [key, value] : keys) out += key + "=" + value + "\n";
    return out;
}

// Keys keep their order and duplicates are kept too; DesktopValue then returns the first one.
// Lines without an equals sign are skipped, and blanks around the equals sign belong to neither
// key nor value.
DesktopKeys ReadDesktopEntry(const std::string& text) {
    DesktopKeys keys;
    bool inGroup = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Any other group header switches reading off again, so keys of later groups do not
            // mix with those of the main one.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        size_t v = eq + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        keys.emplace_back(key, line.substr(v));
    }
    return keys;
}

std::string DesktopValue(const DesktopKeys& keys, const std::string& key) {
    for (const auto& [k, v] : keys)
        if (k == key) return v;
    return "";
}

}  // namespace ok
