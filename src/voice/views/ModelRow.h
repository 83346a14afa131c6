#pragma once

#include "voice/LocalModelCatalog.h"

#include <QWidget>

class QLabel;

namespace tavelo {

class KButton;
class KProgress;
class KText;
class ModelStore;

// One card of a catalogue model: name, badge, summary, strengths, the buttons of its status, and
// its progress or failure line. The status follows the store; whether the card can be picked and is
// picked is set by the sheet that holds it (the request sheet shows every card as selectable).
class ModelRow : public QWidget {
    Q_OBJECT
public:
    ModelRow(const LocalModelEntry& model, ModelStore& store, QWidget* parent = nullptr);

    const LocalModelEntry& model() const { return model_; }

    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    // What the card shows, for its sheet's tests.
    QString badgeText() const;
    bool isBadgeHighlighted() const;
    // "largecircle.fill.circle", "circle", or empty when the card is not selectable.
    QString selectionSymbol() const;
    KButton* pauseButton() const { return pause_; }
    KButton* stopButton() const { return stop_; }
    KButton* resumeButton() const { return resume_; }
    KButton* deleteButton() const { return delete_; }
    KButton* downloadButton() const { return download_; }
    QWidget* downloadedLabel() const { return downloaded_; }
    KProgress* progressBar() const { return progress_; }
    QString progressLine() const;
    QString failureLine() const;
    bool showsProgress() const;
    bool showsFailure() const;

signals:
    // A click on a selectable card.
    void selectRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    LocalModelEntry model_;
    ModelStore& store_;
    bool selectable_ = false;
    bool selected_ = false;
    QWidget* mark_;
    QWidget* badge_;
    KButton* pause_;
    KButton* stop_;
    KButton* resume_;
    KButton* delete_;
    KButton* download_;
    QWidget* downloaded_;
    QWidget* progressColumn_;
    KProgress* progress_;
    KText* progressText_;
    KText* failure_;
};

} // namespace tavelo
