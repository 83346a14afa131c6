#pragma once

#include <QDialog>
#include <QList>

namespace tavelo {

class KButton;
class ModelRow;
class ModelStore;

// The "Free AI models" sheet: one card per catalogue model to download, pause, resume, remove and
// pick. A 580 × 600 window-modal dialog; its close button and Escape dismiss it while downloads go on
// in the store.
class ModelsSheet : public QDialog {
    Q_OBJECT
public:
    explicit ModelsSheet(ModelStore& store, QWidget* parent = nullptr);

    const QList<ModelRow*>& rows() const { return rows_; }
    KButton* closeButton() const { return close_; }
    QString memoryLine() const;
    QString storageHint() const;

    // "~/.local/share › Tavelo › Models" for a models root under the home folder.
    static QString modelsPlaceText(const QString& modelsRoot, const QString& homeFolder);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshSelection();

    ModelStore& store_;
    QList<ModelRow*> rows_;
    KButton* close_;
    QString memoryLine_;
    QString storageHint_;
};

} // namespace tavelo
