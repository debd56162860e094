// The window's offer, at start-up, to continue a job that ended before its end (a lost link, a
// board restart, a killed host, a power cut): a question box naming the file and the line;
// once the operator confirms and the board is there, the job starts from that line with the
// approach move first, as `zelvo run --resume` does.
#pragma once

namespace zelvo::app {

class MainWindow;

// Asks, once the window's event loop runs, when the machine folder holds a job journal.
void OfferResume(MainWindow& window);

}  // namespace zelvo::app
