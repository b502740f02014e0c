// The entries a reading command (list, test, extract) picks: its packages (-p NUMBER) and its
// names (PATTERNs, and the exact names of -T lists), each of which must pick something.
#pragma once

#include "archive/records.h"

#include <string>
#include <vector>

class VXArchive;

namespace vxa {

struct Settings;

// The lines of a list from a host file, "-" for standard input: one name a line, or one ended
// by NUL when nulEnds (as find -print0 writes). Empty names are passed over. The one reader of
// every -T list: entry names here, create's host paths (inputs.cpp). False with *error when it
// cannot be read or is larger than the bound.
bool ReadNameList(const std::string &path, bool nulEnds, std::vector<std::string> *names, std::string *error);

// A name as a pattern that matches it alone: its *, ? and [ each in a set of its own.
std::string LiteralPattern(const std::string &name);

class Selection {
public:
    // The PATTERNs and the names of the -T lists of settings; false after a complaint about a
    // list that cannot be read.
    bool load(const Settings &settings);
    // Every package, or for each number asked for the first package of that number, as the
    // installer picks it; complains about each number that names none, counted in *missing.
    std::vector<const VXPackHeader *> packages(VXArchive &archive, int *missing) const;
    // Whether name is picked (every name is, with neither patterns nor names); marks what picks it.
    bool picks(const std::string &name);
    // Whether name is picked, marking nothing.
    bool picked(const std::string &name) const;
    // Complains about each pattern and name that picked no entry; how many.
    int reportUnused() const;
    bool everything() const { return patterns_.empty(); }

private:
    std::string file_;
    std::vector<long> numbers_;
    std::vector<std::string> patterns_; // the PATTERNs, then the names as LiteralPattern
    std::vector<std::string> shown_;    // each as the user gave it
    std::vector<bool> used_;
};

} // namespace vxa
