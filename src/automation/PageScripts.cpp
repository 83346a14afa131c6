#include "automation/PageScripts.h"

#include <QFile>
#include <QHash>

static void initPageScriptResources()
{
    Q_INIT_RESOURCE(pagescripts);
}

namespace tavelo {

namespace {

QString resourceText(const QString& fileName)
{
    static QHash<QString, QString> cache;
    const auto found = cache.constFind(fileName);
    if (found != cache.constEnd()) {
        return *found;
    }
    static const bool initialised = (initPageScriptResources(), true);
    Q_UNUSED(initialised);
    QFile file(QStringLiteral(":/automation/scripts/") + fileName);
    const bool opened = file.open(QIODevice::ReadOnly);
    Q_ASSERT_X(opened, "pageScriptCall", qPrintable(fileName));
    const QString text = opened ? QString::fromUtf8(file.readAll()) : QString();
    cache.insert(fileName, text);
    return text;
}

} // namespace

QString pageScriptCallWith(const QString& name, const nlohmann::json& arguments)
{
    std::string encoded = arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    encoded = encoded.substr(1, encoded.size() - 2); // the array's brackets
    return QStringLiteral("/* %1 */ (function () {\n").arg(name)
        + resourceText(QStringLiteral("pageHelpers.js")) + QStringLiteral("\nreturn (")
        + resourceText(name + QStringLiteral(".js")).trimmed() + QStringLiteral(")(")
        + QString::fromStdString(encoded) + QStringLiteral(");\n})()");
}

} // namespace tavelo
