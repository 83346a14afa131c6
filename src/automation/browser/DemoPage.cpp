/*
 * Each override returns at once without showing any UI: a confirm or prompt counts as cancelled,
 * with the prompt's result string left untouched, a new window gets no page and a file chooser
 * yields no files.
 */
#include "automation/browser/DemoPage.h"

namespace tavelo {

DemoPage::DemoPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
}

void DemoPage::javaScriptAlert(const QUrl&, const QString&) { }

bool DemoPage::javaScriptConfirm(const QUrl&, const QString&)
{
    return false;
}

bool DemoPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    return false;
}

QWebEnginePage* DemoPage::createWindow(WebWindowType)
{
    return nullptr;
}

QStringList DemoPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    return {};
}

} // namespace tavelo
