// The error icon of the message box: a red disc with a white cross, drawn in code so that the
// layer carries no image files. Edges are smoothed by sampling each pixel several times.
#include "x11_backend.h"

#include <cmath>

namespace {

constexpr int kSamples = 4; // per axis and pixel
constexpr uint32_t kDisc = 0xD42A2A;
constexpr uint32_t kRim = 0x8E1414;
constexpr uint32_t kCross = 0xFFFFFF;

// Distance from point (px, py) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

// The colour of one sample point, or false when it lies outside the icon's shape.
bool SampleColour(double x, double y, uint32_t *rgb) {
    const double centre = kX11ErrorIconSize / 2.0;
    const double radius = centre - 1.0;
    double r = std::hypot(x - centre, y - centre);
    if (r > radius) return false;
    const double arm = radius * 0.45, half = radius * 0.14;
    bool onCross = SegmentDistance(x, y, centre - arm, centre - arm, centre + arm, centre + arm) <= half ||
                   SegmentDistance(x, y, centre - arm, centre + arm, centre + arm, centre - arm) <= half;
    *rgb = onCross ? kCross : (r > radius - 1.5 ? kRim : kDisc);
    return true;
}

} // namespace

void X11RenderErrorIcon(uint32_t *argb) {
    for (int row = 0; row < kX11ErrorIconSize; ++row) {
        for (int col = 0; col < kX11ErrorIconSize; ++col) {
            unsigned sum[3] = {0, 0, 0}, inside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    uint32_t rgb = 0;
                    if (!SampleColour(col + (sx + 0.5) / kSamples, row + (sy + 0.5) / kSamples, &rgb)) continue;
                    sum[0] += (rgb >> 16) & 0xFF;
                    sum[1] += (rgb >> 8) & 0xFF;
                    sum[2] += rgb & 0xFF;
                    ++inside;
                }
            }
            uint32_t pixel = 0;
            if (inside > 0) {
                uint32_t alpha = inside * 255 / (kSamples * kSamples);
                pixel = alpha << 24 | (sum[0] / inside) << 16 | (sum[1] / inside) << 8 | sum[2] / inside;
            }
            argb[row * kX11ErrorIconSize + col] = pixel;
        }
    }
}
