#include "editor/views/EditorFileDialogs.h"
#include "support/AwaitTask.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

QFileDialog* openFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// The window a chooser belongs to can go while it is open (the application quits with it on
// screen); the choice then ends with nothing instead of waiting for a dialog that no longer exists.
TEST(EditorFileDialogs, ADialogDeletedWhileOpenChoosesNothing)
{
    EditorFileDialogs dialogs;
    for (const bool exporting : { false, true }) {
        SCOPED_TRACE(exporting ? "export destination" : "background image");
        QCoro::Task<std::optional<QString>> choosing = exporting
            ? dialogs.chooseExportDestination(QStringLiteral("Demo.mp4"), false)
            : dialogs.chooseBackgroundImage();
        ASSERT_TRUE(spinUntil([] { return openFileDialog() != nullptr; }));
        delete openFileDialog();
        ASSERT_TRUE(spinUntil([&] { return choosing.isReady(); }, 2000)) << "the choice still waits";
        const TaskOutcome<std::optional<QString>> outcome = awaitOutcome(std::move(choosing));
        ASSERT_TRUE(outcome.value);
        EXPECT_FALSE(*outcome.value);
    }
}

// Cancel and a chosen file end the choice as before.
TEST(EditorFileDialogs, CancelChoosesNothingAndAcceptGivesTheFile)
{
    EditorFileDialogs dialogs;
    QCoro::Task<std::optional<QString>> cancelled = dialogs.chooseBackgroundImage();
    ASSERT_TRUE(spinUntil([] { return openFileDialog() != nullptr; }));
    openFileDialog()->reject();
    const auto none = awaitOutcome(std::move(cancelled));
    ASSERT_TRUE(none.value);
    EXPECT_FALSE(*none.value);

    QCoro::Task<std::optional<QString>> saving
        = dialogs.chooseExportDestination(QStringLiteral("Demo.mp4"), false);
    ASSERT_TRUE(spinUntil([] { return openFileDialog() != nullptr; }));
    QTemporaryDir folder;
    QFileDialog* dialog = openFileDialog();
    dialog->setDirectory(folder.path());
    dialog->selectFile(QStringLiteral("Demo.mp4"));
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    const auto outcome = awaitOutcome(std::move(saving));
    ASSERT_TRUE(outcome.value && *outcome.value);
    EXPECT_EQ(outcome.value->value(), QDir(folder.path()).filePath(QStringLiteral("Demo.mp4")));
}

} // namespace
} // namespace tavelo::test
