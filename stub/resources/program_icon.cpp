// The stub's icon (pointer resource 1 of the OS/2 program): a parcel with an arrow going into
// it, 32 by 32. Drawn as text so that it can be read and edited here; turned into pixels when
// the program is compiled.
#include <os2res.h>

namespace {

constexpr int kSide = 32;

// One letter per pixel, rows from the top.
constexpr const char *kArt[kSide] = {
    "............oBBBBBBo............",
    "............oBBBBBBo............",
    "............oBBBBBBo............",
    "............oBBBBBBo............",
    "............oBBBBBBo............",
    "............oBBBBBBo............",
    "............oBBBBBBo............",
    "............oBBBBBBo............",
    ".......ooooooBBBBBBoooooo.......",
    ".......oBBBBBBBBBBBBBBBBo.......",
    ".......ooBBBBBBBBBBBBBBoo.......",
    "........ooBBBBBBBBBBBBoo........",
    ".........ooBBBBBBBBBBoo.........",
    "......kkkkooBBBBBBBBookkkk......",
    ".....klllllooBBBBBBoollldk......",
    "....klllllllooBBBBoolllddk......",
    "...kllllllllloooooolllkddk......",
    "...kkkkkkkkkkkkkkkkkkkkddk......",
    "...kbbbbbbbbttbbbbbbbbkddk......",
    "...kbbbbbbbbttbbbbbbbbkddk......",
    "...kbbbbbbbbttbbbbbbbbkddk......",
    "...kbbbbbbbbttbbbbbbbbkddk......",
    "...kbbbbbbbbttbbbbbbbbkddk......",
    "...kbbbbbbbbttbbbbbbbbkddk......",
    "...kbbbbbbbbttbbbbbbbbkddk......",
    "...kbbbbbbbbttbbbbbbbbkddk......",
    "...kbbbbbbbbttbbbbbbbbkddk......",
    "...kbbbbbbbbttbbbbbbbbkdk.......",
    "...kbbbbbbbbttbbbbbbbbkk........",
    "...kkkkkkkkkkkkkkkkkkkk.........",
    "................................",
    "................................",
};

// 0xAARRGGBB, straight alpha.
constexpr uint32_t ColourOf(char letter) {
    switch (letter) {
    case 'k': return 0xFF3A2812; // outline of the parcel
    case 'b': return 0xFFC88E48; // front
    case 'l': return 0xFFE6B872; // top, in the light
    case 'd': return 0xFF9A6530; // side, in the shade
    case 't': return 0xFFE8D8B0; // tape
    case 'B': return 0xFF2F6FD6; // arrow
    case 'o': return 0xFF123A82; // outline of the arrow
    default: return 0x00000000;  // transparent
    }
}

struct IconPixels {
    uint32_t argb[kSide * kSide];
};

constexpr IconPixels Render() {
    IconPixels pixels{};
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col) pixels.argb[row * kSide + col] = ColourOf(kArt[row][col]);
    return pixels;
}

constexpr IconPixels kPixels = Render();

} // namespace

extern "C" const OS2ICONRES Os2ProgramIcon = {kSide, kSide, kPixels.argb};
