#pragma once

#include <QWebEnginePage>

namespace tavelo {

// The demo browser's page answers every page request for a dialog or a window at once, as a
// view without a UI delegate would: Qt's defaults are modal boxes that stall every later script.
class DemoPage final : public QWebEnginePage {
    Q_OBJECT
public:
    explicit DemoPage(QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
        QString* result) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(
        FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;
};

} // namespace tavelo
