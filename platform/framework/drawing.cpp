/*
 * Draws into a width-by-height vector of colours stored row by row. CDC clips each rectangle to
 * the Surface and writes through set_pixel, which ignores coordinates outside it. Ellipse tests
 * every pixel centre against the inscribed ellipse and paints pixels that touch the outside with
 * the current pen and the rest with the current brush. save_ppm streams the same row-major pixels
 * out as binary PPM.
 */
#include "framework/drawing.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace tarn::platform::framework {
namespace {

// Whether the centre of pixel (x, y) lies inside the ellipse inscribed in `r`.
bool inside_ellipse(const CRect& r, int x, int y) {
  // Pixels outside the rectangle count as outside, so pixels on the rectangle's own edge become
  // outline. An empty or inverted rectangle returns false here, before any division by a zero
  // radius.
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
  const double rx = r.Width() / 2.0, ry = r.Height() / 2.0;
  // These are the pixel centre's offsets from the ellipse centre, scaled to the radii. For {0, 0,
  // 10, 4} and pixel (0, 2): rx = 5, ry = 2, dx = (0.5 - 5) / 5 = -0.9, dy = (2.5 - 2) / 2 = 0.25,
  // and 0.81 + 0.0625 = 0.8725 <= 1, so the pixel is inside.
  const double dx = (x + 0.5 - r.left - rx) / rx, dy = (y + 0.5 - r.top - ry) / ry;
  return dx * dx + dy * dy <= 1.0;
}

// A pixel is on the outline when any of its four neighbours lies outside the ellipse. Callers
// check that the pixel itself is inside first.
bool on_outline(const CRect& r, int x, int y) {
  return !inside_ellipse(r, x - 1, y) || !inside_ellipse(r, x + 1, y) ||
         !inside_ellipse(r, x, y - 1) || !inside_ellipse(r, x, y + 1);
}

// `rect` cut to the surface.
CRect clipped(const CRect& rect, const Surface& surface) {
  // A rectangle entirely off the surface ends up with right <= left or bottom <= top, so the
  // drawing loops run zero times.
  return {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, surface.width()),
          std::min(rect.bottom, surface.height())};
}

}  // namespace

// Negative sizes become zero, which gives an empty surface. The product is taken in size_t so that
// large sizes do not overflow int, and the value-initialised colours start black.
Surface::Surface(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {}

Color Surface::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kBlack;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)];
}

void Surface::set_pixel(int x, int y, Color color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
          static_cast<std::size_t>(x)] = color;
}

bool Surface::save_ppm(const std::string& path) const {
  // The deleter closes the file on every return path.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                             &std::fclose);
  if (!file) return false;
  std::fprintf(file.get(), "P6\n%d %d\n255\n", width_, height_);
  for (const Color& c : pixels_) {
    const unsigned char rgb[3] = {c.r, c.g, c.b};
    std::fwrite(rgb, 1, sizeof rgb, file.get());
  }
  // Write errors are checked only once, through the stream's error flag. The flush makes buffered
  // bytes reach the file before success is reported.
  return std::ferror(file.get()) == 0 && std::fflush(file.get()) == 0;
}

Pen CDC::SelectPen(Pen pen) {
  // Stores the new pen and hands back the old one, so a caller can select it again afterwards.
  return std::exchange(pen_, pen);
}
Brush CDC::SelectBrush(Brush brush) {
  return std::exchange(brush_, brush);
}

// Uses the brush passed in, not the brush currently selected.
void CDC::FillRect(const CRect& rect, const Brush& brush) {
  const CRect area = clipped(rect, surface_);
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) surface_.set_pixel(x, y, brush.color);
  }
}

void CDC::Ellipse(const CRect& rect) {
  const CRect area = clipped(rect, surface_);
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      // The test uses the unclipped rectangle, so an ellipse cut by the surface edge keeps its
      // shape and gains no outline along the cut.
      if (!inside_ellipse(rect, x, y)) continue;
      surface_.set_pixel(x, y, on_outline(rect, x, y) ? pen_.color : brush_.color);
    }
  }
}

}  // namespace tarn::platform::framework
