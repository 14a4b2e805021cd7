#include "ui/core/WindowLayout.h"

#include <algorithm>
#include <utility>

namespace {

// How much wider each pane gets: extra width goes to the list most; missing
// width is taken from the three as their designed widths are.
struct TPaneGrowth {
  int Log;
  int Tree;
  int List;
};
TPaneGrowth ShareWidth(int extra) {
  constexpr int panes = layout::memLog.Width + layout::tvDirTree.Width + layout::lvFileView.Width;
  const int log = extra >= 0 ? extra * 2 / 10 : extra * layout::memLog.Width / panes;
  const int tree = extra >= 0 ? extra * 3 / 10 : extra * layout::tvDirTree.Width / panes;
  return {log, tree, extra - log - tree};
}

int ScaledTo(int pixels, int dpi) { return (pixels * dpi + 48) / 96; }

}  // namespace

TWindowLayout LayOutWindow(int Width, int Height) {
  const int width = std::max(Width, layout::MinClientWidth);
  const int height = std::max(Height, layout::MinClientHeight);
  const int extraHeight = height - layout::ClientHeight;
  const TPaneGrowth growth = ShareWidth(width - layout::ClientWidth);
  const auto grown = [extraHeight](TControlRect designed, int shift, int growth) {
    return TControlRect{designed.Left + shift, designed.Top, designed.Width + growth,
                        designed.Height + extraHeight};
  };
  constexpr int progressRightMargin =
      layout::ClientWidth - layout::pbFileTrans.Left - layout::pbFileTrans.Width;
  constexpr int progressBottomMargin =
      layout::ClientHeight - layout::pbFileTrans.Top - layout::pbFileTrans.Height;
  TWindowLayout placed;
  placed.memLog = grown(layout::memLog, 0, growth.Log);
  placed.tvDirTree = grown(layout::tvDirTree, growth.Log, growth.Tree);
  placed.lvFileView = grown(layout::lvFileView, growth.Log + growth.Tree, growth.List);
  // Never left of its place: the buttons' row keeps its width.
  placed.lblCurrDir = {layout::lblCurrDir.Left + std::max(growth.Log, 0), layout::lblCurrDir.Top,
                       layout::lblCurrDir.Width, layout::lblCurrDir.Height};
  placed.pbFileTrans = {
      layout::pbFileTrans.Left, height - progressBottomMargin - layout::pbFileTrans.Height,
      width - layout::pbFileTrans.Left - progressRightMargin, layout::pbFileTrans.Height};
  return placed;
}

TControlRect FitWithin(const TControlRect& Window, const TControlRect& WorkArea, int MinWidth,
                       int MinHeight) {
  const auto fit = [](int start, int size, int areaStart, int areaSize, int minSize) {
    const int fitted = std::max(std::min(size, areaSize), minSize);
    const int moved = std::max(std::min(start, areaStart + areaSize - fitted), areaStart);
    return std::pair{moved, fitted};
  };
  const auto [left, width] =
      fit(Window.Left, Window.Width, WorkArea.Left, WorkArea.Width, MinWidth);
  const auto [top, height] =
      fit(Window.Top, Window.Height, WorkArea.Top, WorkArea.Height, MinHeight);
  return {left, top, width, height};
}

TControlRect OpeningPlace(const TControlRect& WorkArea, int Dpi, int FrameWidth, int FrameHeight) {
  const TControlRect designed{layout::Left, layout::Top,
                              ScaledTo(layout::ClientWidth, Dpi) + FrameWidth,
                              ScaledTo(layout::ClientHeight, Dpi) + FrameHeight};
  return FitWithin(designed, WorkArea, ScaledTo(layout::MinClientWidth, Dpi) + FrameWidth,
                   ScaledTo(layout::MinClientHeight, Dpi) + FrameHeight);
}
