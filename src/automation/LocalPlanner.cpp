#include "automation/LocalPlanner.h"

#include "automation/LocalModel.h"

#include <QRegularExpression>

namespace tavelo {

LocalPlanner::LocalPlanner(const LocalModelCatalog& catalog, LocalModel* model)
    : catalog_(catalog)
    , model_(model ? model : &LocalModel::shared())
{
}

QCoro::Task<QString> LocalPlanner::complete(
    QString system, QString user, std::optional<QByteArray> screenshot, int maxTokens)
{
    if (stopSignal()->isRaised()) throw Stopped();
    const std::shared_ptr<LocalModelContainer> container = co_await model_->ensureLoaded(catalog_);

    LocalSessionSettings settings;
    settings.instructions = system;
    settings.maxTokens = maxTokens;
    settings.temperature = 0.2;
    settings.imageSize = QSize(1024, 640);
    // Switches the model's reasoning mode off.
    settings.templateContext.insert(QStringLiteral("enable_thinking"), false);
    const std::unique_ptr<LocalChatSession> session = container->makeSession(settings);

    std::optional<QImage> image;
    if (screenshot) {
        // The page reader sends JPEG, but any picture Qt reads (a PNG screenshot) is as good.
        QImage decoded = QImage::fromData(*screenshot);
        if (!decoded.isNull()) image = std::move(decoded);
    }

    QString reply = co_await session->respond(user, image, stopSignal());
    static const QRegularExpression thinkBlock(QStringLiteral("<think>[\\s\\S]*?</think>"));
    reply.remove(thinkBlock);
    co_return reply.trimmed();
}

} // namespace tavelo
