#pragma once

#include <QFuture>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavelo {

class StopSignal;

// How one chat session of the local language-model runtime is set up.
struct LocalSessionSettings {
    QString instructions; // the system text
    int maxTokens = 0; // generation stops after this many tokens
    double temperature = 0;
    QSize imageSize; // input images are resized to this before they reach the model
    QVariantMap templateContext; // extra values for the chat template

    bool operator==(const LocalSessionSettings& other) const = default;
};

// One chat session: no history beyond the request it was made for.
class LocalChatSession {
public:
    virtual ~LocalChatSession() = default;
    // The whole reply to `prompt`, with at most one image. Throws the runtime's own error, or
    // `Stopped` once `stop` is raised (it is looked at between two tokens).
    virtual QCoro::Task<QString> respond(
        QString prompt, std::optional<QImage> image, std::shared_ptr<StopSignal> stop)
        = 0;
    // A runtime that can tells `written` the reply so far after each token, on its own thread.
    // Set before respond().
    virtual void setWrittenHandler(std::function<void(const QString& soFar)> written) { Q_UNUSED(written); }
};

// Where the time of one reply went, for the benchmarks.
struct LocalReplyTimes {
    int promptTokens = 0; // read for this reply, not taken from what an earlier one left
    double promptSeconds = 0; // reading them, the screenshot's encoding included
    int imageTokens = 0; // the screenshot's share of the prompt
    double imageSeconds = 0; // the vision encoder's part of promptSeconds (0 when kept)
    int generatedTokens = 0;
    double generationSeconds = 0; // the generation loop alone
    int threads = 0; // the compute threads the reply ran on

    bool operator==(const LocalReplyTimes& other) const = default;
};

// A loaded local model that chat sessions run on (see LocalModelLlama.h).
class LocalModelContainer {
public:
    virtual ~LocalModelContainer() = default;
    virtual std::unique_ptr<LocalChatSession> makeSession(const LocalSessionSettings& settings) = 0;
    // Starts reading, on the model's thread, the start that every request made with `settings`
    // (with an image, or not) shares, and keeps the model's state after it, as a request would;
    // requests made meanwhile wait for it. The future ends when it has, or at once for a runtime
    // that keeps nothing. `stop` ends it early; a failure is left for the requests to meet.
    virtual QFuture<void> readAhead(
        const LocalSessionSettings& settings, bool withImage, std::shared_ptr<StopSignal> stop)
    {
        Q_UNUSED(settings);
        Q_UNUSED(withImage);
        Q_UNUSED(stop);
        return {};
    }
    // The figures of the last reply that ended, once its session's respond() has returned.
    virtual LocalReplyTimes lastReplyTimes() const { return {}; }
};

} // namespace tavelo
