#include "automation/TourTopics.h"

#include "core/UserCharacters.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace tavelo {

namespace {

const QStringList& actionPhrases()
{
    static const QStringList phrases = {
        QStringLiteral("sign up"),
        QStringLiteral("signup"),
        QStringLiteral("sign in"),
        QStringLiteral("log in"),
        QStringLiteral("login"),
        QStringLiteral("type"),
        QStringLiteral("fill"),
        QStringLiteral("search"),
        QStringLiteral("enter"),
        QStringLiteral("create"),
        QStringLiteral("add"),
        QStringLiteral("upload"),
        QStringLiteral("submit"),
        QStringLiteral("dashboard"),
        QStringLiteral("checkout"),
        QStringLiteral("try the"),
        QStringLiteral("click"),
        QStringLiteral("book"),
        QStringLiteral("register"),
        QStringLiteral("open"),
        QStringLiteral("schedule"),
        QStringLiteral("save"),
        QStringLiteral("publish"),
        QStringLiteral("set"),
        QStringLiteral("change"),
        QStringLiteral("edit"),
        QStringLiteral("update"),
        QStringLiteral("invite"),
        QStringLiteral("send"),
        QStringLiteral("go to"),
        QStringLiteral("navigate"),
        QStringLiteral("select"),
        QStringLiteral("choose"),
        QStringLiteral("enable"),
        QStringLiteral("turn on"),
        QStringLiteral("connect"),
        QStringLiteral("export"),
        QStringLiteral("import"),
        QStringLiteral("filter"),
        QStringLiteral("sort"),
        QStringLiteral("assign"),
        QStringLiteral("move"),
        QStringLiteral("rename"),
        QStringLiteral("duplicate"),
        QStringLiteral("share"),
        QStringLiteral("post"),
        QStringLiteral("reply"),
        QStringLiteral("make a"),
        QStringLiteral("then"),
        QStringLiteral("find"),
        QStringLiteral("switch"),
        QStringLiteral("turn off"),
        QStringLiteral("disable"),
        QStringLiteral("delete"),
        QStringLiteral("remove"),
        QStringLiteral("download"),
        QStringLiteral("show me how"),
        QStringLiteral("how to"),
        QStringLiteral("buy"),
        QStringLiteral("pay"),
        QStringLiteral("order"),
        QStringLiteral("install"),
        QStringLiteral("configure"),
        QStringLiteral("view"),
        QStringLiteral("check"),
    };
    return phrases;
}

// Keywords share a topic by their first five characters ("features" and "feature").
QString topicOf(const QString& keyword)
{
    return firstCharacters(keyword, 5);
}

} // namespace

bool goalAsksForActions(const QString& goal)
{
    static const QRegularExpression other(QStringLiteral("[^a-z ]"));
    // Runs of spaces are kept, so "sign  up" is not "sign up".
    const QString padded
        = QLatin1Char(' ') + goal.toLower().replace(other, QStringLiteral(" ")) + QLatin1Char(' ');
    return std::any_of(actionPhrases().begin(), actionPhrases().end(),
        [&](const QString& phrase) { return padded.contains(QLatin1Char(' ') + phrase + QLatin1Char(' ')); });
}

const QStringList& tourKeywords()
{
    static const QStringList keywords = {
        QStringLiteral("pricing"),
        QStringLiteral("price"),
        QStringLiteral("plans"),
        QStringLiteral("features"),
        QStringLiteral("feature"),
        QStringLiteral("product"),
        QStringLiteral("how-it-works"),
        QStringLiteral("how it works"),
        QStringLiteral("tour"),
        QStringLiteral("compare"),
        QStringLiteral("why"),
    };
    return keywords;
}

QString tourPath(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid()) return {};
    QString path = url.path(QUrl::FullyDecoded);
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

int tourLinkScore(
    const QString& label, const QString& href, const QStringList& keywords, const QStringList& covered)
{
    const QString text = (label + QLatin1Char(' ') + tourPath(href)).toLower();
    for (qsizetype i = 0; i < keywords.size(); ++i) {
        const QString& keyword = keywords.at(i);
        if (!text.contains(keyword)) continue;
        const bool alreadyShown = std::any_of(
            covered.begin(), covered.end(), [&](const QString& c) { return c.contains(keyword); });
        return alreadyShown ? -1 : 100 - static_cast<int>(i);
    }
    return -1;
}

QList<SiteLink> pickTourLinks(const SiteScan& scan, int limit)
{
    if (limit <= 0) return {};
    QStringList covered;
    for (const SiteSection& section : scan.sections) {
        covered.append((section.title + QLatin1Char(' ') + section.anchor).toLower());
    }

    struct Scored {
        SiteLink link;
        int score;
    };
    QList<Scored> scored;
    for (const SiteLink& link : scan.links) {
        const int score = tourLinkScore(link.label, link.href, tourKeywords(), covered);
        if (score > 0) scored.append({ link, score });
    }
    std::stable_sort(
        scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

    QList<SiteLink> taken;
    QStringList topics;
    for (const Scored& candidate : scored) {
        // The whole address here (host and query included), so they may decide the topic but
        // never the score.
        const QString text = (candidate.link.label + candidate.link.href).toLower();
        const auto keyword = std::find_if(
            tourKeywords().begin(), tourKeywords().end(), [&](const QString& k) { return text.contains(k); });
        const QString topic
            = keyword != tourKeywords().end() ? topicOf(*keyword) : firstCharacters(candidate.link.href, 5);
        if (topics.contains(topic)) continue;
        topics.append(topic);
        taken.append(candidate.link);
        if (taken.size() >= limit) break;
    }
    return taken;
}

QString tourSectionLine(
    int number, const QString& pageURL, const SiteSection& section, const QList<SiteScan>& pages)
{
    QString line = QLatin1Char('[') + QString::number(number) + QStringLiteral("] ") + section.title
        + QStringLiteral(" \u2014 ") + firstCharacters(section.text, 90);
    if (pages.isEmpty() || pageURL != pages.first().url) {
        line += QStringLiteral(" (page: ") + tourPath(pageURL) + QLatin1Char(')');
    }
    return line;
}

} // namespace tavelo
