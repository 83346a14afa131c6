#include "automation/ControlMatching.h"

#include "core/UserCharacters.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace tavelo {

namespace {

const QString kDialogRegion = QStringLiteral("dialog");
const QString kOffScreenMark = QStringLiteral("(scroll)");

QSet<QString> wordSet(const QString& wordForm)
{
    const QStringList words = wordForm.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}

// The page reader joins a control's own name and its inner text with " — ".
QString labelHead(const QString& label)
{
    const qsizetype separator = label.indexOf(QStringLiteral(" \u2014 "));
    return separator < 0 ? label : label.left(separator);
}

bool isTextField(const QString& role)
{
    return role.startsWith(QLatin1String("input")) || role == QLatin1String("textarea")
        || role == QLatin1String("textbox") || role == QLatin1String("combobox")
        || role == QLatin1String("searchbox");
}

double baseScore(const QString& target, const QString& head, const QString& full)
{
    if (head == target || full == target) return 100;
    const QString targetWord = target + QLatin1Char(' ');
    if (head.startsWith(targetWord) || full.startsWith(targetWord)) return 85;
    if ((QLatin1Char(' ') + full + QLatin1Char(' ')).contains(QLatin1Char(' ') + targetWord)) return 72;
    const QSet<QString> targetWords = wordSet(target);
    const QSet<QString> fullWords = wordSet(full);
    int shared = 0;
    for (const QString& word : targetWords) {
        if (fullWords.contains(word)) ++shared;
    }
    return shared * 60.0 / targetWords.size();
}

} // namespace

QString normalizeWords(const QString& text)
{
    static const QRegularExpression other(QStringLiteral("[^a-z0-9 ]"));
    QString lowered = text.toLower();
    lowered.replace(other, QStringLiteral(" "));
    return lowered.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

int controlRank(const PageElement& element)
{
    if (element.where == kDialogRegion) return 0;
    if (element.extra.contains(kOffScreenMark)) return characterCount(element.label) > 30 ? 3 : 2;
    return 1;
}

QString controlLine(const PageElement& element)
{
    const QString separator = QStringLiteral(" \u00B7 ");
    QString line = QLatin1Char('[') + QString::number(element.id) + QStringLiteral("] ")
        + element.where.value_or(QStringLiteral("main")) + separator + element.role + separator
        + QLatin1Char('"') + element.label + QLatin1Char('"');
    if (!element.extra.isEmpty()) line += QStringLiteral(" (") + element.extra + QLatin1Char(')');
    return line;
}

QString controlList(const QList<PageElement>& elements, int maxControls)
{
    QList<PageElement> ordered = elements;
    std::stable_sort(ordered.begin(), ordered.end(), [](const PageElement& a, const PageElement& b) {
        const int rankA = controlRank(a);
        const int rankB = controlRank(b);
        return rankA != rankB ? rankA < rankB : a.id < b.id;
    });
    QStringList lines;
    for (const PageElement& element : ordered) {
        if (lines.size() >= maxControls) break;
        lines.append(controlLine(element));
    }
    return lines.join(QLatin1Char('\n'));
}

double controlMatchScore(const PageElement& element, const FlowStep& step, const PageState& page)
{
    const QString target = normalizeWords(step.target);
    const QString full = normalizeWords(element.label + QLatin1Char(' ') + element.extra);
    if (target.isEmpty() || full.isEmpty()) return 0;
    const QString head = normalizeWords(labelHead(element.label));

    double score = baseScore(target, head, full);
    if (score != 100 && 3 * characterCount(target) < characterCount(element.label)) score -= 8;

    const QString hint = step.whereHint.toLower();
    if (!hint.isEmpty() && element.where) {
        const QString& region = *element.where;
        if ((!region.isEmpty() && hint.contains(region)) || region.contains(hint)) score += 10;
    }
    if (page.hasDialog) score += element.where == kDialogRegion ? 15 : -20;
    if (element.extra.contains(kOffScreenMark)) score -= 4;

    const bool textField = isTextField(element.role);
    switch (step.action) {
    case FlowStep::Action::type:
        score += textField ? 20 : -45;
        break;
    case FlowStep::Action::click:
        if (textField && !element.role.contains(QLatin1String("checkbox"))
            && !element.role.contains(QLatin1String("radio"))) {
            // Clicking into a search field is a normal first step; clicking a field for a
            // button's label is a mismatch.
            static const QRegularExpression fieldWords(QStringLiteral("search|field|box|input|bar"));
            score += target.contains(fieldWords) ? -10 : -45;
        }
        break;
    case FlowStep::Action::press:
        break;
    }
    return score;
}

} // namespace tavelo
