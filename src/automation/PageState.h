#pragma once

#include "automation/PageElement.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tavelo {

// One reading of the demo browser's page.
struct PageState {
    QString brief; // never filled by the reader
    QString url;
    QString title;
    QList<PageElement> elements; // element i has id i; at most 260
    QString visibleText;
    std::optional<QByteArray> screenshotJPEG;
    bool hasDialog = false;

    bool operator==(const PageState&) const = default;
};

// Decodes the page reader's answer (a JSON text). A reading that is not a JSON object gives
// nothing; otherwise each field falls back on its own, and one bad element empties the list.
// `fallbackUrl` stands in for a missing "url".
std::optional<PageState> pageStateFromReaderAnswer(const QString& answer, const QString& fallbackUrl);

// The debug dump's text: header lines, one line per control, then the visible text.
QString pageDumpText(const PageState& page);

} // namespace tavelo
