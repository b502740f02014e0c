// The list items of the archive reader: VXPackHeaderLI holds one package header, VXFileLI one
// file record. Each owns its malloc'ed record and frees it when destroyed.
#pragma once

#include "archive/records.h"
#include "support/classinfo.h"

// Owns header (may be null).
class VXPackHeaderLI : public BSRoot {
public:
    explicit VXPackHeaderLI(VXPackHeader *header);
    ~VXPackHeaderLI() override;

    VXPackHeader *header;
};

// Owns file together with its name.
class VXFileLI : public BSRoot {
public:
    explicit VXFileLI(VXFile *file);
    ~VXFileLI() override;

    VXFile *file;
};
