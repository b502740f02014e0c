// The two list items: each frees the record it was given, with free.
#include "archive/listitems.h"

#include <stdlib.h>

VXPackHeaderLI::VXPackHeaderLI(VXPackHeader *header) : BSRoot(&VXPackHeaderLIClassInfo), header(header) {}

VXPackHeaderLI::~VXPackHeaderLI() { free(header); }

VXFileLI::VXFileLI(VXFile *file) : BSRoot(&VXFileLIClassInfo), file(file) {}

// The reader never passes a null record; the check keeps a stray one harmless.
VXFileLI::~VXFileLI() {
    if (file == nullptr) return;
    free(file->name);
    free(file);
}
