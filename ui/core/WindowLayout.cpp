#include "ui/core/WindowLayout.h"

#include <algorithm>

TWindowLayout LayOutWindow(int Width, int Height) {
  const int extraWidth = std::max(0, Width - layout::ClientWidth);
  const int extraHeight = std::max(0, Height - layout::ClientHeight);
  const int logGrowth = extraWidth * 2 / 10;
  const int treeGrowth = extraWidth * 3 / 10;
  const int listGrowth = extraWidth - logGrowth - treeGrowth;
  const auto grown = [extraHeight](TControlRect designed, int shift, int growth) {
    return TControlRect{designed.Left + shift, designed.Top, designed.Width + growth,
                        designed.Height + extraHeight};
  };
  constexpr int progressRightMargin =
      layout::ClientWidth - layout::pbFileTrans.Left - layout::pbFileTrans.Width;
  constexpr int progressBottomMargin =
      layout::ClientHeight - layout::pbFileTrans.Top - layout::pbFileTrans.Height;
  const int width = std::max(Width, layout::ClientWidth);
  const int height = std::max(Height, layout::ClientHeight);
  TWindowLayout placed;
  placed.memLog = grown(layout::memLog, 0, logGrowth);
  placed.tvDirTree = grown(layout::tvDirTree, logGrowth, treeGrowth);
  placed.lvFileView = grown(layout::lvFileView, logGrowth + treeGrowth, listGrowth);
  placed.lblCurrDir = {layout::lblCurrDir.Left + logGrowth, layout::lblCurrDir.Top,
                       layout::lblCurrDir.Width, layout::lblCurrDir.Height};
  placed.pbFileTrans = {
      layout::pbFileTrans.Left, height - progressBottomMargin - layout::pbFileTrans.Height,
      width - layout::pbFileTrans.Left - progressRightMargin, layout::pbFileTrans.Height};
  return placed;
}
