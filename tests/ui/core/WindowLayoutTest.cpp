// Where the window opens on small screens and large DPIs, and how its panes
// share a client area smaller than designed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "ui/core/WindowLayout.h"

namespace {

int ScaledTo(int pixels, int dpi) { return (pixels * dpi + 48) / 96; }

int Right(const TControlRect& rect) { return rect.Left + rect.Width; }
int Bottom(const TControlRect& rect) { return rect.Top + rect.Height; }

bool Inside(const TControlRect& inner, const TControlRect& outer) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && Right(inner) <= Right(outer) &&
         Bottom(inner) <= Bottom(outer);
}

// The panes side by side in their order with the designed gaps, all inside
// the client area, the progress bar below them, the label right of the buttons.
void ExpectSound(const TWindowLayout& placed, int width, int height) {
  const TControlRect client{0, 0, width, height};
  for (const TControlRect& pane : {placed.memLog, placed.tvDirTree, placed.lvFileView}) {
    EXPECT_TRUE(Inside(pane, client));
    EXPECT_GT(pane.Width, 100);
    EXPECT_EQ(Bottom(pane) + 7, placed.pbFileTrans.Top);
  }
  EXPECT_EQ(Right(placed.memLog) + 7, placed.tvDirTree.Left);
  EXPECT_EQ(Right(placed.tvDirTree) + 7, placed.lvFileView.Left);
  EXPECT_EQ(Right(placed.lvFileView) + 12, width);
  EXPECT_EQ(Right(placed.pbFileTrans) + 8, width);
  EXPECT_EQ(Bottom(placed.pbFileTrans) + 6, height);
  EXPECT_GE(placed.lblCurrDir.Left, Right(layout::btnCancel));
}

struct TScreen {
  const char* Name;
  TControlRect WorkArea;
  int Dpi;
};

class OpeningPlaceTest : public ::testing::TestWithParam<TScreen> {};

TEST_P(OpeningPlaceTest, FitsTheWorkAreaAsDesignedOrInProportion) {
  const TScreen& screen = GetParam();
  const int frameWidth = ScaledTo(16, screen.Dpi);
  const int frameHeight = ScaledTo(39, screen.Dpi);
  const TControlRect place = OpeningPlace(screen.WorkArea, screen.Dpi, frameWidth, frameHeight);
  EXPECT_TRUE(Inside(place, screen.WorkArea))
      << place.Left << "," << place.Top << " " << place.Width << "x" << place.Height;

  const TControlRect designed{layout::Left, layout::Top,
                              ScaledTo(layout::ClientWidth, screen.Dpi) + frameWidth,
                              ScaledTo(layout::ClientHeight, screen.Dpi) + frameHeight};
  if (Inside(designed, screen.WorkArea)) {
    EXPECT_EQ(place, designed);
  }

  // The client area, in pixels at 96 per inch, laid out whole.
  const int width = (place.Width - frameWidth) * 96 / screen.Dpi;
  const int height = (place.Height - frameHeight) * 96 / screen.Dpi;
  EXPECT_GE(width, layout::MinClientWidth);
  EXPECT_GE(height, layout::MinClientHeight);
  const TWindowLayout placed = LayOutWindow(width, height);
  ExpectSound(placed, width, height);
  if (width < layout::ClientWidth) {
    // Each pane keeps its designed share of the panes' width.
    const double panes = placed.memLog.Width + placed.tvDirTree.Width + placed.lvFileView.Width;
    constexpr double designedPanes =
        layout::memLog.Width + layout::tvDirTree.Width + layout::lvFileView.Width;
    EXPECT_NEAR(placed.memLog.Width / panes, layout::memLog.Width / designedPanes, 0.01);
    EXPECT_NEAR(placed.tvDirTree.Width / panes, layout::tvDirTree.Width / designedPanes, 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, OpeningPlaceTest,
    ::testing::Values(TScreen{"w1366x768_at_100", {0, 0, 1366, 768}, 96},
                      TScreen{"w1366x768_at_125", {0, 0, 1366, 768}, 120},
                      TScreen{"w1366x768_at_150", {0, 0, 1366, 768}, 144},
                      TScreen{"w1600x900_at_100", {0, 0, 1600, 900}, 96},
                      TScreen{"w1600x900_at_125", {0, 0, 1600, 900}, 120},
                      TScreen{"w1600x900_at_150", {0, 0, 1600, 900}, 144},
                      // A second screen right of the first, its taskbar on top.
                      TScreen{"second_screen_at_150", {1600, 40, 1366, 728}, 144}),
    [](const ::testing::TestParamInfo<TScreen>& info) { return std::string(info.param.Name); });

TEST(WindowLayout, TheSmallestClientAreaAndBelowKeepEveryControlWhole) {
  for (const auto& [width, height] : {std::pair{layout::MinClientWidth, layout::MinClientHeight},
                                      std::pair{100, 50}, std::pair{900, 400}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ExpectSound(LayOutWindow(width, height), std::max(width, layout::MinClientWidth),
                std::max(height, layout::MinClientHeight));
  }
}

TEST(WindowLayout, FittingMovesBeforeItShrinks) {
  const TControlRect work{0, 0, 1000, 700};
  // Fits in size: only moved back in.
  EXPECT_EQ(FitWithin({900, 600, 400, 300}, work, 100, 100), (TControlRect{600, 400, 400, 300}));
  EXPECT_EQ(FitWithin({-50, -20, 400, 300}, work, 100, 100), (TControlRect{0, 0, 400, 300}));
  // Too big: as big as the work area.
  EXPECT_EQ(FitWithin({63, 108, 1746, 800}, work, 100, 100), (TControlRect{0, 0, 1000, 700}));
  // Never below the smallest size, even where the work area is smaller.
  EXPECT_EQ(FitWithin({10, 10, 400, 300}, {0, 0, 200, 700}, 300, 100),
            (TControlRect{0, 10, 300, 300}));
}

}  // namespace
