// Where the main window's controls go, in pixels at 96 pixels per inch: as
// designed at the designed size; larger, the log, the tree and the list share
// the extra width (the list most) and take the extra height, and the progress
// bar keeps its margins; smaller (a small screen, a large DPI), the three give
// up width in their designed proportions and height alike, down to the
// smallest client area. Views scale it to their screen, and open the window
// where it fits the screen's work area.
#pragma once

struct TControlRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TControlRect&) const = default;
};

namespace layout {

inline constexpr int ClientWidth = 1157;
inline constexpr int ClientHeight = 487;
// The smallest client area: the buttons' row whole, each pane still usable.
inline constexpr int MinClientWidth = 580;
inline constexpr int MinClientHeight = 300;
inline constexpr int Left = 63;
inline constexpr int Top = 108;

inline constexpr TControlRect btnConnect{8, 8, 75, 25};
inline constexpr TControlRect btnDisconnect{88, 8, 97, 25};
inline constexpr TControlRect btnReadInfo{192, 8, 97, 25};
// Beside lblCurrDir's left edge, shown only while work runs.
inline constexpr TControlRect btnCancel{296, 8, 42, 25};
inline constexpr TControlRect lblCurrDir{344, 16, 6, 12};
inline constexpr TControlRect memLog{8, 40, 329, 417};
inline constexpr TControlRect tvDirTree{344, 40, 281, 417};
inline constexpr TControlRect lvFileView{632, 40, 513, 417};
inline constexpr TControlRect pbFileTrans{8, 464, 1141, 17};

}  // namespace layout

// The controls that move or grow with the window.
struct TWindowLayout {
  TControlRect memLog;
  TControlRect tvDirTree;
  TControlRect lvFileView;
  TControlRect lblCurrDir;  // its left and top; it sizes itself to its text
  TControlRect pbFileTrans;
};

// For a client area of `Width` × `Height` (smaller than the smallest counts as the smallest).
[[nodiscard]] TWindowLayout LayOutWindow(int Width, int Height);

// The window's outer rectangle in a screen's pixels, `WorkArea` that screen's
// work area (without the taskbar), `Dpi` its pixels per inch, and
// `FrameWidth` × `FrameHeight` what the window's frame adds to the client area
// there: at the designed place and size when they fit; otherwise moved into
// the work area, and shrunk to it, though not below the smallest client area.
[[nodiscard]] TControlRect OpeningPlace(const TControlRect& WorkArea, int Dpi, int FrameWidth,
                                        int FrameHeight);
// `Window` moved, then shrunk (not below `MinWidth` × `MinHeight`), to lie in `WorkArea`.
[[nodiscard]] TControlRect FitWithin(const TControlRect& Window, const TControlRect& WorkArea,
                                     int MinWidth, int MinHeight);
