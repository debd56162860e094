// Button pictures are PNG files in the machine's working folder. They are decoded with
// libpng rather than Qt's image readers so that the window reads exactly what the machine
// folder ships; a missing or broken file gives a null image and the button simply shows none.
#pragma once

#include <QImage>
#include <filesystem>

namespace zelvo::app {

// The decoded picture as 32-bit ARGB, or a null image when the file is absent or unreadable.
QImage LoadPngPicture(const std::filesystem::path& file);

}  // namespace zelvo::app
