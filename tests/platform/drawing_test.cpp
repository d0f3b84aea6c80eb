/*
 * Tests drawing onto a Surface, writing it as PPM, and deriving a module's name from a path. A CDC
 * fills shapes with the selected brush, outlines them with the selected pen, and clips them to the
 * surface. The surface writes itself as binary PPM.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/drawing.h"
#include "framework/module.h"

namespace {

using namespace tarn::platform::framework;

constexpr Color kRed{255, 0, 0};
constexpr Color kBlue{0, 0, 255};

TEST(Drawing, EllipseUsesTheSelectedPenAndBrush) {
  Surface surface(21, 11);
  CDC dc(surface);
  // Select returns the object it replaced, so a new CDC starts with a white brush and a black pen.
  // A new Surface is black.
  EXPECT_EQ(dc.SelectBrush(Brush{kRed}).color, kWhite);
  EXPECT_EQ(dc.SelectPen(Pen{kBlue}).color, kBlack);
  dc.Ellipse({0, 0, 21, 11});
  // For the 21x11 box, the centre (10,5) is filled red, while (0,5) and (10,0) lie on the blue
  // outline.
  EXPECT_EQ(surface.pixel(10, 5), kRed);
  EXPECT_EQ(surface.pixel(0, 5), kBlue);
  EXPECT_EQ(surface.pixel(10, 0), kBlue);
  EXPECT_EQ(surface.pixel(0, 0), kBlack) << "corner outside the ellipse";
}

TEST(Drawing, ShapesAreClippedToTheSurfaceAndEmptyRectanglesDrawNothing) {
  Surface surface(10, 10);
  CDC dc(surface);
  // The right and bottom edges are exclusive: {-5,-5,3,3} fills up to (2,2), not (3,3), and the
  // negative part is clipped.
  dc.FillRect({-5, -5, 3, 3}, kWhiteBrush);
  EXPECT_EQ(surface.pixel(2, 2), kWhite);
  EXPECT_EQ(surface.pixel(3, 3), kBlack);
  dc.Ellipse({-100, -100, 200, 200});
  EXPECT_EQ(surface.pixel(5, 5), kWhite);
  Surface untouched(4, 4);
  CDC other(untouched);
  // A zero-width box and an inverted box draw nothing at all.
  other.Ellipse({3, 3, 3, 10});
  other.FillRect({2, 2, 1, 1}, kWhiteBrush);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(untouched.pixel(x, y), kBlack);
  }
}

TEST(Drawing, SavesAsPpm) {
  Surface surface(2, 1);
  surface.set_pixel(1, 0, Color{1, 2, 3});
  const auto path = std::filesystem::temp_directory_path() / "drawing-test.ppm";
  ASSERT_TRUE(surface.save_ppm(path.string()));
  std::ostringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();  // closed again before the removal
  // The P6 header is followed by raw RGB triples, which makes 17 bytes in all. The explicit length
  // keeps the embedded NUL bytes.
  EXPECT_EQ(bytes.str(), std::string("P6\n2 1\n255\n\0\0\0\x01\x02\x03", 17));
  std::filesystem::remove(path);
  // When the file cannot be created, save_ppm returns false.
  EXPECT_FALSE(surface.save_ppm("/nonexistent/dir/x.ppm"));
}

TEST(Module, NameIsTheFileWithoutLibPrefixAndExtension) {
  // The directory, a leading "lib" and everything from the first dot are removed.
  // "libCorvi.so.1.0" therefore gives "Corvi", while a name with neither part stays as it is.
  EXPECT_EQ(module_name("/opt/x/libCorvi.so"), "Corvi");
  EXPECT_EQ(module_name("libCorvi.so.1.0"), "Corvi");
  EXPECT_EQ(module_name("/usr/bin/corvi"), "corvi");
  EXPECT_EQ(module_name("Corvi.ocx"), "Corvi");
  EXPECT_EQ(module_name(module_path()), THIS_PROGRAM);
}

}  // namespace
