#include "automation/LocalPlanner.h"

#include "automation/LocalModel.h"
#include "core/Clock.h"

#include <QRegularExpression>

#include <cmath>

namespace tavelo {

namespace {

// "5 minutes", "1 minute", "90 seconds".
QString spanText(double seconds)
{
    const long whole = std::lround(seconds);
    if (whole >= 60 && whole % 60 == 0) {
        const long minutes = whole / 60;
        return QString::number(minutes)
            + (minutes == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
    }
    return QString::number(whole) + (whole == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

// Every request's session: what the read-ahead reads must be exactly what a request would.
LocalSessionSettings sessionSettings(const QString& system, int maxTokens)
{
    LocalSessionSettings settings;
    settings.instructions = system;
    settings.maxTokens = maxTokens;
    settings.temperature = 0.2;
    settings.imageSize = QSize(1024, 640);
    // Switches the model's reasoning mode off.
    settings.templateContext.insert(QStringLiteral("enable_thinking"), false);
    return settings;
}

} // namespace

LocalPlanner::LocalPlanner(const LocalModelCatalog& catalog, LocalModel* model, double replyLimit)
    : catalog_(catalog)
    , model_(model ? model : &LocalModel::shared())
    , replyLimit_(replyLimit)
{
    QObject::connect(stopSignal().get(), &StopSignal::raised, readAheadStop_.get(), &StopSignal::raise);
}

LocalPlanner::~LocalPlanner()
{
    readAheadStop_->raise();
}

QFuture<void> LocalPlanner::readAhead(const QString& system, bool withScreenshot)
{
    const std::shared_ptr<LocalModelContainer> container = model_->container();
    if (!container || model_->loadedID() != localModelInUse(catalog_).id || stopSignal()->isRaised())
        return {};
    return container->readAhead(sessionSettings(system, 0), withScreenshot, readAheadStop_);
}

PlannerError LocalPlanner::tooSlow() const
{
    const LocalModelEntry used = localModelInUse(catalog_);
    std::optional<LocalModelEntry> smallest;
    for (const LocalModelEntry& entry : catalog_.catalog()) {
        if (entry.bytes < used.bytes && (!smallest || entry.bytes < smallest->bytes)) smallest = entry;
    }
    QString message = used.name + QStringLiteral(" took more than ") + spanText(replyLimit_)
        + QStringLiteral(" to answer, too long on this computer. ");
    if (smallest) {
        message += QStringLiteral("Try a smaller model, such as ") + smallest->name
            + QStringLiteral(", in AI models, or choose another AI.");
    } else {
        message += QStringLiteral("Choose another AI, or try again when the computer is less busy.");
    }
    return PlannerError::unavailable(message);
}

QCoro::Task<QString> LocalPlanner::complete(
    QString system, QString user, std::optional<QByteArray> screenshot, int maxTokens)
{
    if (stopSignal()->isRaised()) throw Stopped();
    if (outOfTime_) throw *outOfTime_;
    const std::shared_ptr<LocalModelContainer> container = co_await model_->ensureLoaded(catalog_);

    const std::unique_ptr<LocalChatSession> session
        = container->makeSession(sessionSettings(system, maxTokens));
    session->setWrittenHandler([count = progress().wordCounter(), told = 0](const QString& soFar) mutable {
        const int words = wordCount(soFar);
        if (words == told) return;
        told = words;
        count(words);
    });

    std::optional<QImage> image;
    if (screenshot) {
        // The page reader sends JPEG, but any picture Qt reads (a PNG screenshot) is as good.
        QImage decoded = QImage::fromData(*screenshot);
        if (!decoded.isNull()) image = std::move(decoded);
    }

    // The reply's own stop: the planner's Stop, or the limit. The timer goes with the signal,
    // which the generation holds until it has ended.
    const auto stop = std::make_shared<StopSignal>();
    const auto outOfTime = std::make_shared<bool>(false);
    QObject::connect(stopSignal().get(), &StopSignal::raised, stop.get(), &StopSignal::raise);
    if (stopSignal()->isRaised()) stop->raise();
    Clock::shared().callAfter(replyLimit_, stop.get(), [signal = stop.get(), outOfTime] {
        *outOfTime = true;
        signal->raise();
    });

    QString reply;
    try {
        reply = co_await session->respond(user, image, stop);
    } catch (const Stopped&) {
        if (!*outOfTime || stopSignal()->isRaised()) throw;
        outOfTime_ = tooSlow();
    }
    if (outOfTime_) throw *outOfTime_;
    static const QRegularExpression thinkBlock(QStringLiteral("<think>[\\s\\S]*?</think>"));
    reply.remove(thinkBlock);
    co_return reply.trimmed();
}

} // namespace tavelo
