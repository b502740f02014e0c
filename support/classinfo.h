// Class identity: one ClassInfo record per class of the archive library, and BSRoot, the root
// class every object of that library derives from.
#pragma once

struct ClassInfo {
    const char *name;         // the class name
    const ClassInfo *parent;  // the parent class's record; null for the root class
};

// The records, filled by static initialisation before main and never released:
//   BSRootClassInfo          "BSRoot", no parent
//   VXArchiveClassInfo       "VXArchive", parent BSRootClassInfo
//   VXFileLIClassInfo        "VXFileLI", parent BSRootClassInfo
//   VXPackHeaderLIClassInfo  "VXPackHeaderLI", parent BSRootClassInfo
//   VXFileHeaderLIClassInfo  "VXFileHeaderLI", parent BSRootClassInfo (no such object is made)
extern ClassInfo BSRootClassInfo;
extern ClassInfo VXArchiveClassInfo;
extern ClassInfo VXFileLIClassInfo;
extern ClassInfo VXPackHeaderLIClassInfo;
extern ClassInfo VXFileHeaderLIClassInfo;

// Each derived constructor passes its own class's record. The destructor is the only virtual
// operation, so objects are always destroyed through it. Objects own what they hold, so none
// is copied.
class BSRoot {
public:
    explicit BSRoot(const ClassInfo *classInfo) : classInfo(classInfo) {}
    virtual ~BSRoot();
    BSRoot(const BSRoot &) = delete;
    BSRoot &operator=(const BSRoot &) = delete;

    const ClassInfo *classInfo; // never null
};
