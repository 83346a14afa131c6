#pragma once

#include "kit/KText.h"

namespace tavelo {

// A small note: 11 points regular in textMuted, wrapping over as many lines as it needs.
class KHint : public KText {
    Q_OBJECT
public:
    explicit KHint(const QString& text, QWidget* parent = nullptr);
};

} // namespace tavelo
