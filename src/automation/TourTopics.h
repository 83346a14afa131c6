#pragma once

#include "automation/SiteScan.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tavelo {

// Whether a goal asks for something to be done in the product (sign up, search, create, …): one
// of a fixed list of action phrases occurs in it as whole words. Decides a task run over a tour.
bool goalAsksForActions(const QString& goal);

// The keywords of links worth reading for a tour, best first ("pricing", "price", "plans", …).
const QStringList& tourKeywords();

// The path of an address as the tour compares it: percent escapes decoded, a trailing "/" after a
// longer path dropped, no query or fragment; empty when it cannot be parsed.
QString tourPath(const QString& address);

// 100 − i for the first keyword (at position i) in the link's label and path, −1 when there is
// none or a covered text already holds that keyword.
int tourLinkScore(
    const QString& label, const QString& href, const QStringList& keywords, const QStringList& covered);

// At most `limit` same-site links of the start page worth scanning for a tour, best first, one per
// topic, none about a topic the page already has a section about.
QList<SiteLink> pickTourLinks(const SiteScan& scan, int limit);

// One candidate's line for the section choice: "[3] Simple pricing — Start free… (page: /pricing)";
// the page note only for sections that are not on the first scanned page.
QString tourSectionLine(
    int number, const QString& pageURL, const SiteSection& section, const QList<SiteScan>& pages);

} // namespace tavelo
