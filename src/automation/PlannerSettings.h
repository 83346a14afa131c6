#pragma once

#include <QString>
#include <QUrl>

class QSettings;

namespace tavelo {

// The provider settings the planner factory reads at every run, as the request sheet stores them,
// and the service addresses (settings with build-time defaults, so tests can point them at a
// loopback server).
struct PlannerSettings {
    QString ollamaModel; // "auto.ollamaModel", as stored
    bool ollamaVision = false; // "auto.ollamaVision"
    QString openaiBase; // "auto.openaiBase"; the hosted OpenAI base when absent
    QString openaiModel; // "auto.openaiModel", as stored
    QUrl claudeHost; // "auto.claudeHost": scheme and host of the Claude messages interface
    QUrl ollamaHost; // "auto.ollamaHost": the local Ollama server

    static PlannerSettings read(const QSettings& settings);
    // From the application's settings.
    static PlannerSettings read();

    static QString defaultOpenaiBase();
    static QUrl defaultClaudeHost();
    static QUrl defaultOllamaHost();

    // The Ollama server's chat-completions base: its host with the path "/v1".
    QString ollamaChatBase() const;
};

} // namespace tavelo
