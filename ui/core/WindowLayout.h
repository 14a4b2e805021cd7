// Where the main window's controls go, in pixels at 96 pixels per inch: as
// designed at the designed size; larger, the log, the tree and the list share
// the extra width (the list most) and take the extra height, and the progress
// bar keeps its margins. Views scale it to their screen.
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

// For a client area of `Width` × `Height` (smaller than designed counts as designed).
TWindowLayout LayOutWindow(int Width, int Height);
