#pragma once

#include "kit/KButton.h"

class QVariantAnimation;

namespace tavelo {

// The set-up panel's record button: a primary button across the column with the record symbol
// (a spinner while the windows are being listed), the source's title, and its key, Ctrl+R, at the
// trailing end. The key works exactly while the button does.
class RecordButton : public KButton {
    Q_OBJECT
public:
    explicit RecordButton(QWidget* parent = nullptr);

    // The spinner in place of the record symbol.
    void setSpinning(bool spinning);
    bool isSpinning() const { return spinning_; }

    static QString keyText() { return QStringLiteral("Ctrl+R"); }

protected:
    void paintContent(QPainter& painter, const QRectF& content, const QColor& color) override;

private:
    bool spinning_ = false;
    qreal angle_ = 0;
    QVariantAnimation* spin_;
};

} // namespace tavelo
