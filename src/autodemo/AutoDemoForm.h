#pragma once

#include "autodemo/AutoDemoRequest.h"
#include "core/UserCharacters.h"
#include "voice/SystemVoice.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

class QSettings;

namespace tavelo {

// The request sheet's remembered choices. Every getter reads the settings (or the default) and
// every setter writes through at once, so the sheet opens with the user's last choices and a
// closed sheet loses nothing. The four planner keys are also read by the planner factory at run
// time.
class AutoDemoChoices {
public:
    explicit AutoDemoChoices(QSettings& settings);

    QString url() const;
    void setUrl(const QString& value);
    QString goal() const;
    void setGoal(const QString& value);
    QString context() const;
    void setContext(const QString& value);
    QString contextFile() const;
    void setContextFile(const QString& value);
    QString providerRaw() const;
    void setProviderRaw(const QString& value);
    QString modelRaw() const;
    void setModelRaw(const QString& value);
    QString voiceID() const;
    void setVoiceID(const QString& value);
    int avatarIndex() const;
    void setAvatarIndex(int value);
    QString aspectRaw() const;
    void setAspectRaw(const QString& value);
    QString captionsRaw() const;
    void setCaptionsRaw(const QString& value);
    QString backgroundRaw() const;
    void setBackgroundRaw(const QString& value);
    int gradientIndex() const;
    void setGradientIndex(int value);
    double steps() const;
    void setSteps(double value);
    QString openaiBase() const;
    void setOpenaiBase(const QString& value);
    QString openaiModel() const;
    void setOpenaiModel(const QString& value);
    QString ollamaModel() const;
    void setOllamaModel(const QString& value);
    bool ollamaVision() const;
    void setOllamaVision(bool value);

private:
    QString text(const char* key, const QString& fallback = {}) const;
    void write(const char* key, const QVariant& value);

    QSettings& m_settings;
};

// The goals the example chips put into the goal field, in chip order.
const QList<QString>& autoDemoExamples();

// The link as the run opens it: trimmed, "https://" put in front when it holds no "://", and only
// an http or https address with a host. Nothing for anything else (a file: or ftp: link included,
// which the demo browser must never be pointed at).
std::optional<QUrl> normalizedURL(const QString& typed);

// The step limit a stored "auto.steps" gives: truncated toward zero; 12 for a value that is not
// finite; a value beyond the int range clamped into 4...24 (the slider's range).
int maxStepsFromStored(double steps);

// Create's checks in order, then the request: the first failing check's message, or the request.
// `apiKey` is the Claude key as the key field holds it.
std::variant<AutoDemoRequest, QString> checkedAutoDemoRequest(
    const AutoDemoChoices& choices, const QString& apiKey);

// One entry of the voice menu.
struct VoiceOption {
    QString value;
    QString label;
    bool operator==(const VoiceOption&) const = default;
};

// The nine Kokoro voices, then the first eight of `preferredSystemVoices`.
QList<VoiceOption> voiceOptions(const QList<SystemVoice>& preferredSystemVoices);

// The presenters offered for a voice: those that look like its speaker for a Kokoro voice, all 100
// for a system voice or an unknown one.
QList<int> avatarChoices(const QString& voiceID);

// --- Notes ---

inline constexpr int kMaxNotesCharacters = 12000;

struct ImportedNotes {
    QString text; // at most kMaxNotesCharacters user-perceived characters
    QString fileName; // the last path component
};

// The notes from a file, or nothing when it cannot be read or is not valid UTF-8.
std::optional<ImportedNotes> readNotesFile(const QString& path);

// The footer note after an import.
QString importedNotesNote(const QString& fileName);

// --- AI chat ---

enum class AIChat { chatGPT, claude, gemini };

// The prompt that asks an AI chat to write the notes for this link and goal.
QString chatPrompt(const std::optional<QUrl>& link, const QString& goal);

// The service's address, a setting ("auto.chat.chatgpt", "auto.chat.claude", "auto.chat.gemini")
// with the public address as default: the new-chat page for ChatGPT and Claude, the app page for
// Gemini.
QString aiChatAddress(AIChat chat, const QSettings& settings);

// The address to open: for ChatGPT and Claude the new-chat page with the prompt as its "q" value
// (only letters, digits and "-._~" left unescaped, so no character of the prompt can end the
// value); Gemini's page as it is (its prompt goes to the clipboard). Empty when it does not parse.
QUrl aiChatURL(AIChat chat, const QString& prompt, const QSettings& settings);

// The footer note after opening a chat.
QString aiChatNote(AIChat chat);

} // namespace tavelo
