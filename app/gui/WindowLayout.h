// Builds every control of the main window at its place and keeps the resizable parts in
// step with the client size. Positions are client pixels; W and H are the client size.
#pragma once

#include <filesystem>
#include <vector>

#include "app/gui/Controls.h"

namespace zelvo::app {

constexpr int kClientWidth = 1100;
constexpr int kClientHeight = 800;

// Creates all controls as children of `client` and fills `controls`. Pictures are read from
// `pictureDir`; a missing picture leaves its button without one.
void BuildControls(QWidget* client, Controls& controls, const std::filesystem::path& pictureDir);

// The page switch of the left panel: pages 0 and 3 are reached through the tab bar.
void ShowPanelPage(Controls& controls, int page);

// Moves and sizes the parts that follow the client size. `firstTime` is the start-up pass,
// which sizes the container and panel a little smaller and leaves the small run buttons alone.
void LayOutWindow(Controls& controls, int width, int height, bool firstTime);

// The 41 controls whose presses, releases, right clicks and Enter reach the dispatch.
std::vector<QWidget*> ReportingControls(const Controls& controls);

}  // namespace zelvo::app
