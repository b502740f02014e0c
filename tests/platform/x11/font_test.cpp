// PM font names on the display: the face maps by its kind to what fontconfig has (WarpSans, a
// sans-serif), the style words to weight and slant, and the point size to pixels at 96 dpi. The
// assertions hold with any fonts installed, as long as each kind has one.
#include "x11_test_support.h"

#include "platform/pm/x11/x11_backend.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using X11FontTest = X11Test;

// The families fontconfig's configuration lists for a generic name ("serif", ...), in order:
// what that machine counts as a face of that kind. Which of them is installed, and which alias a
// face name has (Courier is "Nimbus Mono PS" where the URW fonts are), differs between machines.
std::set<std::string> FamiliesOfKind(const char *generic) {
    std::set<std::string> families;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(generic));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcChar8 *name = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        families.insert(reinterpret_cast<const char *>(name));
    FcPatternDestroy(pattern);
    return families;
}

// What the backend promises for a PM face: a font of the face's kind (a monospace one for
// Courier, a serif for Tms Rmn, a sans-serif for the rest), its weight and slant, and the point
// size in pixels at 96 dpi. Not which family a machine has for that kind.
void ExpectFontsOfTheirKind() {
    const char *const kinds[] = {"sans-serif", "serif", "monospace"};
    struct Case {
        const char *pm;
        const char *kind;
        bool bold, italic;
        double pixels; // points * 96 / 72
    } cases[] = {
        {"9.WarpSans Bold", "sans-serif", true, false, 12},
        {"9.WarpSans", "sans-serif", false, false, 12},
        {"12.Helv", "sans-serif", false, false, 16},
        {"10.Tms Rmn Italic", "serif", false, true, 13.33},
        {"8.Courier Bold", "monospace", true, false, 10.67},
        {"10.Courier", "monospace", false, false, 13.33},
        {"WarpSans Bold", "sans-serif", true, false, 12},   // no size: the system's 9 points
        {"0.WarpSans", "sans-serif", false, false, 12},     // an unusable size too
        {"999.WarpSans", "sans-serif", false, false, 12},
    };
    for (const Case &c : cases) {
        XftFont *font = X11Font(c.pm);
        ASSERT_NE(font, nullptr) << c.pm;
        FcChar8 *familyName = nullptr;
        int weight = 0, slant = 0, spacing = FC_PROPORTIONAL;
        double pixels = 0;
        ASSERT_EQ(FcPatternGetString(font->pattern, FC_FAMILY, 0, &familyName), FcResultMatch) << c.pm;
        const std::string family = reinterpret_cast<const char *>(familyName);
        for (const char *kind : kinds) {
            bool listed = FamiliesOfKind(kind).count(family) != 0;
            EXPECT_EQ(listed, strcmp(kind, c.kind) == 0) << c.pm << ": " << family << " as " << kind;
        }
        FcPatternGetInteger(font->pattern, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font->pattern, FC_SLANT, 0, &slant);
        FcPatternGetInteger(font->pattern, FC_SPACING, 0, &spacing);
        FcPatternGetDouble(font->pattern, FC_PIXEL_SIZE, 0, &pixels);
        EXPECT_EQ(spacing == FC_MONO, strcmp(c.kind, "monospace") == 0) << c.pm << " spacing " << spacing;
        EXPECT_EQ(weight >= FC_WEIGHT_BOLD, c.bold) << c.pm << " weight " << weight;
        EXPECT_EQ(slant != FC_SLANT_ROMAN, c.italic) << c.pm << " slant " << slant;
        EXPECT_NEAR(pixels, c.pixels, 0.1) << c.pm;
    }
}

// With whatever fonts this machine has (CI's include the URW base fonts, whose metric aliases
// answer for Courier and Times).
TEST_F(X11FontTest, PmFontNamesMapToFontsOfTheirKind) {
    ExpectFontsOfTheirKind();
}

// With the DejaVu fonts alone, under the system's own rules: each kind then has one family.
TEST_F(X11FontTest, PmFontNamesMapToFontsOfTheirKindWithDejaVuAlone) {
    const char *dejavu = "/usr/share/fonts/truetype/dejavu";
    if (!vxtest::FileExists(dejavu)) GTEST_SKIP() << dejavu << " is missing (fonts-dejavu-core)";
    vxtest::ScratchDir scratch;
    vxtest::WriteFile(scratch / "fonts.conf",
                      std::string("<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>") + dejavu +
                          "</dir>\n  <cachedir>" + scratch.path() +
                          "</cachedir>\n  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                          "</fontconfig>\n");
    FcConfig *machine = FcConfigReference(nullptr);
    FcConfig *dejavuAlone = FcConfigCreate();
    ASSERT_TRUE(FcConfigParseAndLoad(dejavuAlone, reinterpret_cast<const FcChar8 *>((scratch / "fonts.conf").c_str()), FcTrue));
    ASSERT_TRUE(FcConfigBuildFonts(dejavuAlone));
    ASSERT_TRUE(FcConfigSetCurrent(dejavuAlone)); // the current configuration now holds it
    FcConfigDestroy(dejavuAlone);
    RestartLayer(); // fonts opened under the machine's configuration are cached by the layer

    ExpectFontsOfTheirKind();

    RestartLayer();
    FcConfigSetCurrent(machine);
    FcConfigDestroy(machine);
}

TEST_F(X11FontTest, TextsAreLatin1ShownAsUtf8) {
    EXPECT_EQ(X11Utf8FromLatin1("Vornix"), "Vornix");
    EXPECT_EQ(X11Utf8FromLatin1("Gr\xFC\xDF"), "Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(X11Utf8FromLatin1(""), "");
    EXPECT_EQ(X11Utf8FromLatin1(nullptr), "");
}

} // namespace
