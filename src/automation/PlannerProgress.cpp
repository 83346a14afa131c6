#include "automation/PlannerProgress.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QString>

namespace tavelo {

void PlannerProgress::Shared::set(const PlannerActivity& activity)
{
    if (current == activity) return;
    current = activity;
    if (handler) handler(current);
}

void PlannerProgress::setHandler(Handler handler)
{
    shared_->handler = std::move(handler);
}

void PlannerProgress::began(bool withPage)
{
    ++shared_->request;
    shared_->set({ PlannerActivity::Stage::reading, withPage, 0 });
}

void PlannerProgress::ended()
{
    ++shared_->request;
    shared_->set({});
}

namespace {

// Takes a count from any thread to the GUI thread, where it was made. The count goes as an argument
// of a queued call by name, which Qt copies and delivers inside its own code, rather than in a
// posted functor, whose storage the caller's thread would write and the GUI thread read and free:
// ThreadSanitizer cannot see the lock inside Qt that orders the two.
class WordRelay : public QObject {
    Q_OBJECT

public:
    explicit WordRelay(std::function<void(int)> deliver)
        : deliver_(std::move(deliver))
    {
    }

public slots:
    void tell(int words) { deliver_(words); }

private:
    const std::function<void(int)> deliver_;
};

} // namespace

std::function<void(int words)> PlannerProgress::wordCounter() const
{
    auto deliver = [weak = std::weak_ptr<Shared>(shared_), request = shared_->request](int words) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared || shared->request != request || shared->current.stage == PlannerActivity::Stage::idle)
            return;
        shared->set({ PlannerActivity::Stage::writing, shared->current.withPage, words });
    };
    // Whichever thread lets go of the counter last, the relay is deleted on the GUI thread, after
    // the counts already queued.
    const std::shared_ptr<WordRelay> relay(
        new WordRelay(std::move(deliver)), [](WordRelay* relay) { relay->deleteLater(); });
    return [relay](int words) {
        QMetaObject::invokeMethod(relay.get(), "tell", Qt::QueuedConnection, Q_ARG(int, words));
    };
}

int wordCount(const QString& text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

} // namespace tavelo

#include "PlannerProgress.moc"
