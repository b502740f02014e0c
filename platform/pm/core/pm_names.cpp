// The names under which the trace writes window classes and presentation parameters.
#include "pm_core.h"

#include <cstdint>

namespace {

struct Name {
    uintptr_t value;
    const char *name;
};

const Name kClassAtoms[] = {
    {0xFFFF0001u, "WC_FRAME"},
    {0xFFFF0003u, "WC_BUTTON"},
    {0xFFFF0005u, "WC_STATIC"},
};

const Name kPresParams[] = {
    {PP_FOREGROUNDCOLOR, "PP_FOREGROUNDCOLOR"},
    {PP_BACKGROUNDCOLOR, "PP_BACKGROUNDCOLOR"},
    {PP_FONTNAMESIZE, "PP_FONTNAMESIZE"},
};

} // namespace

// Class atoms are 0xFFFF0000 plus a small number, passed where a class name pointer goes.
bool PmClassIsAtom(PCSZ cls) {
    uintptr_t value = reinterpret_cast<uintptr_t>(cls);
    return (value & ~uintptr_t{0xFFFF}) == 0xFFFF0000u;
}

const char *PmClassAtomName(PCSZ cls) {
    uintptr_t value = reinterpret_cast<uintptr_t>(cls);
    for (const Name &atom : kClassAtoms) {
        if (atom.value == value) return atom.name;
    }
    return nullptr;
}

const char *PmPresParamName(ULONG id) {
    for (const Name &pp : kPresParams) {
        if (pp.value == id) return pp.name;
    }
    return nullptr;
}

// PP_FOREGROUNDCOLOR (1) up to PP_BORDERCOLORINDEX (14) are colours: RGB values or colour indexes.
bool PmPresParamIsColour(ULONG id) { return id >= 1 && id <= 14; }
