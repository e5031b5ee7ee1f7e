// The Catalogs page: the catalog Lightroom Classic has open, its recent catalogs, and switching.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AppModel;
class PlainLabel;
class QMessageBox;
class QVBoxLayout;
class SymbolLabel;

// Reads the model's catalogs document, switchMessage and busy; runs nothing on appearing. A
// "Switch…" click asks "Switch catalog?" and only the dialog's "Switch" calls switchCatalog()
// (the helper is then told --yes). A row without a path asks nothing.
class CatalogsView : public QWidget {
  Q_OBJECT
 public:
  explicit CatalogsView(AppModel& model, QWidget* parent = nullptr);

  // The catalog waiting for confirmation; the dialog is up exactly while this holds a path.
  const std::optional<QString>& pending() const { return pending_; }

 private:
  void sync();
  void ask(const std::optional<QString>& path);

  AppModel& model_;
  std::optional<QString> pending_;

  PlainLabel* currentName_;
  PlainLabel* currentPath_;
  QWidget* rows_;
  QVBoxLayout* rowsLayout_;
  PlainLabel* missing_;
  SymbolLabel* switchMessage_;
  QPointer<QMessageBox> dialog_;
};
