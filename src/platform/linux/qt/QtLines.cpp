// The Qt renderer's lines: list boxes, drop-down lists and tab strips
// follow the model one line at a time (a list of thousands filled line by
// line is never made again at each one), and its choice.
#include <QComboBox>
#include <QListWidget>
#include <QStringList>
#include <QTabBar>

#include "platform/linux/qt/QtFormView.h"
#include "platform/linux/qt/QtFormViewParts.h"
#include "ui/Form.h"

namespace quillobe {

using ui::ControlKind;

// Carries a change in a control's lines from the model to its Qt widget. The control's entry in
// natives_ is looked up, then ChangeLine edits the one line, or falls back to RebuildLines, which
// fills the widget anew from the model. Both ways end in SetNativeSelection, because Qt moves its
// own current line as lines come and go and the model's ListIndex has to win. Without a window, or
// for a control that has no entry, nothing happens.
void QtFormView::LinesChanged(const ui::Control& control, const ui::LinesChange& change) {
  if (window_ == nullptr) return;
  if (const std::optional<size_t> at = IndexOf(control)) ChangeLine(*at, change);
}

// The one line changed, as the model now holds it; lines out of step with
// the model, or all cleared, are made again whole.
void QtFormView::ChangeLine(size_t i, const ui::LinesChange& change) {
  using Kind = ui::LinesChange::Kind;
  const ui::Control& c = *natives_[i].model;
  // Lives until the method returns, so it also spans RebuildLines and SetNativeSelection, which
  // set up no guard of their own here.
  const Updating updating(updating_);
  const int line = change.line;
  // The model has already changed: for an insert, a widget still showing 3 lines is held against a
  // model of 4.
  const auto fits = [&](int shown) { return change.Fits(shown, c.ListCount()); };
  // Read on demand, since after a removal the model may have no line at this index any more.
  const auto text = [&] { return QString::fromStdString(c.Line(line).text); };
  QWidget* inner = natives_[i].inner;
  if (auto* list = qobject_cast<QListWidget*>(inner); list != nullptr && fits(list->count())) {
    if (change.kind == Kind::Insert) list->insertItem(line, text());
    // takeItem hands the item's ownership to the caller, so without the delete it would leak.
    if (change.kind == Kind::Remove) delete list->takeItem(line);
    if (change.kind == Kind::Text) list->item(line)->setText(text());
  } else if (auto* combo = qobject_cast<QComboBox*>(inner);
             combo != nullptr && fits(combo->count())) {
    if (change.kind == Kind::Insert) combo->insertItem(line, text());
    if (change.kind == Kind::Remove) combo->removeItem(line);
    if (change.kind == Kind::Text) combo->setItemText(line, text());
  } else if (auto* tabs = qobject_cast<QTabBar*>(inner); tabs != nullptr && fits(tabs->count())) {
    if (change.kind == Kind::Insert) tabs->insertTab(line, text());
    if (change.kind == Kind::Remove) tabs->removeTab(line);
    if (change.kind == Kind::Text) tabs->setTabText(line, text());
  } else {
    // RebuildLines sets the selection itself, hence the return.
    RebuildLines(i);
    return;
  }
  SetNativeSelection(i);
}

// The casts rely on the control's kind matching the widget made for it; other kinds have no lines
// to fill.
void QtFormView::RebuildLines(size_t i) {
  const ui::Control& c = *natives_[i].model;
  QStringList lines;
  for (int32_t n = 0; n < c.ListCount(); ++n) lines << QString::fromStdString(c.Line(n).text);
  switch (c.Kind()) {
    case ControlKind::ListBox: {
      auto* list = static_cast<QListWidget*>(natives_[i].inner);
      list->clear();
      list->addItems(lines);
      break;
    }
    case ControlKind::ComboList: {
      auto* combo = static_cast<QComboBox*>(natives_[i].inner);
      combo->clear();
      combo->addItems(lines);
      break;
    }
    case ControlKind::TabStrip: {
      auto* tabs = static_cast<QTabBar*>(natives_[i].inner);
      while (tabs->count() > 0) tabs->removeTab(tabs->count() - 1);
      for (const QString& line : lines) tabs->addTab(line);
      break;
    }
    default:
      break;
  }
  SetNativeSelection(i);
}

void QtFormView::SetNativeSelection(size_t i) {
  const ui::Control& c = *natives_[i].model;
  const int line = c.ListIndex();  // -1: none
  switch (c.Kind()) {
    case ControlKind::ListBox: {
      auto* list = static_cast<QListWidget*>(natives_[i].inner);
      if (list->currentRow() != line) list->setCurrentRow(line);
      // Having no current row does not by itself leave the list without a selected item.
      if (line < 0) list->clearSelection();
      break;
    }
    case ControlKind::ComboList: {
      auto* combo = static_cast<QComboBox*>(natives_[i].inner);
      if (combo->currentIndex() != line) combo->setCurrentIndex(line);
      break;
    }
    case ControlKind::TabStrip: {
      auto* tabs = static_cast<QTabBar*>(natives_[i].inner);
      // For -1 the tab bar keeps the tab Qt made current.
      if (line >= 0 && tabs->currentIndex() != line) tabs->setCurrentIndex(line);
      break;
    }
    default:
      break;
  }
}

}  // namespace quillobe
