// vxa's command lines: the table of every option of every command and the reader that takes a
// command's arguments through it, in order, in the forms getopt takes for any row of the table.
#include "options.h"

#include "archive/methods.h"
#include "limits.h"
#include "messages.h"
#include "vxa.h"

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>

namespace vxa {

namespace {

// Whether an option takes the word behind it.
enum Value {
    NO_VALUE,
    NEEDS_VALUE,  // missing: set is called without one and names the usage error
    VALUE_OR_NOT, // missing: named as an unknown option or one without its value (create's texts)
    ATTACHED,     // only as --name=VALUE; without it, set is called without one
};

struct Option {
    const char *name;      // the long name, or ""
    const char *shortName; // the short name, or ""
    Value value;
    unsigned commands; // those that accept it
    // What it sets; value is null for a flag or a missing value. "" or the usage error.
    std::string (*set)(Settings *s, const std::string *value);
};

const long MAX_JOBS = 1024;

// A decimal number within [low, high].
bool ParseNumber(const std::string &text, long low, long high, long *value) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    long v = strtol(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    *value = v;
    return true;
}

// value as a number within [low, high] into *out; else refusal.
std::string Number(const std::string *value, long low, long high, long *out, const std::string &refusal) {
    return value && ParseNumber(*value, low, high, out) ? "" : refusal;
}

std::string Jobs(Settings *s, const std::string *v) {
    return Number(v, 1, MAX_JOBS, &s->jobs, "-j must be 1 to " + std::to_string(MAX_JOBS));
}

// NUMBER[=NAME], behind ARCHIVE; the paths that follow are its own.
std::string AddPackage(Settings *s, const std::string *value) {
    if (s->archive.empty()) return "--package before ARCHIVE";
    if (!value) return "--package needs NUMBER[=NAME]";
    size_t eq = value->find('=');
    long n = 0;
    if (!ParseNumber(value->substr(0, eq), 0, long(MAX_PACKAGE_NUMBER), &n))
        return "package number must be 0 to " + std::to_string(MAX_PACKAGE_NUMBER) + ": " + *value;
    PackageArgument p;
    p.number = uint16_t(n);
    if (eq != std::string::npos) p.name = value->substr(eq + 1);
    if (p.name.size() > MAX_PACKAGE_NAME)
        return "package name longer than " + std::to_string(MAX_PACKAGE_NAME) + " bytes: " + p.name;
    for (const PackageArgument &earlier : s->packages)
        if (earlier.number == p.number)
            return "package " + std::to_string(n) + " given twice (only the first could be read)";
    s->packages.push_back(p);
    return "";
}

// A list: create's host paths for the package given last, where it stands among its paths;
// else (before any --package, and in list, test and extract) a list of entry names.
std::string AddList(Settings *s, const std::string *value) {
    if (!value) return "-T needs a FILE (- for standard input)";
    if (s->packages.empty()) {
        s->nameLists.push_back(*value);
        return "";
    }
    PackageArgument &p = s->packages.back();
    p.lists.push_back({*value, p.paths.size()});
    return "";
}

std::string AddExclude(Settings *s, const std::string *value) {
    if (!value) return "--exclude needs PATTERN";
    s->excludes.push_back(*value);
    return "";
}

std::string AddPackageNumber(Settings *s, const std::string *value) {
    long n = 0;
    std::string refusal = Number(value, 0, long(MAX_PACKAGE_NUMBER), &n, "-p needs a package number");
    if (refusal.empty()) s->numbers.push_back(n);
    return refusal;
}

// A method of the table that entries can be made with, by its name.
std::string SetMethod(Settings *s, const std::string *value) {
    const VXMethod *method = value ? VXFindMethodByName(value->c_str()) : nullptr;
    if (method && VXMethodCanEncode(*method)) {
        s->method = method->number;
        return "";
    }
    std::string names;
    for (size_t i = 0; (method = VXMethodAt(i)) != nullptr; i++)
        if (VXMethodCanEncode(*method)) names += std::string(names.empty() ? "" : ", ") + method->name;
    return "--method must be one of " + names;
}

// A text option: its value into field.
template <std::string Settings::*field>
std::string SetText(Settings *s, const std::string *value) {
    s->*field = *value;
    return "";
}

// A flag: set.
template <bool Settings::*flag>
std::string SetFlag(Settings *s, const std::string *) {
    s->*flag = true;
    return "";
}

const Option OPTIONS[] = {
    {"--package", "", NEEDS_VALUE, IN_CREATE, AddPackage},
    {"--revision", "", VALUE_OR_NOT, IN_CREATE,
     [](Settings *s, const std::string *v) { return Number(v, 3, 4, &s->revision, "--revision must be 3 or 4"); }},
    {"--level", "", VALUE_OR_NOT, IN_CREATE,
     [](Settings *s, const std::string *v) { return Number(v, 1, 9, &s->level, "--level must be 1 to 9"); }},
    {"--jobs", "-j", NEEDS_VALUE, IN_CREATE | IN_TEST | IN_EXTRACT, Jobs},
    {"--default-path", "", VALUE_OR_NOT, IN_CREATE, SetText<&Settings::defaultPath>},
    {"--script", "", VALUE_OR_NOT, IN_CREATE, SetText<&Settings::scriptPath>},
    {"--extended", "", VALUE_OR_NOT, IN_CREATE, SetText<&Settings::extendedPath>},
    {"--creator", "", VALUE_OR_NOT, IN_CREATE, SetText<&Settings::creator>},
    {"--vendor", "", VALUE_OR_NOT, IN_CREATE, SetText<&Settings::vendor>},
    {"--web", "", VALUE_OR_NOT, IN_CREATE, SetText<&Settings::web>},
    {"--store", "", NO_VALUE, IN_CREATE,
     [](Settings *s, const std::string *) {
         s->method = VX_METHOD_STORED;
         return std::string();
     }},
    {"--method", "", VALUE_OR_NOT, IN_CREATE, SetMethod},
    {"--exclude", "", NEEDS_VALUE, IN_CREATE, AddExclude},
    {"--strict", "", NO_VALUE, IN_CREATE, SetFlag<&Settings::strict>},
    {"--mtime", "", NEEDS_VALUE, IN_CREATE,
     [](Settings *s, const std::string *v) {
         if (!v) return std::string("--mtime needs TIME");
         s->mtime = *v;
         return std::string();
     }},
    {"--quiet", "-q", NO_VALUE, IN_CREATE | IN_TEST | IN_EXTRACT, SetFlag<&Settings::quiet>},
    {"--sfx", "", ATTACHED, IN_CREATE,
     [](Settings *s, const std::string *stub) {
         if (stub && stub->empty()) return std::string("--sfx=STUB needs a STUB");
         s->sfx = true;
         s->stub = stub ? *stub : "";
         return std::string();
     }},
    {"--force", "", NO_VALUE, IN_CREATE | IN_SFX, SetFlag<&Settings::force>},
    {"--json", "", NO_VALUE, IN_LIST, SetFlag<&Settings::json>},
    {"--names", "", NO_VALUE, IN_LIST, SetFlag<&Settings::names>},
    {"--null", "", NO_VALUE, IN_CREATE | IN_LIST | IN_TEST | IN_EXTRACT, SetFlag<&Settings::nullEnds>},
    {"--files-from", "-T", NEEDS_VALUE, IN_CREATE | IN_LIST | IN_TEST | IN_EXTRACT, AddList},
    {"", "-p", NEEDS_VALUE, IN_LIST | IN_TEST | IN_EXTRACT, AddPackageNumber},
    {"", "-C", NEEDS_VALUE, IN_EXTRACT,
     [](Settings *s, const std::string *v) {
         if (!v) return std::string("-C needs a directory");
         s->dir = *v;
         return std::string();
     }},
    {"", "-k", NO_VALUE, IN_EXTRACT, SetFlag<&Settings::keep>},
    {"--verbose", "-v", NO_VALUE, IN_EXTRACT, SetFlag<&Settings::verbose>},
};

const Option *Find(unsigned command, const std::string &name) {
    for (const Option &option : OPTIONS)
        if ((option.commands & command) && (name == option.name || name == option.shortName)) return &option;
    return nullptr;
}

bool WantsHelp(const std::vector<std::string> &args) {
    for (const std::string &a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

bool IsOptionWord(const Syntax &syntax, const std::string &word) {
    return word.size() > 1 ? word[0] == '-' : syntax.dashIsOption && word == "-";
}

// The option's value: the text given with it (--name=VALUE, -jVALUE), else the next word,
// else none; then what setting it gives.
std::string SetOption(const Option &option, const std::string &shown, const std::string *attached,
                      const std::vector<std::string> &args, size_t *i, Settings *s) {
    if (option.value == NO_VALUE) return attached ? shown + " takes no value" : option.set(s, nullptr);
    if (option.value == ATTACHED) return option.set(s, attached);
    if (attached) return option.set(s, attached);
    if (*i + 1 < args.size()) return option.set(s, &args[++*i]);
    if (option.value == VALUE_OR_NOT) return "unknown option, or one without its value: " + shown;
    return option.set(s, nullptr);
}

// A word that is no option of the command: an error, or an operand refused later.
std::string Unknown(const Syntax &syntax, const std::string &word, Settings *s) {
    if (syntax.unknown) return syntax.unknown + word;
    s->operands.push_back(word);
    return "";
}

// The option word at args[*i], in the forms getopt takes: --name, --name=VALUE, --name VALUE;
// -x, -xVALUE, -x VALUE, and flags bundled as -qv (the last may take a value: -qj4). *i is
// moved past a value taken from the next word. "" or the usage error.
std::string TakeOption(const Syntax &syntax, const std::vector<std::string> &args, size_t *i, Settings *s) {
    const std::string &word = args[*i];
    if (word.compare(0, 2, "--") == 0) {
        size_t eq = word.find('=');
        std::string name = word.substr(0, eq);
        const Option *option = Find(syntax.bit, name);
        if (!option || !*option->name) return Unknown(syntax, word, s);
        std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        return SetOption(*option, name, eq == std::string::npos ? nullptr : &value, args, i, s);
    }
    if (word.size() < 2) return Unknown(syntax, word, s); // a lone "-" where it is no operand
    // Every letter must be an option of the command, else the whole word is unknown.
    for (size_t k = 1; k < word.size(); k++) {
        const Option *option = Find(syntax.bit, std::string("-") + word[k]);
        if (!option || !*option->shortName) return Unknown(syntax, word, s);
        if (option->value != NO_VALUE) break;
    }
    for (size_t k = 1; k < word.size(); k++) {
        std::string name = std::string("-") + word[k];
        const Option *option = Find(syntax.bit, name);
        std::string rest = word.substr(k + 1);
        if (option->value != NO_VALUE) return SetOption(*option, name, rest.empty() ? nullptr : &rest, args, i, s);
        std::string refusal = option->set(s, nullptr);
        if (!refusal.empty()) return refusal;
    }
    return "";
}

// The help text when the arguments ask for it (*stop EXIT_OK); else the arguments read into
// *settings in order: true when the command is to run, else *stop EXIT_USAGE after the usage
// error.
bool ReadArguments(const Syntax &syntax, const std::vector<std::string> &args, Settings *s, Exit *stop) {
    if (WantsHelp(args)) {
        fputs(syntax.help, stdout);
        *stop = EXIT_OK;
        return false;
    }
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &word = args[i];
        std::string refusal;
        if (optionsEnded || !IsOptionWord(syntax, word)) {
            if (syntax.operand) refusal = syntax.operand(s, word);
            else s->operands.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else {
            refusal = TakeOption(syntax, args, &i, s);
        }
        if (!refusal.empty()) {
            *stop = UsageError(syntax.command, refusal);
            return false;
        }
    }
    return true;
}

} // namespace

std::string FileThenPatterns(Settings *s, const std::string &word) {
    if (s->file.empty()) s->file = word;
    else s->patterns.push_back(word);
    return "";
}

unsigned UsableCpus() {
    long count = 0;
    // The kernel refuses a mask smaller than its own: try larger ones, up to a bound.
    for (int cpus = 1024; cpus <= 65536 && count == 0; cpus *= 2) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (!set) break;
        size_t size = CPU_ALLOC_SIZE(cpus);
        if (sched_getaffinity(0, size, set) == 0) count = CPU_COUNT_S(size, set);
        else if (errno != EINVAL) count = -1;
        CPU_FREE(set);
    }
    if (count < 1) count = 1;
    return unsigned(count < MAX_JOBS ? count : MAX_JOBS);
}

Exit RunCommand(const Syntax &syntax, const std::vector<std::string> &args, Exit (*run)(const Settings &settings)) {
    Settings settings;
    Exit stop = EXIT_OK;
    if (!ReadArguments(syntax, args, &settings, &stop)) return stop;
    if (!settings.jobs) settings.jobs = UsableCpus();
    return run(settings);
}

Exit RunOnFile(const Syntax &syntax, const std::vector<std::string> &args,
               Exit (*run)(const Settings &settings, const std::string &file)) {
    Settings settings;
    Exit stop = EXIT_OK;
    if (!ReadArguments(syntax, args, &settings, &stop)) return stop;
    for (const std::string &a : settings.operands)
        if (a.size() > 1 && a[0] == '-') return UsageError(syntax.command, "unknown option " + a);
    if (settings.operands.size() != 1)
        return UsageError(syntax.command, settings.operands.empty() ? "no FILE given" : "needs exactly one FILE");
    return run(settings, settings.operands[0]);
}

} // namespace vxa
