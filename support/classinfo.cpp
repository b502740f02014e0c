// The class records and their two start-up initialisers, and BSRoot's destructor.
#include "support/classinfo.h"

ClassInfo BSRootClassInfo;
ClassInfo VXArchiveClassInfo;
ClassInfo VXFileLIClassInfo;
ClassInfo VXPackHeaderLIClassInfo;
ClassInfo VXFileHeaderLIClassInfo;

namespace {

void FillRecord(ClassInfo &record, const char *name, const ClassInfo *parent) {
    record.name = name;
    record.parent = parent;
}

// Parents are referred to by address, so the two may run in either order.
struct RootRecordInitialiser {
    RootRecordInitialiser() { FillRecord(BSRootClassInfo, "BSRoot", nullptr); }
};

struct ArchiveRecordsInitialiser {
    ArchiveRecordsInitialiser() {
        FillRecord(VXArchiveClassInfo, "VXArchive", &BSRootClassInfo);
        FillRecord(VXFileLIClassInfo, "VXFileLI", &BSRootClassInfo);
        FillRecord(VXPackHeaderLIClassInfo, "VXPackHeaderLI", &BSRootClassInfo);
        FillRecord(VXFileHeaderLIClassInfo, "VXFileHeaderLI", &BSRootClassInfo);
    }
};

const RootRecordInitialiser rootRecordInitialiser;
const ArchiveRecordsInitialiser archiveRecordsInitialiser;

} // namespace

BSRoot::~BSRoot() {}
