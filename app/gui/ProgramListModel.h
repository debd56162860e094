// The program list is a virtual list: it holds no texts, only a row count, and asks for the
// cells of the rows it shows. A row's nine texts are made together and kept until another
// row is asked for, so painting a row costs one lookup, not nine. Row r shows record r, so a
// program of tens of millions of chord records costs the list nothing but its count.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <cstdint>

#include "config/Settings.h"
#include "gcode/ProgramLine.h"

namespace zelvo::app {

class ProgramListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  ProgramListModel(const gcode::LineList& lines, const config::Settings& settings,
                   QObject* parent = nullptr);

  // The list's row count; a new count (even the same number) makes it fetch every cell again.
  void SetRowCount(int32_t rows);
  // Puts the display cursor on the first program line (after a load).
  void ResetDisplayCursor();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // How many rows had their texts made, for checking the row cache.
  int64_t RowsComputed() const { return rowsComputed_; }

 private:
  void FillRow(int32_t row) const;
  // Moves the cursor to record `row`; false when the row lies off the list.
  bool SeekDisplayCursor(int32_t row) const;

  const gcode::LineList& lines_;
  const config::Settings& settings_;
  int32_t rows_ = 0;
  mutable std::size_t displayCursor_ = 0;
  mutable int32_t cachedRow_ = -1;
  mutable std::array<QString, 9> cells_;
  mutable int64_t rowsComputed_ = 0;
};

}  // namespace zelvo::app
