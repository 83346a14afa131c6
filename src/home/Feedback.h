#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavelo {

class LocalModelCatalog;

// Sending one feedback message to the product's feedback endpoint, with the optional details about
// this computer that go with it. No widgets: the feedback form calls it.
namespace Feedback {

// What the user is writing about. The raw values are what the endpoint reads.
enum class Kind { bug, idea, question };

// In order: bug, idea, question.
const QList<Kind>& allKinds();
QString rawValue(Kind kind);
// The kind whose raw value is exactly `text`; none for any other text.
std::optional<Kind> kindFromRawValue(const QString& text);

// Key → value, every value a string: "app", "macos", "chip", "memoryGB" and "model".
using Diagnostics = QMap<QString, QString>;

// The details read now: the version text, the operating system's name and version, the
// processor's name, the memory in GiB and the name of the model the local planner would use.
// The keys stay as the endpoint knows them ("macos" holds whatever system this is).
Diagnostics diagnostics(const LocalModelCatalog& models);

// The first "model name" of /proc/cpuinfo; empty when there is none (many ARM kernels list none)
// or the file cannot be read.
QString cpuBrandString();
// The same, from the text of a cpuinfo file.
QString cpuBrandFromCpuInfo(const QByteArray& cpuInfo);

// The feedback endpoint of the build settings.
QUrl endpoint();
// The support address of the build settings.
QString supportAddress();

inline constexpr double kTimeoutSeconds = 20;

// The compact JSON object with "kind", "message" and "email" (always present, empty when none
// was given), and "diagnostics" only when details are attached.
QByteArray requestBody(
    Kind kind, const QString& message, const QString& email, const std::optional<Diagnostics>& diagnostics);

// POSTs the body to `endpoint` and reports whether it answered with a status from 200 to 299.
// Every other outcome (no connection, a TLS failure, no answer within kTimeoutSeconds on the
// shared Clock, any other status) is false; it never throws. `email` is sent as given: the
// caller trims it.
QCoro::Task<bool> submit(Kind kind, QString message, QString email, std::optional<Diagnostics> diagnostics,
    QUrl endpoint = Feedback::endpoint());

} // namespace Feedback

} // namespace tavelo
