// PM font names on the display: the face maps by its kind to what fontconfig has (WarpSans, a
// sans-serif), the style words to weight and slant, and the point size to pixels at 96 dpi.
#include "x11_test_support.h"

#include "platform/pm/x11/x11_backend.h"

#include <fontconfig/fontconfig.h>

namespace {

using X11FontTest = X11Test;

// The family fontconfig gives for a generic name, such as "sans-serif".
std::string FamilyFor(const char *generic) {
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(generic));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    std::string family;
    FcChar8 *name = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = reinterpret_cast<const char *>(name);
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return family;
}

TEST_F(X11FontTest, PmFontNamesMapToFontconfigFonts) {
    struct Case {
        const char *pm;
        const char *generic;
        bool bold, italic;
        double pixels; // points * 96 / 72
    } cases[] = {
        {"9.WarpSans Bold", "sans-serif", true, false, 12},
        {"9.WarpSans", "sans-serif", false, false, 12},
        {"12.Helv", "sans-serif", false, false, 16},
        {"10.Tms Rmn Italic", "serif", false, true, 13.33},
        {"8.Courier Bold", "monospace", true, false, 10.67},
        {"WarpSans Bold", "sans-serif", true, false, 12},   // no size: the system's 9 points
        {"0.WarpSans", "sans-serif", false, false, 12},     // an unusable size too
        {"999.WarpSans", "sans-serif", false, false, 12},
    };
    for (const Case &c : cases) {
        XftFont *font = X11Font(c.pm);
        ASSERT_NE(font, nullptr) << c.pm;
        FcChar8 *family = nullptr;
        int weight = 0, slant = 0;
        double pixels = 0;
        ASSERT_EQ(FcPatternGetString(font->pattern, FC_FAMILY, 0, &family), FcResultMatch) << c.pm;
        EXPECT_EQ(reinterpret_cast<const char *>(family), FamilyFor(c.generic)) << c.pm;
        FcPatternGetInteger(font->pattern, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font->pattern, FC_SLANT, 0, &slant);
        FcPatternGetDouble(font->pattern, FC_PIXEL_SIZE, 0, &pixels);
        EXPECT_EQ(weight >= FC_WEIGHT_BOLD, c.bold) << c.pm << " weight " << weight;
        EXPECT_EQ(slant != FC_SLANT_ROMAN, c.italic) << c.pm << " slant " << slant;
        EXPECT_NEAR(pixels, c.pixels, 0.1) << c.pm;
    }
}

TEST_F(X11FontTest, TextsAreLatin1ShownAsUtf8) {
    EXPECT_EQ(X11Utf8FromLatin1("Vornix"), "Vornix");
    EXPECT_EQ(X11Utf8FromLatin1("Gr\xFC\xDF"), "Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(X11Utf8FromLatin1(""), "");
    EXPECT_EQ(X11Utf8FromLatin1(nullptr), "");
}

} // namespace
