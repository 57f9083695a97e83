// The bitmaps, cursors and sound built into zelvo.exe, read back by the
// system's own resource loader.
#include <gtest/gtest.h>

#include <set>

#include "driver.h"

#include <mmsystem.h>

namespace zelvo {
namespace {

using namespace driver;

class BuiltResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Maps zelvo.exe for resource reading only, without running it, once for the whole suite; if
    // ZELVO_EXE is unset or the load fails, module_ stays null and SetUp fails each test.
    module_ = LoadLibraryExW(environment(L"ZELVO_EXE").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  static void TearDownTestSuite() {
    if (module_) FreeLibrary(module_);
  }
  void SetUp() override { ASSERT_NE(module_, nullptr) << "ZELVO_EXE names the program under test"; }

  // The raw bytes of a resource.
  static std::string raw(const wchar_t* type, int id) {
    // An absent resource gives an empty string, which the tests' size checks then reject.
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    HGLOBAL data = LoadResource(module_, found);
    // A bitmap resource has no BITMAPFILEHEADER, so these bytes begin with the BITMAPINFOHEADER
    // that pixel reads.
    return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(module_, found));
  }

  static HMODULE module_;
};
HMODULE BuiltResources::module_ = nullptr;

// The palette colour of pixel (x, y), counted from the top, of a 4-bit
// bottom-up DIB resource.
RGBQUAD pixel(const std::string& dib, int x, int y) {
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
  const auto* palette = reinterpret_cast<const RGBQUAD*>(dib.data() + header->biSize);
  // biClrUsed of zero means the full palette, 2^4 = 16 entries at 4 bits per pixel.
  const int colours = header->biClrUsed ? header->biClrUsed : 16;
  const auto* bits = reinterpret_cast<const uint8_t*>(palette + colours);
  // Rows are padded to whole 32-bit words: a width of 40 gives 40 * 4 = 160 bits, (160 + 31) / 32
  // = 5 words, so 20 bytes a row.
  const int stride = (header->biWidth * 4 + 31) / 32 * 4;
  // Bottom-up rows put top row y at stored row biHeight - 1 - y; two pixels share a byte, the even
  // x in the high nibble, so x = 5 reads the low nibble of byte 2.
  const uint8_t byte = bits[(header->biHeight - 1 - y) * stride + x / 2];
  return palette[x % 2 ? byte & 15 : byte >> 4];
}

bool isColour(RGBQUAD c, int r, int g, int b) { return c.rgbRed == r && c.rgbGreen == g && c.rgbBlue == b; }

TEST_F(BuiltResources, MonitorGlyphsHaveTheirSizeAndLayout) {
  const std::string dib = raw(MAKEINTRESOURCEW(2), 22);  // RT_BITMAP
  ASSERT_GE(dib.size(), sizeof(BITMAPINFOHEADER));
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
  EXPECT_EQ(header->biWidth, 40);
  EXPECT_EQ(header->biHeight, 172);
  EXPECT_EQ(header->biBitCount, 4);
  // Accidental arrows: black on the transparent pure red, columns 0..6.
  int red = 0, black = 0;
  // A 7 x 42 block of 294 pixels, where at least 51 must be the red background and at least 41
  // black.
  for (int y = 0; y < 42; ++y)
    for (int x = 0; x < 7; ++x) {
      red += isColour(pixel(dib, x, y), 255, 0, 0);
      black += isColour(pixel(dib, x, y), 0, 0, 0);
    }
  EXPECT_GT(red, 50);
  EXPECT_GT(black, 40);
  // Something drawn in each region: the two clefs, the C clef, each label.
  const struct {
    int x0, y0, x1, y1;
  } regions[] = {{8, 0, 36, 52}, {8, 54, 36, 104}, {8, 104, 36, 142}, {0, 142, 36, 152}, {0, 152, 36, 162},
                 {0, 162, 36, 172}};
  // Each region is half-open, x0..x1-1 by y0..y1-1, and ink counts every pixel that is not pure
  // white.
  for (const auto& r : regions) {
    int ink = 0;
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) ink += !isColour(pixel(dib, x, y), 255, 255, 255);
    EXPECT_GT(ink, 10) << "rows " << r.y0 << ".." << r.y1;
  }
  // Loading through the system, not just parsing the bytes, checks that it accepts the bitmap at
  // the same size.
  HBITMAP loaded = LoadBitmapW(module_, MAKEINTRESOURCEW(22));
  ASSERT_NE(loaded, nullptr);
  BITMAP info{};
  GetObjectW(loaded, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 40);
  EXPECT_EQ(info.bmHeight, 172);
  DeleteObject(loaded);
}

TEST_F(BuiltResources, AlbumMarksDiffer) {
  const std::string unchecked = raw(MAKEINTRESOURCEW(2), 20), checked = raw(MAKEINTRESOURCEW(2), 21);
  ASSERT_FALSE(unchecked.empty());
  ASSERT_FALSE(checked.empty());
  EXPECT_NE(unchecked, checked);
  for (int id : {20, 21}) {
    HBITMAP mark = LoadBitmapW(module_, MAKEINTRESOURCEW(id));
    ASSERT_NE(mark, nullptr) << id;
    BITMAP info{};
    GetObjectW(mark, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 13) << id;
    EXPECT_EQ(info.bmHeight, 13) << id;
    DeleteObject(mark);
  }
}

TEST_F(BuiltResources, ElevenDistinctCursors) {
  std::set<std::string> shapes;
  // Ids 100 through 110 inclusive, eleven cursors.
  for (int id = 100; id <= 110; ++id) {
    HCURSOR cursor = static_cast<HCURSOR>(LoadImageW(module_, MAKEINTRESOURCEW(id), IMAGE_CURSOR, 32, 32, 0));
    ASSERT_NE(cursor, nullptr) << id;
    ICONINFO info{};
    // GetIconInfo creates new mask and colour bitmaps that the caller must delete, as below.
    ASSERT_TRUE(GetIconInfo(cursor, &info)) << id;
    EXPECT_FALSE(info.fIcon) << id;
    EXPECT_LT(info.xHotspot, 32u) << id;
    EXPECT_LT(info.yHotspot, 32u) << id;
    // Monochrome: the mask holds the AND and XOR halves, 32 x 64.
    BITMAP mask{};
    GetObjectW(info.hbmMask, sizeof mask, &mask);
    EXPECT_EQ(mask.bmWidth, 32) << id;
    // The set keeps one copy of equal masks, so a size of 11 at the end means no two cursors share
    // a shape.
    std::string bits(mask.bmWidthBytes * mask.bmHeight, '\0');
    GetBitmapBits(info.hbmMask, static_cast<LONG>(bits.size()), bits.data());
    shapes.insert(bits);
    DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DestroyCursor(cursor);
  }
  EXPECT_EQ(shapes.size(), 11u);
}

TEST_F(BuiltResources, TheSoundIsAShortAudibleWave) {
  const std::string wave = raw(L"WAVE", 11);
  ASSERT_GT(wave.size(), 44u);
  EXPECT_EQ(wave.substr(0, 4), "RIFF");
  EXPECT_EQ(wave.substr(8, 8), "WAVEfmt ");
  // Offset 20 skips "RIFF", the size, "WAVE", "fmt " and the chunk length; the "data" check below
  // then needs a 16-byte format chunk, putting samples at 44.
  const auto* format = reinterpret_cast<const PCMWAVEFORMAT*>(wave.data() + 20);
  EXPECT_EQ(format->wf.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format->wBitsPerSample, 16);
  ASSERT_EQ(wave.substr(36, 4), "data");
  const uint32_t bytes = *reinterpret_cast<const uint32_t*>(wave.data() + 40);
  ASSERT_LE(44 + bytes, wave.size());
  // For example, 8820 data bytes at 88200 bytes a second (44100 Hz, 16-bit mono) give 0.1 s.
  const double seconds = static_cast<double>(bytes) / format->wf.nAvgBytesPerSec;
  EXPECT_GT(seconds, 0.05);
  EXPECT_LT(seconds, 1.0);
  int peak = 0;
  // Steps one 16-bit sample at a time; i + 1 < bytes skips a final odd byte.
  for (uint32_t i = 0; i + 1 < bytes; i += 2)
    peak = std::max(peak, std::abs(static_cast<int>(*reinterpret_cast<const int16_t*>(wave.data() + 44 + i))));
  EXPECT_GT(peak, 4000);
}

}  // namespace
}  // namespace zelvo
