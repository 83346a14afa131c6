#include "TakeRig.h"

#include <stdexcept>

namespace tavelo::test {

namespace {

QCoro::Task<double> speak(std::shared_ptr<VoiceScript> script, QString text, QString destination)
{
    script->onRender(text);
    const qsizetype index = script->texts.size();
    script->texts.append(text);
    script->paths.append(destination);
    if (script->renderSeconds > 0) co_await Clock::shared().sleep(script->renderSeconds);
    const double length
        = script->lengths.isEmpty() ? 2.0 : script->lengths.at(std::min(index, script->lengths.size() - 1));
    if (length < 0) throw std::runtime_error("the voice failed");
    QFile file(destination);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
    co_return length;
}

} // namespace

std::shared_ptr<NarrationVoice> makeFakeVoice(std::shared_ptr<VoiceScript> script)
{
    return std::make_shared<NarrationVoice>(
        QStringLiteral("kokoro:af_heart"), nullptr, [script](QString text, QString, QString destination) {
            return speak(script, std::move(text), std::move(destination));
        });
}

} // namespace tavelo::test
