// Drawing primitives of the x11 backend: solid rectangles, text, a push button, and ARGB
// images laid over a solid background.
#include "x11_backend.h"

#include <vector>

namespace {

// Paints with colours given as 0xRRGGBB. Rectangles and text widen the colour with RenderColor,
// allocate an Xft colour, draw and free it again; the push button is built from those two. ARGB
// images bypass Xft: each pixel is blended with the background, turned into the visual's format by
// X11Pixel and sent as one image. The functions use the state from X11() unchecked, so the
// connection must be open.
XRenderColor RenderColor(ULONG rgb) {
    XRenderColor c;
    // Multiplying by 0x101 repeats the byte, which spreads 8 bits over the full 16-bit range: 0x80
    // becomes 0x8080 and 0xFF becomes 0xFFFF.
    c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
    c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
    c.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    c.alpha = 0xFFFF;
    return c;
}

// Places an 8-bit channel into a TrueColor pixel through the visual's mask.
unsigned long Channel(unsigned value, unsigned long mask) {
    // An empty mask has no lowest set bit, so the search below would never find its end.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    int bits = 0;
    while (((mask >> (shift + bits)) & 1) != 0) ++bits;
    // Keeps the top bits of the value when the channel is narrow. With mask 0xF800, shift is 11
    // and bits is 5, so 0xFF becomes 0x1F and lands as 0xF800. A 10-bit channel shifts 0xFF up to
    // 0x3FC.
    unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
    return (scaled << shift) & mask;
}

// Mixes each channel by alpha; adding 127 rounds to the nearest value. Foreground 201 over 100 at
// alpha 128 gives 38428, or 151 after rounding, where plain division gives 150. The result never
// exceeds 255, so no channel spills into the next.
ULONG Blend(uint32_t argb, ULONG background) {
    unsigned alpha = argb >> 24;
    ULONG out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        unsigned fg = (argb >> shift) & 0xFF;
        unsigned bg = (background >> shift) & 0xFF;
        out |= static_cast<ULONG>((fg * alpha + bg * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

} // namespace

unsigned long X11Pixel(ULONG rgb) {
    X11State *s = X11();
    Visual *v = s->visual;
    if (v->c_class == TrueColor || v->c_class == DirectColor) {
        return Channel((rgb >> 16) & 0xFF, v->red_mask) | Channel((rgb >> 8) & 0xFF, v->green_mask) |
               Channel(rgb & 0xFF, v->blue_mask);
    }
    XColor c{};
    c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
    c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
    c.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(s->dpy, s->colormap, &c)) return c.pixel;
    // Last resort when the colour map has no room. The colour is compared as one number, so red
    // weighs first: 0x900000 gives white, 0x7FFFFF black.
    return (rgb & 0xFFFFFF) >= 0x808080 ? WhitePixel(s->dpy, s->screen) : BlackPixel(s->dpy, s->screen);
}

void X11FillRect(XftDraw *draw, ULONG rgb, int x, int y, int cx, int cy) {
    // A negative size would turn into a huge unsigned one in the cast below. X11DrawPushButton
    // relies on this check when a button is smaller than its outline.
    if (cx <= 0 || cy <= 0) return;
    X11State *s = X11();
    XRenderColor value = RenderColor(rgb);
    XftColor colour;
    if (!XftColorAllocValue(s->dpy, s->visual, s->colormap, &value, &colour)) return;
    XftDrawRect(draw, &colour, x, y, static_cast<unsigned>(cx), static_cast<unsigned>(cy));
    XftColorFree(s->dpy, s->visual, s->colormap, &colour);
}

void X11DrawText(XftDraw *draw, XftFont *font, ULONG rgb, int x, int baseline, const std::string &utf8) {
    if (font == nullptr || utf8.empty()) return;
    X11State *s = X11();
    XRenderColor value = RenderColor(rgb);
    XftColor colour;
    if (!XftColorAllocValue(s->dpy, s->visual, s->colormap, &value, &colour)) return;
    XftDrawStringUtf8(draw, &colour, font, x, baseline, reinterpret_cast<const FcChar8 *>(utf8.data()),
                      static_cast<int>(utf8.size()));
    XftColorFree(s->dpy, s->visual, s->colormap, &colour);
}

// A flat button with a dark outline; the default button has a second outline, as in PM.
void X11DrawPushButton(XftDraw *draw, XftFont *font, int x, int y, int cx, int cy, const std::string &utf8,
                       bool isDefault, bool pressed) {
    const ULONG outline = 0x404040, face = pressed ? 0xB8B8B8 : 0xE4E4E4, light = 0xFFFFFF, shade = 0x9A9A9A;
    int ring = isDefault ? 2 : 1;
    X11FillRect(draw, outline, x, y, cx, cy);
    // Painted over the full outline rectangle, leaving only the ring visible: a default button of
    // 80 by 24 gets a face of 76 by 20.
    X11FillRect(draw, face, x + ring, y + ring, cx - 2 * ring, cy - 2 * ring);
    // A one-pixel bevel: light above and left, shade below and right (swapped when pressed).
    int ix = x + ring, iy = y + ring, icx = cx - 2 * ring, icy = cy - 2 * ring;
    X11FillRect(draw, pressed ? shade : light, ix, iy, icx, 1);
    X11FillRect(draw, pressed ? shade : light, ix, iy, 1, icy);
    X11FillRect(draw, pressed ? light : shade, ix, iy + icy - 1, icx, 1);
    X11FillRect(draw, pressed ? light : shade, ix + icx - 1, iy, 1, icy);
    if (font == nullptr) return;
    int width = X11TextWidth(font, utf8);
    int height = font->ascent + font->descent;
    int shift = pressed ? 1 : 0;
    // Text is placed by its baseline, hence the added ascent. With cy 24, ascent 11 and descent 3,
    // the baseline is at y + 5 + 11; a pressed button moves its label one pixel right and down.
    X11DrawText(draw, font, 0x000000, x + (cx - width) / 2 + shift, y + (cy - height) / 2 + font->ascent + shift, utf8);
}

void X11DrawArgb(Window xid, const uint32_t *argb, int width, int height, int x, int y, ULONG background) {
    X11State *s = X11();
    if (width <= 0 || height <= 0) return;
    XImage *image = XCreateImage(s->dpy, s->visual, static_cast<unsigned>(s->depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (image == nullptr) return;
    // Sized from bytes_per_line, which Xlib works out with row padding because 0 was passed for
    // it; width times pixel size could be too small.
    std::vector<char> pixels(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height));
    image->data = pixels.data();
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            XPutPixel(image, col, row, X11Pixel(Blend(argb[row * width + col], background)));
    GC gc = XCreateGC(s->dpy, xid, 0, nullptr);
    XPutImage(s->dpy, xid, gc, image, 0, 0, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(s->dpy, gc);
    // XDestroyImage would otherwise call free on memory that the vector releases itself.
    image->data = nullptr; // the vector owns the pixels
    XDestroyImage(image);
}
