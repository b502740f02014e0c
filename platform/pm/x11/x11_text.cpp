// Texts and fonts of the x11 backend: PM's texts are bytes of the system code page (taken as
// Latin-1 here), and PM font names ("9.WarpSans Bold") map to fontconfig patterns.
#include "x11_backend.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace {

// PM's system font; its size is also what a font name without a usable size gets.
constexpr int kSystemPoints = 9;
constexpr const char *kSystemFace = "WarpSans";
constexpr int kMaxPoints = 144;

struct FontRequest {
    std::string family;   // the face without its style words, e.g. "WarpSans"
    const char *generic;  // what fontconfig falls back to: "sans-serif", "serif", "monospace"
    int points = kSystemPoints;
    bool bold = false;
    bool italic = false;
};

bool ContainsWord(const std::string &text, const char *word) {
    return strcasestr(text.c_str(), word) != nullptr;
}

// PM's faces have no Linux namesakes; each is mapped by its kind.
const char *GenericFamily(const std::string &face) {
    static const char *const kMono[] = {"Courier", "System VIO", "System Monospaced", "Mono"};
    static const char *const kSerif[] = {"Tms Rmn", "Times", "Roman"};
    for (const char *name : kMono)
        if (ContainsWord(face, name)) return "monospace";
    for (const char *name : kSerif)
        if (ContainsWord(face, name)) return "serif";
    if (ContainsWord(face, "Serif") && !ContainsWord(face, "Sans")) return "serif";
    return "sans-serif";
}

// Removes the style words, keeping the family: "WarpSans Bold Italic" -> "WarpSans".
std::string FamilyOf(const std::string &face) {
    static const char *const kStyles[] = {"bold", "italic", "oblique"};
    std::string family, word;
    auto flush = [&]() {
        bool style = false;
        for (const char *name : kStyles) style = style || strcasecmp(word.c_str(), name) == 0;
        if (!word.empty() && !style) family += (family.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char c : face) {
        if (c == ' ') flush();
        else word += c;
    }
    flush();
    return family;
}

// "POINTS.FACE"; a missing or unreadable size is the system's 9 points.
FontRequest ParseFontName(const std::string &nameSize) {
    FontRequest r;
    std::string face = nameSize;
    size_t dot = nameSize.find('.');
    if (dot != std::string::npos) {
        int points = std::atoi(nameSize.substr(0, dot).c_str());
        if (points > 0 && points <= kMaxPoints) r.points = points;
        face = nameSize.substr(dot + 1);
    }
    r.bold = ContainsWord(face, "Bold");
    r.italic = ContainsWord(face, "Italic") || ContainsWord(face, "Oblique");
    r.family = FamilyOf(face);
    r.generic = GenericFamily(face);
    return r;
}

XftFont *OpenFont(const FontRequest &r) {
    X11State *s = X11();
    FcPattern *pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    // The face itself first, so that an installed font of that name wins over the stand-in.
    if (!r.family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(r.family.c_str()));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(r.generic));
    FcPatternAddInteger(pattern, FC_WEIGHT, r.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, r.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(pattern, FC_SIZE, r.points);
    FcPatternAddDouble(pattern, FC_DPI, s->dpi);
    FcResult result = FcResultNoMatch;
    FcPattern *match = XftFontMatch(s->dpy, s->screen, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return nullptr;
    XftFont *font = XftFontOpenPattern(s->dpy, match); // owns match on success
    if (font == nullptr) FcPatternDestroy(match);
    return font;
}

} // namespace

std::string X11Utf8FromLatin1(const char *text) {
    std::string out;
    if (text == nullptr) return out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            out += static_cast<char>(0xC0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    return out;
}

XftFont *X11Font(const std::string &fontNameSize) {
    X11State *s = X11();
    auto cached = s->fonts.find(fontNameSize);
    if (cached != s->fonts.end()) return cached->second;
    XftFont *font = OpenFont(ParseFontName(fontNameSize));
    if (font == nullptr) { // no match for the name: any sans-serif at the system size
        std::string fallback = "sans-serif-" + std::to_string(kSystemPoints);
        font = XftFontOpenName(s->dpy, s->screen, fallback.c_str());
    }
    if (font != nullptr) s->fonts[fontNameSize] = font;
    return font;
}

XftFont *X11SystemFont() {
    X11State *s = X11();
    if (s->systemFont == nullptr) s->systemFont = X11Font(std::to_string(kSystemPoints) + "." + kSystemFace);
    return s->systemFont;
}

int X11TextWidth(XftFont *font, const std::string &utf8) {
    if (font == nullptr || utf8.empty()) return 0;
    XGlyphInfo extents{};
    XftTextExtentsUtf8(X11()->dpy, font, reinterpret_cast<const FcChar8 *>(utf8.data()),
                       static_cast<int>(utf8.size()), &extents);
    return extents.xOff;
}
