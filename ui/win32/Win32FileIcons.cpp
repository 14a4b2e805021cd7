#include "ui/win32/Win32FileIcons.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/core/FileList.h"

namespace {

// What the mask takes for the background; no picture uses it.
constexpr COLORREF Transparent = RGB(255, 0, 255);

struct TFilePicture {
  COLORREF Band;
  bool Arrow;
};

// In TFileKind's order: image, video, audio, text, link, other.
constexpr std::array<TFilePicture, 6> Pictures = {{
    {RGB(46, 160, 67), false},
    {RGB(130, 80, 200), false},
    {RGB(230, 130, 20), false},
    {RGB(150, 150, 150), false},
    {RGB(40, 110, 210), true},
    {RGB(220, 220, 220), false},
}};
static_assert(Pictures.size() == static_cast<std::size_t>(TFileKind::Other) + 1);

// A sheet with a folded corner and a band in the kind's colour, laid out on
// a 16-pixel grid and scaled to `Side`.
void DrawFilePicture(HDC Context, int Side, const TFilePicture& Picture) {
  const auto at = [Side](double Grid) { return static_cast<int>(std::lround(Grid * Side / 16)); };
  const RECT all{0, 0, Side, Side};
  TOwned<HBRUSH, TDeleteObject> background(CreateSolidBrush(Transparent));
  FillRect(Context, &all, background.get());

  TOwned<HPEN, TDeleteObject> outline(CreatePen(PS_SOLID, 1, RGB(110, 110, 110)));
  const HGDIOBJ penBefore = SelectObject(Context, outline.get());
  const HGDIOBJ brushBefore = SelectObject(Context, GetStockObject(WHITE_BRUSH));
  const std::array<POINT, 5> sheet = {
      {{at(2), at(0)}, {at(10), at(0)}, {at(13), at(3)}, {at(13), at(15)}, {at(2), at(15)}}};
  Polygon(Context, sheet.data(), static_cast<int>(sheet.size()));
  SelectObject(Context, brushBefore);

  const RECT band{at(4), at(7), at(12), at(13)};
  TOwned<HBRUSH, TDeleteObject> bandBrush(CreateSolidBrush(Picture.Band));
  FillRect(Context, &band, bandBrush.get());

  if (Picture.Arrow) {
    TOwned<HPEN, TDeleteObject> arrow(
        CreatePen(PS_SOLID, std::max(1, at(1.5)), RGB(255, 255, 255)));
    SelectObject(Context, arrow.get());
    MoveToEx(Context, at(5.5), at(11.5), nullptr);
    LineTo(Context, at(10), at(8));
    MoveToEx(Context, at(7.5), at(8), nullptr);
    LineTo(Context, at(10), at(8));
    LineTo(Context, at(10), at(10.5));
    SelectObject(Context, outline.get());
  }
  SelectObject(Context, penBefore);
}

}  // namespace

TOwned<HIMAGELIST, TDestroyImageList> MakeFileImages(int Side) {
  TOwned<HIMAGELIST, TDestroyImageList> images(
      ImageList_Create(Side, Side, ILC_COLOR32 | ILC_MASK, static_cast<int>(Pictures.size()), 0));
  const HDC screen = GetDC(nullptr);
  TOwned<HDC, TDeleteDC> context(CreateCompatibleDC(screen));
  for (const TFilePicture& picture : Pictures) {
    TOwned<HBITMAP, TDeleteObject> bitmap(CreateCompatibleBitmap(screen, Side, Side));
    const HGDIOBJ before = SelectObject(context.get(), bitmap.get());
    DrawFilePicture(context.get(), Side, picture);
    SelectObject(context.get(), before);
    ImageList_AddMasked(images.get(), bitmap.get(), Transparent);
  }
  ReleaseDC(nullptr, screen);
  return images;
}
