// The two fonts of the window's number fields: bold "Courier New" at a given character
// height and average width in pixels. Machines without it get "DejaVu Sans Mono" bold, which
// fontconfig always has here, stretched so that ten digits fill the field as designed.
#pragma once

#include <QFont>

namespace zelvo::app {

QFont MakeFieldFont(int heightPixels, int widthPixels);

}  // namespace zelvo::app
