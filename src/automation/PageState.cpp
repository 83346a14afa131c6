#include "automation/PageState.h"

#include "automation/ScriptAnswer.h"

#include <QStringList>

namespace tavelo {

std::optional<PageState> pageStateFromReaderAnswer(const QString& answer, const QString& fallbackUrl)
{
    const auto json = parseScriptAnswer(answer);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    PageState page;
    page.url = jsonString(*json, "url").value_or(fallbackUrl);
    page.title = jsonString(*json, "title").value_or(QString());
    page.visibleText = jsonString(*json, "text").value_or(QString());
    const auto dialog = json->find("dialog");
    page.hasDialog = dialog != json->end() && dialog->is_boolean() && dialog->get<bool>();
    const auto elements = json->find("elements");
    if (elements != json->end() && elements->is_array()) {
        for (const auto& entry : *elements) {
            auto element = pageElementFromJson(entry);
            if (!element) {
                page.elements.clear();
                break;
            }
            page.elements.append(std::move(*element));
        }
    }
    return page;
}

QString pageDumpText(const PageState& page)
{
    QStringList lines {
        QStringLiteral("URL: ") + page.url,
        QStringLiteral("Title: ") + page.title,
        QStringLiteral("Dialog open: ") + (page.hasDialog ? QStringLiteral("true") : QStringLiteral("false")),
        QString(),
    };
    for (const PageElement& element : page.elements) {
        lines.append(QStringLiteral("[%1] %2 · %3 · %4 %5")
                         .arg(element.id)
                         .arg(element.where.value_or(QString()), element.role, element.label, element.extra));
    }
    lines.append(QString());
    lines.append(QStringLiteral("TEXT:"));
    lines.append(page.visibleText);
    return lines.join(QLatin1Char('\n'));
}

} // namespace tavelo
