/*
 * Serves the program's records to a table view as text, one row at a time. The view asks data for
 * single cells; a row other than the cached one is built whole by FillRow, which moves the display
 * cursor there first. The cache knows only its row number, so whoever changes the lines or
 * settings must call SetRowCount to drop it and make the view ask again.
 */
#include "app/gui/ProgramListModel.h"

#include "gcode/CellText.h"

namespace zelvo::app {

ProgramListModel::ProgramListModel(const gcode::LineList& lines, const config::Settings& settings,
                                   QObject* parent)
    : QAbstractTableModel(parent), lines_(lines), settings_(settings) {}

void ProgramListModel::SetRowCount(int32_t rows) {
  beginResetModel();
  rows_ = rows < 0 ? 0 : rows;
  // The lines may have been replaced or re-planned under the same row numbers.
  cachedRow_ = -1;
  endResetModel();
}

// Drops the cached texts but sends the view no signal; a refetch comes only with SetRowCount.
void ProgramListModel::ResetDisplayCursor() {
  displayCursor_ = 0;
  cachedRow_ = -1;
}

int ProgramListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int ProgramListModel::columnCount(const QModelIndex& parent) const {
  // This count must match the nine entries of cells_: data indexes cells_ by column, and FillRow
  // reads one heading column per cell.
  return parent.isValid() ? 0 : static_cast<int>(std::size(gcode::kCellColumns));
}

QVariant ProgramListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.column() >= columnCount()) return {};
  if (index.row() != cachedRow_) FillRow(index.row());
  return cells_[static_cast<std::size_t>(index.column())];
}

QVariant ProgramListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
      section >= columnCount())
    return {};
  return QString::fromUtf8(gcode::CellHeading(gcode::kCellColumns[section]));
}

bool ProgramListModel::SeekDisplayCursor(int32_t row) const {
  // A refused row leaves the cursor on its former record.
  if (row < 0 || static_cast<std::size_t>(row) >= lines_.size()) return false;
  displayCursor_ = static_cast<std::size_t>(row);
  return true;
}

void ProgramListModel::FillRow(int32_t row) const {
  ++rowsComputed_;
  cachedRow_ = row;
  const bool found = SeekDisplayCursor(row);
  // The owner is looked up once and shared by the row's cells.
  const auto owner = found ? gcode::SegmentOwner(lines_, displayCursor_) : std::nullopt;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const gcode::CellColumn column = gcode::kCellColumns[i];
    // A row beyond the program gets the row that says so, from the shared cell texts.
    const std::string text =
        found ? gcode::CellTextAt(lines_, settings_, displayCursor_, owner, column)
              : gcode::CellText(lines_, settings_, static_cast<std::size_t>(row), column);
    cells_[i] = QString::fromUtf8(text);
  }
}

}  // namespace zelvo::app
