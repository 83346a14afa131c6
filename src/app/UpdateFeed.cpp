/*
 * Reads an RSS update feed, picks its newest release and tells whether a release beats a given
 * version. newestFeedRelease walks the XML and hands each item to readItem, whose ItemFields
 * become a release if the version parses; isNewer then ranks it against the best so far. Version
 * and build comparisons go through dottedNumbers, which makes the order numeric, not alphabetic.
 */
#include "app/UpdateFeed.h"

#include <QList>
#include <QXmlStreamReader>

namespace tavelo {

namespace {

// The numbers of a dotted version with its trailing zeros dropped, so that 1.2 and 1.2.0 match.
std::optional<QList<quint64>> dottedNumbers(const QString& text)
{
    if (text.isEmpty()) return std::nullopt;
    QList<quint64> numbers;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        // Refuses "1..2" and "1." for their empty parts. A number of at most 18 digits fits in
        // quint64, so the sum below cannot overflow.
        if (part.isEmpty() || part.size() > 18) return std::nullopt;
        quint64 value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
            value = value * 10 + quint64(c.unicode() - '0');
        }
        numbers.append(value);
    }
    // "1.2.0" becomes {1, 2}; "0.0" becomes an empty list, which is still a valid version and not
    // the same as none.
    while (!numbers.isEmpty() && numbers.last() == 0)
        numbers.removeLast();
    return numbers;
}

struct ItemFields {
    QString shortVersion;
    QString build;
    QString link;
    QString enclosureShortVersion;
    QString enclosureBuild;
    QString enclosureUrl;

    std::optional<FeedRelease> release() const
    {
        FeedRelease result;
        // The item's own elements win over the enclosure's attributes, field by field. Only the
        // version is required; build and link may come out empty.
        result.shortVersion = !shortVersion.isEmpty() ? shortVersion : enclosureShortVersion;
        result.buildNumber = !build.isEmpty() ? build : enclosureBuild;
        result.link = QUrl(!link.isEmpty() ? link : enclosureUrl, QUrl::StrictMode);
        if (!dottedNumbers(result.shortVersion)) return std::nullopt;
        return result;
    }
};

// Expects the reader on the item's start tag and leaves it on the end tag if the XML is sound.
// Each branch must consume its whole child element, or the loop would lose its place among the
// item's children.
ItemFields readItem(QXmlStreamReader& reader)
{
    ItemFields fields;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == u"shortVersionString") {
            fields.shortVersion = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (name == u"version") {
            fields.build = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (name == u"link" && reader.namespaceUri().isEmpty()) {
            // Only a link without a namespace gets here, which keeps out an Atom link in the same
            // item.
            fields.link = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (name == u"enclosure") {
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                const QString value = attribute.value().toString().trimmed();
                if (attribute.name() == u"url" && attribute.namespaceUri().isEmpty())
                    fields.enclosureUrl = value;
                else if (attribute.name() == u"shortVersionString")
                    fields.enclosureShortVersion = value;
                else if (attribute.name() == u"version")
                    fields.enclosureBuild = value;
            }
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    return fields;
}

} // namespace

std::optional<int> compareDottedNumbers(const QString& a, const QString& b)
{
    const auto left = dottedNumbers(a);
    const auto right = dottedNumbers(b);
    if (!left || !right) return std::nullopt;
    for (qsizetype i = 0; i < std::max(left->size(), right->size()); ++i) {
        // A missing place counts as 0: for "1.2" against "1.2.1" the third pass compares 0 with 1
        // and gives -1.
        const quint64 x = i < left->size() ? left->at(i) : 0;
        const quint64 y = i < right->size() ? right->at(i) : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool isNewer(const FeedRelease& release, const QString& shortVersion, const QString& buildNumber)
{
    const std::optional<int> byVersion = compareDottedNumbers(release.shortVersion, shortVersion);
    if (!byVersion) return false;
    if (*byVersion != 0) return *byVersion > 0;
    return compareDottedNumbers(release.buildNumber, buildNumber).value_or(0) > 0;
}

std::optional<FeedRelease> newestFeedRelease(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != u"rss") return std::nullopt;

    std::optional<FeedRelease> newest;
    // Items sit in <channel>; any depth is accepted so that a feed wrapped differently still reads.
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != u"item") continue;
        const std::optional<FeedRelease> release = readItem(reader).release();
        if (!release) continue;
        // Only a strictly newer item replaces the best so far, so of two equal ones the first
        // stays.
        if (!newest || isNewer(*release, newest->shortVersion, newest->buildNumber)) newest = release;
    }
    // A parse error ends the loop too. Releases found before it are then discarded, so a feed cut
    // off halfway gives none.
    if (reader.hasError()) return std::nullopt;
    return newest;
}

} // namespace tavelo
