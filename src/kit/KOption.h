#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace tavelo {

// One choice of a KSegmented or KSelect: the value it stands for and its label. Options are told
// apart by position; two may share a label.
struct KOption {
    QVariant value;
    QString label;
};

// The first option whose value equals `selection`; −1 when none does.
inline int indexOfSelection(const QList<KOption>& options, const QVariant& selection)
{
    for (int i = 0; i < options.size(); ++i) {
        if (options[i].value == selection) return i;
    }
    return -1;
}

} // namespace tavelo
