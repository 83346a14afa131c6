#include "automation/PlannerSettings.h"

#include <QSettings>

namespace tavelo {

QString PlannerSettings::defaultOpenaiBase()
{
    return QStringLiteral(TAVELO_OPENAI_BASE);
}

QUrl PlannerSettings::defaultClaudeHost()
{
    return QUrl(QStringLiteral(TAVELO_CLAUDE_HOST));
}

QUrl PlannerSettings::defaultOllamaHost()
{
    return QUrl(QStringLiteral(TAVELO_OLLAMA_HOST));
}

PlannerSettings PlannerSettings::read(const QSettings& settings)
{
    PlannerSettings result;
    result.ollamaModel = settings.value(QStringLiteral("auto.ollamaModel")).toString();
    result.ollamaVision = settings.value(QStringLiteral("auto.ollamaVision"), false).toBool();
    result.openaiBase = settings.value(QStringLiteral("auto.openaiBase"), defaultOpenaiBase()).toString();
    result.openaiModel = settings.value(QStringLiteral("auto.openaiModel")).toString();
    result.claudeHost = QUrl(
        settings.value(QStringLiteral("auto.claudeHost"), QStringLiteral(TAVELO_CLAUDE_HOST)).toString());
    result.ollamaHost = QUrl(
        settings.value(QStringLiteral("auto.ollamaHost"), QStringLiteral(TAVELO_OLLAMA_HOST)).toString());
    return result;
}

PlannerSettings PlannerSettings::read()
{
    const QSettings settings;
    return read(settings);
}

QString PlannerSettings::ollamaChatBase() const
{
    QUrl base = ollamaHost;
    base.setPath(QStringLiteral("/v1"));
    return base.toString();
}

} // namespace tavelo
