#include "automation/AbstractDemoBrowser.h"

#include "automation/DebugFiles.h"
#include "automation/ScriptAnswer.h"
#include "core/Awaiters.h"
#include "core/Clock.h"
#include "core/UserCharacters.h"

#include <QBuffer>
#include <QDir>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavelo {

namespace {

constexpr double kLoadWait = 15;
constexpr int kTypedCharacterLimit = 120;
constexpr double kCharacterPause = 0.045;
constexpr double kAfterScrollIntoView = 1.1;
constexpr double kScrollStepPause = 0.012;

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isTrue(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// An answer that is an array of exactly `count` numbers.
std::optional<QList<double>> numbers(const QVariant& value, int count)
{
    if (value.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    const QVariantList list = value.toList();
    if (list.size() != count) {
        return std::nullopt;
    }
    QList<double> result;
    for (const QVariant& item : list) {
        if (!isNumber(item)) {
            return std::nullopt;
        }
        result.append(item.toDouble());
    }
    return result;
}

} // namespace

AbstractDemoBrowser::AbstractDemoBrowser(QObject* parent)
    : QObject(parent)
{
}

AbstractDemoBrowser::~AbstractDemoBrowser() = default;

QCoro::Task<void> AbstractDemoBrowser::loadPage(QUrl url)
{
    loadFailure_.reset();
    startLoad(url);
    co_await waitForNavigation(kLoadWait);
}

QCoro::Task<void> AbstractDemoBrowser::waitForNavigation(double timeout)
{
    auto ended = awaitCallback(
        [this, timeout](std::function<void()> done) { addNavigationWaiter(std::move(done), timeout); });
    co_await ended;
}

void AbstractDemoBrowser::addNavigationWaiter(std::function<void()> resume, double timeout)
{
    auto timer = std::make_unique<QObject>();
    QPointer<AbstractDemoBrowser> self(this);
    Clock::shared().callAfter(timeout, timer.get(), [self] {
        if (self) {
            self->resumeNavigationWaiters();
        }
    });
    navigationWaiters_.push_back({ std::move(resume), std::move(timer) });
}

void AbstractDemoBrowser::resumeNavigationWaiters()
{
    // Emptied before resuming: a resumed caller may wait again, and no waiter runs twice.
    auto waiting = std::exchange(navigationWaiters_, {});
    for (auto& waiter : waiting) {
        waiter.timer.reset();
    }
    for (const auto& waiter : waiting) {
        waiter.resume();
    }
}

QCoro::Task<PageState> AbstractDemoBrowser::readPage(bool screenshot)
{
    const QString noted = url().toString();
    const QVariant answer
        = co_await runScript(pageScriptCall(QStringLiteral("pageReaderScript")), ScriptWorld::page);
    PageState page;
    page.url = noted;
    if (answer.typeId() == QMetaType::QString) {
        if (auto decoded = pageStateFromReaderAnswer(answer.toString(), noted)) {
            page = std::move(*decoded);
        }
    }
    if (screenshot) {
        page.screenshotJPEG = screenshotJpeg(snapshot());
    }
    co_return page;
}

QCoro::Task<void> AbstractDemoBrowser::dumpPage(QString folder, QString name)
{
    const PageState page = co_await readPage(true);
    if (!makeDebugFolder(folder)) {
        co_return;
    }
    const QDir dir(folder);
    if (page.screenshotJPEG) {
        writeDebugFile(dir.filePath(name + QStringLiteral(".jpg")), *page.screenshotJPEG);
    }
    writeDebugFile(dir.filePath(name + QStringLiteral(".txt")), pageDumpText(page).toUtf8());
}

QCoro::Task<bool> AbstractDemoBrowser::click(qint64 id)
{
    const QVariant answer
        = co_await runScript(pageScriptCall(QStringLiteral("clickScript"), id), ScriptWorld::page);
    co_return isTrue(answer);
}

QCoro::Task<bool> AbstractDemoBrowser::typeText(qint64 id, QString text, bool pressEnter)
{
    const QVariant cleared
        = co_await runScript(pageScriptCall(QStringLiteral("clearFieldScript"), id), ScriptWorld::page);
    if (!isTrue(cleared)) {
        co_return false;
    }
    // User-perceived characters: "e" + U+0301 or an emoji with modifiers is one keystroke.
    const QStringList characters = userCharacters(text);
    for (qsizetype i = 0; i < std::min<qsizetype>(characters.size(), kTypedCharacterLimit); ++i) {
        co_await runScript(
            pageScriptCall(QStringLiteral("typeCharacterScript"), id, characters[i]), ScriptWorld::page);
        co_await Clock::shared().sleep(kCharacterPause);
    }
    co_await runScript(
        pageScriptCall(QStringLiteral("finishTypingScript"), id, pressEnter), ScriptWorld::page);
    co_return true;
}

QCoro::Task<std::optional<QRectF>> AbstractDemoBrowser::elementRect(qint64 id)
{
    const QVariant answer
        = co_await runScript(pageScriptCall(QStringLiteral("elementRectScript"), id), ScriptWorld::page);
    const auto rect = numbers(answer, 4);
    if (!rect) {
        co_return std::nullopt;
    }
    co_return QRectF((*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]);
}

QCoro::Task<bool> AbstractDemoBrowser::scrollIntoView(qint64 id)
{
    const QVariant answer
        = co_await runScript(pageScriptCall(QStringLiteral("scrollIntoViewScript"), id), ScriptWorld::page);
    co_await Clock::shared().sleep(kAfterScrollIntoView);
    co_return isTrue(answer);
}

QCoro::Task<QString> AbstractDemoBrowser::pageSignature()
{
    const QVariant answer
        = co_await runScript(pageScriptCall(QStringLiteral("pageSignatureScript")), ScriptWorld::page);
    co_return answer.typeId() == QMetaType::QString ? answer.toString() : QString();
}

QCoro::Task<double> AbstractDemoBrowser::scrollTop()
{
    const QVariant answer
        = co_await runScript(pageScriptCall(QStringLiteral("scrollTopScript")), ScriptWorld::client);
    co_return isNumber(answer) ? answer.toDouble() : 0.0;
}

QCoro::Task<void> AbstractDemoBrowser::smoothScroll(double to, double duration, bool sineEasing)
{
    const QString restore = pageScriptCall(QStringLiteral("scrollRestoreScript"));
    const auto range = numbers(
        co_await runScript(pageScriptCall(QStringLiteral("scrollStartScript")), ScriptWorld::client), 2);
    if (!range) {
        co_return;
    }
    const double start = (*range)[0];
    const double target = std::clamp(to, 0.0, std::max(0.0, (*range)[1]));
    if (std::abs(target - start) <= 2) {
        co_await runScript(restore, ScriptWorld::client);
        co_return;
    }
    Clock& clock = Clock::shared();
    const double begun = clock.elapsed();
    const double span = std::max(duration, 0.05);
    for (;;) {
        const double p = std::min(1.0, (clock.elapsed() - begun) / span);
        const double eased = sineEasing ? (1 - std::cos(std::numbers::pi * p)) / 2
            : p < 0.5                   ? 4 * p * p * p
                                        : 1 - std::pow(2 - 2 * p, 3) / 2;
        const double offset = p >= 1 ? target : start + (target - start) * eased;
        co_await runScript(pageScriptCall(QStringLiteral("scrollStepScript"), offset), ScriptWorld::client);
        if (p >= 1) {
            break;
        }
        co_await clock.sleep(kScrollStepPause);
    }
    co_await runScript(restore, ScriptWorld::client);
}

QCoro::Task<std::optional<double>> AbstractDemoBrowser::anchorOffset(qint64 id)
{
    const QVariant answer
        = co_await runScript(pageScriptCall(QStringLiteral("anchorOffsetScript"), id), ScriptWorld::page);
    if (!isNumber(answer)) {
        co_return std::nullopt;
    }
    co_return answer.toDouble();
}

QCoro::Task<void> AbstractDemoBrowser::followAnchor(qint64 id, double to)
{
    const double top = co_await scrollTop();
    const double duration = std::min(2.0, std::max(1.0, std::abs(to - top) / 3200 + 0.9));
    co_await smoothScroll(to, duration, false);
    co_await runScript(pageScriptCall(QStringLiteral("anchorHashScript"), id), ScriptWorld::page);
}

QCoro::Task<std::optional<SiteScan>> AbstractDemoBrowser::scanSite()
{
    const QVariant answer
        = co_await runScript(pageScriptCall(QStringLiteral("siteScanScript")), ScriptWorld::page);
    if (answer.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    const auto json = parseScriptAnswer(answer.toString());
    if (!json) {
        co_return std::nullopt;
    }
    co_return siteScanFromJson(*json);
}

std::optional<QByteArray> AbstractDemoBrowser::screenshotJpeg(const QImage& view)
{
    if (view.isNull()) {
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!view.scaledToWidth(1024, Qt::SmoothTransformation).save(&buffer, "JPEG", 60)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace tavelo
