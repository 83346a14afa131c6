// avatargen OUTPUT_DIR [SIDE]
//
// Draws every avatar part picture as a transparent square PNG of SIDE pixels (default 832, which
// a 640-pixel avatar shows at its natural size) into OUTPUT_DIR/AvatarParts, and writes
// OUTPUT_DIR/avatarparts.qrc listing them under the resource prefix ":/AvatarParts".

#include "Art.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTextStream>
#include <QThreadPool>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Layer {
    const char* name;
    std::vector<int> numbers;
    std::function<void(QPainter&, int)> draw;
};

std::vector<int> range(int first, int last)
{
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}

// Every part number the preset generator can produce, and the five mouths a face speaks with.
std::vector<Layer> layers()
{
    using namespace avatargen;
    return {
        { "face", range(0, 15), drawFace },
        { "nose", range(0, 13), drawNose },
        { "mouth", { 0, 5, 10, 11, 12 }, drawMouth },
        { "eyes", range(0, 13), drawEyes },
        { "eyebrows", range(0, 15), drawEyebrows },
        { "glasses", range(1, 14), drawGlasses },
        { "hair", range(1, 58), drawHair },
        { "accessories", range(1, 14), drawAccessories },
        { "details", range(1, 13), drawDetails },
        { "beard", range(1, 16), drawBeard },
    };
}

// Draws and writes every part; returns the resource list, or an empty text after a failure.
QString writeParts(const QString& outputDir, int side)
{
    QString qrc;
    QTextStream list(&qrc);
    list << "<RCC>\n  <qresource prefix=\"/\">\n";
    for (const Layer& layer : layers()) {
        for (int number : layer.numbers) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(side / 1000.0, side / 1000.0);
            // The parts are drawn a little larger than designed, about the face's centre, so the
            // head fills the avatar's square.
            painter.translate(avatargen::centreX, avatargen::faceCentreY);
            painter.scale(avatargen::zoom, avatargen::zoom);
            painter.translate(-avatargen::centreX, -avatargen::faceCentreY);
            layer.draw(painter, number);
            painter.end();

            const QString file
                = QStringLiteral("AvatarParts/%1-%2.png").arg(QLatin1String(layer.name)).arg(number);
            QImageWriter writer(outputDir + QLatin1Char('/') + file, "png");
            writer.setQuality(0); // smallest file
            if (!writer.write(image)) {
                std::fprintf(stderr, "avatargen: cannot write %s: %s\n", qPrintable(file),
                    qPrintable(writer.errorString()));
                return {};
            }
            list << "    <file>" << file << "</file>\n";
        }
    }
    list << "  </qresource>\n</RCC>\n";
    list.flush();
    return qrc;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fprintf(stderr, "usage: avatargen OUTPUT_DIR [SIDE]\n");
        return 2;
    }
    const QString outputDir = arguments.at(1);
    const int side = arguments.size() == 3 ? arguments.at(2).toInt() : 832;
    if (side < 16) {
        std::fprintf(stderr, "avatargen: SIDE must be at least 16 pixels\n");
        return 2;
    }
    if (!QDir().mkpath(outputDir + QStringLiteral("/AvatarParts"))) {
        std::fprintf(stderr, "avatargen: cannot create %s/AvatarParts\n", qPrintable(outputDir));
        return 1;
    }

    // Qt spreads large fills over its global thread pool unless the caller already is one of its
    // threads. Drawing from one pooled thread keeps the generator serial, so sanitizer builds, which
    // cannot see Qt's own synchronisation, run it without false alarms.
    QString qrc;
    QThreadPool::globalInstance()->start([&] { qrc = writeParts(outputDir, side); });
    QThreadPool::globalInstance()->waitForDone();
    if (qrc.isEmpty()) return 1;

    QFile qrcFile(outputDir + QStringLiteral("/avatarparts.qrc"));
    if (!qrcFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || qrcFile.write(qrc.toUtf8()) != qrc.toUtf8().size()) {
        std::fprintf(stderr, "avatargen: cannot write avatarparts.qrc\n");
        return 1;
    }
    return 0;
}
